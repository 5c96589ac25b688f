#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUuid>
#include <QWaitCondition>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/Result.h"
#include "sync/Applier.h"
#include "sync/SyncError.h"
#include "sync/SyncNaming.h"
#include "sync/SyncRecord.h"
#include "sync/SyncStatusSubject.h"

class Database;
class LocalStore;
class SyncTransport;
struct NoteMeta;
struct PendingDelete;
struct SharedFolder;
struct StoredAttachment;
struct StoredNote;
struct StoredSetting;
struct SyncFetchResult;
struct SyncSendResult;

// Sync passes between the sync database and a transport: each pass fetches what changed at the
// server and applies it (a note with unsent edits merged three ways), then sends what waits here
// in chunks and records the server's answer for every record. Passes never overlap and run in
// the order they were asked for. A pass blocks its thread on the transport and the database, so
// the application runs it on a thread of the owner of background work (the sync controller's).
// The statics are the engine's work inside one database read or write.
class SyncEngine
{
public:
    // The most outgoing items of one chunk when the cycle sends attachments, whose files go along.
    static constexpr int attachmentChunkLimit = 20;
    // Send cycles of one pass; what still waits after them goes in the next pass.
    static constexpr int maxSendCycles = 6;

    // `batchSize` is cut to the transport's most and raised to at least 1. Without an attachment
    // root no attachment file is read or written.
    SyncEngine(std::shared_ptr<LocalStore> store, std::shared_ptr<SyncTransport> transport, QString deviceName,
               int batchSize, std::optional<QString> attachmentRoot);
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    const std::shared_ptr<LocalStore> &store() const { return m_store; }
    const std::shared_ptr<SyncTransport> &transport() const { return m_transport; }
    const QString &deviceName() const { return m_deviceName; }
    int batchSize() const { return m_batchSize; }
    std::optional<QString> attachmentRoot() const;
    // The folder of attachment files from the next pass on (the mirrored folder was changed while
    // sync runs). That pass first brings the files the database knows from the old folder into the
    // new one; an attachment found in neither is forgotten here, never deleted at the server.
    void setAttachmentRoot(std::optional<QString> root);

    SyncStatus status() const { return m_status.value(); }
    // The current status now, then every status a pass sends, on the pass's thread.
    [[nodiscard]] SyncStatusSubject::Subscription observeStatus(SyncStatusSubject::Follower follower)
    {
        return m_status.subscribe(std::move(follower));
    }

    // Runs one pass on this thread once every pass asked for earlier has ended, and returns its
    // outcome: none when it succeeded, else the error that ended it (a failure of the database
    // comes as `other` with its message).
    [[nodiscard]] std::optional<SyncError> sync();
    Result<void> resetServerState();
    // Whether a note's text holds anything beyond the markup a new note starts with.
    static bool hasWords(const QString &body);
    // Forgets everything the server told this database, in one write: no change token, every row
    // of the five synced tables goes up again as a new record, no deletion waits.
    static Result<void> forgetServer(LocalStore &store);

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
    // An attachment whose zone can't be named yet (its key hasn't come) waits too.
    static Result<Outgoing> encodeRecord(const QList<Item> &items, const std::optional<QString> &attachmentRoot,
                                         Database &db, const SyncNaming &naming = {});

    // The five record kinds. None of them touches the database or fails.
    static SyncRecord noteRecord(const StoredNote &note, const QList<SharedFolder> &folders,
                                 const std::optional<QString> &byName);
    static SyncRecord metaRecord(const NoteMeta &meta);
    static SyncRecord settingRecord(const StoredSetting &setting);
    static SyncRecord attachmentRecord(const StoredAttachment &attachment, const QByteArray &data,
                                       const QList<SharedFolder> &folders, const QString &name);
    static SyncRecord folderRecord(const SharedFolder &folder);
    static SyncDelete deletion(const PendingDelete &pending);

    // ---- Applying a fetched batch, inside its one write ----

    // Whether `a` is applied before `b`: shared folders, then shares, then everything else.
    static bool fetchOrder(const SyncRecord &a, const SyncRecord &b);
    // The records (already in fetch order), then the deletions and the removed zones of the
    // page, then its token: all of it or, on a failure, none of it.
    static Result<void> applyFetched(Database &db, const QList<SyncRecord> &ordered, const SyncFetchResult &page,
                                     const Applier &applier);
    // Hands a record to the applier of its kind. A record that can't be decoded or placed is
    // skipped (the sync log says why when it was refused).
    static Result<void> applyRecord(const SyncRecord &record, Database &db, const Applier &applier);
    // A deletion made at the server. An unsent local change wins: its row stays and goes up again
    // as a new record.
    static Result<void> applyDeletion(const QString &name, const QString &zone, Database &db, const Applier &applier);
    // Forgets what the database holds of a zone that no longer exists, inside the caller's
    // write. The main zone is never purged. A folder the user owns keeps its notes and
    // attachments and sends them again as new records; a folder of someone else, or a zone of
    // someone else without a folder, loses its notes, attachment rows and files (to the Trash).
    // A note there with text the server never took is kept as a copy in the user's own library.
    static Result<void> purgeZone(const QString &zone, Database &db, const Applier &applier);
    // Deletes an attachment row whose record is gone; its file goes to the Trash when it still
    // holds the bytes the row knows. The file never fails the write.
    static Result<void> removeAttachmentRow(const StoredAttachment &row, Database &db, const Applier &applier);

    // ---- Recording what the server did with a chunk, inside its one write ----

    // Returns how many refused notes were kept as copies.
    static Result<int> applySendResult(Database &db, const SyncSendResult &result, const Applier &applier,
                                       const QList<SyncRecord> &sent);
    static Result<void> recordSaved(const SyncRecord &saved, const SyncRecord *sent, Database &db);
    static Result<int> recordFailure(const SyncRef &ref, const SyncError &error, Database &db, const Applier &applier);
    // A note the server refused, kept as a new note of the user's own library, at its top level.
    static Result<void> keepRefusedCopy(const StoredNote &refused, Database &db, const Applier &applier,
                                        const QDateTime &now);
    // The time in the title of a refused note's copy: "5 Mar 14:07", in the user's time zone.
    static QString refusalDate(const QDateTime &when);

    // ---- Upkeep before each send cycle, inside one write ----

    // Folders that name the same folder twice are merged, a moved folder's mount is repaired,
    // and every note and attachment moves to the zone its path lies in (an attachment whose
    // record can't be named yet stays where it is until it can).
    static Result<void> rezoneRows(Database &db, const std::optional<QString> &attachmentRoot,
                                   const SyncNaming &naming = {});
    static Result<void> mergeSharedFolders(Database &db);
    // Attachment rows whose files are gone are dropped, their records queued for deletion (nothing
    // when the files of 10 or more rows are all gone: a folder out of reach, not deleted files).
    // A row whose record can't be named yet stays until it can.
    static Result<void> pruneMissingAttachments(const std::optional<QString> &root, Database &db,
                                                const SyncNaming &naming = {});
    // Copies each attachment file the database knows from `from` into `to` where `to` lacks it;
    // rows whose files are in neither are dropped without queueing a deletion: the folder moved,
    // nobody deleted them. Files are never followed through links or written over.
    static Result<void> carryAttachments(const QString &from, const QString &to, Database &db);
    // Image files in "assets" folders under `folder`, new or changed since `changedSince`, are
    // marked for upload; returns how many rows were written. Reports no failure: a file that
    // can't be read is passed over. Blocks on the files and the database.
    static int queueImageFiles(const QString &folder, LocalStore &store, const std::optional<QDateTime> &changedSince);

    // ---- Attachment files ----

    // The attachment file at a library path, when the path stays inside the root (no absolute
    // path, no "..", no link leading out) and names a regular file; none otherwise.
    static std::optional<QString> attachmentFile(const QString &root, const QString &relPath);
    // Where a relative path lands inside the root: its place, or why it may not be used there
    // (it leads out of the root, through a link, or onto something that is no regular file).
    struct Place
    {
        QString path;
        std::optional<QString> refusal;
    };
    // Every folder on the way to the path is a real folder of the root, made when missing (a
    // folder that can't be made is the failure); the place itself isn't looked at.
    static Result<Place> placeInside(const QString &root, const QString &relPath);
    // The same for an attachment arriving at a library path: the file itself is none yet or a
    // regular file.
    static Result<Place> attachmentTarget(const QString &root, const QString &relPath);

private:
    // What a step of a pass ended with: none when it went on well.
    using Step = std::optional<SyncError>;
    std::optional<SyncError> runPass();
    Step fetchAll();
    // Whether another send cycle is worth making, or the error that ended the cycle.
    std::variant<bool, SyncError> sendBatch();
    Applier applier() const { return Applier{m_deviceName, m_passRoot}; }

    const std::shared_ptr<LocalStore> m_store;
    const std::shared_ptr<SyncTransport> m_transport;
    const QString m_deviceName;
    const int m_batchSize;
    mutable QMutex m_rootLock;
    std::optional<QString> m_attachmentRoot; // guarded by m_rootLock
    // The root the attachment rows were last exchanged with, once it changed; guarded by m_rootLock.
    std::optional<std::optional<QString>> m_previousRoot;
    std::optional<QString> m_passRoot; // the root of the pass under way, taken at its start
    SyncStatusSubject m_status;

    // Passes take tickets and run when their number comes up.
    QMutex m_turnLock;
    QWaitCondition m_turn;
    quint64 m_nextTicket = 0; // guarded by m_turnLock
    quint64 m_serving = 0; // guarded by m_turnLock
};
