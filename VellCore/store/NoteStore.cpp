#include "store/NoteStore.h"
#include "notes/LockManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QtDebug>
#include <atomic>

#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/ReadTextFile.h"
#include "platform/VolatileDefaults.h"
#include "platform/Workers.h"
#include "store/BuiltInLibrary.h"
#include "store/BuiltInLibraryPart.h"
#include "store/Favorites.h"
#include "store/FolderScanner.h"
#include "store/IndexFeeder.h"
#include "store/KnownFiles.h"
#include "store/LibraryPaths.h"
#include "store/ListQueries.h"
#include "store/NoteFiles.h"
#include "store/NoteSearch.h"
#include "store/NoteWriter.h"
#include "store/QuietEdits.h"
#include "store/RecoveryCopies.h"
#include "store/ResidentBodies.h"
#include "store/StoreDelays.h"
#include "store/SyncedLibraryPart.h"
#include "store/TagAndTaskEdits.h"
#include "store/TypingHandOver.h"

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
    case synced: return QStringLiteral("Synced Notes");
    case builtIn: break;
    }
    return QStringLiteral("On This Computer");
}

// ---- Creation ----

void NoteStore::commonInit()
{
    m_quiet = std::make_unique<QuietEdits>([this] { emit changedForViews(); });
    m_typed = std::make_unique<TypingHandOver>(*this);
    m_residents = std::make_unique<ResidentBodies>();
    m_files = std::make_unique<KnownFiles>();
    m_index = std::make_unique<IndexFeeder>(*this);
    m_search = std::make_unique<NoteSearch>(*this);
    m_queries = std::make_unique<ListQueries>(*this);
    m_writer = std::make_unique<NoteWriter>(*this, *m_files, *m_residents, *m_index);
    m_scanner = std::make_unique<FolderScanner>(*this, *m_files, *m_writer);
    m_noteFiles = std::make_unique<NoteFiles>(*this);
    m_favoriteKeys = std::make_unique<Favorites>(*this);
    m_edits = std::make_unique<TagAndTaskEdits>(TagAndTaskEdits::Store{*this, m_notes, *m_typed});
    m_synced = std::make_unique<SyncedLibraryPart>(SyncedLibraryPart::Store{
        .face = *this,
        .notes = m_notes,
        .writer = *m_writer,
        .switchToSynced = [this](std::shared_ptr<BodyLoader> bodies) { switchToSynced(std::move(bodies)); },
        .setNotes = [this](QList<Note> notes) { setNotes(std::move(notes)); },
        .editNotes = [this](const std::function<void(QList<Note> &)> &change) { editNotes(change); },
        .setFolders = [this](const QSet<QString> &folders) { setFolders(folders); },
        .presentError = [this](const QString &message) { presentError(message); },
    });
    m_builtIn = std::make_unique<BuiltInLibraryPart>(*this);
    m_errorPresenter = [](const QString &message) {
        Platform::presentError(message);
    };
}

NoteStore::NoteStore(Shared)
{
    commonInit();
    AppSupport::migrateIfNeeded();
    m_defaults = &Defaults::standard();
    m_searchIndex = IndexFeeder::sharedIndex();
    m_favorites = m_defaults->stringList(kFavorites).value_or(QStringList());

    const QString folder = AppSupport::directory();
    QDir().mkpath(folder);
    m_libraryURL = folder + QStringLiteral("/notes.json");

    const std::optional<QString> last = m_defaults->string(kLastFolder);
    const bool opensFolder = last && !last->isEmpty() && isDirectory(*last);
    // The built-in library opened now tells it as it is read. A large library file is looked at
    // aside: a folder's start doesn't wait for it.
    if (opensFolder && QFileInfo(m_libraryURL).size() < kBuiltInLookedAtOnce) {
        m_builtInHasNotes = BuiltInLibraryPart::fileHasNotes(m_libraryURL).value_or(false);
    } else if (opensFolder) {
        Workers::general().start([this, path = m_libraryURL] {
            const std::optional<bool> has = BuiltInLibraryPart::fileHasNotes(path);
            Workers::post(this, [this, has] {
                // A write since then has set it already.
                if (has && !m_builtInHasNotesWritten)
                    setBuiltInHasNotes(*has);
            });
        });
    }

    for (const QString &path : m_defaults->stringList(kRecentFolders).value_or(QStringList())) {
        if (isDirectory(path))
            m_recentFolders.append(path);
    }

    if (last && !last->isEmpty()) {
        if (opensFolder) {
            openFolder(*last);
        } else {
            loadBuiltIn();
            retryOpen(*last, StoreDelay::missingFolderAttempts);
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

// The parts go last to first: the synced library's first (with the picture folder it named),
// then the scanner, which waits for its walks, whose results reach the other parts.
NoteStore::~NoteStore() = default;

namespace {
// Made on first use and again after resetShared(); never destroyed, as what took it may outlive it.
std::atomic<NoteStore *> g_shared{nullptr};
} // namespace

NoteStore &NoteStore::shared()
{
    if (NoteStore *store = g_shared.load(std::memory_order_acquire))
        return *store;
    static QMutex making;
    QMutexLocker lock(&making);
    if (NoteStore *store = g_shared.load(std::memory_order_acquire))
        return *store;
    auto *s = new NoteStore(Shared{});
    LockManager::setDefaultWriter(
        [s](const QUuid &id, const QString &text, bool touch) { s->updateText(id, text, touch); });
    g_shared.store(s, std::memory_order_release);
    return *s;
}

void NoteStore::resetShared()
{
    g_shared.store(nullptr, std::memory_order_release);
}

// ---- State the parts keep ----

const std::shared_ptr<BodyLoader> &NoteStore::bodies() const
{
    return m_residents->loader();
}

const QSet<QUuid> &NoteStore::createdThisSession() const
{
    return m_writer->createdThisSession();
}

bool NoteStore::isScanning() const
{
    return m_scanner->isScanning();
}

// ---- Setters that announce their change ----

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
    m_queries->foldersChanged();
    emit foldersChanged();
}

void NoteStore::setBuiltInHasNotes(bool value)
{
    m_builtInHasNotesWritten = true;
    if (m_builtInHasNotes == value)
        return;
    m_builtInHasNotes = value;
    emit builtInHasNotesChanged();
}

void NoteStore::reportFailure(const QString &line, const QString &message)
{
    qWarning().noquote() << line;
    tellFailure(message);
}

void NoteStore::tellFailure(const QString &message)
{
    if (m_heldFailures) {
        m_heldFailures->m_messages.append(message);
        // An owner further out that tells hears of it too: a plug-in's request inside a move on its
        // board answers the plug-in as ever, and the board's banner tells the user.
        if (HeldFailures *owner = m_heldFailures->tellingOwner()) {
            if (owner != m_heldFailures)
                owner->m_messages.append(message);
            return;
        }
        // The user's edits are left unsaved: they hear of it once the request is answered.
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                if (m_errorPresenter)
                    m_errorPresenter(message);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_errorPresenter)
        m_errorPresenter(message);
}

void NoteStore::holdFailure(const QString &message)
{
    if (m_heldFailures)
        m_heldFailures->m_messages.append(message);
}

NoteStore::HeldFailures::HeldFailures(NoteStore &store, Telling telling)
    : m_store(&store)
    , m_outer(store.m_heldFailures)
    , m_telling(telling)
{
    store.m_heldFailures = this;
}

NoteStore::HeldFailures::~HeldFailures()
{
    if (!m_store)
        return;
    m_store->m_heldFailures = m_outer;
    // An owner that tells took what it tells: the rest is the store's to tell, as it would have.
    if (m_telling == Telling::byOwner)
        for (const QString &message : std::as_const(m_messages))
            m_store->tellFailure(message);
}

NoteStore::HeldFailures *NoteStore::HeldFailures::tellingOwner()
{
    for (HeldFailures *held = this; held; held = held->m_outer)
        if (held->m_telling == Telling::byOwner)
            return held;
    return nullptr;
}

std::optional<QString> NoteStore::HeldFailures::takeLatest()
{
    if (m_messages.isEmpty())
        return std::nullopt;
    return m_messages.takeLast();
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
    m_scanner->scan(root, loader, pinned);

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

    m_scanner->watch(root);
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

void NoteStore::loadBuiltIn()
{
    resetForLibrarySwitch();
    // What the read aside finds listed is taken for notes made meanwhile: the library being left
    // must not be listed then.
    setNotes({});
    setLibrary(Library::makeBuiltIn());
    setLoading(false);
    // The application's library is read aside while the window shows it; a store of its own is
    // read by the time this returns.
    m_builtIn->open(!m_isolated);
}

void NoteStore::retryOpen(const QString &folder, int attempts)
{
    if (attempts < 1)
        return;
    QTimer::singleShot(StoreDelay::missingFolderRetry, this, [this, folder, attempts] {
        if (m_library.kind() != Library::builtIn)
            return;
        if (isDirectory(folder))
            openFolder(folder);
        else
            retryOpen(folder, attempts - 1);
    });
}

void NoteStore::openSynced(std::shared_ptr<SyncedLibrary::Rows> rows)
{
    m_synced->open(std::move(rows));
}

void NoteStore::switchToSynced(std::shared_ptr<BodyLoader> bodies)
{
    resetForLibrarySwitch();
    setNotes({});
    setFolders({});
    installBodies(std::move(bodies));
    setLibrary(Library::makeSynced());
    m_defaults->setString(kLastLibrary, QStringLiteral("synced"));
    setLoading(false);
}

void NoteStore::setSyncedFilesFolder(const std::optional<QString> &folder)
{
    m_synced->setFilesFolder(folder);
}

std::optional<QString> NoteStore::placeOnDisk(const QString &path) const
{
    return m_synced->placeOnDisk(path);
}

void NoteStore::resetForLibrarySwitch()
{
    m_builtIn->close();
    m_synced->close();
    m_scanner->close();
    m_residents->drop();
    setFolders({});
    m_writer->reset();
    m_files->clear();
}

void NoteStore::installBodies(std::shared_ptr<BodyLoader> loader)
{
    m_residents->install(std::move(loader));
}

void NoteStore::forgetRecent(const QString &folder)
{
    m_recentFolders.removeAll(folder);
    emit recentFoldersChanged();
    m_defaults->setStringList(kRecentFolders, m_recentFolders);
    updateMenu();
}

void NoteStore::rescan(bool sync)
{
    m_scanner->rescan(sync);
}

void NoteStore::savePins()
{
    const auto folder = m_library.folderURL();
    if (!folder)
        return;
    QStringList pins;
    for (const Note &note : std::as_const(m_notes)) {
        if (note.pinned() && note.fileURL())
            pins.append(LibraryPaths::relPath(*note.fileURL(), *folder));
    }
    m_defaults->setStringList(kPinsPrefix + *folder, pins);
}

// ---- Lookup ----

qsizetype NoteStore::indexOf(const QUuid &id) const
{
    if (!m_positions) {
        QHash<QUuid, qsizetype> map;
        map.reserve(m_notes.size());
        for (qsizetype i = 0; i < m_notes.size(); ++i)
            map.insert(m_notes[i].id(), i);
        m_positions = std::move(map);
    }
    const auto it = m_positions->constFind(id);
    if (it == m_positions->constEnd())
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
    settleTyped();
    return m_notes[i];
}

bool NoteStore::isLocked(const QUuid &id) const
{
    const qsizetype i = indexOf(id);
    return i >= 0 && m_notes[i].isLocked();
}

// ---- Edits ----

bool NoteStore::isReadOnly(const QUuid &id) const
{
    return m_files->isOutside(id);
}

bool NoteStore::updateText(const QUuid &id, const QString &text, bool touch)
{
    return editText(id, text, touch, false);
}

bool NoteStore::editText(const QUuid &id, const QString &text, bool touch, bool typed)
{
    // The text replaced is the editor's latest; one handed over whole supersedes the editor's.
    m_typed->drop();
    const qsizetype i = indexOf(id);
    if (i < 0)
        return false;
    const Note &current = m_notes[i];
    const std::optional<QString> old = current.loadText(true);
    if (!old) {
        const QString name = current.fileURL() ? QFileInfo(*current.fileURL()).fileName() : current.title();
        qWarning().noquote() << QStringLiteral("Tobu: not editing ") + name + QStringLiteral(": its text isn't loaded");
        return false;
    }
    if (*old == text)
        return true;
    if (m_files->isOutside(id)) {
        m_writer->refuseEdit(id, current.fileURL().value_or(QString()), current.title());
        return false;
    }
    // The synced library's merge base is kept by the sync layer, which is not part of this store yet.
    if (typed) {
        // Listed first: an observer of the change that reads the note sees its fields current.
        m_typed->markUnsettled(id);
        modify(id, touch, [&text](Note &note) { note.holdTypedText(text); });
    } else {
        modify(id, touch, [&text](Note &note) { note.setText(text); });
    }
    return true;
}

void NoteStore::modify(const QUuid &id, bool touch, const std::function<void(Note &)> &change)
{
    // The store's own change of a note typed in applies to the editor's latest text.
    if (!m_typed->marking())
        m_typed->drop();
    const qsizetype position = indexOf(id);
    if (position < 0)
        return;
    // A copy shares every part of the note: it costs no copy of the text.
    const Note before = std::as_const(m_notes)[position];
    m_writer->noteWillChange(before);

    // The change is made on the store's own array: it is copied only while someone else still
    // holds the previous one, so a keystroke in a large library costs no copy of every note.
    m_index->noteEdit(before);
    change(m_notes[position]);
    // Everything the store and its parts hold is keyed by id.
    Q_ASSERT(std::as_const(m_notes)[position].id() == id);
    didChangeNote(before, std::as_const(m_notes)[position]);
    if (touch) {
        const Note untouched = std::as_const(m_notes)[position];
        m_notes[position].setModified(Clock::now());
        didChangeNote(untouched, std::as_const(m_notes)[position]);
    }
    const Note &after = std::as_const(m_notes)[position];
    if (!after.isSettled() || after.contentStamp() != before.contentStamp())
        m_writer->markDirty(id);
    else
        m_writer->unchanged(id);
    scheduleSave();
}

// The positions of the notes go only when the list itself is replaced or edited as a whole: a
// change of one note in place keeps every position, so typing never rebuilds them.
void NoteStore::setNotes(QList<Note> notes)
{
    m_typed->drop();
    m_notes = std::move(notes);
    m_positions.reset();
    m_index->listReplaced();
    didStoreNotes();
}

void NoteStore::editNotes(const std::function<void(QList<Note> &notes)> &change)
{
    m_typed->drop();
    settleTyped();
    change(m_notes);
    m_positions.reset();
    didStoreNotes();
}

void NoteStore::announceChange()
{
    m_quiet->changed();
}

void NoteStore::didStoreNotes()
{
    // Observers query the lists at once: the caches must already be gone.
    invalidateCaches();
    published();
}

void NoteStore::didChangeNote(const Note &before, const Note &after)
{
    // One note changed in place: the kept lists and counts follow it instead of starting over.
    logInvalidated();
    ++m_notesVersion;
    m_queries->noteChanged(before, after);
    published();
}

void NoteStore::published()
{
    announceChange();
    emit notesChanged();
    // Reminders and recipe reading follow notesChanged() of the shared store.
    scheduleIndexUpdate();
    m_writer->scheduleSnapshot();
}

void NoteStore::logInvalidated()
{
    if (const auto &sink = CorePerf::log())
        sink(QStringLiteral("  caches invalidated (notes changed)"));
}

void NoteStore::invalidateCaches()
{
    logInvalidated();
    ++m_notesVersion;
    m_queries->notesChanged();
}

void NoteStore::updateTextWhileTyping(const QUuid &id, const QString &text)
{
    m_quiet->whileTyping([&] { editText(id, text, true, true); });
}

void NoteStore::updateTextWhileTyping(const QUuid &id, std::function<std::optional<QString>()> text)
{
    m_typed->type(
        id, [text = std::move(text)](QString &) { return text(); }, false);
}

void NoteStore::updateTextWhileTyping(const QUuid &id, std::function<std::optional<QString>(QString &held)> text)
{
    m_typed->type(id, std::move(text), true);
}

void NoteStore::flushTyping()
{
    m_typed->drop();
    m_quiet->flush();
}

bool NoteStore::announcesTyping() const
{
    return m_quiet->announcingHeld();
}

// ---- Saving ----

void NoteStore::scheduleSave()
{
    m_writer->scheduleSave();
}

void NoteStore::saveNow()
{
    m_writer->save(true);
}

void NoteStore::saveAfterPause()
{
    m_writer->saveAfterPause();
}

Result<void> NoteStore::saveNote(const QUuid &id)
{
    return m_writer->saveNote(id);
}

QStringList NoteStore::unsavedNoteTitles() const
{
    QStringList titles;
    if (m_writer->builtInFailed())
        titles << QStringLiteral("Your notes");
    for (const QUuid &id : m_writer->dirty()) {
        if (!m_writer->failedNotes().contains(id))
            continue;
        if (const auto found = note(id))
            titles << found->title();
    }
    titles.sort(Qt::CaseInsensitive);
    return titles;
}

bool NoteStore::hasUnsavedEdits() const
{
    return m_writer->hasUnsavedEdits();
}

QStringList NoteStore::keepUnsavedAsRecoveryCopies() const
{
    QList<RecoveryCopies::Unsaved> unsaved;
    const auto add = [&](const Note &note) {
        // As the store holds it: a locked note stays sealed.
        if (const std::optional<QString> text = note.loadText(false))
            unsaved.append({note.title(), *text});
        else
            qWarning().noquote() << QStringLiteral("Tobu: the unsaved text of \u201c") + note.title()
                    + QStringLiteral("\u201d isn't loaded and can't be kept");
    };
    if (m_library.kind() == Library::builtIn && m_writer->builtInFailed()) {
        // The library's one file holds them all: each note that says anything is kept.
        for (const Note &note : m_notes) {
            if (!note.isEffectivelyEmpty())
                add(note);
        }
    } else {
        for (const QUuid &id : m_writer->dirty()) {
            if (const std::optional<Note> found = note(id))
                add(*found);
        }
    }
    return RecoveryCopies::keep(unsaved, Clock::now());
}

void NoteStore::stopAutoNaming(const QUuid &id)
{
    m_writer->stopAutoNaming(id);
}

void NoteStore::writeSnapshot(bool now)
{
    m_writer->writeSnapshot(now);
}

// ---- Lists, counts and folder queries ----

QList<Note> NoteStore::filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                                const std::optional<QString> &scope)
{
    return m_queries->filtered(item, search, sort, scope);
}

const std::vector<const Note *> &NoteStore::filteredRefs(const SidebarItem &item, const QString &search, SortOrder sort,
                                                         const std::optional<QString> &scope, bool namesOnly)
{
    return m_queries->filteredRefs(item, search, sort, scope, namesOnly);
}

int NoteStore::count(const SidebarItem &item, const std::optional<QString> &scope)
{
    return m_queries->count(item, scope);
}

int NoteStore::openTaskCount(const std::optional<QString> &scope)
{
    return m_queries->openTaskCount(scope);
}

QList<TreeNode> NoteStore::tagTree(const std::optional<QString> &scope)
{
    return m_queries->tagTree(scope);
}

const QStringList &NoteStore::sortedFolders()
{
    return m_queries->sortedFolders();
}

QList<TreeNode> NoteStore::folderTree() const
{
    return m_queries->folderTree();
}

const QStringList &NoteStore::subfolders(const QString &parent)
{
    return m_queries->subfolders(parent);
}

int NoteStore::itemCount(const QString &folder)
{
    return m_queries->itemCount(folder);
}

// ---- Menu model ----

QList<SidebarItem> NoteStore::libraryItems() const
{
    switch (m_library.kind()) {
    case Library::builtIn:
        return {SidebarItem::notes,   SidebarItem::todo,    SidebarItem::recent,
                SidebarItem::reading, SidebarItem::archive, SidebarItem::trash};
    case Library::folder: return {SidebarItem::notes, SidebarItem::todo, SidebarItem::recent, SidebarItem::reading};
    case Library::synced:
        return {SidebarItem::notes, SidebarItem::todo, SidebarItem::recent, SidebarItem::reading, SidebarItem::trash};
    }
    return {};
}

// Only values that really changed are written, so menus are rebuilt only then. (At creation the
// model's initial values are replaced the same way; nothing observes it yet.)
void NoteStore::updateMenu()
{
    if (m_menu->isFolder() != m_library.isFolder())
        m_menu->setIsFolder(m_library.isFolder());
    if (m_menu->recentFolders() != m_recentFolders)
        m_menu->setRecentFolders(m_recentFolders);
    if (m_menu->favorites() != m_favorites)
        m_menu->setFavorites(m_favorites);
    if (const QList<SidebarItem> items = libraryItems(); m_menu->libraryItems() != items)
        m_menu->setLibraryItems(items);
}

// ---- Full-text index and search ----

QString NoteStore::searchIndexKey() const
{
    return IndexKeys::library(m_library);
}

void NoteStore::scheduleIndexUpdate()
{
    m_index->schedule();
}

void NoteStore::flushIndexUpdate()
{
    m_index->flush();
}

NoteStore::FirstReadFeed NoteStore::firstReadFeed(const QString &root) const
{
    return m_index->firstReadFeed(root);
}
