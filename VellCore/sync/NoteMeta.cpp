/*
 * Moves a note's pin and favourite between NoteMeta and its table through the shared Records
 * helpers. A note without a row gives an empty result from fetch, not an error.
 */
#include "sync/NoteMeta.h"

#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"

Result<std::optional<NoteMeta>> NoteMeta::fetch(const QUuid &noteID, Database &db)
{
    return Records::fetch<NoteMeta>(db, {SqlRow::uuidText(noteID)});
}

// Must keep the order of columns(), since Records binds by position; fromRow reads by name.
SqlValues NoteMeta::values() const
{
    return {SqlRow::uuidText(noteID),
            SqlRow::flag(pinned),
            SqlRow::flag(favorite),
            SqlRow::seconds(pinnedModifiedAt),
            SqlRow::seconds(favoriteModifiedAt),
            SqlRow::blob(systemFields),
            SqlRow::flag(needsUpload)};
}

NoteMeta NoteMeta::fromRow(RowReader &row)
{
    NoteMeta m;
    m.noteID = row.uuid("noteID");
    m.pinned = row.flag("pinned");
    m.favorite = row.flag("favorite");
    m.pinnedModifiedAt = row.date("pinnedModifiedAt");
    m.favoriteModifiedAt = row.date("favoriteModifiedAt");
    m.systemFields = row.optionalBlob("systemFields");
    m.needsUpload = row.flag("needsUpload");
    return m;
}
