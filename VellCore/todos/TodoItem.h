#pragma once

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "notes/Note.h"
#include "notes/NoteTask.h"

struct TodoNoteRecord;

// One to-do of the collection: its note, its own line, the line whose markers decide when it is
// due (its own or that of a to-do it is nested under), whether it counts as done, how many of the
// to-dos under it are done, and its indentation in the list being shown. A value: copying it
// copies one shared pointer to its note's record, which holds the note as it was passed in.
class TodoItem
{
public:
    struct Progress
    {
        int done = 0;
        int total = 0;
        friend bool operator==(const Progress &, const Progress &) = default;
    };

    // A single item outside any collection: its own schedule, its own done flag, no progress.
    TodoItem(const Note &note, const NoteTask &task);

    const Note &note() const;
    const NoteTask &task() const { return *m_task; }
    const NoteTask &schedule() const { return *m_schedule; }
    bool isDone() const { return m_isDone; }
    std::optional<Progress> progress() const
    {
        return m_progress.total < 0 ? std::nullopt : std::optional<Progress>(m_progress);
    }
    int level() const { return m_level; }
    // The collection's record of the item's note version: the same record for every item of it.
    const std::shared_ptr<const TodoNoteRecord> &record() const { return m_record; }
    // The item's entry in that record: what TodoItem::make takes to make it again.
    int entry() const;

    // The note's id in upper-case hyphenated text, "#", and the to-do's line: it follows the line
    // number, not the to-do's key.
    QString id() const;
    const QUuid &noteID() const;
    int line() const { return m_task->line; }
    // When the to-do is for: the schedule's reminder, else its deadline, else the distant past
    // (milliseconds since 1970).
    qint64 timeKey() const { return m_timeKey; }

    friend bool operator==(const TodoItem &a, const TodoItem &b);

    // An item of a collection's record (the collection's own way to make them).
    static TodoItem make(std::shared_ptr<const TodoNoteRecord> record, int entry, int level);

private:
    friend class TodoGroups;
    TodoItem(std::shared_ptr<const TodoNoteRecord> record, int entry, int level);

    std::shared_ptr<const TodoNoteRecord> m_record;
    const NoteTask *m_task = nullptr;
    const NoteTask *m_schedule = nullptr;
    qint64 m_timeKey = 0;
    Progress m_progress{0, -1};
    int m_level = 0;
    bool m_isDone = false;
};

// Moved as bytes when a list grows: a shared pointer and plain fields.
Q_DECLARE_TYPEINFO(TodoItem, Q_RELOCATABLE_TYPE);
