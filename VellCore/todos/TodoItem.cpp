#include "TodoItem.h"

#include "todos/TodoNoteRecord.h"

TodoItem::TodoItem(const Note &note, const NoteTask &task)
    : TodoItem(std::make_shared<TodoNoteRecord>(note, task), 0, 0)
{ }

TodoItem::TodoItem(std::shared_ptr<const TodoNoteRecord> record, int entry, int level)
    : m_record(std::move(record))
    , m_level(level)
{
    const TodoNoteRecord::Entry &e = m_record->entries[size_t(entry)];
    m_task = &m_record->task(entry);
    m_schedule = &m_record->scheduleTask(entry);
    m_timeKey = m_record->timeKey(entry);
    if (m_record->hasChildren(entry)) {
        const auto [done, total] = m_record->progress(entry);
        m_progress = {done, total};
    }
    m_isDone = e.isDone;
}

TodoItem TodoItem::make(std::shared_ptr<const TodoNoteRecord> record, int entry, int level)
{
    return TodoItem(std::move(record), entry, level);
}

int TodoItem::entry() const
{
    // Entries follow the note's tasks one for one; a loose record has its single entry.
    return m_record->loose ? 0 : int(m_task - m_record->note.tasks().constData());
}

const Note &TodoItem::note() const
{
    return m_record->note;
}

const QUuid &TodoItem::noteID() const
{
    return m_record->note.id();
}

QString TodoItem::id() const
{
    // Made when asked: few items are ever named, and a library has thousands of notes with to-dos.
    return noteID().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('#') + QString::number(m_task->line);
}

bool operator==(const TodoItem &a, const TodoItem &b)
{
    return a.noteID() == b.noteID() && a.task() == b.task() && a.schedule() == b.schedule() && a.m_isDone == b.m_isDone
        && a.progress() == b.progress() && a.m_level == b.m_level;
}
