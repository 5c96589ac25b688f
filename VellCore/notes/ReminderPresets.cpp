#include "notes/ReminderPresets.h"

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/LocaleFormat.h"

QDateTime ReminderPresets::at(int hour, int daysFromNow)
{
    // Calendar days, not multiples of 24 hours: a daylight-saving change in between keeps the day.
    const QDate day = Calendar::localDate(Clock::now()).addDays(daysFromNow);
    return Calendar::dateTime(day, QTime(hour, 0));
}

QDateTime ReminderPresets::laterToday()
{
    const QDateTime later = Clock::now().addSecs(3 * 3600);
    const int minute = Calendar::localTime(later).minute();
    if (minute == 0)
        return later;
    return later.addSecs(-minute * 60 + 3600);
}

QDateTime ReminderPresets::nextWeek()
{
    return nextWeek(Clock::now());
}

QDateTime ReminderPresets::nextWeek(const QDateTime &now)
{
    const QDate today = Calendar::localDate(now);
    // Monday of today or later; today's 09:00 only while it is still ahead.
    for (int days = 0; days <= 7; ++days) {
        const QDate day = today.addDays(days);
        if (Calendar::weekday(day) != 2)
            continue;
        const QDateTime candidate = Calendar::dateTime(day, QTime(9, 0));
        if (candidate > now)
            return candidate;
    }
    return Calendar::dateTime(today.addDays(7), QTime(9, 0));
}

QString ReminderPresets::label(const QDateTime &date)
{
    const QString time = LocaleFormat::format(date, LocaleFormat::Style::none, LocaleFormat::Style::shortStyle);
    const QDate day = Calendar::localDate(date);
    const QDate today = Calendar::today();
    if (day == today)
        return QStringLiteral("Today ") + time;
    if (day == today.addDays(1))
        return QStringLiteral("Tomorrow ") + time;
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday ") + time;
    return LocaleFormat::format(date, QStringLiteral("EEEdMMM")) + QLatin1Char(' ') + time;
}
