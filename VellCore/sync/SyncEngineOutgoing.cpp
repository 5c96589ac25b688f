/*
 * Turns rows marked for upload into the records and deletions of a send, in two steps.
 * collectOutgoing lists only keys, as items. encodeRecord takes such items, reads each row again
 * by its key and builds the record from what the row holds at that moment, so an item whose row
 * has gone or lost its mark yields nothing. No mark is cleared here: a row that can't go yet keeps
 * its mark and is listed again by the next collectOutgoing.
 */
#include "platform/ReadTextFile.h"
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/NoteMeta.h"
#include "sync/PendingDelete.h"
#include "sync/People.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/StoredNote.h"
#include "sync/StoredSetting.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncRows.h"

namespace {

// A record of the given kind carrying what the row keeps of its server copy: stored system
// fields that don't decode make it a new record.
SyncRecord recordFor(const QString &name, const QString &type, const std::optional<QByteArray> &systemFields,
                     const QString &zone)
{
    const auto metadata = SyncRecordMetadata::decode(systemFields);
    return SyncRecord(name, type, {}, metadata ? metadata->changeTag : std::nullopt,
                      metadata ? metadata->systemFields : std::nullopt, zone);
}

// Runs one key query and adds an item per row.
Result<void> collect(Database &db, const QByteArray &sql, QList<SyncEngine::Item> &items,
                     const std::function<std::optional<SyncEngine::Item>(const SqliteStatement &)> &item)
{
    return db.query(sql, {}, [&](const SqliteStatement &st) {
        if (auto made = item(st))
            items.append(*made);
        return true;
    });
}

// Notes and their meta rows share this key check; make decides which kind of item the id becomes.
std::optional<SyncEngine::Item> noteItem(const SqliteStatement &st, SyncEngine::Item (*make)(const QUuid &))
{
    // A key that is no UUID is never sent: its row stays marked and counts as pending.
    const QUuid id = QUuid::fromString(st.text(0));
    if (id.isNull())
        return std::nullopt;
    return make(id);
}

} // namespace

// Tells whether a text holds more than white space and a few Markdown marks. "# " and "- [ ]" give
// false, as does an empty text; "- [x]" gives true, because x isn't in the list.
bool SyncEngine::hasWords(const QString &body)
{
    for (const QChar c : body)
        if (!c.isSpace() && c != u'#' && c != u'-' && c != u'*' && c != u'[' && c != u']' && c != u'>')
            return true;
    return false;
}

Result<QList<SyncEngine::Item>> SyncEngine::collectOutgoing(Database &db)
{
    QList<Item> items;
    using St = const SqliteStatement &;
    // The order here is the order of the items: deletions first, then shared folders ahead of the
    // notes and attachments that may lie in them, and notes from the least recently modified on.
    const std::pair<QByteArray, std::function<std::optional<Item>(St)>> steps[] = {
        {"SELECT recordName, zone FROM pendingDelete",
         [](St st) {
             return Item::deletion(SyncRef(st.text(0), st.text(1)));
         }},
        {"SELECT zone FROM sharedFolder WHERE needsUpload",
         [](St st) {
             return Item::folder(st.text(0));
         }},
        {"SELECT id FROM note WHERE needsUpload = 1 ORDER BY modifiedAt",
         [](St st) {
             return noteItem(st, &Item::note);
         }},
        {"SELECT noteID FROM noteMeta WHERE needsUpload",
         [](St st) {
             return noteItem(st, &Item::meta);
         }},
        {"SELECT key FROM setting WHERE needsUpload",
         [](St st) {
             return Item::setting(st.text(0));
         }},
        {"SELECT relPath FROM attachment WHERE needsUpload",
         [](St st) {
             return Item::attachment(st.text(0));
         }},
    };
    for (const auto &[sql, item] : steps) {
        // One failed query fails the whole collection, so a caller doesn't mistake part of the
        // list for all of it.
        if (auto done = collect(db, sql, items, item); !done)
            return Failure{done.error()};
    }
    return items;
}

// Builds the saves and deletes for the given items. A database error ends the call with a Failure,
// while a row that is gone, unmarked or not ready is passed over in silence.
Result<SyncEngine::Outgoing> SyncEngine::encodeRecord(const QList<Item> &items,
                                                      const std::optional<QString> &attachmentRoot, Database &db,
                                                      const SyncNaming &naming)
{
    // Read once for all items: the folders are needed to turn library paths into paths within a
    // zone.
    auto folders = db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder");
    if (!folders)
        return Failure{folders.error()};
    // An absent name is no error: noteRecord then leaves byName out.
    auto byName = People::myName(db);
    if (!byName)
        return Failure{byName.error()};
    Outgoing out;
    for (const Item &item : items) {
        switch (item.kind) {
        case Item::Kind::note: {
            auto row = StoredNote::fetch(std::get<QUuid>(item.payload), db);
            if (!row)
                return Failure{row.error()};
            // A new note goes once it has its first words, under the title they give it: sent
            // while it holds only the new note's "# ", it would arrive elsewhere as one more
            // "Untitled" (and stay there if nothing is typed).
            if (row.value() && row.value()->needsUpload
                && !(!row.value()->systemFields && !hasWords(row.value()->body)))
                out.saves.append(noteRecord(*row.value(), folders.value(), byName.value()));
            break;
        }
        // Unlike a note, its meta row doesn't wait for first words, so it can go up ahead of the
        // note.
        case Item::Kind::meta: {
            auto row = NoteMeta::fetch(std::get<QUuid>(item.payload), db);
            if (!row)
                return Failure{row.error()};
            if (row.value() && row.value()->needsUpload)
                out.saves.append(metaRecord(*row.value()));
            break;
        }
        case Item::Kind::setting: {
            auto row = StoredSetting::fetch(std::get<QString>(item.payload), db);
            if (!row)
                return Failure{row.error()};
            if (row.value() && row.value()->needsUpload)
                out.saves.append(settingRecord(*row.value()));
            break;
        }
        case Item::Kind::attachment: {
            auto row = StoredAttachment::fetch(std::get<QString>(item.payload), db);
            if (!row)
                return Failure{row.error()};
            // With no attachment folder set, the row keeps its mark, like one whose file can't be
            // read.
            if (!row.value() || !row.value()->needsUpload || !attachmentRoot)
                break;
            // A file that can't be read stays marked and is tried again in a later cycle.
            const auto path = attachmentFile(*attachmentRoot, row.value()->relPath);
            const auto data = path ? readRegularFile(*path) : std::nullopt;
            const QList<SharedFolder> &known = folders.value();
            // The name depends on the zone and the path within it, so it's worked out from the row
            // as it is now. Without a name nothing is sent either.
            const auto name = naming.attachment(row.value()->zone,
                                                SyncRows::zonePath(row.value()->relPath, row.value()->zone, known));
            if (data && name)
                out.saves.append(attachmentRecord(*row.value(), *data, known, *name));
            break;
        }
        // The row in pendingDelete is itself the mark, so there's no needsUpload to test. It may
        // be gone if the deletion was called off after the item was collected.
        case Item::Kind::delete_: {
            const auto &ref = std::get<SyncRef>(item.payload);
            auto row = PendingDelete::fetch(ref.name, ref.zone, db);
            if (!row)
                return Failure{row.error()};
            if (row.value())
                out.deletes.append(deletion(*row.value()));
            break;
        }
        case Item::Kind::folder: {
            auto row = SharedFolder::fetch(std::get<QString>(item.payload), db);
            if (!row)
                return Failure{row.error()};
            if (row.value() && row.value()->needsUpload)
                out.saves.append(folderRecord(*row.value()));
            break;
        }
        }
    }
    return out;
}

// ---- The record format ----

SyncRecord SyncEngine::noteRecord(const StoredNote &note, const QList<SharedFolder> &folders,
                                  const std::optional<QString> &byName)
{
    // Named after the id, so a renamed note writes to the same record with another relPath.
    SyncRecord r = recordFor(SyncRecordName::note(note.id), SyncRecordName::noteType, note.systemFields, note.zone);
    // The path as the zone sees it; recordSaved maps it back with mountedPath before it's compared
    // with the row's.
    r.set(QStringLiteral("relPath"), SyncValue::string(SyncRows::zonePath(note.relPath, note.zone, folders)));
    r.set(QStringLiteral("title"), SyncValue::string(note.title));
    r.set(QStringLiteral("body"), SyncValue::string(note.body));
    r.set(QStringLiteral("createdAt"), SyncValue::date(note.createdAt));
    r.set(QStringLiteral("modifiedAt"), SyncValue::date(note.modifiedAt));
    r.set(QStringLiteral("contentHash"), SyncValue::string(note.contentHash));
    r.set(QStringLiteral("isTrashed"), SyncValue::bool_(note.isTrashed));
    r.set(QStringLiteral("isLocked"), SyncValue::bool_(note.isLocked));
    // Others in a shared folder see who wrote; the own zone needs no name.
    if (!note.zone.isEmpty() && byName && !byName->isEmpty())
        r.set(QStringLiteral("byName"), SyncValue::string(*byName));
    return r;
}

// Pin and favourite carry a date each, so the two can change independently. The record goes to the
// user's own zone, even for a note in a shared folder.
SyncRecord SyncEngine::metaRecord(const NoteMeta &meta)
{
    SyncRecord r = recordFor(SyncRecordName::meta(meta.noteID), SyncRecordName::metaType, meta.systemFields, QString());
    r.set(QStringLiteral("noteID"), SyncValue::string(SqlRow::uuidText(meta.noteID)));
    r.set(QStringLiteral("pinned"), SyncValue::bool_(meta.pinned));
    r.set(QStringLiteral("favorite"), SyncValue::bool_(meta.favorite));
    r.set(QStringLiteral("pinnedModifiedAt"), SyncValue::date(meta.pinnedModifiedAt));
    r.set(QStringLiteral("favoriteModifiedAt"), SyncValue::date(meta.favoriteModifiedAt));
    return r;
}

// savedSetting later compares the saved value with the row's to see whether it changed on the way.
SyncRecord SyncEngine::settingRecord(const StoredSetting &setting)
{
    SyncRecord r
        = recordFor(SyncRecordName::setting(setting.key), SyncRecordName::settingType, setting.systemFields, QString());
    r.set(QStringLiteral("key"), SyncValue::string(setting.key));
    r.set(QStringLiteral("value"), SyncValue::string(setting.value));
    r.set(QStringLiteral("modifiedAt"), SyncValue::date(setting.modifiedAt));
    return r;
}

// The name comes from the caller, which skips the row if there is none. It must be made from the
// same path and zone as the relPath field set here, because forgetUnknown finds the row by
// matching the name against that path.
SyncRecord SyncEngine::attachmentRecord(const StoredAttachment &attachment, const QByteArray &data,
                                        const QList<SharedFolder> &folders, const QString &name)
{
    const QString zonePath = SyncRows::zonePath(attachment.relPath, attachment.zone, folders);
    SyncRecord r = recordFor(name, SyncRecordName::attachmentType, attachment.systemFields, attachment.zone);
    r.set(QStringLiteral("relPath"), SyncValue::string(zonePath));
    // The hash of the bytes that go up, not the row's, which may be out of date.
    r.set(QStringLiteral("hash"), SyncValue::string(LocalStore::hash(data)));
    r.set(QStringLiteral("file"), SyncValue::data(data));
    return r;
}

// The record lies in the user's own zone, though its zone field names the shared one. savedFolder
// finds the row by that field and not by the record's name.
SyncRecord SyncEngine::folderRecord(const SharedFolder &folder)
{
    SyncRecord r = recordFor(SyncRecordName::sharedFolder(folder.zone), SyncRecordName::sharedFolderType,
                             folder.systemFields, QString());
    r.set(QStringLiteral("zone"), SyncValue::string(folder.zone));
    r.set(QStringLiteral("mount"), SyncValue::string(folder.mount));
    r.set(QStringLiteral("title"), SyncValue::string(folder.title));
    r.set(QStringLiteral("isOwner"), SyncValue::bool_(folder.isOwner));
    r.set(QStringLiteral("modifiedAt"), SyncValue::date(folder.modifiedAt));
    return r;
}

// Carries the change tag the row kept, so that a record changed at the server since can be
// noticed; recordFailure handles that answer. Fields that don't decode leave the tag out.
SyncDelete SyncEngine::deletion(const PendingDelete &pending)
{
    const auto metadata = SyncRecordMetadata::decode(pending.systemFields);
    return SyncDelete{pending.recordName, metadata ? metadata->changeTag : std::nullopt,
                      metadata ? metadata->systemFields : std::nullopt, pending.zone};
}
