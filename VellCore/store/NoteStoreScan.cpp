// Filling a folder library from disk and keeping it in step: first scan, launch snapshot,
// rescans and their merge.
#include "store/NoteStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent>
#include <QtDebug>

#include "platform/Defaults.h"
#include "platform/ReadTextFile.h"
#include "store/LibrarySnapshot.h"

namespace {

// Returns the directory of file relative to rootPath, which must already be cleaned. With root /n,
// /n/work/a.md gives "work". A file directly in the root has /n as its parent, which lacks the
// slash that ends the prefix, so it gives an empty string. The slash also keeps /n2/a.md from
// counting as inside.
QString folderPathOf(const QString &file, const QString &rootPath)
{
    const QString parent = QDir::cleanPath(QFileInfo(file).path());
    const QString prefix = rootPath + '/';
    return parent.startsWith(prefix) ? parent.mid(prefix.size()) : QString();
}

// With one thread, snapshot jobs run in the order they were queued, so an older write cannot land
// after a newer one. The pool is made on first use and not deleted, so no destructor runs at exit.
QThreadPool &snapshotQueue()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

// ---- Reading files ----

QList<Note> NoteStore::loadNotes(const QList<FileInfo> &files, const QString &root, const QHash<QString, QUuid> &ids,
                                 const std::shared_ptr<BodyLoader> &bodies, const ReadCallback &onRead)
{
    const QString rootPath = QDir::cleanPath(root);
    // One slot per input index lets the workers finish in any order while the result keeps the
    // order of files. The call below blocks until all of them are done.
    QList<std::optional<Note>> filled(files.size());
    QMutex lock;
    QList<qsizetype> indexes(files.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&](qsizetype i) {
        const FileInfo &file = files[i];
        const QString folderPath = folderPathOf(file.url, rootPath);
        // A known path keeps its id, which lets mergeRescan match a reread file to the note
        // already held. An unknown path gets a new id.
        const QUuid id = ids.value(file.url, QUuid::createUuid());
        std::optional<Note> note;
        if (file.available) {
            const std::optional<QString> text = readTextFile(file.url);
            // A failed read leaves the slot empty, so the file is missing from the result. Nothing
            // is recorded for it, and a later rescan can pick it again.
            if (!text)
                return;
            note.emplace(id, *text, file.created, file.modified, file.url);
            note->setFolderPath(folderPath);
            // The callback comes before the text is released, so it sees the complete note. It
            // runs on the worker threads, several at once and outside the lock, and has to guard
            // its own state.
            if (onRead)
                onRead(*note, *text);
            if (bodies)
                note->releaseText(bodies, false);
        } else {
            note.emplace(id, QString(), file.created, file.modified, file.url);
            note->setPlaceholder(true);
            note->setFolderPath(folderPath);
        }
        QMutexLocker locker(&lock);
        filled[i] = std::move(note);
    });
    QList<Note> notes;
    notes.reserve(files.size());
    for (auto &slot : filled) {
        if (slot)
            notes.append(std::move(*slot));
    }
    return notes;
}

// Picks the files that are new or differ from what was last recorded and passes only those to
// loadNotes. The tables come in as arguments, not as members, so that rescan can give a pool
// thread its own copies.
QList<Note> NoteStore::loadChanged(const QList<FileInfo> &files, const QHash<QString, QUuid> &ids,
                                   const QHash<QUuid, QDateTime> &known, const QHash<QUuid, qint64> &knownSizes,
                                   const QString &root, const std::shared_ptr<BodyLoader> &bodies,
                                   const ReadCallback &onRead)
{
    QList<FileInfo> chosen;
    for (const FileInfo &file : files) {
        const auto id = ids.constFind(file.url);
        if (id == ids.constEnd()) {
            chosen.append(file);
            continue;
        }
        const auto date = known.constFind(id.value());
        if (date == known.constEnd()) {
            chosen.append(file);
            continue;
        }
        // Either direction: a file put back from a backup carries an older date than the one we
        // read, and its content differs all the same.
        const qint64 drift = std::abs(date.value().msecsTo(file.modified));
        const qint64 size = knownSizes.value(id.value(), -1);
        // Dates up to 500 ms apart count as equal when the sizes agree: 400 ms is unchanged, 600
        // ms is read again. A negative size on either side means unknown and leaves the decision
        // to the date alone.
        if (drift > 500 || (size >= 0 && file.size >= 0 && size != file.size))
            chosen.append(file);
    }
    if (chosen.isEmpty())
        return {};
    return loadNotes(chosen, root, ids, bodies, onRead);
}

// Keeps at most one note per file; notes without a file all stay. The first note on a path owns it
// unless idsByPath names a later one. With A then B on x.md and x.md mapped to B, the owner ends
// as B and A is dropped.
QList<Note> NoteStore::uniqueByFile(const QList<Note> &notes, const QHash<QString, QUuid> &idsByPath)
{
    QHash<QString, QUuid> owner;
    qsizetype withFile = 0;
    for (const Note &note : notes) {
        if (!note.fileURL())
            continue;
        ++withFile;
        const QString &path = *note.fileURL();
        const auto it = owner.find(path);
        if (it == owner.end())
            owner.insert(path, note.id());
        else if (idsByPath.value(path) == note.id())
            it.value() = note.id();
    }
    // As many distinct paths as notes with a file means that no path is shared, so the list goes
    // back as it came.
    if (owner.size() == withFile)
        return notes;
    QList<Note> kept;
    kept.reserve(notes.size());
    for (const Note &note : notes) {
        if (!note.fileURL() || owner.value(*note.fileURL()) == note.id())
            kept.append(note);
    }
    // Of two notes that share both file and id only the first stays.
    QSet<QString> seen;
    QList<Note> unique;
    unique.reserve(kept.size());
    for (const Note &note : kept) {
        if (note.fileURL()) {
            if (seen.contains(*note.fileURL()))
                continue;
            seen.insert(*note.fileURL());
        }
        unique.append(note);
    }
    return unique;
}

// ---- First scan ----

void NoteStore::scanFolder(const QString &root, std::shared_ptr<BodyLoader> loader, QSet<QString> pinned)
{
    // These values are taken before the job is queued, so the pool thread need not read changing
    // members. The generation is compared again when the result arrives.
    const bool useSnapshot = !m_isolated;
    const quint64 generation = m_generation;
    const FirstReadFeed feed = firstReadFeed(root);
    m_pool.start([this, root, loader, pinned, useSnapshot, generation, feed] {
        if (useSnapshot) {
            if (std::optional<LibrarySnapshot::Listed> snapshot = LibrarySnapshot::readLibrary(root, loader)) {
                QList<Note> notes = std::move(snapshot->notes);
                const QSet<QString> folders(snapshot->folders.begin(), snapshot->folders.end());
                QMetaObject::invokeMethod(
                    this,
                    [this, root, generation, notes = std::move(notes), folders, pinned]() mutable {
                        // This runs through the store's event loop. The result is dropped if the
                        // generation has moved on or the store is no longer at this root, since it
                        // would then overwrite another library's notes.
                        if (generation != m_generation || !stillAt(root))
                            return;
                        const qsizetype count = notes.size();
                        applyScan(std::move(notes), folders, root, pinned);
                        // Loading has to end before the rescan below, because rescan(false)
                        // returns at once while m_isLoading is set.
                        setLoading(false);
                        qInfo().noquote() << QStringLiteral("[Vell] ") + QString::number(count)
                                + QStringLiteral(" notes shown from the launch snapshot; scanning for changes");
                        rescan(false);
                    },
                    Qt::QueuedConnection);
                // With a snapshot the full read is skipped; the rescan above then reads only the
                // files that differ from it.
                return;
            }
        }

        QElapsedTimer timer;
        timer.start();
        const ScanResult scan = FolderScan::scanTree(root);
        const double scanSeconds = timer.nsecsElapsed() / 1e9;
        timer.restart();
        // The id table is empty here, so each file gets a new id. Ids of folder notes read this
        // way do not carry over from an earlier run.
        const QList<Note> notes = loadNotes(scan.files, root, {}, loader, feed.onRead);
        const double readSeconds = timer.nsecsElapsed() / 1e9;
        const auto remote = std::count_if(scan.files.cbegin(), scan.files.cend(),
                                          [](const FileInfo &file) { return !file.available; });
        qInfo().noquote() << QString::asprintf("[Vell] scanned %d files (%d in iCloud only) in %.2fs, read in %.2fs",
                                               int(scan.files.size()), int(remote), scanSeconds, readSeconds);
        if (scan.truncated)
            qInfo().noquote() << QStringLiteral("[Vell] only the first %1 note files of ").arg(FolderScan::maxFiles)
                    + root + QStringLiteral(" are part of the library");
        if (feed.finish)
            feed.finish(notes);

        QMetaObject::invokeMethod(
            this,
            [this, root, generation, notes, folders = scan.folders, pinned]() mutable {
                if (generation != m_generation || !stillAt(root))
                    return;
                applyScan(std::move(notes), folders, root, pinned);
                setLoading(false);
                scheduleDownloadCheck();
            },
            Qt::QueuedConnection);
    });
}

// Replaces the notes with the scanned ones, except those created in this session, and records the
// paths, ids and dates that later rescans compare against.
void NoteStore::applyScan(QList<Note> notes, const QSet<QString> &folders, const QString &root,
                          const QSet<QString> &pinned)
{
    const QString prefix = QDir::cleanPath(root) + '/';
    for (Note &note : notes) {
        if (!note.fileURL())
            continue;
        const QString &path = *note.fileURL();
        m_idsByPath.insert(path, note.id());
        // A placeholder is recorded with the epoch as its date, so any ordinary file date lies far
        // beyond the tolerance in loadChanged. The file is therefore offered on each rescan, and
        // its text arrives once it is available.
        m_knownModified.insert(note.id(),
                               note.isPlaceholder() ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) : note.modified());
        // Without a recorded size only the date decides, until a merge stores the size.
        m_knownSizes.remove(note.id());
        // Pins are held relative to the root, in the form savePins writes: with root /n,
        // /n/work/a.md is looked up as work/a.md.
        const QString relative = path.startsWith(prefix) ? path.mid(prefix.size()) : QFileInfo(path).fileName();
        note.setPinned(pinned.contains(relative));
    }

    // Notes created while the scan ran may be newer than what it found, so the versions in memory
    // win and the scanned copies of the same files are removed.
    QList<Note> kept;
    QSet<QString> keptPaths;
    for (const Note &note : std::as_const(m_notes)) {
        if (!m_createdThisSession.contains(note.id()))
            continue;
        kept.append(note);
        if (note.fileURL()) {
            keptPaths.insert(QDir::cleanPath(*note.fileURL()));
            // This replaces the id the first loop stored for the path. It has to happen before
            // uniqueByFile, which uses the table to choose between notes on one file.
            m_idsByPath.insert(*note.fileURL(), note.id());
        }
    }
    if (!kept.isEmpty()) {
        notes.removeIf(
            [&](const Note &note) { return note.fileURL() && keptPaths.contains(QDir::cleanPath(*note.fileURL())); });
        notes.append(kept);
    }
    setNotes(uniqueByFile(notes, m_idsByPath));
    setFolders(folders);
}

// ---- Rescans ----

void NoteStore::rescan(bool sync)
{
    if (m_library.kind() != Library::folder)
        return;
    const QString root = *m_library.folderURL();
    if (!QFileInfo(root).isDir())
        return;

    // The synchronous form scans and merges on the calling thread, whether or not a background
    // scan or a load is under way.
    if (sync) {
        const ScanResult scan = FolderScan::scanTree(root);
        const QList<Note> read
            = loadChanged(scan.files, m_idsByPath, m_knownModified, m_knownSizes, root, m_bodies, {});
        mergeRescan(scan, read, root);
        return;
    }
    // A request made during a scan or load is dropped, not queued.
    if (m_isScanning || m_isLoading)
        return;
    m_isScanning = true;
    const quint64 generation = m_generation;
    m_pool.start(
        [this, root, generation, ids = m_idsByPath, known = m_knownModified, sizes = m_knownSizes, loader = m_bodies] {
            const ScanResult scan = FolderScan::scanTree(root);
            const QList<Note> read = loadChanged(scan.files, ids, known, sizes, root, loader, {});
            QMetaObject::invokeMethod(
                this,
                [this, root, generation, scan, read] {
                    // The flag is cleared before the checks, so that a discarded result does not
                    // block later rescans.
                    m_isScanning = false;
                    if (generation != m_generation || !stillAt(root))
                        return;
                    mergeRescan(scan, read, root);
                },
                Qt::QueuedConnection);
        });
}

void NoteStore::mergeRescan(const ScanResult &scan, const QList<Note> &read, const QString &root)
{
    // A root that could not be listed says nothing about its files: keep every note (and its
    // pin) rather than taking the silence for deletions.
    if (!scan.rootReadable)
        return;
    if (scan.truncated)
        qInfo().noquote() << QStringLiteral("[Vell] only the first %1 note files of ").arg(FolderScan::maxFiles) + root
                + QStringLiteral(" are part of the library");

    // Maps ids to indexes in m_notes. They hold for the copy below as well, because the loop only
    // appends to it and removals come afterwards.
    QHash<QUuid, qsizetype> positions;
    positions.reserve(m_notes.size());
    for (qsizetype i = 0; i < m_notes.size(); ++i)
        positions.insert(m_notes[i].id(), i);

    QHash<QString, qint64> sizes;
    for (const FileInfo &file : scan.files)
        sizes.insert(file.url, file.size);

    QList<Note> notes = m_notes;
    bool changed = false;
    for (const Note &fresh : read) {
        if (!fresh.fileURL())
            continue;
        const QString &path = *fresh.fileURL();
        qsizetype position = positions.value(fresh.id(), -1);
        if (position < 0) {
            // The table may have gained this path after the background scan copied it, in which
            // case the fresh note carries an id the store does not know. Looking up by path finds
            // the existing note and avoids a duplicate.
            const auto known = m_idsByPath.constFind(path);
            if (known != m_idsByPath.constEnd())
                position = positions.value(known.value(), -1);
        }
        const QDateTime knownDate
            = fresh.isPlaceholder() ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) : fresh.modified();
        if (position >= 0) {
            Note &stored = notes[position];
            if (m_dirty.contains(stored.id()))
                continue; // unsaved edits win over the file
            // Recorded before the comparison below, so a file that was touched without a change in
            // content is not read again next time. A note with unsaved edits skips this and keeps
            // its old date, so the file still counts as changed later.
            m_knownModified.insert(stored.id(), knownDate);
            m_knownSizes.insert(stored.id(), sizes.value(path, -1));
            if (stored.contentStamp() == fresh.contentStamp() && stored.isPlaceholder() == fresh.isPlaceholder())
                continue;
            stored.adoptContent(fresh);
            stored.setModified(fresh.modified());
            if (m_bodies)
                m_bodies->forget(stored.id());
            changed = true;
        } else {
            m_idsByPath.insert(path, fresh.id());
            m_knownModified.insert(fresh.id(), knownDate);
            m_knownSizes.insert(fresh.id(), sizes.value(path, -1));
            notes.append(fresh);
            positions.insert(fresh.id(), notes.size() - 1);
            changed = true;
        }
    }

    const qsizetype before = notes.size();
    // A note goes when the scan no longer lists its file. Notes without a file and notes with
    // unsaved edits stay.
    notes.removeIf([&](const Note &note) {
        return note.fileURL() && !m_dirty.contains(note.id()) && !sizes.contains(*note.fileURL());
    });
    const bool removed = notes.size() != before;

    QList<Note> unique = uniqueByFile(notes, m_idsByPath);
    // uniqueByFile only drops notes, so equal sizes mean nothing was a duplicate. setNotes is then
    // called only if the merge added, changed or removed something.
    if (unique.size() != notes.size())
        setNotes(std::move(unique));
    else if (removed || changed)
        setNotes(std::move(notes));

    if (scan.folders != m_folders)
        setFolders(scan.folders);
    scheduleDownloadCheck();
}

void NoteStore::scheduleDownloadCheck()
{
    // A check already pending keeps its time, so frequent calls cannot push it back.
    if (m_downloadCheck.isActive())
        return;
    if (std::any_of(m_notes.cbegin(), m_notes.cend(), [](const Note &note) { return note.isPlaceholder(); }))
        m_downloadCheck.start(5000);
}

void NoteStore::savePins()
{
    const auto folder = m_library.folderURL();
    if (!folder)
        return;
    QStringList pins;
    for (const Note &note : std::as_const(m_notes)) {
        if (note.pinned() && note.fileURL())
            pins.append(relPath(*note.fileURL(), *folder));
    }
    // An empty list is written too, which clears the stored pins after the last one is removed.
    m_defaults->setStringList(QStringLiteral("pins:") + *folder, pins);
}

// ---- Launch snapshot ----

void NoteStore::scheduleSnapshot()
{
    if (m_isolated || m_library.kind() != Library::folder || m_isLoading)
        return;
    // Each call starts the three seconds afresh, so a run of changes leads to one write.
    m_snapshotWork.start(3000);
}

void NoteStore::writeSnapshot(bool now)
{
    m_snapshotWork.stop();
    if (m_isolated || m_library.kind() != Library::folder)
        return;
    const QString root = QDir::cleanPath(*m_library.folderURL());
    // During a load m_notes may not yet hold the folder's notes, and writing them would replace a
    // good snapshot with a partial one.
    if (m_isLoading)
        return;
    // The notes are handed over as they are (a shared copy); building and encoding the entries
    // happens on the snapshot queue.
    QFuture<void> done
        = QtConcurrent::run(&snapshotQueue(),
                            [notes = m_notes, skip = m_dirty, folders = QStringList(m_folders.begin(), m_folders.end()),
                             root] { LibrarySnapshot::writeLibrary(notes, skip, folders, root); });
    // Blocks until this write is done, including the writes queued ahead of it on the single
    // thread.
    if (now)
        done.waitForFinished();
}

// ---- Paths ----

QString NoteStore::relPath(const QString &file, const QString &root)
{
    // Both paths are cleaned first, so /n//a.md under /n/ gives a.md. The root itself gives an
    // empty string, and a file outside the root gives its bare name.
    const QString filePath = QDir::cleanPath(file);
    const QString rootPath = QDir::cleanPath(root);
    if (filePath == rootPath)
        return QString();
    if (filePath.startsWith(rootPath + '/'))
        return filePath.mid(rootPath.size() + 1);
    return QFileInfo(filePath).fileName();
}

QString NoteStore::subpath(const QString &file, const QString &root)
{
    // Unlike relPath this compares the paths as given and accepts a root with or without a closing
    // slash: /n/sub/a.md under /n/ gives sub/a.md.
    const QString prefix = root.endsWith('/') ? root : root + '/';
    if (file.startsWith(prefix))
        return file.mid(prefix.size());
    return QFileInfo(file).fileName();
}
