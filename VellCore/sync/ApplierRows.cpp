/*
 * Brings fetched note flags, settings and attachments into their rows, and an attachment's bytes
 * into its file. Each method reads the record, looks for the row by its key and decides by dates,
 * hashes and the upload mark which side's values stay. Where local values stay against a newer
 * version, the row still takes the record's system fields and keeps waiting for upload, so that
 * the local values go up on top of that version. An attachment's file is written before its row,
 * so the row doesn't speak of bytes that failed to arrive.
 */
#include "markdown/Attachments.h"
#include "platform/FileIO.h"
#include "platform/ReadTextFile.h"
#include "sync/Applier.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/NoteMeta.h"
#include "sync/PendingDelete.h"
#include "sync/StoredAttachment.h"
#include "sync/StoredSetting.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLog.h"
#include "sync/SyncRecordFormat.h"
#include "sync/SyncRows.h"

namespace {
namespace RowApply {

// Stands in for a change date the record lacks: the start of 1970 in UTC, which loses against a
// later date in the row.
QDateTime epoch()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

} // namespace RowApply
} // namespace

Result<void> Applier::applyNoteMeta(const SyncRecord &record, const QUuid &noteID, Database &db) const
{
    using namespace RowApply;
    NoteMeta incoming;
    incoming.noteID = noteID;
    // A missing flag reads as off. Its date is read apart from the other flag's, so the two can go
    // different ways below.
    incoming.pinned = SyncRows::flag(record, QStringLiteral("pinned")).value_or(false);
    incoming.favorite = SyncRows::flag(record, QStringLiteral("favorite")).value_or(false);
    incoming.pinnedModifiedAt = SyncRows::date(record, QStringLiteral("pinnedModifiedAt")).value_or(epoch());
    incoming.favoriteModifiedAt = SyncRows::date(record, QStringLiteral("favoriteModifiedAt")).value_or(epoch());
    incoming.systemFields = SyncRows::storedFields(record);
    incoming.needsUpload = false;

    auto fetched = NoteMeta::fetch(noteID, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    if (!fetched.value()) {
        // This device's own save of the flags of a note deleted here since, fetched back, must
        // not bring the flags back nor stop their deletion at the server.
        auto stands = deletionStands(record, db);
        if (!stands)
            return Result<void>::failure(stands.error());
        // When the deletion stands, the call succeeds without a row; otherwise the server's flags
        // go in with nothing to upload.
        return stands.value() ? Result<void>() : Records::insert(db, incoming);
    }
    NoteMeta meta = *fetched.value();
    // This version is already in the row; flags changed here since then keep their values and
    // their upload mark.
    if (SyncRows::holdsVersion(meta.systemFields, record))
        return {};
    // Each flag goes the way of its later change; a tie goes to the server.
    if (incoming.pinnedModifiedAt >= meta.pinnedModifiedAt) {
        meta.pinned = incoming.pinned;
        meta.pinnedModifiedAt = incoming.pinnedModifiedAt;
    }
    // With the record's pin from 10:00 and favourite from 12:00, and both from 11:00 in the row,
    // the pin stays local and the favourite comes from the server.
    if (incoming.favoriteModifiedAt >= meta.favoriteModifiedAt) {
        meta.favorite = incoming.favorite;
        meta.favoriteModifiedAt = incoming.favoriteModifiedAt;
    }
    meta.systemFields = incoming.systemFields;
    // Dates count as well as values: a flag that is the same on both sides but was set later here
    // still goes up, so that the server learns the later date.
    meta.needsUpload = !(meta.pinned == incoming.pinned && meta.favorite == incoming.favorite
                         && meta.pinnedModifiedAt == incoming.pinnedModifiedAt
                         && meta.favoriteModifiedAt == incoming.favoriteModifiedAt);
    return Records::save(db, meta);
}

Result<void> Applier::applySetting(const SyncRecord &record, const QString &key, Database &db) const
{
    using namespace RowApply;
    // A record without a value gives an empty text, and one without a date counts as from 1970.
    const StoredSetting incoming{key, SyncRows::text(record, QStringLiteral("value")).value_or(QString()),
                                 SyncRows::date(record, QStringLiteral("modifiedAt")).value_or(epoch()),
                                 SyncRows::storedFields(record), false};
    auto fetched = StoredSetting::fetch(key, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    if (!fetched.value())
        return Records::insert(db, incoming);
    StoredSetting setting = *fetched.value();
    if (SyncRows::holdsVersion(setting.systemFields, record))
        return {};
    // The local value stays only when it is both unsent and strictly later. A setting with nothing
    // to send takes the server's value even if its own date is later, and a tie goes to the
    // server.
    if (setting.needsUpload && setting.modifiedAt > incoming.modifiedAt)
        setting.systemFields = incoming.systemFields;
    else
        setting = incoming;
    return Records::save(db, setting);
}

Result<void> Applier::applyAttachment(const SyncRecord &record, Database &db) const
{
    using namespace RowApply;
    if (!attachmentRoot)
        return {};
    const QString path = SyncRows::text(record, QStringLiteral("relPath")).value_or(QString());
    // The path comes from the record and is put under the attachment folder below, so an empty one
    // or one that leads out is passed over. That counts as success and doesn't stop the batch.
    if (path.isEmpty() || !SyncRecordFormat::isInsidePath(path))
        return {};
    const QString hash = SyncRows::text(record, QStringLiteral("hash")).value_or(QString());
    auto fetched = StoredAttachment::fetch(path, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    const std::optional<StoredAttachment> &row = fetched.value();
    // An unsent file with the same hash as the record doesn't stop here: the server has those
    // bytes already, and the upsert at the end clears the upload mark.
    if (row && row->needsUpload && row->hash != hash) {
        // The file here has changes that wait to go up: it stays as it is.
        StoredAttachment kept = *row;
        // Hash and upload mark stay as they were; only the version and the zone follow the record.
        kept.systemFields = SyncRows::storedFields(record);
        kept.zone = record.zone;
        return Records::update(db, kept);
    }

    // A matching hash in the row is enough: the disk isn't read, and a file missing there isn't
    // written again.
    const bool rowKnowsBytes = row && row->hash == hash;
    if (!rowKnowsBytes) {
        const auto existing = SyncEngine::attachmentFile(*attachmentRoot, path);
        const auto bytes = existing ? readRegularFile(*existing) : std::nullopt;
        const auto file = SyncRows::bytes(record, QStringLiteral("file"));
        // A file that already holds these bytes isn't rewritten, and didArrive isn't called for
        // it.
        if (!(bytes && LocalStore::hash(*bytes) == hash) && file) {
            auto target = SyncEngine::attachmentTarget(*attachmentRoot, path);
            if (!target)
                return Result<void>::failure(target.error());
            // A refused target is no error: it is logged, and the record ends without a file or a
            // row. A failure to find the target fails the call.
            if (target->refusal) {
                syncLog(QStringLiteral("passed over the attachment %1: %2").arg(path, *target->refusal));
                return {};
            }
            // A file that can't be written must not be recorded as there: the row would later
            // read as a file deleted here and delete it at the server too.
            if (auto written = FileIO::writeData(*file, target->path); !written)
                return written;
            // The hook may be unset. It runs once the file is written but before its row is, so it
            // can't count on finding the row.
            if (Attachments::didArrive)
                Attachments::didArrive(target->path);
        }
    }
    // Serves a new path and a known one alike. The upload mark is off, so a file that came from
    // the server isn't sent back.
    return StoredAttachment::upsert(StoredAttachment{path, hash, SyncRows::storedFields(record), false, record.zone},
                                    db);
}
