#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Result.h"
#include "sync/DatabaseWriter.h"
#include "sync/ListObservation.h"
#include "sync/NoteListRow.h"
#include "sync/NoteMeta.h"
#include "sync/NoteVersion.h"
#include "sync/SharedFolder.h"
#include "sync/StoredNote.h"
#include "sync/StoredSetting.h"
#include "sync/TableWatch.h"

// The sync database "Synced.sqlite": everything the synced library keeps on this computer (its
// notes with their versions, pins and favourites, synced settings, attachments, shared folders,
// deletes still to be sent and the sync machinery's state) in one SQLite file, migrated on
// opening. Every operation that changes rows is one write transaction on the writer; reads run
// beside it. One instance is shared by every thread; operations block their caller until done.
class LocalStore : public std::enable_shared_from_this<LocalStore>
{
public:
    // How many earlier texts a note keeps.
    static constexpr int versionLimit = NoteVersion::limit;

    // Told once, on the main thread, that a damaged file was set aside.
    using Presenter = std::function<void(const QString &message)>;

    // "Synced.sqlite" in the application's own folder.
    static QString defaultPath();
    // Opens the file, creating it and its folder when missing, and applies the migrations it
    // lacks. A file too damaged to open is moved aside, named as the store names damaged files
    // ("Synced.corrupt-<seconds>.sqlite"), a new one is made in its place, and `tell` (by default
    // the application's error alert) hears of it once.
    static Result<std::shared_ptr<LocalStore>> open(const QString &path, Presenter tell = {});
    // A new, empty, migrated store in memory; nothing is written to disk.
    static Result<std::shared_ptr<LocalStore>> inMemory();
    // A store on any writer: applies the migrations the database lacks.
    static Result<std::shared_ptr<LocalStore>> make(std::shared_ptr<DatabaseWriter> writer);

    // Told once, on the main thread, when SQLite reported damage and a check of every page found
    // it: the file is set aside at its next opening.
    void setDamageObserver(std::function<void()> observer);
    // Beside the file while a check found it damaged; the next opening sets the file aside.
    static QString damageMarkPath(const QString &path) { return path + QStringLiteral("-damaged"); }

    // For the callers that run their own reads and writes on the same file.
    const std::shared_ptr<DatabaseWriter> &writer() const { return m_writer; }

    // The migrations, in the order they are applied, each once per file.
    static const QStringList &migrationNames();

    // ---- Note rows ----

    Result<StoredNote> createNote(const QString &body, const std::optional<QString> &relPath, const QUuid &id,
                                  const QDateTime &createdAt,
                                  const std::optional<QDateTime> &modifiedAt = std::nullopt);
    // Saves an edited body. With an interval above 0, an edit within that many seconds of the
    // newest version keeps no version of its own, so a note being typed in keeps one per interval.
    Result<void> updateBody(const QUuid &id, const QString &body, const QDateTime &modifiedAt, double versionInterval);
    Result<void> move(const QUuid &id, const QString &relPath, const QDateTime &modifiedAt);
    Result<void> setTrashed(const QUuid &id, bool trashed, const QDateTime &modifiedAt);
    Result<void> setPinned(const QUuid &id, bool pinned, const QDateTime &at);
    Result<void> setFavorite(const QUuid &id, bool favorite, const QDateTime &at);
    // Removes the note and its pin and favourite, queueing their deletes for the server.
    Result<void> deleteNote(const QUuid &id);
    // The delete step inside the caller's write: the last non-empty body stays as a version.
    static Result<void> removeNote(const QUuid &id, Database &db, bool queueDeletes);

    Result<std::optional<StoredNote>> note(const QUuid &id);
    Result<std::optional<QString>> body(const QUuid &id);
    Result<QList<StoredNote>> allNotes();
    Result<qint64> noteCount();
    Result<std::optional<NoteMeta>> meta(const QUuid &id);
    // Newest first; trashed notes only when asked for.
    Result<QList<NoteListRow>> listRows(bool includeTrashed);
    ListObservation listRowsObservation(bool includeTrashed);
    // Delivers the list on the main thread now and after every write that changes notes, pins or
    // favourites, until the returned handle is cancelled or dropped.
    [[nodiscard]] Cancellable observeListRows(bool includeTrashed, ListObservation::ErrorCallback onError,
                                              ListObservation::ChangeCallback onChange);
    // Every word of the text as the prefix of a word of a title or body, best match first (a title
    // counts five times a body); locked and trashed notes are never found.
    Result<QList<NoteListRow>> search(const QString &text, int limit);
    // Newest first.
    Result<QList<NoteVersion>> versions(const QUuid &id);
    // Untrashed notes whose title or path holds "(conflict,".
    Result<qint64> conflictCount();

    // The file path a title gets: characters that break paths become "-", at most 120 characters
    // and a name a file system takes.
    static QString relPath(const QString &title, const QString &folder, const QString &ext);
    static QString defaultRelPath(const QString &body, const QString &folder);
    // The start of a title that leaves room in a file name for `tail` after it.
    static QString nameStem(const QString &title, const QString &tail);
    // The title and preview the list shows for this body at this path ("Locked" for a locked body).
    static std::pair<QString, QString> titleAndPreview(const QString &body, const QString &relPath);
    // Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes, or of the bytes.
    static QString hash(const QString &text);
    static QString hash(const QByteArray &data);
    // The locked form: the lock symbol first, and a marker of this program or the earlier one.
    static bool isLockedBody(const QString &body);
    // A row for a note made on this device from its text, waiting to be sent.
    static StoredNote newNoteRow(const QUuid &id, const QString &relPath, const QString &body,
                                 const QDateTime &createdAt, const QDateTime &modifiedAt);

    // ---- Settings, state, attachments and shared folders ----

    Result<void> setSetting(const QString &key, const QString &value, const QDateTime &at);
    Result<std::optional<QString>> setting(const QString &key);
    // The rows whose key is one of `keys` or begins with one of `prefixes`, by key.
    Result<QList<StoredSetting>> settingRows(const QStringList &keys, const QStringList &prefixes = {});
    Result<std::optional<QByteArray>> stateBlob(const QString &key);
    // Clearing a blob keeps its row with NULL.
    Result<void> setStateBlob(const QString &key, const std::optional<QByteArray> &blob);
    // The same two inside the caller's read or write.
    static Result<std::optional<QByteArray>> state(const QString &key, Database &db);
    static Result<void> setState(const std::optional<QByteArray> &blob, const QString &key, Database &db);
    // Rows waiting for upload in all six tables, every pending delete included.
    Result<qint64> pendingChangeCount();
    // Whether any note or its pin and favourite was ever saved at the server.
    Result<bool> hasServerState();
    // A consistent copy of the whole database, private to the user.
    Result<void> backup(const QString &path);
    // Marks the file at the path for upload unless the server has these very bytes already;
    // whether the row was written.
    Result<bool> addAttachment(const QString &relPath, const QByteArray &data);
    // Ordered by mount.
    Result<QList<SharedFolder>> sharedFolders();
    Result<void> saveSharedFolder(const SharedFolder &folder);
    // The zone's folder, made when missing under a free mount "Shared/<title>" (" 2", " 3"… added).
    Result<SharedFolder> addSharedFolder(const QString &zone, const QString &title);
    // Notes and attachments of the zone stay; a delete is queued when the server knew the folder.
    Result<void> removeSharedFolder(const QString &zone);
    // Forgets a zone that is gone, as the sync engine does (see SyncEngine::purgeZone).
    Result<void> forgetSharedFolder(const QString &zone, const std::optional<QString> &attachmentRoot);
    // The folder with the longest mount that holds the path; among equal ones the first.
    static std::optional<SharedFolder> sharedFolder(const QString &containing, const QList<SharedFolder> &in);

    // ---- Watching ----

    // Starts a watcher of the tables (see TableWatcher); its first delivery is queued at once.
    [[nodiscard]] TableWatch watchTables(QSet<QString> tables, std::function<void()> changed);

private:
    friend class ListObservation;
    explicit LocalStore(std::shared_ptr<DatabaseWriter> writer) : m_writer(std::move(writer)) { }
    Result<void> migrate();
    void tablesChanged(const QSet<QString> &tables);
    // Starts delivering to an observer; the store keeps it only as long as its handle does.
    void addObserver(const std::shared_ptr<ListObserver> &observer);
    static void deliver(const std::weak_ptr<LocalStore> &store, const std::weak_ptr<ListObserver> &to);

    std::shared_ptr<DatabaseWriter> m_writer;
    QMutex m_damageLock;
    std::function<void()> m_onDamage; // guarded by m_damageLock
    bool m_damageFound = false; // guarded by m_damageLock
    void corruptionReported();
    QMutex m_observersLock;
    std::vector<std::weak_ptr<ListObserver>> m_observers;
    std::vector<std::weak_ptr<TableWatcher>> m_watchers; // guarded by m_observersLock
};
