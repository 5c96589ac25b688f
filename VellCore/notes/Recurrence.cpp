/*
 * Turns repeat rules into dates and converts them to and from typed words and JSON. A rule is an
 * interval, a unit and a set of weekday numbers: parse and fromJson build one, and text, label and
 * toJson write it out. The wording text produces for the presets is wording parse accepts, so the
 * two have to change together. For dates, first picks the opening day and next steps on from a
 * given moment; in both, a non-empty weekday set decides the day ahead of the unit.
 */
#include "notes/Recurrence.h"

#include "platform/TextTrim.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace {

// The position is the meaning: index plus one is the weekday number, so sun is 1 and sat is 7.
// parse and weekdayName both count on this order.
const char *const weekdayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

QString capitalized(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

// The wall-clock reading of a moment moved to another day, in the user's time zone. A day the
// calendar cannot hold answers the last day it can, so callers that step forward never loop.
QDateTime onDay(const QDateTime &moment, const QDate &day)
{
    // The clock reading is carried over rather than a number of hours added, so 09:30 stays 09:30
    // when the clocks change in between.
    const QTime time = Calendar::localTime(moment);
    // next passes an invalid date on purpose when a count is too large to compute, and it ends up
    // here as 9999-12-31.
    if (!day.isValid() || day.year() > 9999)
        return Calendar::dateTime(QDate(9999, 12, 31), time);
    return Calendar::dateTime(day, time);
}

} // namespace

// These words are written to JSON and read back by unitFromRaw, so changing one makes stored rules
// unreadable.
QString Recurrence::rawValue(Unit unit)
{
    switch (unit) {
    case Unit::day: return QStringLiteral("day");
    case Unit::week: return QStringLiteral("week");
    case Unit::month: return QStringLiteral("month");
    case Unit::year: return QStringLiteral("year");
    }
    return QString();
}

std::optional<Recurrence::Unit> Recurrence::unitFromRaw(const QString &raw)
{
    for (Unit unit : allUnits())
        if (raw == rawValue(unit))
            return unit;
    return std::nullopt;
}

QList<Recurrence::Unit> Recurrence::allUnits()
{
    return {Unit::day, Unit::week, Unit::month, Unit::year};
}

// Intervals below 2 become 1, and weekdays are dropped for any unit but week: month, 0 and {2}
// give a plain monthly rule.
Recurrence::Recurrence(Unit unit, qint64 every, const QSet<qint64> &on)
    : interval(every >= 2 ? every : 1)
    , unit(unit)
    , weekdays(unit == Unit::week ? on : QSet<qint64>())
{ }

// Tries fixed words, then a count with a unit, then a list of weekdays. Case, outer blanks and a
// leading "every " are ignored; input that fits none of the three gives nullopt.
std::optional<Recurrence> Recurrence::parse(const QString &input)
{
    QString text = trimmedBlanks(input.toLower());
    if (text.startsWith(QLatin1String("every ")))
        text = trimmedBlanks(text.mid(6));

    // Has to be tried before the weekday list, which matches by prefix: "month" begins with "mon"
    // and would otherwise be read as Monday. "other week" is what remains of "every other week".
    static const QList<std::pair<QStringList, Recurrence>> words = {
        {{"day", "daily", "days"}, daily()},         {{"weekday", "weekdays"}, weekdaysOnly()},
        {{"week", "weekly", "weeks"}, weekly()},     {{"fortnight", "other week"}, biweekly()},
        {{"month", "monthly", "months"}, monthly()}, {{"year", "yearly", "annually", "years"}, yearly()},
    };
    for (const auto &[names, rule] : words)
        if (names.contains(text))
            return rule;

    thread_local const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    const QStringList pieces = text.split(blanks, Qt::SkipEmptyParts);
    if (pieces.size() == 2) {
        bool ok = false;
        const qint64 count = pieces[0].toLongLong(&ok);
        QString unitName = pieces[1];
        // Singular and plural both pass: "3 weeks" and "3 week" give the same rule.
        if (unitName.endsWith(QLatin1Char('s')))
            unitName.chop(1);
        const auto unit = unitFromRaw(unitName);
        // A failed match is not final, since "mon tue" also has two pieces and is read as a list
        // below.
        if (ok && count > 0 && unit) {
            Recurrence rule;
            rule.interval = count;
            rule.unit = *unit;
            return rule;
        }
    }

    thread_local const QRegularExpression separators(QStringLiteral("[, \\t]+"));
    QString list = text;
    // "mon, and wed" becomes "mon,,wed"; the split then skips the empty part.
    list.replace(QLatin1String(" and "), QLatin1String(","));
    const QStringList days = list.split(separators, Qt::SkipEmptyParts);
    if (days.isEmpty())
        return std::nullopt;
    QSet<qint64> set;
    for (const QString &day : days) {
        if (day.size() < 3)
            return std::nullopt;
        // Zero means no match, so found holds the weekday number itself. "thu", "thurs" and
        // "thursday" all give 5, and a single unknown word rejects the whole list.
        int found = 0;
        for (int i = 0; i < 7 && !found; ++i)
            if (day.startsWith(QLatin1String(weekdayNames[i])))
                found = i + 1;
        if (!found)
            return std::nullopt;
        set.insert(found);
    }
    return Recurrence(Unit::week, 1, set);
}

QString Recurrence::weekdayName(qint64 weekday)
{
    if (weekday < 1 || weekday > 7)
        return QString();
    return QLatin1String(weekdayNames[weekday - 1]);
}

QList<qint64> Recurrence::displayOrder(const QSet<qint64> &weekdays)
{
    QList<qint64> days(weekdays.begin(), weekdays.end());
    std::sort(days.begin(), days.end()); // a set has no order of its own; make the result stable
    // Puts Monday first and Sunday last: 2 maps to 0, 7 to 5 and 1 to 6. The second modulo keeps
    // the key from going negative for numbers below the normal range.
    auto key = [](qint64 d) {
        return ((d + 5) % 7 + 7) % 7;
    };
    std::stable_sort(days.begin(), days.end(), [&](qint64 a, qint64 b) { return key(a) < key(b); });
    return days;
}

QString Recurrence::text() const
{
    // Tested before the general list, which would spell out all five days; parse reads "weekday"
    // back as the same rule.
    if (*this == weekdaysOnly())
        return QStringLiteral("weekday");
    if (weekdays.isEmpty() && interval == 1)
        return rawValue(unit);
    if (interval == 1) {
        QStringList names;
        for (qint64 d : displayOrder(weekdays))
            if (const QString name = weekdayName(d); !name.isEmpty())
                names.append(name);
        return names.join(QLatin1String(", "));
    }
    return QString::number(interval) + QLatin1Char(' ') + rawValue(unit) + QLatin1Char('s');
}

QString Recurrence::label() const
{
    if (*this == weekdaysOnly())
        return QStringLiteral("Weekdays");
    if (weekdays.isEmpty() && interval == 1) {
        switch (unit) {
        case Unit::day: return QStringLiteral("Daily");
        case Unit::week: return QStringLiteral("Weekly");
        case Unit::month: return QStringLiteral("Monthly");
        case Unit::year: return QStringLiteral("Yearly");
        }
    }
    if (interval == 1) {
        QStringList names;
        for (qint64 d : displayOrder(weekdays))
            if (const QString name = weekdayName(d); !name.isEmpty())
                names.append(capitalized(name));
        return QStringLiteral("Every ") + names.join(QLatin1String(", "));
    }
    return QStringLiteral("Every ") + QString::number(interval) + QLatin1Char(' ') + capitalized(rawValue(unit))
        + QLatin1Char('s');
}

// The result lies on a later day for a positive interval, never on the day of `after` itself,
// which is why first checks that day separately. With weekdays {2, 4}, a Monday gives the
// Wednesday two days on.
QDateTime Recurrence::next(const QDateTime &after) const
{
    const QDate day = Calendar::localDate(after);
    if (!weekdays.isEmpty()) {
        // Every weekday comes round within seven steps; a set that none of them hits ends where
        // the full search would have ended, without walking it day by day.
        const qint64 limit
            = interval > 0 && interval < std::numeric_limits<qint64>::max() / 8 ? 7 * (interval + 1) : 14;
        for (qint64 step = 1; step <= std::min<qint64>(limit, 7); ++step) {
            const QDate candidate = day.addDays(step);
            if (weekdays.contains(Calendar::weekday(candidate)))
                return onDay(after, candidate);
        }
        return onDay(after, day.addDays(limit));
    }
    switch (unit) {
    case Unit::day: return onDay(after, day.addDays(interval));
    case Unit::week:
        // The division guards 7 * interval against signed overflow.
        return onDay(after, interval > std::numeric_limits<qint64>::max() / 7 ? QDate() : day.addDays(7 * interval));
    case Unit::month:
        // Qt's month and year arithmetic wraps on huge counts; past ten thousand years every
        // count lands beyond the calendar's last day anyway.
        return onDay(after, interval > 12 * 10000 ? QDate() : day.addMonths(int(interval)));
    case Unit::year: return onDay(after, interval > 10000 ? QDate() : day.addYears(int(interval)));
    }
    return after;
}

// Answers midnight of the given day if the rule allows that day, otherwise of the next listed
// weekday. A rule without weekdays starts on the given day whatever its unit.
QDateTime Recurrence::first(const QDateTime &onOrAfter) const
{
    const QDateTime start = Calendar::startOfDay(onOrAfter);
    if (!weekdays.isEmpty() && !weekdays.contains(Calendar::weekday(Calendar::localDate(onOrAfter))))
        return next(start);
    return start;
}

QJsonObject Recurrence::toJson() const
{
    // Sorted because a set's iteration order can vary; equal sets thus give the same array, {1, 2}
    // as [2, 1].
    QJsonArray days;
    for (qint64 d : displayOrder(weekdays))
        days.append(d);
    return QJsonObject{{"interval", interval}, {"unit", rawValue(unit)}, {"weekdays", days}};
}

Result<Recurrence> Recurrence::fromJson(const QJsonObject &object)
{
    const QJsonValue interval = object.value(QLatin1String("interval"));
    const QJsonValue unit = object.value(QLatin1String("unit"));
    const QJsonValue days = object.value(QLatin1String("weekdays"));
    // toInteger falls back to 0 for a fraction, so 2.5 is compared with 0 and refused.
    if (!interval.isDouble() || interval.toDouble() != double(interval.toInteger()))
        return Result<Recurrence>::failure(QStringLiteral("A repeat rule needs a whole-number \"interval\"."));
    const auto parsedUnit = unitFromRaw(unit.toString());
    if (!unit.isString() || !parsedUnit)
        return Result<Recurrence>::failure(
            QStringLiteral("A repeat rule needs a \"unit\" of day, week, month or year."));
    if (!days.isArray())
        return Result<Recurrence>::failure(QStringLiteral("A repeat rule needs a \"weekdays\" list."));
    // Fields are set directly, bypassing the constructor's adjustments, so a record keeps its
    // values. A weekday such as 9 can therefore be present: text and label skip it, and next stops
    // its search after seven days.
    Recurrence rule;
    rule.interval = interval.toInteger();
    rule.unit = *parsedUnit;
    for (const QJsonValue &d : days.toArray()) {
        if (!d.isDouble() || d.toDouble() != double(d.toInteger()))
            return Result<Recurrence>::failure(QStringLiteral("A repeat rule's weekdays must be whole numbers."));
        rule.weekdays.insert(d.toInteger());
    }
    return rule;
}

const Recurrence &Recurrence::daily()
{
    static const Recurrence r(Unit::day, 1);
    return r;
}

// Monday to Friday, as Sunday is 1.
const Recurrence &Recurrence::weekdaysOnly()
{
    static const Recurrence r(Unit::week, 1, {2, 3, 4, 5, 6});
    return r;
}

const Recurrence &Recurrence::weekly()
{
    static const Recurrence r(Unit::week, 1);
    return r;
}

const Recurrence &Recurrence::biweekly()
{
    static const Recurrence r(Unit::week, 2);
    return r;
}

const Recurrence &Recurrence::monthly()
{
    static const Recurrence r(Unit::month, 1);
    return r;
}

// parse has no word for this rule or the half-yearly one; their texts, "3 months" and "6 months",
// are read back as counts.
const Recurrence &Recurrence::quarterly()
{
    static const Recurrence r(Unit::month, 3);
    return r;
}

const Recurrence &Recurrence::halfYearly()
{
    static const Recurrence r(Unit::month, 6);
    return r;
}

const Recurrence &Recurrence::yearly()
{
    static const Recurrence r(Unit::year, 1);
    return r;
}

const QList<Recurrence> &Recurrence::presets()
{
    static const QList<Recurrence> list
        = {daily(), weekdaysOnly(), weekly(), biweekly(), monthly(), quarterly(), halfYearly(), yearly()};
    return list;
}

size_t qHash(const Recurrence &rule, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, rule.interval);
    seed = combine(seed, Recurrence::rawValue(rule.unit));
    // Equal sets may iterate in different orders, so the day hashes are added, which gives the
    // same sum in any order.
    size_t days = 0; // order-independent
    for (qint64 d : rule.weekdays)
        days += qHash(d);
    return combine(seed, days);
}
