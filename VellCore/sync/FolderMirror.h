#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/Result.h"
#include "sync/MirrorFile.h"

class Database;
class FolderWatcher;
class LocalStore;
class SerialQueue;
struct StoredNote;

// Keeps a folder of Markdown files and the synced library's notes in step, both ways. Each note is
// paired with at most one file through a MirrorFile row that remembers what was last exchanged, so
// a change on either side since then can be told apart. Paths from rows never leave the folder,
// only regular files are read or written (links are never followed), and a folder that can't be
// reached (gone, a disk not mounted, a folder put in its place) changes nothing on either side.
// A note whose file can't be written holds up no other note: it is told once to the sync log and
// tried again, as is a pass of the mirror's own that failed.
class FolderMirror : public std::enable_shared_from_this<FolderMirror>
{
public:
    enum class DeleteMode { trash, remove };

    struct DiskFile
    {
        QString path; // absolute
        QString relPath;
        std::optional<qint64> fileID;
        double mtime = 0;
        QDateTime created;
        qint64 size = 0;
    };

    struct Report
    {
        int imported = 0, edited = 0, renamed = 0, deleted = 0, merged = 0, conflicts = 0;
        int written = 0, moved = 0, removed = 0;
        bool isEmpty() const { return *this == Report(); }
        bool operator==(const Report &) const = default;
    };

    struct Create
    {
        DiskFile file;
        QString text;
    };
    struct Edit
    {
        MirrorFile row;
        DiskFile file;
        QString text;
    };
    struct Rename
    {
        MirrorFile row;
        DiskFile file;
        QString text;
    };
    struct Touch
    {
        MirrorFile row;
        DiskFile file;
    };
    struct Delete
    {
        MirrorFile row;
    };
    using Action = std::variant<Create, Edit, Rename, Touch, Delete>;

    FolderMirror(const QString &root, std::shared_ptr<LocalStore> store, QString deviceName, DeleteMode deleteMode);
    ~FolderMirror();

    const QString &root() const { return m_root; }
    const std::shared_ptr<LocalStore> &store() const { return m_store; }
    DeleteMode deleteMode() const { return m_deleteMode; }
    const QString &deviceName() const { return m_deviceName; }
    // Told on the main thread after a pass of the mirror's own that changed the library.
    void setOnImported(std::function<void()> callback) { m_onImported = std::move(callback); }
    // Told on the main thread of every change the folder's watcher sees, of any file (a picture
    // dropped in, too).
    void setOnFolderEvent(std::function<void()> callback) { m_onFolderEvent = std::move(callback); }
    // Told on the main thread when a pass of the running mirror finds the folder gone or out of
    // reach, and when it finds it back.
    void setOnReachability(std::function<void(bool reachable)> callback) { m_onReachability = std::move(callback); }
    // Whether the last pass found the folder out of reach.
    bool isUnreachable() const
    {
        QMutexLocker locker(&m_lock);
        return m_wasUnreachable;
    }

    // Watches the folder and the note table, each change leading to a pass on the mirror's queue.
    // Must be called on the main thread, on a mirror held by a shared pointer.
    void start();
    void stop();
    // Waits for the passes queued so far.
    void waitUntilIdle();
    // Notes whose file the last export couldn't write (a full disk, a read-only file); the mirror
    // tries them again after retryDelay, growing to longestRetry while they keep failing.
    QSet<QUuid> unwrittenNotes() const;
    static constexpr std::chrono::milliseconds retryDelay{2000};
    static constexpr std::chrono::milliseconds longestRetry{300000};
    // A file name takes at most this many bytes on the file systems notes live on.
    static constexpr qsizetype maxNameBytes = 255;
    // How long a file may be missing before its note counts as deleted.
    static constexpr std::chrono::milliseconds missingGrace{3000};
    void setMissingGrace(std::chrono::milliseconds grace)
    {
        QMutexLocker locker(&m_lock);
        m_missingGrace = grace;
    }

    Result<Report> reconcile();
    Result<Report> exportChanges();
    Result<Report> importChanges();
    Result<int> rebind();

    // The folder's note files by relative path; none when the folder can't be reached.
    std::optional<QHash<QString, DiskFile>> walk() const;
    // Whether a path from a row stays inside the folder: relative, no "." or ".." parts.
    static bool isInside(const QString &relPath);
    // The path with every part cut to maxNameBytes (a file name keeps its extension).
    static QString fitted(const QString &relPath);
    // The text of a note file: UTF-8, else the encoding it declares, else Latin-1; none for a
    // file that isn't a regular file or can't be read.
    std::optional<QString> readText(const QString &relPath) const;
    QString uniquePath(const QString &wanted, const QSet<QString> &taken, const std::optional<QString> &current) const;

private:
    struct Snapshot;
    void scheduleImport();
    // An import once a missing file's grace period is over.
    void scheduleGraceCheck(std::chrono::milliseconds delay);
    // A pass of the mirror's own that failed, or left notes unwritten, runs again later.
    void scheduleRetry();
    void afterOwnPass(bool failed);
    // Whether the folder is the one the rows were exchanged with and can be read: there, no link,
    // and holding a file of some row, or else the very folder (device and inode) that last did, so
    // an empty folder put in its place or a disk not mounted over it is never taken for it.
    Result<void> checkReachable(const QList<MirrorFile> &rows, const QHash<QString, DiskFile> *disk);
    // A folder on the way to the path inside the folder is a link, or something that isn't one.
    bool linkOnTheWay(const QString &relPath) const;
    // The file was changed by another program since it was last exchanged: its text goes into the
    // note first (the import), so that a write of the note doesn't throw it away.
    bool changedSinceExchange(const MirrorFile &row) const;
    Result<Report> apply(const QList<Action> &actions, Database &db);
    Result<void> editStep(const MirrorFile &row, const DiskFile &file, const QString &text, Report &report,
                          Database &db);
    std::optional<DiskFile> stat(const QString &relPath) const;
    QString absolute(const QString &relPath) const { return m_root + QLatin1Char('/') + relPath; }
    // Writing, moving and removing a file inside the folder, never through a link.
    Result<void> writeFile(const QString &text, const QString &relPath) const;
    Result<void> moveFile(const QString &from, const QString &to) const;
    Result<void> removeFile(const QString &relPath) const;
    // The folders above a note's old place that its leaving emptied.
    void removeEmptyFolders(const QString &relPath) const;
    // An export pass, note by note (defined with it). After a step a note's export goes on, or its
    // file is left behind for a later pass.
    struct ExportPass;
    enum class Export { goOn, leftBehind };
    Result<void> exportNote(ExportPass &pass, StoredNote &note);
    Result<Export> followRename(ExportPass &pass, StoredNote &note, std::optional<MirrorFile> &row);
    Result<Export> moveLaterNoteAside(ExportPass &pass, const StoredNote &note);
    Result<void> writeNote(ExportPass &pass, const StoredNote &note, const std::optional<MirrorFile> &row);
    Result<void> removeFilesOfGoneNotes(ExportPass &pass);
    void leaveBehind(ExportPass &pass, const QUuid &id, const QString &path, const QString &error);

    QString m_root;
    std::shared_ptr<LocalStore> m_store;
    QString m_deviceName;
    DeleteMode m_deleteMode;
    std::function<void()> m_onImported;
    std::function<void()> m_onFolderEvent;
    std::function<void(bool)> m_onReachability;
    void tellReachability(bool reachable);
    void markUnreachable();
    void folderEvent();
    std::unique_ptr<FolderWatcher> m_watcher;
    std::shared_ptr<void> m_observation;
    std::unique_ptr<SerialQueue> m_queue;
    mutable QMutex m_lock;
    bool m_importQueued = false; // guarded by m_lock
    bool m_retryQueued = false; // guarded by m_lock
    bool m_graceQueued = false; // guarded by m_lock
    std::chrono::milliseconds m_missingGrace = missingGrace; // guarded by m_lock
    // When each paired file that is missing was first found missing; guarded by m_lock.
    QHash<QUuid, std::chrono::steady_clock::time_point> m_missingSince;
    bool m_running = false; // started and not stopped; guarded by m_lock
    bool m_wasUnreachable = false; // guarded by m_lock: the watcher is made again once it is back
    std::chrono::milliseconds m_nextRetry = retryDelay; // guarded by m_lock
    QSet<QUuid> m_unwritten; // guarded by m_lock
    QSet<QUuid> m_told; // notes whose failed write was told to the sync log, until written; guarded by m_lock
};
