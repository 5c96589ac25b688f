#include <QFile>
#include <cstdio>

#include "markdown/Attachments.h"
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"

namespace {

// The file of an attachment row that goes: moved to the Trash when it still holds the bytes the
// row knows, left alone otherwise. Never fails the write the row is removed in.
void dropFile(const StoredAttachment &row, const Applier &applier)
{
    if (!applier.attachmentRoot)
        return;
    const auto path = SyncEngine::attachmentFile(*applier.attachmentRoot, row.relPath);
    if (!path)
        return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    if (LocalStore::hash(bytes) != row.hash)
        return;
    if (const auto trashed = Attachments::moveToTrash(*path); !trashed) {
        const QByteArray line
            = "[VellSync] couldn't move " + row.relPath.toUtf8() + " to the Trash: " + trashed.error().toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        return;
    }
    if (Attachments::didArrive)
        Attachments::didArrive(*path);
}

Result<void> removeNotes(Database &db, const QByteArray &sql, const SqlValues &values)
{
    QList<QUuid> ids;
    auto read = db.query(sql, values, [&ids](const SqliteStatement &st) {
        const QUuid id = QUuid::fromString(st.text(0));
        if (!id.isNull())
            ids.append(id);
        return true;
    });
    if (!read)
        return read;
    for (const QUuid &id : ids) {
        if (auto removed = LocalStore::removeNote(id, db, false); !removed)
            return removed;
    }
    return {};
}

Result<void> removeAttachments(Database &db, const QByteArray &sql, const SqlValues &values, const Applier &applier)
{
    auto rows = db.fetchAll<StoredAttachment>(sql, values);
    if (!rows)
        return Result<void>::failure(rows.error());
    for (const StoredAttachment &row : rows.value()) {
        dropFile(row, applier);
        if (auto removed = Records::remove(db, row); !removed)
            return Result<void>::failure(removed.error());
    }
    return {};
}

Result<void> run(Database &db, const QByteArray &sql, const QString &zone)
{
    auto done = db.execute(sql, {zone});
    return done ? Result<void>() : Result<void>::failure(done.error());
}

} // namespace

Result<void> SyncEngine::purgeZone(const QString &zone, Database &db, const Applier &applier)
{
    if (zone.isEmpty())
        return {};
    auto fetched = SharedFolder::fetch(zone, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    const std::optional<SharedFolder> &folder = fetched.value();

    if (folder && folder->isOwner) {
        // The user's own folder: everything stays and goes up again as new records.
        for (const char *sql : {"UPDATE note SET systemFields = NULL, needsUpload = 1 WHERE zone = ?",
                                "UPDATE attachment SET systemFields = NULL, needsUpload = 1 WHERE zone = ?",
                                "DELETE FROM pendingDelete WHERE zone = ?"}) {
            if (auto done = run(db, sql, zone); !done)
                return done;
        }
        return {};
    }
    if (folder) {
        const QString below = SharedFolder::belowPattern(folder->mount);
        if (auto r = removeNotes(db, "SELECT id FROM note WHERE zone = ? OR relPath LIKE ? ESCAPE '\\'", {zone, below});
            !r)
            return r;
        if (auto r = removeAttachments(db, "SELECT * FROM attachment WHERE zone = ? OR relPath LIKE ? ESCAPE '\\'",
                                       {zone, below}, applier);
            !r)
            return r;
        if (auto r = run(db, "DELETE FROM pendingDelete WHERE zone = ?", zone); !r)
            return r;
        if (folder->systemFields) {
            const PendingDelete queued{SyncRecordName::sharedFolder(zone), folder->systemFields, QString()};
            if (auto r = PendingDelete::upsert(queued, db); !r)
                return r;
        }
        auto removed = Records::remove(db, *folder);
        return removed ? Result<void>() : Result<void>::failure(removed.error());
    }
    if (SyncZone::isOwned(zone))
        return {};
    if (auto r = removeNotes(db, "SELECT id FROM note WHERE zone = ?", {zone}); !r)
        return r;
    if (auto r = removeAttachments(db, "SELECT * FROM attachment WHERE zone = ?", {zone}, applier); !r)
        return r;
    return run(db, "DELETE FROM pendingDelete WHERE zone = ?", zone);
}
