/*
 * Fills a list row from the columns `selectColumns` names, so the two must change together. The
 * folder isn't stored but worked out from relPath at each call.
 */
#include "sync/NoteListRow.h"

#include "sync/RowReader.h"
#include "sync/StoredNote.h"

QString NoteListRow::folder() const
{
    return StoredNote::folderOf(relPath);
}

NoteListRow NoteListRow::fromRow(RowReader &row)
{
    NoteListRow r;
    r.id = row.uuid("id");
    r.title = row.text("title");
    r.preview = row.text("preview");
    r.relPath = row.text("relPath");
    r.createdAt = row.date("createdAt");
    r.modifiedAt = row.date("modifiedAt");
    r.isTrashed = row.flag("isTrashed");
    r.isLocked = row.flag("isLocked");
    r.pinned = row.flag("pinned");
    r.favorite = row.flag("favorite");
    return r;
}
