/*
 * Applies one fetched page to the database, inside a write that the caller holds. applyFetched
 * gives the records to applyRecord, the deletions to applyDeletion and the removed zones to
 * purgeZone, and stores the page's token last. Records and deletions are told apart mainly by the
 * kind split out of their name, and one that can't be read counts as done, so it doesn't hold up
 * the rest. A row with an unsent change outlives a deletion: it drops its record fields and stays
 * marked for upload. The records have to be sorted with fetchOrder beforehand.
 */
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/NoteMeta.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/StoredNote.h"
#include "sync/StoredSetting.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordFormat.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncRows.h"
#include "sync/SyncTransport.h"

namespace {
namespace FetchedApply {

// A lower rank is applied earlier. A page listing a note, a share and a shared folder is applied
// as folder, share, note, so the note comes after the folder it may lie in.
int rank(const SyncRecord &record)
{
    if (record.type == SyncRecordName::sharedFolderType)
        return 0;
    if (record.type == SyncRecordName::shareType)
        return 1;
    return 2;
}

// A row with an unsent change outlives the server's deletion: it forgets the record it had, so
// that it goes up again as a new one.
template<class Row>
Result<void> keepOrRemove(Row row, Database &db)
{
    // The row is a copy, so clearing its fields touches nothing of the caller's; needsUpload stays
    // set and the next send cycle picks the row up.
    if (row.needsUpload) {
        row.systemFields.reset();
        return Records::update(db, row);
    }
    auto removed = Records::remove(db, row);
    return removed ? Result<void>() : Result<void>::failure(removed.error());
}

Result<void> deleteFolderRecord(const QString &name, Database &db)
{
    auto folders = db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder");
    if (!folders)
        return Result<void>::failure(folders.error());
    // The folder is found by making the record name from each row's zone and comparing. The loop
    // goes on after a match, so every row that gives this name is handled.
    for (const SharedFolder &folder : folders.value()) {
        if (SyncRecordName::sharedFolder(folder.zone) != name)
            continue;
        if (auto done = keepOrRemove(folder, db); !done)
            return done;
    }
    return {};
}

Result<void> deleteAttachmentRecord(const QString &name, const QString &zone, Database &db, const Applier &applier)
{
    // Only rows still in the record's zone are looked at; an attachment that has moved to another
    // zone since is left alone.
    auto rows = db.fetchAll<StoredAttachment>("SELECT * FROM attachment WHERE zone = ?", {zone});
    if (!rows)
        return Result<void>::failure(rows.error());
    // The shared folders are needed only to turn a library path into the path within a zone, so
    // they aren't read for a record without one.
    QList<SharedFolder> folders;
    if (!zone.isEmpty()) {
        auto all = db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder");
        if (!all)
            return Result<void>::failure(all.error());
        folders = all.value();
    }
    for (const StoredAttachment &row : rows.value()) {
        // The record's name is checked against the row's path as the zone sees it, not as it lies
        // in this library, where the folder may be mounted elsewhere.
        if (!applier.naming.namesAttachment(name, zone, SyncRows::zonePath(row.relPath, row.zone, folders)))
            continue;
        // The row and its file stay. Without systemFields it goes up as a new record, as in
        // keepOrRemove.
        if (row.needsUpload) {
            auto cleared = db.execute("UPDATE attachment SET systemFields = NULL WHERE relPath = ?", {row.relPath});
            if (!cleared)
                return Result<void>::failure(cleared.error());
            continue;
        }
        if (auto removed = SyncEngine::removeAttachmentRow(row, db, applier); !removed)
            return removed;
    }
    return {};
}

} // namespace FetchedApply
} // namespace

bool SyncEngine::fetchOrder(const SyncRecord &a, const SyncRecord &b)
{
    // Two records of equal rank compare false both ways, which the sort needs and which leaves
    // them in the server's order.
    return FetchedApply::rank(a) < FetchedApply::rank(b);
}

Result<void> SyncEngine::applyFetched(Database &db, const QList<SyncRecord> &ordered, const SyncFetchResult &page,
                                      const Applier &applier)
{
    for (const SyncRecord &record : ordered) {
        if (auto applied = applyRecord(record, db, applier); !applied)
            return applied;
    }
    // Deletions follow the records, so a name that a page lists as both changed and deleted has
    // its deletion applied last.
    for (const SyncRef &ref : page.deleted) {
        if (auto applied = applyDeletion(ref.name, ref.zone, db, applier); !applied)
            return applied;
    }
    for (const QString &zone : page.removedZones) {
        if (auto purged = purgeZone(zone, db, applier); !purged)
            return purged;
    }
    // Stored last and in the same write: a failure above returns before this line, the old token
    // stays, and the next pass fetches the page again.
    return LocalStore::setState(page.token, QStringLiteral("serverChangeToken"), db);
}

Result<void> SyncEngine::applyRecord(const SyncRecord &record, Database &db, const Applier &applier)
{
    // What this program can't read, or what would lead out of the library, is passed over with
    // its reason in the sync log; the rest of the batch goes on.
    if (!SyncRecordFormat::accept(record))
        return {};
    // Shares are recognised by the record's type before the name is split; the kinds below go by
    // the name.
    if (record.type == SyncRecordName::shareType)
        return applier.applyShare(record, db);
    const auto split = SyncRecordName::split(record.name);
    if (!split)
        return {};
    const QString &kind = split->type;
    if (kind == SyncRecordName::noteType) {
        const QUuid id = QUuid::fromString(split->id);
        if (id.isNull())
            return {};
        auto mounted = applier.mountedRecord(record, db);
        if (!mounted)
            return Result<void>::failure(mounted.error());
        // No mounted record means that the note has no place in this library, so it is passed over
        // without failing the page.
        if (!mounted.value())
            return {};
        // Read from the record as it came, not from the mounted one, so it is the path within the
        // zone. A record without a zone has none.
        const std::optional<QString> zonePath
            = record.zone.isEmpty() ? std::nullopt : SyncRows::text(record, QStringLiteral("relPath"));
        return applier.applyNote(*mounted.value(), id, zonePath, db);
    }
    if (kind == SyncRecordName::metaType) {
        const QUuid id = QUuid::fromString(split->id);
        return id.isNull() ? Result<void>() : applier.applyNoteMeta(record, id, db);
    }
    if (kind == SyncRecordName::settingType)
        return applier.applySetting(record, split->id, db);
    if (kind == SyncRecordName::attachmentType) {
        auto mounted = applier.mountedRecord(record, db);
        if (!mounted)
            return Result<void>::failure(mounted.error());
        return mounted.value() ? applier.applyAttachment(*mounted.value(), db) : Result<void>();
    }
    if (kind == SyncRecordName::sharedFolderType)
        return applier.applySharedFolder(record, db);
    return {};
}

Result<void> SyncEngine::applyDeletion(const QString &name, const QString &zone, Database &db, const Applier &applier)
{
    // The server has already deleted the record, so a deletion of it still waiting here has
    // nothing left to do. This comes before the name is split, so it also happens for a name that
    // can't be read.
    if (auto removed = PendingDelete::remove(name, zone, db); !removed)
        return removed;
    const auto split = SyncRecordName::split(name);
    if (!split)
        return {};
    const QString &kind = split->type;
    if (kind == SyncRecordName::noteType) {
        const QUuid id = QUuid::fromString(split->id);
        if (id.isNull())
            return {};
        auto note = StoredNote::fetch(id, db);
        if (!note)
            return Result<void>::failure(note.error());
        // A note that moved to another zone since is no longer this record's.
        if (!note.value() || note.value()->zone != zone)
            return {};
        // The same rule as keepOrRemove, written out because a note without unsent changes is
        // removed through LocalStore::removeNote rather than as a plain row.
        if (note.value()->needsUpload) {
            StoredNote kept = *note.value();
            kept.systemFields.reset();
            return Records::update(db, kept);
        }
        return LocalStore::removeNote(id, db, false);
    }
    if (kind == SyncRecordName::metaType) {
        const QUuid id = QUuid::fromString(split->id);
        if (id.isNull())
            return {};
        auto meta = NoteMeta::fetch(id, db);
        if (!meta)
            return Result<void>::failure(meta.error());
        // No row means there is nothing to delete, which is a success. Pins and settings are
        // looked up by id or key alone; the zone plays no part.
        return meta.value() ? FetchedApply::keepOrRemove(*meta.value(), db) : Result<void>();
    }
    if (kind == SyncRecordName::settingType) {
        auto setting = StoredSetting::fetch(split->id, db);
        if (!setting)
            return Result<void>::failure(setting.error());
        return setting.value() ? FetchedApply::keepOrRemove(*setting.value(), db) : Result<void>();
    }
    if (kind == SyncRecordName::sharedFolderType)
        return FetchedApply::deleteFolderRecord(name, db);
    if (kind == SyncRecordName::attachmentType)
        return FetchedApply::deleteAttachmentRecord(name, zone, db, applier);
    // A kind not handled above is passed over, as in applyRecord.
    return {};
}
