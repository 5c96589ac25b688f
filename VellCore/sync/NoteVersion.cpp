/*
 * Keeps a bounded history of a note's texts, inserting and pruning inside the caller's write, and
 * converts versions to and from table rows.
 */
#include "sync/NoteVersion.h"

#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"

Result<void> NoteVersion::keep(const QUuid &noteID, const QString &body, const QDateTime &savedAt, Database &db)
{
    if (auto inserted = Records::insert(db, NoteVersion{std::nullopt, noteID, body, savedAt}); !inserted)
        return inserted;
    const QString id = SqlRow::uuidText(noteID);
    // Runs after the insert, so the new text counts too: with 20 kept, a twenty-first pushes out
    // the oldest, which is the new one itself if its savedAt is the earliest.
    auto pruned = db.execute("DELETE FROM noteVersion WHERE noteID = ? AND id NOT IN\n"
                             "  (SELECT id FROM noteVersion WHERE noteID = ? ORDER BY savedAt DESC, id DESC LIMIT ?)",
                             {id, id, qint64(limit)});
    return pruned ? Result<void>() : Result<void>::failure(pruned.error());
}

SqlValues NoteVersion::values() const
{
    return {SqlRow::integer(id), SqlRow::uuidText(noteID), body, SqlRow::seconds(savedAt)};
}

NoteVersion NoteVersion::fromRow(RowReader &row)
{
    NoteVersion v;
    v.id = row.optionalInteger("id");
    v.noteID = row.uuid("noteID");
    v.body = row.text("body");
    v.savedAt = row.date("savedAt");
    return v;
}
