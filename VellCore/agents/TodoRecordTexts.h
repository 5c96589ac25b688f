#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <memory>
#include <vector>

#include "todos/TodoItem.h"

struct TodoNoteRecord;

// The compact JSON text of each to-do's record, kept per version of a note (the to-do
// collection's record of it) until the time zone changes: listing every to-do of a large library
// then writes out only what changed since the last listing instead of building and serialising
// thousands of records. Main thread, like the method table.
class TodoRecordTexts
{
public:
    static TodoRecordTexts &shared();

    // Appends the records of the items of every part as one JSON array, in their order: the same
    // text as serialising the array of AgentAPI::todoRecord of each item. `liveNotes` bounds what
    // is kept.
    void appendArray(const QList<QList<TodoItem>> &parts, qsizetype liveNotes, QByteArray &out);
    // Lets go of every kept text, as a new process starts without them.
    void forget() { m_records.clear(); }

private:
    struct Kept
    {
        // Held, so that no other record can come to live at the same address while this is kept.
        std::shared_ptr<const TodoNoteRecord> record;
        std::vector<QByteArray> texts; // per task of the note; empty until made
        quint64 checked = 0; // the listing that last used it
    };
    Kept &kept(const TodoItem &item);

    // Keyed by the record's address: a note's new version, place or dates is a new record.
    QHash<const TodoNoteRecord *, Kept> m_records;
    QByteArray m_zone; // the time zone the kept texts were written in
    quint64 m_listing = 0;
};
