#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

#include "todos/TodoItem.h"

struct TodoNoteRecord;

// The compact JSON text of the agents' to-do lists, as the socket writes it. A record is written
// straight as text (no JSON objects made and serialised), and each list keeps the text it was
// last written as, with where each item's record lies in it, until the time zone changes: a list
// that comes again writes out only the records of what changed since and copies the rest in
// runs, and the very same list is handed out as it is. Main thread, like the method table.
class TodoRecordTexts
{
public:
    static TodoRecordTexts &shared();

    // The records of the items of every part as one JSON array, in their order: the same text as
    // serialising the array of AgentAPI::todoRecord of each item. `list` names the list: its
    // previous text lends what is unchanged, and the text made now is kept for the next (shared
    // with the one returned, so that a long list is not copied again).
    QByteArray array(const QString &list, const QList<QList<TodoItem>> &parts);
    // One record appended: the same text as serialising AgentAPI::todoRecord(note, task) compactly.
    void appendRecord(const Note &note, const NoteTask &task, QByteArray &out);
    // Lets go of every kept text, as a new process starts without them.
    void forget();

private:
    // An item's record and to-do: while the record lives (the kept parts hold it) its text is
    // fixed, since a new version, place or name of a note is a new record.
    struct Key
    {
        const TodoNoteRecord *record;
        const NoteTask *task;
        friend bool operator==(const Key &, const Key &) = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept { return qHashMulti(seed, key.record, key.task); }

    struct Listing
    {
        QList<QList<TodoItem>> parts; // holds the records the keys point into
        std::vector<Key> keys;
        QByteArray text;
        std::vector<qsizetype> begins; // where each item's record begins in `text`
    };

    void checkZone();
    void appendRecord(const Note &note, const QByteArray &notePart, const NoteTask &task, QByteArray &out);
    const QByteArray &dayText(const QDateTime &moment);
    const QByteArray &momentText(const QDateTime &moment);

    QHash<QString, Listing> m_listings;
    QByteArray m_zone; // the time zone the kept texts were written in
    // Dates written before, by their moment: a library's to-dos share few dates.
    QHash<qint64, QByteArray> m_days, m_moments;
};
