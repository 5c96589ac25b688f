#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUuid>
#include <vector>

#include "notes/Note.h"
#include "todos/TodoItem.h"

// The compact JSON text of each to-do's record, kept per note until the note (its text, place or
// dates) or the time zone changes: listing every to-do of a large library then writes out only
// what changed since the last listing instead of building and serialising thousands of records.
// Main thread, like the method table.
class TodoRecordTexts
{
public:
    static TodoRecordTexts &shared();

    // Appends the records of the items as one JSON array, in their order: the same text as
    // serialising the array of AgentAPI::todoRecord of each item. `liveNotes` bounds what is kept.
    void appendArray(const QList<TodoItem> &items, qsizetype liveNotes, QByteArray &out);

private:
    struct Kept
    {
        Note note;
        QByteArray zone;
        std::vector<QByteArray> texts; // per task of the note; empty until made
        quint64 checked = 0; // the listing that last used it
    };
    const QByteArray &text(Kept &kept, const Note &note, const NoteTask &task);
    Kept &kept(const Note &note, const QByteArray &zone);

    QHash<QUuid, Kept> m_notes;
    quint64 m_listing = 0;
};
