#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

#include "store/FolderScan.h"

class BodyLoader;
class FolderWatcher;
class KnownFiles;
class Note;
class NoteStore;
class NoteWriter;
class WorkerPool;

// Fills an opened folder library from disk and keeps it in step with the disk: the first scan
// (or the launch snapshot with a rescan behind it), the folder watcher, the periodic rescan and
// the check for files still downloading. Walks and reads run on its own threads; their results
// come back to the main thread and are dropped when another library opened meanwhile. What the
// disk held when last seen is in KnownFiles, shared with the writer.
class FolderScanner
{
public:
    FolderScanner(NoteStore &store, KnownFiles &files, const NoteWriter &writer);
    ~FolderScanner(); // waits for the walks under way

    FolderScanner(const FolderScanner &) = delete;
    FolderScanner &operator=(const FolderScanner &) = delete;

    // The first scan of a folder just opened, into an empty note list; the snapshot is used
    // unless the store is isolated.
    void scan(const QString &root, std::shared_ptr<BodyLoader> loader, QSet<QString> pinned);
    // Watches the folder (from when the first scan lists it) and rescans it now and then.
    void watch(const QString &root);
    // Stops everything of the open folder; results still under way are dropped.
    void close();

    // Brings in what changed on disk: at once, or on the scan threads unless a scan runs.
    void rescan(bool sync);
    bool isScanning() const { return m_isScanning; }

    // What the store knew of the files when a walk began.
    struct KnownBefore
    {
        QHash<QUuid, QDateTime> dates;
        QHash<QUuid, qint64> sizes;
    };
    // Takes a walk and the files read because of it into the note list. A file the store wrote
    // or read again since the walk began (`before`) is not taken from it: what it read is older.
    void merge(const FolderScan::ScanResult &scan, const QList<Note> &read, const QString &root,
               const KnownBefore *before = nullptr);

    // Work on a library's notes as read at launch (or from its snapshot), done on the reading
    // thread before they go to the main thread: what the window makes of the whole library the
    // moment it arrives is begun while the main thread is free. It is given the notes of the
    // library's list, in its order (pinned first, newest first). Set once, before any scan.
    using ReadAhead = std::function<void(const std::vector<const Note *> &)>;
    static void setReadAhead(ReadAhead work);

private:
    void apply(QList<Note> notes, const QSet<QString> &folders, const QString &root, const QSet<QString> &pinned);
    void scheduleDownloadCheck();
    // Sets up the watcher that watch() asked for, once the first scan knows how it lists the folder.
    void startWatching(const QString &root);
    // Remembers the identity (to follow renames by other programs) and the size of each known file.
    void identify(const QList<FolderScan::FileInfo> &files);
    bool stillAt(const QString &root) const;
    // Whether a file found empty, where the store knew it with text, has kept its size and date
    // for the watcher's latency (another program may be rewriting it); until then a rescan follows.
    bool settled(const QString &path, qint64 size, const QDateTime &modified, qint64 knownSize);

    NoteStore &m_store;
    KnownFiles &m_files;
    const NoteWriter &m_writer;
    bool m_isScanning = false;
    bool m_rescanAgain = false; // a change was reported while a walk was under way
    quint64 m_generation = 0; // bumped by close(); results of an earlier generation are dropped
    QSet<QUuid> m_shownFirst; // notes listed before the rest of the first read came in
    std::unique_ptr<QTimer> m_poll;
    std::unique_ptr<FolderWatcher> m_watcher;
    QString m_watchPending; // the folder watch() asked for, until its watcher is set up
    QTimer m_downloadCheck;
    struct Settling
    {
        qint64 size = -1;
        QDateTime modified;
        QElapsedTimer since;
    };
    QHash<QString, Settling> m_settling; // files found emptied, by path
    QTimer m_settleCheck;
    std::unique_ptr<WorkerPool> m_pool;
};
