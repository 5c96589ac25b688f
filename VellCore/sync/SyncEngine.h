#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

#include "platform/Result.h"
#include "sync/Applier.h"
#include "sync/SyncRecord.h"

class Database;
struct NoteMeta;
struct PendingDelete;
struct SharedFolder;
struct StoredAttachment;
struct StoredNote;
struct StoredSetting;

// The sync engine's work with the sync database: what waits to go up and the records it goes up
// as (the record format every device reads), and forgetting a zone that is gone.
class SyncEngine
{
public:
    // One unit of outgoing work.
    struct Item
    {
        enum class Kind { note, meta, setting, attachment, delete_, folder };
        Kind kind;
        // The note's id (note, meta), the key (setting), the attachment's library path
        // (attachment), the shared folder's zone (folder), or the record (delete_).
        std::variant<QUuid, QString, SyncRef> payload;

        static Item note(const QUuid &id) { return {Kind::note, id}; }
        static Item meta(const QUuid &id) { return {Kind::meta, id}; }
        static Item setting(const QString &key) { return {Kind::setting, key}; }
        static Item attachment(const QString &relPath) { return {Kind::attachment, relPath}; }
        static Item deletion(const SyncRef &ref) { return {Kind::delete_, ref}; }
        static Item folder(const QString &zone) { return {Kind::folder, zone}; }

        bool operator==(const Item &) const = default;
    };

    struct Outgoing
    {
        QList<SyncRecord> saves;
        QList<SyncDelete> deletes;
    };

    // Everything waiting to go up, in this order: deletes, shared folders, notes from the oldest
    // change to the newest, pins and favourites, settings, attachments. Reads only keys.
    static Result<QList<Item>> collectOutgoing(Database &db);
    // The records and deletes of one chunk of items, from the rows as they are now: a row that
    // is gone or no longer marked for upload, and an attachment whose file can't be read (or
    // that lies outside `attachmentRoot`), are left out. Nothing is written.
    static Result<Outgoing> encodeRecord(const QList<Item> &items, const std::optional<QString> &attachmentRoot,
                                         Database &db);

    // The five record kinds. None of them touches the database or fails.
    static SyncRecord noteRecord(const StoredNote &note, const QList<SharedFolder> &folders,
                                 const std::optional<QString> &byName);
    static SyncRecord metaRecord(const NoteMeta &meta);
    static SyncRecord settingRecord(const StoredSetting &setting);
    static SyncRecord attachmentRecord(const StoredAttachment &attachment, const QByteArray &data,
                                       const QList<SharedFolder> &folders);
    static SyncRecord folderRecord(const SharedFolder &folder);
    static SyncDelete deletion(const PendingDelete &pending);

    // Forgets what the database holds of a zone that no longer exists, inside the caller's
    // write. The main zone is never purged. A folder the user owns keeps its notes and
    // attachments and sends them again as new records; a folder of someone else, or a zone of
    // someone else without a folder, loses its notes, attachment rows and files (to the Trash).
    static Result<void> purgeZone(const QString &zone, Database &db, const Applier &applier);

    // The attachment file at a library path, when the path stays inside the root (no absolute
    // path, no "..", no link leading out) and names a regular file; none otherwise.
    static std::optional<QString> attachmentFile(const QString &root, const QString &relPath);
};
