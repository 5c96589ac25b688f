#include "platform/Calendar.h"

#include "platform/Clock.h"

QDateTime Calendar::dateTime(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    // Work from the wall-clock reading as if it were UTC, then try the offsets in force a day
    // before and a day after: the valid readings are those whose offset agrees with the zone.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall - 86400, Qt::UTC));
    const int after = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall + 86400, Qt::UTC));
    qint64 best = 0;
    bool found = false;
    for (int offset : {before, after}) {
        const qint64 instant = wall - offset;
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, Qt::UTC)) == offset) {
            if (!found || instant < best)
                best = instant;
            found = true;
        }
    }
    if (!found) // in a gap: read with the offset before it, which lands the gap's length later
        best = wall - before;
    return QDateTime::fromSecsSinceEpoch(best, zone);
}

QDateTime Calendar::dateTime(const QDate &date, const QTime &time)
{
    return dateTime(date, time, Clock::timeZone());
}

QDateTime Calendar::startOfDay(const QDate &date)
{
    return dateTime(date, QTime(0, 0), Clock::timeZone());
}

QDateTime Calendar::startOfDay(const QDateTime &moment)
{
    return startOfDay(localDate(moment));
}

QDate Calendar::localDate(const QDateTime &moment)
{
    return moment.toTimeZone(Clock::timeZone()).date();
}

QTime Calendar::localTime(const QDateTime &moment)
{
    return moment.toTimeZone(Clock::timeZone()).time();
}

int Calendar::weekday(const QDate &date)
{
    // Qt counts Monday = 1 to Sunday = 7.
    return date.dayOfWeek() % 7 + 1;
}

int Calendar::weekday(const QDateTime &moment)
{
    return weekday(localDate(moment));
}

QDateTime Calendar::addDays(const QDateTime &moment, int days)
{
    const QDateTime local = moment.toTimeZone(Clock::timeZone());
    return dateTime(local.date().addDays(days), local.time());
}

QDateTime Calendar::addMonths(const QDateTime &moment, int months)
{
    const QDateTime local = moment.toTimeZone(Clock::timeZone());
    return dateTime(local.date().addMonths(months), local.time());
}

QDateTime Calendar::addYears(const QDateTime &moment, int years)
{
    const QDateTime local = moment.toTimeZone(Clock::timeZone());
    return dateTime(local.date().addYears(years), local.time());
}

QDate Calendar::today()
{
    return Clock::now().date();
}

bool Calendar::isToday(const QDateTime &moment)
{
    return localDate(moment) == today();
}

bool Calendar::isYesterday(const QDateTime &moment)
{
    return localDate(moment) == today().addDays(-1);
}
