#include "store/FolderScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QSet>
#include <QtDebug>
#include <functional>

#include "platform/AfterPaints.h"
#include "platform/CorePerf.h"
#include "platform/FolderWatcher.h"
#include "platform/HeapRelease.h"
#include "platform/Workers.h"
#include "store/KnownFiles.h"
#include "store/LibraryPaths.h"
#include "store/LibrarySnapshot.h"
#include "store/ListQueries.h"
#include "store/NoteStore.h"
#include "store/NoteWriter.h"
#include "store/OutsideWrites.h"
#include "store/StoreDelays.h"

namespace {

// A placeholder's date is the placeholder's, not the content's: it is read again once it arrives.
QDateTime knownDateOf(const Note &note)
{
    return note.isPlaceholder() ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) : note.modified();
}

// Once per folder: the rescans every half minute would otherwise repeat it for as long as the
// library stays over the limit.
void logTruncated(const QString &root)
{
    if (!FolderScan::firstTelling(QStringLiteral("cap:") + root))
        return;
    qInfo().noquote() << QStringLiteral("[Vell] only the first %1 note files of ").arg(FolderScan::maxFiles) + root
            + QStringLiteral(" are part of the library");
}

FolderScanner::ReadAhead &readAhead()
{
    static FolderScanner::ReadAhead work;
    return work;
}

// Whether a file of the library at `root` (its path standardized, ending in "/") is pinned.
bool isPinnedFile(const QString &path, const QString &prefix, const QSet<QString> &pinned)
{
    return pinned.contains(path.startsWith(prefix) ? path.mid(prefix.size()) : QFileInfo(path).fileName());
}

// The library's notes as its list will hold them, pins included, for the work set to be done on
// them ahead: what it makes of them is then of the very list the window asks about.
void runReadAhead(QList<Note> &notes, const QString &root, const QSet<QString> &pinned)
{
    const FolderScanner::ReadAhead &work = readAhead();
    if (!work)
        return;
    CorePerf::measure(QStringLiteral("library read ahead"), [&] {
        const QString prefix = QDir::cleanPath(root) + '/';
        std::vector<const Note *> listed;
        listed.reserve(size_t(notes.size()));
        for (Note &note : notes) {
            if (note.fileURL())
                note.setPinned(isPinnedFile(*note.fileURL(), prefix, pinned));
            if (Sidebar::matches(note, SidebarItem(SidebarItem::notes)))
                listed.push_back(&note);
        }
        ListQueries::sortRefs(listed, SortOrder::modified);
        work(listed);
    });
}

} // namespace

void FolderScanner::setReadAhead(ReadAhead work)
{
    readAhead() = std::move(work);
}

FolderScanner::FolderScanner(NoteStore &store, KnownFiles &files, const NoteWriter &writer)
    : m_store(store)
    , m_files(files)
    , m_writer(writer)
{
    m_pool = std::make_unique<WorkerPool>(QStringLiteral("folder scan"), 2);
    m_downloadCheck.setSingleShot(true);
    QObject::connect(&m_downloadCheck, &QTimer::timeout, &m_store, [this] { rescan(false); });
    m_settleCheck.setSingleShot(true);
    QObject::connect(&m_settleCheck, &QTimer::timeout, &m_store, [this] { rescan(false); });
}

FolderScanner::~FolderScanner()
{
    m_pool->waitForDone();
}

bool FolderScanner::stillAt(const QString &root) const
{
    const auto folder = m_store.library().folderURL();
    return folder && *folder == root;
}

void FolderScanner::close()
{
    ++m_generation;
    m_shownFirst.clear();
    m_rescanAgain = false;
    m_poll.reset();
    m_watcher.reset();
    m_watchPending.clear();
    m_downloadCheck.stop();
    m_settling.clear();
    m_settleCheck.stop();
}

// ---- First scan ----

void FolderScanner::scan(const QString &root, std::shared_ptr<BodyLoader> loader, QSet<QString> pinned)
{
    const bool useSnapshot = !m_store.isolated();
    const quint64 generation = m_generation;
    m_pool->start([this, root, loader, pinned, useSnapshot, generation] {
        // The first notes shown before the rest is read keep their ids whatever the rest brings.
        QHash<QString, QUuid> shownIds;
        const auto showFirst = [&](const QList<Note> &first, const QSet<QString> &folders) {
            for (const Note &note : first) {
                if (note.fileURL())
                    shownIds.insert(*note.fileURL(), note.id());
            }
            // The rest waits until the main thread has listed them and drawn what that asked
            // for: read beside it, it would take the processors the first paint needs.
            auto listed = std::make_shared<QSemaphore>();
            Workers::post(&m_store, [this, root, generation, first, folders, pinned, listed]() mutable {
                QTimer::singleShot(0, &m_store, [listed] { listed->release(); });
                if (generation != m_generation || !stillAt(root) || !m_store.isLoading())
                    return;
                QSet<QUuid> shown;
                for (const Note &note : first)
                    shown.insert(note.id());
                apply(std::move(first), folders, root, pinned);
                m_shownFirst = std::move(shown);
            });
            (void)Workers::acquire(*listed, QDeadlineTimer(StoreDelay::firstListWait));
        };
        if (useSnapshot) {
            std::optional<LibrarySnapshot::Listed> snapshot
                = CorePerf::measure(QStringLiteral("launch snapshot read"), [&] {
                      return LibrarySnapshot::readLibrary(root, loader, [&](const LibrarySnapshot::Listed &first) {
                          showFirst(first.notes, QSet<QString>(first.folders.begin(), first.folders.end()));
                      });
                  });
            // A quit gives the launch up here, with or without the snapshot's notes.
            if (Workers::stopping())
                return;
            if (snapshot) {
                QList<Note> notes = std::move(snapshot->notes);
                runReadAhead(notes, root, pinned);
                const QSet<QString> folders(snapshot->folders.begin(), snapshot->folders.end());
                Workers::post(&m_store, [this, root, generation, notes = std::move(notes), folders, pinned]() mutable {
                    if (generation != m_generation || !stillAt(root))
                        return;
                    const qsizetype count = notes.size();
                    apply(std::move(notes), folders, root, pinned);
                    m_store.setLoading(false);
                    qInfo().noquote() << QStringLiteral("[Vell] ") + QString::number(count)
                            + QStringLiteral(" notes shown from the launch snapshot; scanning for changes");
                    // Watching before the walk: whatever changes after the walk passed
                    // a file is reported, so nothing written since the snapshot is missed.
                    startWatching(root);
                    rescan(false);
                });
                return;
            }
        }
        // The first read lists the files as they are now: the watcher reports what changes
        // while they are read.
        Workers::post(&m_store, [this, root, generation] {
            if (generation == m_generation && stillAt(root))
                startWatching(root);
        });

        // What the index holds is read here, not on the main thread: a large library's stamps
        // take a while, and a snapshot start needs none of them.
        const NoteStore::FirstReadFeed feed = m_store.firstReadFeed(root);
        QElapsedTimer timer;
        timer.start();
        const FolderScan::ScanResult scan = FolderScan::scanTree(root);
        const double scanSeconds = timer.nsecsElapsed() / 1e9;
        timer.restart();
        QList<Note> notes = FolderScan::loadNotes(scan.files, root, shownIds, loader, feed.onRead,
                                                  [&](const QList<Note> &first) { showFirst(first, scan.folders); });
        const double readSeconds = timer.nsecsElapsed() / 1e9;
        // Given up at quit: what was read is only part of the library.
        if (Workers::stopping())
            return;
        // A file being written while it was read is read by the rescan that follows.
        const bool missed = notes.size() < scan.files.size();
        const auto remote = std::count_if(scan.files.cbegin(), scan.files.cend(),
                                          [](const FolderScan::FileInfo &file) { return !file.available; });
        qInfo().noquote() << QString::asprintf("[Vell] scanned %d files (%d not downloaded) in %.2fs, read in %.2fs",
                                               int(scan.files.size()), int(remote), scanSeconds, readSeconds);
        if (scan.truncated)
            logTruncated(root);
        if (feed.finish)
            feed.finish(notes);
        // The texts read are dropped by now (the index's queue holds what it still writes): their
        // room goes back before the list and the index take theirs.
        HeapRelease::returnFreed();
        runReadAhead(notes, root, pinned);

        Workers::post(&m_store,
                      // Moved, not shared: applying them edits every note, which would copy a shared list
                      // whole on the main thread.
                      [this, root, generation, notes = std::move(notes), folders = scan.folders, files = scan.files,
                       pinned, missed]() mutable {
                          // Applying a large library holds the main thread for a while: a click that came
                          // meanwhile is drawn first.
                          AfterPaints::post(&m_store,
                                            [this, root, generation, notes = std::move(notes),
                                             folders = std::move(folders), files = std::move(files),
                                             pinned = std::move(pinned), missed]() mutable {
                                                if (generation != m_generation || !stillAt(root))
                                                    return;
                                                apply(std::move(notes), folders, root, pinned);
                                                identify(files);
                                                m_store.setLoading(false);
                                                scheduleDownloadCheck();
                                                if (m_rescanAgain || missed)
                                                    rescan(false);
                                            });
                      });
    });
}

void FolderScanner::apply(QList<Note> notes, const QSet<QString> &folders, const QString &root,
                          const QSet<QString> &pinned)
{
    const QString prefix = QDir::cleanPath(root) + '/';
    for (Note &note : notes) {
        if (!note.fileURL())
            continue;
        const QString &path = *note.fileURL();
        m_files.bind(path, note.id());
        // The size is learnt at the next rescan; until then the date alone decides.
        m_files.saw(note.id(), knownDateOf(note));
        note.setPinned(isPinnedFile(path, prefix, pinned));
    }

    // The notes shown first were the user's to open, edit, pin, move or delete meanwhile: as
    // the list has them now they stay, and those gone from it stay gone.
    if (!m_shownFirst.isEmpty()) {
        QHash<QUuid, qsizetype> current;
        const QList<Note> &listed = m_store.notes();
        for (qsizetype i = 0; i < listed.size(); ++i)
            current.insert(listed[i].id(), i);
        notes.removeIf(
            [&](const Note &note) { return m_shownFirst.contains(note.id()) && !current.contains(note.id()); });
        for (Note &note : notes) {
            if (const auto it = current.constFind(note.id()); it != current.constEnd())
                note = listed[*it];
        }
        m_shownFirst.clear();
    }

    // Notes created while the folder was loading are not on any list read from disk yet.
    QList<Note> kept;
    QSet<QString> keptPaths;
    for (const Note &note : m_store.notes()) {
        if (!m_writer.createdThisSession().contains(note.id()))
            continue;
        kept.append(note);
        if (note.fileURL()) {
            keptPaths.insert(QDir::cleanPath(*note.fileURL()));
            m_files.bind(*note.fileURL(), note.id());
        }
    }
    if (!kept.isEmpty()) {
        notes.removeIf(
            [&](const Note &note) { return note.fileURL() && keptPaths.contains(QDir::cleanPath(*note.fileURL())); });
        notes.append(kept);
    }
    m_store.setNotes(FolderScan::uniqueByFile(notes, m_files.ids()));
    m_store.setFolders(folders);
}

// ---- Watching ----

void FolderScanner::watch(const QString &root)
{
    // The watcher itself comes with the first scan's result (see startWatching): setting it up
    // walks every subfolder on the main thread, which a start from the snapshot would pay before
    // its first list is painted.
    m_watchPending = root;

    m_poll = std::make_unique<QTimer>();
    m_poll->setInterval(StoreDelay::rescanInterval);
    QObject::connect(m_poll.get(), &QTimer::timeout, &m_store, [this] { rescan(false); });
    m_poll->start();
}

void FolderScanner::startWatching(const QString &root)
{
    if (m_watchPending != root || m_watcher)
        return;
    m_watchPending.clear();
    m_watcher = FolderWatcher::create(root, std::chrono::duration<double>(StoreDelay::watcherLatency).count(),
                                      [this] { rescan(false); });
}

// ---- Rescans ----

void FolderScanner::rescan(bool sync)
{
    const NoteStore::Library &library = m_store.library();
    if (library.kind() != NoteStore::Library::folder)
        return;
    const QString root = *library.folderURL();
    if (!QFileInfo(root).isDir())
        return;

    if (sync) {
        const FolderScan::ScanResult scan = FolderScan::scanTree(root);
        const QList<Note> read = FolderScan::loadChanged(scan.files, m_files.ids(), m_files.dates(), m_files.sizes(),
                                                         root, m_store.bodies(), {});
        merge(scan, read, root);
        return;
    }
    if (m_isScanning || m_store.isLoading()) {
        // Changes that arrive meanwhile are looked at once this walk is in.
        m_rescanAgain = true;
        return;
    }
    m_rescanAgain = false;
    m_isScanning = true;
    const quint64 generation = m_generation;
    m_pool->start([this, root, generation, ids = m_files.ids(), known = m_files.dates(), sizes = m_files.sizes(),
                   loader = m_store.bodies()] {
        FolderScan::ScanResult scan = FolderScan::scanTree(root);
        QList<Note> read = FolderScan::loadChanged(scan.files, ids, known, sizes, root, loader, {});
        if (Workers::stopping())
            return;
        Workers::post(&m_store,
                      [this, root, generation, scan = std::move(scan), read = std::move(read),
                       before = KnownBefore{known, sizes}]() mutable {
                          m_isScanning = false;
                          if (generation != m_generation || !stillAt(root))
                              return;
                          merge(scan, read, root, &before);
                          before = {};
                          scan = {};
                          read = {};
                          // A walk lists every file of the library again, and the lists are freed by now:
                          // the rescans every half minute would otherwise keep a walk's room in the heap
                          // while the app sits idle.
                          m_pool->start([] { HeapRelease::returnFreed(); });
                          if (m_rescanAgain)
                              rescan(false);
                      });
    });
}

void FolderScanner::merge(const FolderScan::ScanResult &scan, const QList<Note> &read, const QString &root,
                          const KnownBefore *before)
{
    // A root that could not be listed says nothing about its files: keep every note (and its
    // pin) rather than taking the silence for deletions.
    if (!scan.rootReadable)
        return;
    if (scan.truncated)
        logTruncated(root);

    const QList<Note> &current = m_store.notes();
    const QSet<QUuid> &dirty = m_writer.dirty();
    QHash<QUuid, qsizetype> positions;
    positions.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        positions.insert(current[i].id(), i);

    QHash<QString, qint64> sizes;
    for (const FolderScan::FileInfo &file : scan.files)
        sizes.insert(file.url, file.size);
    // A walk that stopped at the file limit says nothing about the files it never reached: a note
    // made in the app once the library was full is one of them, and dropping it would hand the
    // keys typed into it to whichever note the editor shows next.
    QSet<QString> unreached;
    if (scan.truncated) {
        for (const Note &note : current) {
            if (note.fileURL() && !sizes.contains(*note.fileURL()) && QFileInfo(*note.fileURL()).isFile())
                unreached.insert(*note.fileURL());
        }
    }

    QList<Note> notes = current;
    bool changed = false;

    // Notes whose file is gone may have been renamed or moved by another program: a new file with
    // the same identity (or, failing that, the same content) is the same note.
    QHash<KnownFiles::Identity, qsizetype> goneByIdentity;
    QHash<ContentStamp, qsizetype> goneByContent;
    for (qsizetype i = 0; i < current.size(); ++i) {
        const Note &note = current[i];
        if (!note.fileURL() || sizes.contains(*note.fileURL()) || unreached.contains(*note.fileURL()))
            continue;
        if (const auto identity = m_files.identityOf(note.id()))
            goneByIdentity.insert(*identity, i);
        // Two gone notes with one content can't be told apart by it.
        const auto same = goneByContent.constFind(note.contentStamp());
        goneByContent.insert(note.contentStamp(), same == goneByContent.constEnd() ? i : -1);
    }
    QHash<QString, KnownFiles::Identity> identities;
    for (const FolderScan::FileInfo &file : scan.files) {
        if (file.inode != 0)
            identities.insert(file.url, {file.device, file.inode});
    }
    QList<std::pair<QString, QString>> renamed;
    auto renamedFrom = [&](const Note &fresh, const QString &path) -> qsizetype {
        qsizetype position = -1;
        if (const auto identity = identities.constFind(path); identity != identities.constEnd())
            position = goneByIdentity.value(*identity, -1);
        if (position < 0)
            position = goneByContent.value(fresh.contentStamp(), -1);
        if (position < 0)
            return -1;
        goneByIdentity.removeIf([position](auto it) { return it.value() == position; });
        goneByContent.removeIf([position](auto it) { return it.value() == position; });
        return position;
    };

    for (const Note &fresh : read) {
        if (!fresh.fileURL())
            continue;
        const QString &path = *fresh.fileURL();
        qsizetype position = positions.value(fresh.id(), -1);
        if (position < 0) {
            const auto known = m_files.ids().constFind(path);
            if (known != m_files.ids().constEnd())
                position = positions.value(known.value(), -1);
        }
        if (position < 0 && !m_files.contains(path)) {
            position = renamedFrom(fresh, path);
            if (position >= 0) {
                Note &stored = notes[position];
                const QString from = *stored.fileURL();
                m_files.unbind(from);
                m_files.bind(path, stored.id());
                stored.setFileURL(path);
                stored.setFolderPath(LibraryPaths::folderPathOf(path, QDir::cleanPath(root)));
                renamed.append({from, path});
                changed = true;
            }
        }
        if (position >= 0) {
            Note &stored = notes[position];
            const QUuid id = stored.id();
            if (dirty.contains(id))
                continue; // unsaved edits win over the file
            if (before
                && (m_files.dates().value(id) != before->dates.value(id)
                    || m_files.sizes().value(id, -1) != before->sizes.value(id, -1)))
                continue; // saved (or read again) since this walk began
            if (!settled(path, sizes.value(path, -1), fresh.modified(), m_files.sizes().value(id, -1)))
                continue;
            m_files.saw(id, knownDateOf(fresh), sizes.value(path, -1));
            if (stored.contentStamp() == fresh.contentStamp() && stored.isPlaceholder() == fresh.isPlaceholder())
                continue;
            stored.adoptContent(fresh);
            stored.setModified(fresh.modified());
            if (const auto &bodies = m_store.bodies())
                bodies->forget(stored.id());
            changed = true;
        } else {
            m_files.bind(path, fresh.id());
            m_files.saw(fresh.id(), knownDateOf(fresh), sizes.value(path, -1));
            notes.append(fresh);
            positions.insert(fresh.id(), notes.size() - 1);
            changed = true;
        }
    }

    // A walk says nothing of a note the store made, wrote or renamed after the walk began: its
    // file may have come after the walk passed its folder. Such a note left out of the list was no
    // longer in the library, and what is typed into it would go to the next note shown.
    const auto knownSince = [&](const QUuid &id) {
        if (!before || !m_files.dates().contains(id))
            return false;
        return !before->dates.contains(id) || m_files.dates().value(id) != before->dates.value(id)
            || m_files.sizes().value(id, -1) != before->sizes.value(id, -1);
    };
    const qsizetype listed = notes.size();
    notes.removeIf([&](const Note &note) {
        return note.fileURL() && !dirty.contains(note.id()) && !sizes.contains(*note.fileURL())
            && !unreached.contains(*note.fileURL()) && !knownSince(note.id());
    });
    const bool removed = notes.size() != listed;

    QList<Note> unique = FolderScan::uniqueByFile(notes, m_files.ids());
    if (unique.size() != notes.size())
        m_store.setNotes(std::move(unique));
    else if (removed || changed)
        m_store.setNotes(std::move(notes));

    // Pins and favourites follow, as after a move in the app.
    for (const auto &[from, to] : std::as_const(renamed))
        m_store.followMove(from, to);
    identify(scan.files);

    if (scan.folders != m_store.folders())
        m_store.setFolders(scan.folders);
    scheduleDownloadCheck();
}

bool FolderScanner::settled(const QString &path, qint64 size, const QDateTime &modified, qint64 knownSize)
{
    // Only an emptied file waits here: a note without unsaved edits has nothing to merge, and one
    // shortened by another program is shown at once. But an empty text taken in the moment
    // between another program's truncating and writing would be shown, and would become the base
    // of the user's next edit.
    if (size != 0 || knownSize == 0) {
        m_settling.remove(path);
        return true;
    }
    const auto seen = m_settling.find(path);
    if (seen != m_settling.end() && seen->size == size && seen->modified == modified
        && seen->since.hasExpired(StoreDelay::watcherLatency.count())) {
        m_settling.erase(seen);
        return true;
    }
    if (seen == m_settling.end() || seen->size != size || seen->modified != modified) {
        Settling settling{size, modified, {}};
        settling.since.start();
        m_settling.insert(path, settling);
    }
    if (!m_settleCheck.isActive())
        m_settleCheck.start(OutsideWrites::retryDelay());
    return false;
}

void FolderScanner::identify(const QList<FolderScan::FileInfo> &files)
{
    QSet<QUuid> outside;
    for (const FolderScan::FileInfo &file : files) {
        const QUuid id = m_files.idAt(file.url);
        if (id.isNull())
            continue;
        if (file.outside)
            outside.insert(id);
        // A note with unsaved edits keeps the identity of the file its text came from: whatever
        // now lies at its path (a link swapped in) is not where its edits may go.
        if (file.inode != 0 && !m_writer.dirty().contains(id))
            m_files.identify(id, {file.device, file.inode});
        // Without a size, a change within the date tolerance (a quick save by another program)
        // would go unseen until the date moved further.
        if (file.size >= 0 && !m_files.sizes().contains(id))
            m_files.saw(id, m_files.dates().value(id, file.modified), file.size);
    }
    // The editor of such a note shows it read-only.
    if (m_files.setOutside(std::move(outside)))
        m_store.announceChange();
}

void FolderScanner::scheduleDownloadCheck()
{
    if (m_downloadCheck.isActive())
        return;
    const QList<Note> &notes = m_store.notes();
    if (std::any_of(notes.cbegin(), notes.cend(), [](const Note &note) { return note.isPlaceholder(); }))
        m_downloadCheck.start(StoreDelay::downloadCheck);
}
