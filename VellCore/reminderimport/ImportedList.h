#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "notes/Recurrence.h"

// The values an import carries from the task lists it reads to the notes it writes. Plain values,
// never stored; safe to hand between threads.

// One task with its subtasks.
struct ImportedReminder
{
    QString id; // its identifier where it was read; never written into a note
    QString title; // as typed: may be empty or hold line breaks
    std::optional<QString> notes;
    std::optional<QUrl> url;
    bool done = false;
    std::optional<QDateTime> completed;
    std::optional<QDateTime> created;
    // Due on a day without a time of day (only the calendar day counts) …
    std::optional<QDateTime> day;
    // … or at a moment: its due time, else the moment of its first timed alert.
    std::optional<QDateTime> time;
    std::optional<Recurrence> recurrence;
    // The rule could be carried over only approximately; `repeatText` then keeps it as it was written.
    bool recurrenceSimplified = false;
    std::optional<QString> repeatText;
    // Timed alerts beyond the one `time` stands for, which the note can't hold.
    int extraAlerts = 0;
    int priority = 0; // 0 none, above 0 some
    // A one-line description of its alert at a place ("Leaving: Home").
    std::optional<QString> location;
    bool flagged = false;
    QStringList tags;
    QList<ImportedReminder> children;

    ImportedReminder() = default;
    ImportedReminder(QString id, QString title) : id(std::move(id)), title(std::move(title)) { }

    // Every task below this one, depth first; not the task itself.
    QList<ImportedReminder> descendants() const;
    int descendantCount() const;

    bool operator==(const ImportedReminder &) const = default;
};

struct ImportedSection
{
    std::optional<QString> title; // none for the tasks that belong to no section
    QList<ImportedReminder> reminders;

    ImportedSection() = default;
    ImportedSection(std::optional<QString> title, QList<ImportedReminder> reminders)
        : title(std::move(title))
        , reminders(std::move(reminders))
    { }
    bool operator==(const ImportedSection &) const = default;
};

// One task list.
struct ImportedList
{
    QString id; // how the sheet tells lists apart
    QString title; // as the list names itself: may be empty or hold "/" and ":"
    std::optional<QString> group;
    QList<ImportedSection> sections;

    ImportedList() = default;
    ImportedList(QString id, QString title, std::optional<QString> group, QList<ImportedSection> sections)
        : id(std::move(id))
        , title(std::move(title))
        , group(std::move(group))
        , sections(std::move(sections))
    { }

    // Every task at any depth: sections in order, each top-level task followed by its descendants.
    QList<ImportedReminder> all() const;
    int openCount() const;
    int doneCount() const;

    bool operator==(const ImportedList &) const = default;
};

// What one import did.
struct ReminderImportResult
{
    int notesCreated = 0;
    int notesUpdated = 0;
    int added = 0; // tasks written into notes, subtasks included
    int alreadyThere = 0; // tasks of lists that had a note and weren't added to it
    QString folder; // the folder the import was given

    bool operator==(const ReminderImportResult &) const = default;
};
