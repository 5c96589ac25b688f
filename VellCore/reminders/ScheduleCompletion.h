#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/TextRange.h"
#include "reminders/ScheduleOption.h"

// Completion of an "@" typed in a Markdown list item: finds the query at the caret, offers the
// schedule choices that match it (presets, dates, times and repeat rules read from the words,
// assignees), and rewrites the line for the one chosen. Works on one line of text; never touches
// notes. Positions are UTF-16 offsets. `now` is the moment the choices are computed from; the
// calendar and time zone are the user's (Clock).
class ScheduleCompletion
{
public:
    static constexpr int maxQueryLength = 32;
    static constexpr int assigneesForEmptyQuery = 4;
    static constexpr int assigneesForQuery = 5;

    struct Trigger
    {
        TextRange range; // from the "@" to the caret
        QString query; // the text between them
        bool atStart = false; // the "@" stands right after the list marker (and check box)
        friend bool operator==(const Trigger &, const Trigger &) = default;
    };
    struct Applied
    {
        QString line;
        qsizetype caret = 0;
        friend bool operator==(const Applied &, const Applied &) = default;
    };
    struct TimeOfDay
    {
        int hour = 0;
        int minute = 0;
        friend bool operator==(const TimeOfDay &, const TimeOfDay &) = default;
    };

    static std::optional<Trigger> trigger(const QString &line, qsizetype caret);
    static QList<ScheduleOption> options(const QString &query, const QDateTime &now, int limit,
                                         const QStringList &assignees);
    static Applied apply(const ScheduleOption &option, const QString &line, TextRange removing);

    // The preset catalogue, in its fixed order.
    static QList<ScheduleOption> options(const QDateTime &now);
    static ScheduleOption assigneeOption(const QString &name);
    // Abbreviated weekday, day and abbreviated month as the locale arranges them; no year, no time.
    static QString shortDate(const QDateTime &date);

    // What typed words mean as a schedule: a repeat rule, or a date with an optional kind word.
    static QList<ScheduleOption> typedOptions(const QString &text, const QDateTime &now);
    static std::optional<QList<ScheduleOption>> repeatOptions(const QString &text, const QDateTime &now);
    static ScheduleOption repeatOption(const QString &id, const Recurrence &rule, const std::optional<TimeOfDay> &time,
                                       const QDateTime &now);
    static std::optional<QDateTime> detectDate(const QString &phrase, const QDateTime &now);
    static std::optional<TimeOfDay> parseTime(const QString &text);
};
