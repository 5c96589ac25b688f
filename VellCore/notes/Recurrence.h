#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "platform/Result.h"

// The repeat rule of a to-do: every N days, weeks, months or years, or every week on a set of
// weekdays (1 = Sunday … 7 = Saturday). Written inside "@every(" … ")" as its canonical text.
// Date stepping uses the user's calendar and time zone (Calendar / Clock).
class Recurrence
{
public:
    enum class Unit { day, week, month, year };
    static QString rawValue(Unit unit);
    static std::optional<Unit> unitFromRaw(const QString &raw);
    static QList<Unit> allUnits();

    qint64 interval = 1;
    Unit unit = Unit::day;
    // Empty when the rule repeats by interval only.
    QSet<qint64> weekdays;

    Recurrence() = default;
    // Interval below 1 becomes 1; weekdays are kept only for weekly rules.
    Recurrence(Unit unit, qint64 every, const QSet<qint64> &on = {});

    // Repeat text as a user writes it ("every 2 weeks", "mon and thu", "daily"); nothing when it is no rule.
    static std::optional<Recurrence> parse(const QString &text);

    // The canonical text written inside "@every(" … ")".
    QString text() const;
    // A short label for menus and rows ("Daily", "Every Mon, Wed", "Every 2 Weeks").
    QString label() const;

    // The next occurrence strictly after a moment, keeping the wall-clock time of day.
    QDateTime next(const QDateTime &after) const;
    // The first occurrence on or after the day of a moment, at the start of its day.
    QDateTime first(const QDateTime &onOrAfter) const;

    QJsonObject toJson() const;
    static Result<Recurrence> fromJson(const QJsonObject &object);

    bool operator==(const Recurrence &other) const
    {
        return interval == other.interval && unit == other.unit && weekdays == other.weekdays;
    }
    bool operator!=(const Recurrence &other) const { return !(*this == other); }

    static const Recurrence &daily();
    static const Recurrence &weekdaysOnly();
    static const Recurrence &weekly();
    static const Recurrence &biweekly();
    static const Recurrence &monthly();
    static const Recurrence &quarterly();
    static const Recurrence &halfYearly();
    static const Recurrence &yearly();
    static const QList<Recurrence> &presets();

    // Weekday numbers in display order, Monday first.
    static QList<qint64> displayOrder(const QSet<qint64> &weekdays);
    // "sun" … "sat"; empty for a number outside 1 to 7.
    static QString weekdayName(qint64 weekday);
};

size_t qHash(const Recurrence &rule, size_t seed = 0);
