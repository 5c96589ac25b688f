/*
 * Stores, finds and removes rows of one table by record name and zone, handing each database error
 * back in the Result.
 */
#include "sync/PendingDelete.h"

#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"

Result<std::optional<PendingDelete>> PendingDelete::fetch(const QString &recordName, const QString &zone, Database &db)
{
    return Records::fetch<PendingDelete>(db, {recordName, zone});
}

Result<void> PendingDelete::remove(const QString &recordName, const QString &zone, Database &db)
{
    // Deleting a pair that has no row is no error in SQL: nothing changes and the call succeeds.
    auto done = db.execute("DELETE FROM pendingDelete WHERE recordName = ? AND zone = ?", {recordName, zone});
    return done ? Result<void>() : Result<void>::failure(done.error());
}

Result<void> PendingDelete::upsert(const PendingDelete &row, Database &db)
{
    return Records::save(db, row);
}

PendingDelete PendingDelete::fromRow(RowReader &row)
{
    PendingDelete p;
    p.recordName = row.text("recordName");
    p.systemFields = row.optionalBlob("systemFields");
    p.zone = row.text("zone");
    return p;
}
