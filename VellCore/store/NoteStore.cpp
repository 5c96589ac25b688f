#include "store/NoteStore.h"
#include "notes/LockManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/Defaults.h"
#include "platform/FolderWatcher.h"
#include "platform/Platform.h"
#include "platform/VolatileDefaults.h"

namespace {
const QString kLastFolder = QStringLiteral("lastFolder");
const QString kRecentFolders = QStringLiteral("recentFolders");
const QString kFavorites = QStringLiteral("favorites");
const QString kLastLibrary = QStringLiteral("lastLibrary");
const QString kPinsPrefix = QStringLiteral("pins:");
constexpr int kMaxRecent = 8;

bool isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}
} // namespace

// ---- Library ----

std::optional<QString> NoteStore::Library::folderURL() const
{
    switch (m_kind) {
    case folder: return m_path;
    case synced: return NoteStore::syncedRoot;
    case builtIn: break;
    }
    return std::nullopt;
}

QString NoteStore::Library::name() const
{
    switch (m_kind) {
    case folder: return QFileInfo(m_path).fileName();
    case synced: return QStringLiteral("iCloud");
    case builtIn: break;
    }
    return QStringLiteral("On This Mac");
}

// ---- Creation ----

void NoteStore::commonInit()
{
    m_pool.setMaxThreadCount(2);
    for (QTimer *timer : {&m_quietFlush, &m_saveWork, &m_downloadCheck, &m_snapshotWork})
        timer->setSingleShot(true);
    connect(&m_quietFlush, &QTimer::timeout, this, &NoteStore::flushTyping);
    // A save after a pause in typing hands the snapshot to its queue without waiting for it: on a
    // large library writing it takes far longer than the note itself. Explicit saves (switching
    // libraries, stepping back, quitting) still return with the snapshot on disk.
    connect(&m_saveWork, &QTimer::timeout, this, [this] { save(false); });
    connect(&m_downloadCheck, &QTimer::timeout, this, [this] { rescan(false); });
    connect(&m_snapshotWork, &QTimer::timeout, this, [this] { writeSnapshot(false); });
    m_errorPresenter = [](const QString &message) {
        Platform::presentError(message);
    };
}

NoteStore::NoteStore(Shared)
{
    commonInit();
    AppSupport::migrateIfNeeded();
    m_defaults = &Defaults::standard();
    m_searchIndex = sharedSearchIndex();
    m_favorites = m_defaults->stringList(kFavorites).value_or(QStringList());

    const QString folder = AppSupport::directory();
    QDir().mkpath(folder);
    m_libraryURL = folder + QStringLiteral("/notes.json");

    QFile file(m_libraryURL);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (doc.isArray())
            m_builtInHasNotes = !doc.array().isEmpty();
    }

    for (const QString &path : m_defaults->stringList(kRecentFolders).value_or(QStringList())) {
        if (isDirectory(path))
            m_recentFolders.append(path);
    }

    if (const auto last = m_defaults->string(kLastFolder); last && !last->isEmpty()) {
        if (isDirectory(*last)) {
            openFolder(*last);
        } else {
            loadBuiltIn();
            retryOpen(*last, 20);
        }
    } else {
        loadBuiltIn();
    }

    connect(&Platform::shared(), &Platform::didBecomeActive, this, [this] { rescan(false); });
    // Edits must reach the disk before the user switches away or the application ends.
    connect(&Platform::shared(), &Platform::didResignActive, this, &NoteStore::saveNow);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &NoteStore::saveNow);
    updateMenu();
}

NoteStore::NoteStore(const QString &isolatedIn, SearchIndex *searchIndex, QObject *parent) : QObject(parent)
{
    commonInit();
    m_isolated = true;
    m_ownDefaults = std::make_unique<VolatileDefaults>();
    m_defaults = m_ownDefaults.get();
    m_searchIndex = searchIndex;
    m_libraryURL = QDir::cleanPath(isolatedIn) + QStringLiteral("/notes.json");
    updateMenu();
}

NoteStore::~NoteStore()
{
    m_pool.waitForDone();
}

NoteStore &NoteStore::shared()
{
    static NoteStore *store = [] {
        auto *s = new NoteStore(Shared{});
        LockManager::setDefaultWriter(
            [s](const QUuid &id, const QString &text, bool touch) { s->updateText(id, text, touch); });
        return s;
    }();
    return *store;
}

// ---- Published setters ----

void NoteStore::setLibrary(const Library &library)
{
    m_library = library;
    emit libraryChanged();
    updateMenu();
}

void NoteStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void NoteStore::setFolders(const QSet<QString> &folders)
{
    m_folders = folders;
    m_subfolderCache.clear();
    m_sortedFoldersCache.reset();
    emit foldersChanged();
}

void NoteStore::setBuiltInHasNotes(bool value)
{
    if (m_builtInHasNotes == value)
        return;
    m_builtInHasNotes = value;
    emit builtInHasNotesChanged();
}

// ---- Opening libraries ----

void NoteStore::openFolder(const QString &folder)
{
    saveNow();
    m_defaults->remove(kLastLibrary);
    const QString root = FolderScan::standardized(QFileInfo(folder).absoluteFilePath());
    resetForLibrarySwitch();
    setLibrary(Library::makeFolder(root));

    const QStringList pinList = m_defaults->stringList(kPinsPrefix + root).value_or(QStringList());
    const QSet<QString> pinned(pinList.begin(), pinList.end());

    setNotes({});
    setFolders({});
    setLoading(true);

    auto loader = BodyLoader::files(BodyLoader::standardMaxEntries, BodyLoader::standardMaxBytes);
    installBodies(loader);
    scanFolder(root, loader, pinned);

    if (m_isolated)
        return;

    m_recentFolders.removeIf([&](const QString &path) { return FolderScan::standardized(path) == root; });
    m_recentFolders.prepend(root);
    while (m_recentFolders.size() > kMaxRecent)
        m_recentFolders.removeLast();
    m_defaults->setStringList(kRecentFolders, m_recentFolders);
    m_defaults->setString(kLastFolder, root);
    emit recentFoldersChanged();
    updateMenu();

    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, root, generation] {
            if (generation != m_generation || !stillAt(root))
                return;
            m_watcher = FolderWatcher::create(root, 0.4, [this] { rescan(false); });
        },
        Qt::QueuedConnection);

    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(30000);
    connect(m_pollTimer.get(), &QTimer::timeout, this, [this] { rescan(false); });
    m_pollTimer->start();
}

void NoteStore::switchToBuiltIn()
{
    if (m_library.kind() == Library::builtIn)
        return;
    saveNow();
    m_defaults->remove(kLastFolder);
    m_defaults->remove(kLastLibrary);
    loadBuiltIn();
}

void NoteStore::retryOpen(const QString &folder, int attempts)
{
    if (attempts < 1)
        return;
    QTimer::singleShot(3000, this, [this, folder, attempts] {
        if (m_library.kind() != Library::builtIn)
            return;
        if (isDirectory(folder))
            openFolder(folder);
        else
            retryOpen(folder, attempts - 1);
    });
}

void NoteStore::resetForLibrarySwitch()
{
    ++m_generation;
    // The iCloud library closes through its own layer, which is not part of this store yet.
    if (m_bodies) {
        m_bodies->removeAll();
        m_bodies.reset();
    }
    setFolders({});
    m_pollTimer.reset();
    m_watcher.reset();
    m_downloadCheck.stop();
    m_dirty.clear();
    m_createdThisSession.clear();
    m_idsByPath.clear();
    m_knownModified.clear();
    m_knownSizes.clear();
    m_reportedWriteFailures.clear();
    m_builtInReadOnly = false;
    m_builtInLoaded = false;
    m_builtInFailureReported = false;
}

void NoteStore::installBodies(std::shared_ptr<BodyLoader> loader)
{
    if (m_bodies)
        m_bodies->removeAll();
    m_bodies = std::move(loader);
    if (!m_bodies)
        return;
    for (auto it = m_residentCounts.constBegin(); it != m_residentCounts.constEnd(); ++it) {
        for (int i = 0; i < it.value(); ++i)
            m_bodies->pin(it.key());
    }
}

void NoteStore::forgetRecent(const QString &folder)
{
    m_recentFolders.removeAll(folder);
    emit recentFoldersChanged();
    m_defaults->setStringList(kRecentFolders, m_recentFolders);
    updateMenu();
}

bool NoteStore::stillAt(const QString &root) const
{
    const auto folder = m_library.folderURL();
    return folder && *folder == root;
}

// ---- Lookup ----

qsizetype NoteStore::indexOf(const QUuid &id) const
{
    if (!m_indexCache) {
        QHash<QUuid, qsizetype> map;
        map.reserve(m_notes.size());
        for (qsizetype i = 0; i < m_notes.size(); ++i)
            map.insert(m_notes[i].id(), i);
        m_indexCache = std::move(map);
    }
    const auto it = m_indexCache->constFind(id);
    if (it == m_indexCache->constEnd())
        return -1;
    const qsizetype i = it.value();
    if (i < 0 || i >= m_notes.size() || m_notes[i].id() != id)
        return -1;
    return i;
}

std::optional<Note> NoteStore::note(const QUuid &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_notes[i];
}

// ---- Edits ----

void NoteStore::updateText(const QUuid &id, const QString &text, bool touch)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    const Note &current = m_notes[i];
    const std::optional<QString> old = current.loadText(true);
    if (!old) {
        const QString name = current.fileURL() ? QFileInfo(*current.fileURL()).fileName() : current.title();
        qWarning().noquote() << QStringLiteral("Tobu: not editing ") + name + QStringLiteral(": its text isn't loaded");
        return;
    }
    if (*old == text)
        return;
    // The iCloud library's merge base is kept by the sync layer, which is not part of this store yet.
    modify(id, touch, [&text](Note &note) { note.setText(text); });
}

void NoteStore::modify(const QUuid &id, bool touch, const std::function<void(Note &)> &change)
{
    qsizetype position = -1;
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        if (m_notes[i].id() == id) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return;
    const ContentStamp before = m_notes[position].contentStamp();

    // The change is made on the store's own array: it is copied only while someone else still
    // holds the previous one, so a keystroke in a large library costs no copy of every note.
    announceWillChange();
    noteIndexEdit(m_notes[position]);
    change(m_notes[position]);
    didStoreNotes();
    if (touch) {
        announceWillChange();
        m_notes[position].setModified(Clock::now());
        didStoreNotes();
    }
    if (m_notes[position].contentStamp() != before)
        m_dirty.insert(id);
    scheduleSave();
}

void NoteStore::setNotes(QList<Note> notes)
{
    announceWillChange();
    m_notes = std::move(notes);
    m_indexEverything = true;
    didStoreNotes();
}

void NoteStore::announceWillChange()
{
    if (m_quietEdits < 1) {
        m_quietPending = false;
        emit objectWillChange();
    } else {
        m_quietPending = true;
    }
}

void NoteStore::didStoreNotes()
{
    emit notesChanged();
    invalidateCaches();
    // Reminders and recipe reading follow notesChanged() of the shared store.
    scheduleIndexUpdate();
    scheduleSnapshot();
}

void NoteStore::invalidateCaches()
{
    if (const auto &sink = CorePerf::log())
        sink(QStringLiteral("  caches invalidated (notes changed)"));
    ++m_notesVersion;
    m_countCache.clear();
    m_filterCache.clear();
    m_tagTreeCache.clear();
    m_indexCache.reset();
    m_folderCountCache.reset();
}

void NoteStore::updateTextWhileTyping(const QUuid &id, const QString &text)
{
    ++m_quietEdits;
    updateText(id, text, true);
    --m_quietEdits;
    if (!m_quietPending)
        return;
    const QDateTime now = Clock::now();
    if (!m_quietSince)
        m_quietSince = now;
    const double elapsed = m_quietSince->msecsTo(now) / 1000.0;
    const double delay = std::max(0.0, std::min(0.3, 1.0 - elapsed));
    m_quietFlush.start(int(delay * 1000));
}

void NoteStore::flushTyping()
{
    m_quietFlush.stop();
    m_quietSince.reset();
    if (m_quietPending) {
        m_quietPending = false;
        emit objectWillChange();
    }
}

void NoteStore::keepResident(const QUuid &id)
{
    m_residentCounts[id] += 1;
    if (m_bodies)
        m_bodies->pin(id);
}

void NoteStore::releaseResident(const QUuid &id)
{
    const auto it = m_residentCounts.find(id);
    if (it == m_residentCounts.end())
        return;
    if (it.value() < 2)
        m_residentCounts.erase(it);
    else
        it.value() -= 1;
    if (m_bodies)
        m_bodies->unpin(id);
}
