/*
 * Maps attachment rows to and from the database, leaving the statements to Records and giving it
 * just the key, the values and the way back from a row.
 */
#include "sync/StoredAttachment.h"

#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"

Result<std::optional<StoredAttachment>> StoredAttachment::fetch(const QString &relPath, Database &db)
{
    return Records::fetch<StoredAttachment>(db, {relPath});
}

Result<void> StoredAttachment::upsert(const StoredAttachment &row, Database &db)
{
    return Records::save(db, row);
}

SqlValues StoredAttachment::values() const
{
    // The list carries no names, so its order has to match columns().
    return {relPath, hash, SqlRow::blob(systemFields), SqlRow::flag(needsUpload), zone};
}

StoredAttachment StoredAttachment::fromRow(RowReader &row)
{
    StoredAttachment a;
    a.relPath = row.text("relPath");
    a.hash = row.text("hash");
    a.systemFields = row.optionalBlob("systemFields");
    a.needsUpload = row.flag("needsUpload");
    a.zone = row.text("zone");
    return a;
}
