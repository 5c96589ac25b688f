/*
 * Writes the server's answer to a send back into the database. applySendResult goes through what
 * was saved, deleted and failed, in that order; recordSaved and recordFailure split the record
 * name into kind and key and choose the step for that kind. A row may have been edited while the
 * send was under way, so after a save the record is compared with the row as it is now, and
 * needsUpload falls only if they agree. The new system fields are stored either way, since the
 * next send builds on them.
 */
#include <QHash>
#include <QLocale>

#include "platform/Clock.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/NoteMeta.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/StoredNote.h"
#include "sync/StoredSetting.h"
#include "sync/SyncActivity.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncRows.h"
#include "sync/SyncTransport.h"

namespace {
namespace SendResults {

// Goes into the title of the kept copy, as in "Ideas (not saved to shared folder, Laptop 5 Mar
// 14:07)".
const QString kRefusedMark = QStringLiteral("not saved to shared folder");

// The sent record's value where it has one of the kind, else the saved record's.
std::optional<QString> sentOrSavedText(const SyncRecord *sent, const SyncRecord &saved, const QString &field)
{
    if (sent) {
        if (auto value = SyncRows::text(*sent, field))
            return value;
    }
    return SyncRows::text(saved, field);
}

Result<void> execute(Database &db, const QByteArray &sql, const SqlValues &values)
{
    auto done = db.execute(sql, values);
    return done ? Result<void>() : Result<void>::failure(done.error());
}

// Takes the text that was sent as the note's new base, against which later edits and a refusal are
// measured. If the row has gone or moved to another zone, only the deletion of the saved record is
// updated or queued.
Result<void> savedNote(const SyncRecord &saved, const SyncRecord *sent, const QString &key, const QByteArray &stored,
                       const std::optional<QString> &zonePath, const std::optional<QString> &libraryPath, Database &db)
{
    const QUuid id = QUuid::fromString(key);
    if (id.isNull())
        return {};
    auto fetched = StoredNote::fetch(id, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    // The same id in another zone is another record, so a moved note mustn't take these system
    // fields.
    if (fetched.value() && fetched.value()->zone == saved.zone) {
        StoredNote note = *fetched.value();
        const QString text = sentOrSavedText(sent, saved, QStringLiteral("body")).value_or(QString());
        // Recorded before baseBody is overwritten below, as the change runs from the old base to
        // the sent text. A note without a base records nothing.
        if (note.baseBody) {
            const SyncActivity::Change change{note.id, note.relPath, saved.zone,   *note.baseBody,
                                              text,    std::nullopt, std::nullopt, true};
            if (auto recorded = SyncActivity::record(change, db); !recorded)
                return recorded;
        }
        // The row's own hash already stands for the text when the text is the row's.
        note.baseHash = text == note.body ? note.contentHash : LocalStore::hash(text);
        note.baseBody = text;
        note.systemFields = stored;
        note.zonePath = saved.zone.isEmpty() ? std::nullopt : zonePath;
        // A note edited while the chunk was on its way goes up again.
        const auto trashed = SyncRows::flag(saved, QStringLiteral("isTrashed"));
        // A path or trash flag that is missing counts as different. If "A" was sent and the note
        // now reads "AB", the base becomes "A", the texts differ and the mark stays, so "AB" goes
        // next.
        if (note.body == text && libraryPath && *libraryPath == note.relPath && trashed && *trashed == note.isTrashed)
            note.needsUpload = false;
        return Records::update(db, note);
    }
    // A deletion queued before this save was recorded holds system fields that the save has
    // outdated.
    auto pending = PendingDelete::fetch(saved.name, saved.zone, db);
    if (!pending)
        return Result<void>::failure(pending.error());
    if (pending.value()) {
        PendingDelete row = *pending.value();
        row.systemFields = stored;
        return Records::update(db, row);
    }
    // The note moved to another zone meanwhile: the copy just saved in the old one must go.
    if (fetched.value())
        return PendingDelete::upsert(PendingDelete{saved.name, stored, saved.zone}, db);
    return {};
}

// Compares with the saved record alone, as it's given no sent one. Without a meta row, a deletion
// already waiting gets the new system fields.
Result<void> savedMeta(const SyncRecord &saved, const QString &key, const QByteArray &stored, Database &db)
{
    const QUuid id = QUuid::fromString(key);
    std::optional<NoteMeta> meta;
    if (!id.isNull()) {
        auto fetched = NoteMeta::fetch(id, db);
        if (!fetched)
            return Result<void>::failure(fetched.error());
        meta = fetched.value();
    }
    if (meta) {
        const auto pinned = SyncRows::flag(saved, QStringLiteral("pinned"));
        const auto favorite = SyncRows::flag(saved, QStringLiteral("favorite"));
        const auto pinnedAt = SyncRows::date(saved, QStringLiteral("pinnedModifiedAt"));
        const auto favoriteAt = SyncRows::date(saved, QStringLiteral("favoriteModifiedAt"));
        meta->systemFields = stored;
        // Both flags and both dates must agree; a missing one counts as different. The dates
        // matter where a flag was switched off and on again during the send and looks unchanged.
        meta->needsUpload
            = !(pinned && *pinned == meta->pinned && favorite && *favorite == meta->favorite && pinnedAt
                && *pinnedAt == meta->pinnedModifiedAt && favoriteAt && *favoriteAt == meta->favoriteModifiedAt);
        return Records::update(db, *meta);
    }
    auto pending = PendingDelete::fetch(saved.name, saved.zone, db);
    if (!pending)
        return Result<void>::failure(pending.error());
    if (!pending.value())
        return {};
    PendingDelete row = *pending.value();
    row.systemFields = stored;
    return Records::update(db, row);
}

Result<void> savedSetting(const SyncRecord &saved, const QString &key, const QByteArray &stored, Database &db)
{
    auto fetched = StoredSetting::fetch(key, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    if (!fetched.value())
        return {};
    StoredSetting setting = *fetched.value();
    const auto value = SyncRows::text(saved, QStringLiteral("value"));
    setting.systemFields = stored;
    // Only the value counts, not its date: the same value set again needs no second upload.
    setting.needsUpload = !(value && *value == setting.value);
    return Records::update(db, setting);
}

Result<void> savedFolder(const SyncRecord &saved, const SyncRecord *sent, const QByteArray &stored, Database &db)
{
    const auto zone = sentOrSavedText(sent, saved, QStringLiteral("zone"));
    if (!zone)
        return {};
    auto fetched = SharedFolder::fetch(*zone, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    if (!fetched.value())
        return {};
    SharedFolder folder = *fetched.value();
    const auto mount = sentOrSavedText(sent, saved, QStringLiteral("mount"));
    const auto title = sentOrSavedText(sent, saved, QStringLiteral("title"));
    folder.systemFields = stored;
    folder.needsUpload = !(mount && *mount == folder.mount && title && *title == folder.title);
    return Records::update(db, folder);
}

Result<void> savedAttachment(const SyncRecord &saved, const SyncRecord *sent, const QByteArray &stored,
                             const std::optional<QString> &libraryPath, Database &db)
{
    // The row is keyed by its path in the library, so without one it can't be found.
    if (!libraryPath)
        return {};
    auto fetched = StoredAttachment::fetch(*libraryPath, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    if (!fetched.value())
        return {};
    StoredAttachment row = *fetched.value();
    const auto hash = sentOrSavedText(sent, saved, QStringLiteral("hash"));
    row.systemFields = stored;
    row.zone = saved.zone;
    // attachmentRecord sends the hash of the bytes it read. If the row holds H1 and H2 was sent,
    // the mark stays and the file goes again.
    row.needsUpload = !(hash && *hash == row.hash);
    return Records::update(db, row);
}

Result<QList<SharedFolder>> foldersOf(const QString &zone, Database &db)
{
    if (zone.isEmpty())
        return QList<SharedFolder>();
    return db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder");
}

// The server has no such record: the row forgets the one it knew and goes up as a new one.
Result<void> forgetUnknown(const SyncRef &ref, const QString &kind, const QString &key, Database &db,
                           const SyncNaming &naming)
{
    // The zone is tested too: a note that has moved keeps the system fields it has in its new
    // zone.
    if (kind == SyncRecordName::noteType)
        return execute(db, "UPDATE note SET systemFields = NULL WHERE id = ? AND zone = ?", {key, ref.zone});
    if (kind == SyncRecordName::metaType)
        return execute(db, "UPDATE noteMeta SET systemFields = NULL WHERE noteID = ?", {key});
    if (kind == SyncRecordName::settingType)
        return execute(db, "UPDATE setting SET systemFields = NULL WHERE key = ?", {key});
    if (kind == SyncRecordName::sharedFolderType) {
        auto folders = db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder");
        if (!folders)
            return Result<void>::failure(folders.error());
        // The zone isn't read out of the record's name; the name of each folder is built and
        // compared instead.
        for (const SharedFolder &folder : folders.value()) {
            if (SyncRecordName::sharedFolder(folder.zone) != ref.name)
                continue;
            if (auto done = execute(db, "UPDATE sharedFolder SET systemFields = NULL WHERE zone = ?", {folder.zone});
                !done)
                return done;
        }
        return {};
    }
    if (kind == SyncRecordName::attachmentType) {
        auto rows = db.fetchAll<StoredAttachment>("SELECT * FROM attachment WHERE zone = ?", {ref.zone});
        if (!rows)
            return Result<void>::failure(rows.error());
        auto folders = foldersOf(ref.zone, db);
        if (!folders)
            return Result<void>::failure(folders.error());
        for (const StoredAttachment &row : rows.value()) {
            // The table doesn't hold record names, so each row of the zone is tested against the
            // name. A row whose path has changed enough to give another name is left as it is.
            if (!naming.namesAttachment(ref.name, ref.zone, SyncRows::zonePath(row.relPath, row.zone, folders.value())))
                continue;
            if (auto done = execute(db, "UPDATE attachment SET systemFields = NULL WHERE relPath = ?", {row.relPath});
                !done)
                return done;
        }
    }
    return {};
}

// A shared folder refused the note: the text it didn't take stays as a copy of the user's own,
// and the note goes back to what the folder holds.
Result<int> refused(const QString &key, Database &db, const Applier &applier)
{
    const QUuid id = QUuid::fromString(key);
    if (id.isNull())
        return 0;
    auto fetched = StoredNote::fetch(id, db);
    if (!fetched)
        return Failure{fetched.error()};
    if (!fetched.value())
        return 0;
    StoredNote note = *fetched.value();
    // With no base the text is compared with itself: no copy is made and only the mark goes.
    const QString base = note.baseBody.value_or(note.body);
    if (note.body != base) {
        const QDateTime now = Clock::now();
        // The copy comes first, since setBody replaces the text it is made from.
        if (auto kept = SyncEngine::keepRefusedCopy(note, db, applier, now); !kept)
            return Failure{kept.error()};
        if (auto reverted = note.setBody(base, db, now); !reverted)
            return Failure{reverted.error()};
    }
    // Left set, the mark would send the note to be refused again.
    note.needsUpload = false;
    if (auto updated = Records::update(db, note); !updated)
        return Failure{updated.error()};
    return 1;
}

} // namespace SendResults
} // namespace

// Applies the result of one send and returns the number of conflicts, which only refused notes add
// to. sent holds the records as they went out; their text fields come before those of the saved
// ones. The first error stops the rest.
Result<int> SyncEngine::applySendResult(Database &db, const SyncSendResult &result, const Applier &applier,
                                        const QList<SyncRecord> &sent)
{
    // Holds pointers into sent, so it mustn't outlive that list. The zone belongs to the key
    // because a note that moved can have the same name in two zones. Of duplicates the first
    // counts, and a saved record with no match gets a null pointer.
    QHash<std::pair<QString, QString>, const SyncRecord *> byRef;
    byRef.reserve(sent.size());
    for (const SyncRecord &r : sent) {
        const std::pair key(r.name, r.zone);
        if (!byRef.contains(key))
            byRef.insert(key, &r);
    }
    for (const SyncRecord &saved : result.saved) {
        if (auto recorded = recordSaved(saved, byRef.value(std::pair(saved.name, saved.zone)), db); !recorded)
            return Failure{recorded.error()};
    }
    for (const SyncRef &ref : result.deleted) {
        if (auto removed = PendingDelete::remove(ref.name, ref.zone, db); !removed)
            return Failure{removed.error()};
    }
    int conflicts = 0;
    for (auto it = result.failed.constBegin(); it != result.failed.constEnd(); ++it) {
        auto counted = recordFailure(it.key(), it.value(), db, applier);
        if (!counted)
            return counted;
        conflicts += counted.value();
    }
    return conflicts;
}

// A name that doesn't split, or a kind not listed below, is passed over without an error.
Result<void> SyncEngine::recordSaved(const SyncRecord &saved, const SyncRecord *sent, Database &db)
{
    using namespace SendResults;
    const auto split = SyncRecordName::split(saved.name);
    if (!split)
        return {};
    const QByteArray stored = SyncRows::storedFields(saved);
    const auto zonePath = sentOrSavedText(sent, saved, QStringLiteral("relPath"));
    std::optional<QString> libraryPath;
    // Rows use library paths, records use paths within the zone. A record with no relPath leaves
    // libraryPath empty, which keeps a note marked and an attachment untouched.
    if (zonePath) {
        auto mounted = SharedFolder::mountedPath(*zonePath, saved.zone, db);
        if (!mounted)
            return Result<void>::failure(mounted.error());
        libraryPath = mounted.value();
    }
    const QString &kind = split->type;
    if (kind == SyncRecordName::noteType)
        return savedNote(saved, sent, split->id, stored, zonePath, libraryPath, db);
    if (kind == SyncRecordName::metaType)
        return savedMeta(saved, split->id, stored, db);
    if (kind == SyncRecordName::settingType)
        return savedSetting(saved, split->id, stored, db);
    if (kind == SyncRecordName::sharedFolderType)
        return savedFolder(saved, sent, stored, db);
    if (kind == SyncRecordName::attachmentType)
        return savedAttachment(saved, sent, stored, libraryPath, db);
    return {};
}

// Changes the rows so that the next send fits what the server reported. Returns what to add to the
// conflict count.
Result<int> SyncEngine::recordFailure(const SyncRef &ref, const SyncError &error, Database &db, const Applier &applier)
{
    using namespace SendResults;
    const auto split = SyncRecordName::split(ref.name);
    switch (error.kind()) {
    case SyncError::Kind::serverRecordChanged: {
        auto pending = PendingDelete::fetch(ref.name, ref.zone, db);
        if (!pending)
            return Failure{pending.error()};
        const SyncRecord &server = *error.serverRecord();
        if (pending.value() && split && split->type == SyncRecordName::noteType) {
            // The note changed at the server after it was deleted here: it comes back.
            if (auto removed = PendingDelete::remove(ref.name, ref.zone, db); !removed)
                return Failure{removed.error()};
            const QUuid id = QUuid::fromString(split->id);
            if (!id.isNull()) {
                auto note = StoredNote::fetch(id, db);
                if (!note)
                    return Failure{note.error()};
                // A note with this id is still here, as after a move to another zone: the server's
                // version of this record must not overwrite it.
                if (note.value())
                    return 0;
            }
        } else if (pending.value()) {
            // The deletion goes again, against the server's version.
            PendingDelete row = *pending.value();
            // The old fields would bring the same answer again; with the server's, the deletion is
            // based on its current version.
            row.systemFields = SyncRows::storedFields(server);
            if (auto updated = Records::update(db, row); !updated)
                return Failure{updated.error()};
            return 0;
        }
        if (auto applied = applyRecord(server, db, applier); !applied)
            return Failure{applied.error()};
        return 0;
    }
    case SyncError::Kind::unknownItem:
        // There is nothing left to delete at the server, so a waiting deletion is finished.
        if (auto removed = PendingDelete::remove(ref.name, ref.zone, db); !removed)
            return Failure{removed.error()};
        if (split) {
            if (auto forgot = forgetUnknown(ref, split->type, split->id, db, applier.naming); !forgot)
                return Failure{forgot.error()};
        }
        return 0;
    case SyncError::Kind::permissionFailure:
        // Without the right to write, a waiting deletion would be refused again, so it's dropped.
        if (auto removed = PendingDelete::remove(ref.name, ref.zone, db); !removed)
            return Failure{removed.error()};
        if (split && split->type == SyncRecordName::noteType)
            return refused(split->id, db, applier);
        if (split && split->type == SyncRecordName::attachmentType) {
            // The refusal is taken to hold for the zone: its attachments are all unmarked, not
            // just the one named.
            if (auto stopped = execute(db, "UPDATE attachment SET needsUpload = 0 WHERE zone = ?", {ref.zone});
                !stopped)
                return Failure{stopped.error()};
        }
        return 0;
    // Other errors leave the rows and their marks as they are, so they're collected again.
    default: return 0;
    }
}

// Inserts the refused text as a new note with its own id, marked for upload. The note passed in
// isn't changed; reverting or removing it is up to the caller.
Result<void> SyncEngine::keepRefusedCopy(const StoredNote &refused, Database &db, const Applier &applier,
                                         const QDateTime &now)
{
    const QString title = refused.title + QStringLiteral(" (") + SendResults::kRefusedMark + QStringLiteral(", ")
        + applier.device + u' ' + refusalDate(now) + u')';
    const QString name = refused.relPath.section(u'/', -1);
    // A dot at the very start doesn't count: a.txt keeps txt, while .txt and a name without a dot
    // get md.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot > 0 ? name.mid(dot + 1) : QStringLiteral("md");
    StoredNote copy;
    copy.id = QUuid::createUuid();
    // Built from the new title; only the extension comes from the refused note's path, so the copy
    // doesn't follow it into the shared folder.
    copy.relPath = LocalStore::relPath(title, QString(), ext);
    copy.title = title;
    copy.preview = LocalStore::titleAndPreview(refused.body, copy.relPath).second;
    copy.body = refused.body;
    copy.createdAt = now;
    copy.modifiedAt = now;
    copy.contentHash = LocalStore::hash(refused.body);
    copy.isLocked = LocalStore::isLockedBody(refused.body);
    copy.needsUpload = true;
    return Records::insert(db, copy);
}

// The C locale keeps the month in English whatever the system's language, and the hour is in the
// clock's time zone: 5 March, 14:07 gives "5 Mar 14:07".
QString SyncEngine::refusalDate(const QDateTime &when)
{
    return QLocale::c().toString(when.toTimeZone(Clock::timeZone()), QStringLiteral("d MMM HH:mm"));
}
