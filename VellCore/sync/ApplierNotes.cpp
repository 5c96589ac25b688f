/*
 * Brings one fetched note record into its row. applyNote looks the row up by id and takes one of
 * three ways: without a row it asks deletionStands about a waiting deletion and otherwise inserts;
 * a row without unsent edits takes the record's text and fields; a row with unsent edits goes
 * through a three-way merge. The ways that write leave the record's text as the base, with its
 * hash and system fields, because the next merge starts from there. A failed read or write of the
 * database ends the call before the note's row is written.
 */
#include "notes/TextMerge.h"
#include "platform/Clock.h"
#include "sync/Applier.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredNote.h"
#include "sync/SyncActivity.h"
#include "sync/SyncLog.h"
#include "sync/SyncRows.h"

namespace {
namespace NoteApply {

const QString kBody = QStringLiteral("body");
const QString kRelPath = QStringLiteral("relPath");
const QString kModifiedAt = QStringLiteral("modifiedAt");
const QString kIsTrashed = QStringLiteral("isTrashed");

} // namespace NoteApply
} // namespace

Result<bool> Applier::deletionStands(const SyncRecord &record, Database &db)
{
    auto pending = PendingDelete::fetch(record.name, record.zone, db);
    if (!pending)
        return Failure{pending.error()};
    // No deletion waits under this name and zone, so nothing here speaks against the record.
    if (!pending.value())
        return false;
    // The waiting deletion stays in its table so that it can still be sent; a caller that gets
    // true writes no row.
    if (SyncRows::deletes(pending.value()->systemFields, record))
        return true;
    if (auto removed = PendingDelete::remove(record.name, record.zone, db); !removed)
        return Failure{removed.error()};
    return false;
}

// Overwrites just the fields the record carries, so a caller can put defaults in first. The note's
// body must already be the final one, since title and preview are derived from it.
void Applier::applyNoteFields(const SyncRecord &record, StoredNote &note)
{
    using namespace NoteApply;
    if (const auto path = SyncRows::text(record, kRelPath))
        note.relPath = *path;
    if (const auto created = SyncRows::date(record, QStringLiteral("createdAt")))
        note.createdAt = *created;
    if (const auto modified = SyncRows::date(record, kModifiedAt))
        note.modifiedAt = *modified;
    if (const auto trashed = SyncRows::flag(record, kIsTrashed))
        note.isTrashed = *trashed;
    // Comes after relPath is set, because the path is an input too. The record's own title then
    // wins, but an empty one leaves the derived title.
    std::tie(note.title, note.preview) = LocalStore::titleAndPreview(note.body, note.relPath);
    if (const auto title = SyncRows::text(record, QStringLiteral("title")); title && !title->isEmpty())
        note.title = *title;
}

Result<void> Applier::applyNote(const SyncRecord &record, const QUuid &id, const std::optional<QString> &zonePath,
                                Database &db) const
{
    using namespace NoteApply;
    // A record without a body counts as an empty text, not as one that leaves the text alone.
    const QString body = SyncRows::text(record, kBody).value_or(QString());
    auto fetched = StoredNote::fetch(id, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());

    if (!fetched.value()) {
        auto stands = deletionStands(record, db);
        if (!stands)
            return Result<void>::failure(stands.error());
        if (stands.value())
            return {};
        // Read once for both dates, so a record with neither gives a note created and modified at
        // the same moment.
        const QDateTime now = Clock::now();
        StoredNote note;
        note.id = id;
        note.relPath = SyncRows::text(record, kRelPath).value_or(QString());
        note.createdAt = SyncRows::date(record, QStringLiteral("createdAt")).value_or(now);
        note.modifiedAt = SyncRows::date(record, kModifiedAt).value_or(now);
        note.body = body;
        note.contentHash = LocalStore::hash(body);
        note.isLocked = LocalStore::isLockedBody(body);
        applyNoteFields(record, note);
        // Text and base start out equal; a later local edit shows as a difference from the base.
        note.baseBody = body;
        note.baseHash = note.contentHash;
        note.systemFields = SyncRows::storedFields(record);
        note.zone = record.zone;
        note.zonePath = zonePath;
        note.needsUpload = false;
        return Records::insert(db, note);
    }

    StoredNote note = *fetched.value();
    if (note.zone == record.zone) {
        // The row was already taken from this version, so nothing is written and unsent edits
        // stay. Versions are compared only within one zone.
        if (SyncRows::holdsVersion(note.systemFields, record))
            return {};
    } else if (note.systemFields && record.zone.isEmpty()) {
        // A main-zone copy of a note that lives, uploaded, in a folder someone else shares here.
        auto folder = SharedFolder::fetch(note.zone, db);
        if (!folder)
            return Result<void>::failure(folder.error());
        // Passed over only when the folder is known and someone else's. In an own folder, or with
        // no folder row, the code goes on and the note takes the record's zone.
        if (folder.value() && !folder.value()->isOwner)
            return {};
    }

    // Recorded before the row's text is replaced. The earlier text is the base when there is one,
    // so unsent local edits don't count as the other side's: with base "a", local "a b" and record
    // "a c", the change runs from "a" to "a c".
    const SyncActivity::Change change{note.id,
                                      SyncRows::text(record, kRelPath).value_or(note.relPath),
                                      record.zone,
                                      note.baseBody.value_or(note.body),
                                      body,
                                      SyncRows::text(record, QStringLiteral("_by")),
                                      SyncRows::text(record, QStringLiteral("byName")),
                                      false};
    if (auto recorded = SyncActivity::record(change, db); !recorded)
        return recorded;
    note.zone = record.zone;
    note.zonePath = zonePath;
    const QDateTime now = Clock::now();

    if (!note.needsUpload) {
        // The text goes in before applyNoteFields, which derives title and preview from it and has
        // the last word on the modification date.
        if (auto set = note.setBody(body, db, now); !set)
            return set;
        applyNoteFields(record, note);
        note.baseBody = body;
        note.baseHash = note.contentHash;
        note.systemFields = SyncRows::storedFields(record);
        note.needsUpload = false;
        return Records::update(db, note);
    }

    // Unsent local edits: both sides' changes are kept.
    const QDateTime remoteDate = SyncRows::date(record, kModifiedAt).value_or(SyncRows::distantPast());
    // A missing base counts as an empty text, so both sides look like additions to nothing.
    const TextMerge::Reconciled merged = TextMerge::reconcile(note.baseBody.value_or(QString()), note.body, body);
    if (merged.overlapped)
        syncLog(QStringLiteral("merge: ") + note.title
                + QStringLiteral(": both sides changed the same words; both kept"));
    if (auto set = note.setBody(merged.text, db, now); !set)
        return set;
    const auto remotePath = SyncRows::text(record, kRelPath);
    const auto remoteTrashed = SyncRows::flag(record, kIsTrashed);
    // Path and trash flag can't be merged as text can, so the later side gives both and a tie
    // keeps the local ones. A record without a date counts as the distant past and loses here.
    if (remoteDate > note.modifiedAt) {
        if (remotePath)
            note.relPath = *remotePath;
        if (remoteTrashed)
            note.isTrashed = *remoteTrashed;
        std::tie(note.title, note.preview) = LocalStore::titleAndPreview(note.body, note.relPath);
    }
    // The later date stays: 12:00 here and 12:05 in the record give 12:05, and so does the
    // reverse.
    note.modifiedAt = std::max(remoteDate, note.modifiedAt);
    // The base is the server's text, not the merged one, or the local edits would no longer show
    // as local in the next merge.
    note.baseBody = body;
    // Hashed anew, because the note's own hash goes with the merged text.
    note.baseHash = LocalStore::hash(body);
    note.systemFields = SyncRows::storedFields(record);
    // The upload is spared only when text, path and trash flag all equal the record's, as when the
    // same edit was made on both sides. A record that lacks the path or the flag can't show that
    // it is equal, so the note still goes up.
    note.needsUpload = !(merged.text == body && remotePath && *remotePath == note.relPath && remoteTrashed
                         && *remoteTrashed == note.isTrashed);
    return Records::update(db, note);
}
