#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <optional>

#include "search/SearchIndex.h"
#include "store/NoteStore.h"

// How a library and a note are named in the full-text index, and what an entry holds.
namespace IndexKeys {
// "builtin", "synced", or "folder:" and the standardized folder path.
QString library(const NoteStore::Library &library);
// The file's standardized path in a folder library, else the id in upper case.
QString key(const Note &note, bool synced);
// What the index compares to know whether its entry of the note is current.
QString stamp(const Note &note);
// The note's entry; its text is `text` when given, else read when the index asks for it.
SearchIndex::Entry entry(const Note &note, bool synced, const std::optional<QString> &text);
// The same with a text in hand in UTF-8.
SearchIndex::Entry entry(const Note &note, bool synced, const QByteArray &utf8);
} // namespace IndexKeys

// Keeps the full-text index in step with the note list: after a pause in changes it offers the
// notes edited since the last update (or every note, after the list was replaced or an update
// failed), and a folder's first read hands over the texts it read so no file is read twice.
// Index writes run on the index queue, in order.
class IndexFeeder : public QObject
{
public:
    explicit IndexFeeder(NoteStore &store);

    // The process-wide index, opened on first use; null when it can't be opened.
    static SearchIndex *sharedIndex();

    // After every change of the note list.
    void schedule();
    // Before a note changes: the key it is indexed under until then.
    void noteEdit(const Note &before);
    // The whole list was replaced: the next update compares every note.
    void listReplaced() { m_everything = true; }
    // Runs the pending update now.
    void flush();

    NoteStore::FirstReadFeed firstReadFeed(const QString &root) const;

private:
    NoteStore &m_store;
    QTimer m_work;
    // Notes edited since the last update, each with the key it was indexed under before the edit.
    QHash<QUuid, QString> m_edits;
    bool m_everything = true;
};
