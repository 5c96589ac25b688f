#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "notes/Recurrence.h"

// Writes the inline markers of one to-do line: every marker is removed and one fresh set is
// appended at the end, in one fixed order and form. For each kind the caller sets a value, keeps
// what the line has (written again in canonical form) or removes it.
class TaskMarkers
{
public:
    struct When
    {
        enum class Kind { date, keep, none, today, evening, someday };
        Kind kind = Kind::keep;
        QDateTime moment;

        static When date(const QDateTime &d) { return {Kind::date, d}; }
        static When keep() { return {Kind::keep, {}}; }
        static When none() { return {Kind::none, {}}; }
        static When today() { return {Kind::today, {}}; }
        static When evening() { return {Kind::evening, {}}; }
        static When someday() { return {Kind::someday, {}}; }
        bool operator==(const When &other) const = default;
    };

    struct Stamp
    {
        enum class Kind { date, keep, none };
        Kind kind = Kind::keep;
        QDateTime moment;

        static Stamp date(const QDateTime &d) { return {Kind::date, d}; }
        static Stamp keep() { return {Kind::keep, {}}; }
        static Stamp none() { return {Kind::none, {}}; }
        bool operator==(const Stamp &other) const = default;
    };

    struct Repeat
    {
        enum class Kind { rule, keep, none };
        Kind kind = Kind::keep;
        std::optional<Recurrence> recurrence;

        static Repeat rule(const Recurrence &r) { return {Kind::rule, r}; }
        static Repeat keep() { return {Kind::keep, std::nullopt}; }
        static Repeat none() { return {Kind::none, std::nullopt}; }
        bool operator==(const Repeat &other) const = default;
    };

    static QString apply(const QString &line, const When &when, const Stamp &remind, const Stamp &due,
                         const Repeat &every, const Stamp &snoozedFrom);

    // Quick entry: schedule words typed at the end of a one-line to-do ("Call the bank tomorrow at
    // 10", "Water plants every monday", "Read the report tonight") become markers. Gives the text
    // with its markers, without bullet or check box; the text trimmed when it holds no such words.
    static QString parseQuickEntry(const QString &text);

    struct QuickReminder
    {
        QString text; // the to-do text with its markers, one of them "@remind(…)"
        QDateTime at; // the time that reminder holds
    };
    // Quick entry that always ends with a reminder; nothing for an empty or blank text.
    static std::optional<QuickReminder> quickReminder(const QString &text, const QDateTime &now);

    struct SplitRepeat
    {
        QString text; // the text without its repeat phrase
        Recurrence rule;
    };
    // The trailing "every …" phrase of a text, when it names a rule and leaves some text.
    static std::optional<SplitRepeat> splitRepeat(const QString &text);
    // Trailing day words and a trailing date phrase turned into markers.
    static QString markScheduleWords(const QString &text);
    // A repeating to-do line rolled forward to its rule's first occurrence after the day of `now`:
    // box open, start date stepped, reminder and deadline moved by as many days. Nothing when the
    // line has no rule.
    static std::optional<QString> advanceRecurring(const QString &line, const QDateTime &now);
};
