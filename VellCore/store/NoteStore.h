#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "notes/BodyLoader.h"
#include "notes/Note.h"
#include "notes/SidebarItem.h"
#include "notes/SortOrder.h"
#include "notes/TaskMarkers.h"
#include "notes/TaskMove.h"
#include "notes/TreeNode.h"
#include "platform/Result.h"
#include "search/SearchIndex.h"
#include "search/SearchRankings.h"
#include "store/FolderScan.h"
#include "store/LibraryKind.h"
#include "store/MenuModel.h"
#include "store/TypingHandOver.h"

class Defaults;
class Favorites;
class FolderScanner;
class IndexFeeder;
class KnownFiles;
class ListQueries;
class FoldedNames;
class NoteFiles;
class NoteSearch;
class NoteWriter;
class QuietEdits;
class ResidentBodies;
class SyncedLibraryPart;
class TagAndTaskEdits;
namespace SyncedLibrary {
class Rows;
}

// The one model of the open library: its notes, how they got there and how they go back to disk.
// Lives on the main thread. The store keeps the notes and the library's published state and
// hands the rest to parts it owns: the folder scanner (reading and watching the disk), the writer
// (saves and the launch snapshot), the list queries with their caches, the index feeder and the
// typed search, the text cache with its resident notes, the held-back announcements of typing and
// the hand-over of typed text, the files in and out, the favourites, the tag and to-do edits, and
// the synced library's side.
class NoteStore : public QObject
{
    Q_OBJECT
public:
    // Which library is open.
    class Library
    {
    public:
        using Kind = LibraryKind;
        static constexpr Kind folder = Kind::folder;
        static constexpr Kind builtIn = Kind::builtIn;
        static constexpr Kind synced = Kind::synced;

        static Library makeFolder(const QString &path) { return Library(folder, path); }
        static Library makeBuiltIn() { return Library(builtIn, QString()); }
        static Library makeSynced() { return Library(synced, QString()); }

        Kind kind() const { return m_kind; }
        // The folder's path; the virtual root for the synced library; none for the built-in one.
        std::optional<QString> folderURL() const;
        bool isFolder() const { return m_kind != builtIn; }
        bool isSynced() const { return m_kind == synced; }
        QString name() const;

        friend bool operator==(const Library &a, const Library &b)
        {
            return a.m_kind == b.m_kind && (a.m_kind != folder || a.m_path == b.m_path);
        }
        friend bool operator!=(const Library &a, const Library &b) { return !(a == b); }

    private:
        Library(Kind kind, QString path) : m_kind(kind), m_path(std::move(path)) { }
        Kind m_kind = builtIn;
        QString m_path;
    };

    using FileInfo = FolderScan::FileInfo;
    using ScanResult = FolderScan::ScanResult;
    using ReadCallback = FolderScan::ReadCallback;
    using ErrorPresenter = std::function<void(const QString &message)>;

    static NoteStore &shared();
    // For tests, each of which starts with a store of its own: the next shared() makes a new store
    // from the settings and folders of that moment. The earlier one is not destroyed (whatever
    // took it keeps a live store), only no longer handed out.
    static void resetShared();
    // A store of its own: in-memory settings, "notes.json" inside `folder`, nothing opened or watched.
    explicit NoteStore(const QString &isolatedIn, SearchIndex *searchIndex = nullptr, QObject *parent = nullptr);
    ~NoteStore() override;

    // ---- State ----
    const Library &library() const { return m_library; }
    bool isLoading() const { return m_isLoading; }
    // Typed texts have their stamps and derived fields by the time anyone reads the notes.
    const QList<Note> &notes() const
    {
        settleTyped();
        return m_notes;
    }
    bool builtInHasNotes() const { return m_builtInHasNotes; }
    const QStringList &recentFolders() const { return m_recentFolders; }
    const QSet<QString> &folders() const { return m_folders; }
    const QStringList &favorites() const { return m_favorites; }
    const QString &libraryURL() const { return m_libraryURL; }
    // The folder that holds the synced library's notes as files (the mirrored folder), if any.
    // Its pictures are there too.
    void setSyncedFilesFolder(const std::optional<QString> &folder);
    // The place on disk that shows a note's or folder's path in the file manager: the path itself,
    // or, for the synced library's virtual paths, the same place in the folder holding its files
    // (its nearest folder that exists); none when the synced library has no such folder.
    std::optional<QString> placeOnDisk(const QString &path) const;
    const std::shared_ptr<BodyLoader> &bodies() const;
    // Notes created since the library opened, whose files follow their titles until told otherwise.
    const QSet<QUuid> &createdThisSession() const;
    qint64 notesVersion() const { return m_notesVersion; }
    bool isScanning() const;
    Defaults &defaults() const { return *m_defaults; }
    SearchIndex *searchIndex() const { return m_searchIndex; }
    QUndoStack *undoManager() const { return m_undoManager; }
    void setUndoManager(QUndoStack *stack) { m_undoManager = stack; }

    static inline const QString assetsFolderName = QStringLiteral("assets");
    static inline const QString syncedRoot = QStringLiteral("/VellCloud");

    // ---- Opening libraries ----
    void openFolder(const QString &folder);
    void switchToBuiltIn();
    void loadBuiltIn();
    void forgetRecent(const QString &folder);
    // Opens the synced library over the sync database's rows; nothing when it is open already.
    void openSynced(std::shared_ptr<SyncedLibrary::Rows> rows);

    // ---- Lookup and edits ----
    std::optional<Note> note(const QUuid &id) const;
    // Whether the note's text is a sealed one, answered without deriving the fields of a text being
    // typed (typing never seals a note: a sealed note's edits go to the lock manager).
    bool isLocked(const QUuid &id) const;
    // Position of the note in notes(), or -1.
    qsizetype indexOf(const QUuid &id) const;
    // False when the note is gone, its text can't be loaded to be replaced, or it is read-only (told
    // to the user once); true once the note holds `text` (also when it already did).
    bool updateText(const QUuid &id, const QString &text, bool touch);
    // The note's file is a link to a file outside the library: it is listed and shown, and its
    // edits are refused.
    bool isReadOnly(const QUuid &id) const;
    void updateTextWhileTyping(const QUuid &id, const QString &text);
    // The same from an editor that keeps the text: `text` gives it when something reads the note (a
    // view, a save, a query) or the store changes the note itself, once per edit at most, so a key
    // costs no copy of a long note's text. What it gives must not share a buffer the editor edits
    // in place (the store keeps it), and it answers none only when the editor no longer shows the
    // note.
    void updateTextWhileTyping(const QUuid &id, std::function<std::optional<QString>()> text);
    // The same, from an editor that writes a long text's earlier copy again in place when no one
    // else holds it: `text` is given the text the note holds, to let go of once it is sure to
    // answer (the store keeps it otherwise). It must never write to a copy someone else holds.
    void updateTextWhileTyping(const QUuid &id, std::function<std::optional<QString>(QString &held)> text);
    static constexpr qsizetype settleAsideLength = TypingHandOver::settleAsideLength;
    // Makes a held-back announcement now and takes the typed text.
    void flushTyping();
    // True during changedForViews() when it is the announcement typing held back, made on its own
    // timer: nothing else waits on what the views read then.
    bool announcesTyping() const;
    // The views that hold a note's text open, kept in memory while they do.
    ResidentBodies &residentBodies() const { return *m_residents; }

    // ---- Tag and to-do line edits ----
    // Each reads the note's current text, rewrites it and hands it to updateText. Locked notes are
    // never rewritten: their stored text is the sealed form. A tag name that the tag grammar would
    // read back as another tag is refused with a sentence for the user.
    Result<void> renameTag(const QString &oldName, const QString &newName);
    void deleteTag(const QString &name);
    void removeTag(const QString &name, const QSet<QUuid> &ids);
    // In the given order, as typed, touching each note.
    Result<void> addTag(const QString &name, const QList<QUuid> &ids);
    // Each note once, on its first tag-only line, without touching it.
    Result<void> addTag(const QString &name, const QSet<QUuid> &ids);
    void toggleTask(const QUuid &id, int line, bool feedback);
    std::optional<int> moveTask(const QUuid &id, int line, int to, TaskMove::Position position);
    bool shiftTask(const QUuid &id, int line, int by);
    void setTaskMarkers(const QUuid &id, int line, const TaskMarkers::When &when, const TaskMarkers::Stamp &remind,
                        const TaskMarkers::Stamp &due, const TaskMarkers::Repeat &every,
                        const TaskMarkers::Stamp &snoozedFrom);
    // False when nothing was appended (no such note, a locked one, or its text can't be read).
    bool appendTask(const QString &text, const QUuid &id);

    // ---- Saving ----
    void saveNow();
    // The save a pause in typing makes: a large note is written on a queue, and stays unsaved
    // until its write is done.
    void saveAfterPause();
    // Writes the note's unsaved edits now (the whole file for the built-in library), and says why
    // when it can't: the note then keeps them unsaved, as after any failed save. A change that is
    // one action and not typing (an agent's) is on disk before it is reported as made.
    Result<void> saveNote(const QUuid &id);
    // What a save left unwritten (its write failed): the notes' titles, or "Your notes" for the
    // built-in library's file. Empty when everything is on disk.
    QStringList unsavedNoteTitles() const;
    // True when the last save left edits unwritten (a note's file or the library file failed);
    // they are kept and written by the next save that succeeds.
    bool hasUnsavedEdits() const;
    // For a quit that can't ask (a termination signal, the session ending): the text of every note
    // still unwritten goes to a recovery copy (RecoveryCopies). Answers the files written.
    QStringList keepUnsavedAsRecoveryCopies() const;
    // Where failed saves are told to the user (once per failure); Platform::presentError by default.
    void setErrorPresenter(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }
    // While one lives, what goes wrong in the store is held for its owner instead of being shown
    // to the user: a request an agent made answers with it, and no dialog opens inside it. A
    // failed save, which leaves the user's note unsaved, is still told to the user once, after.
    // An owner that shows the user what went wrong in its own place takes it instead, so the user
    // hears of one failure once.
    class HeldFailures
    {
    public:
        enum class Telling {
            afterwards, // by the store, once the owner is done
            byOwner, // by the owner in its own place (a page's banner); what it doesn't take, afterwards
        };
        explicit HeldFailures(NoteStore &store, Telling telling = Telling::afterwards);
        ~HeldFailures();
        HeldFailures(const HeldFailures &) = delete;
        HeldFailures &operator=(const HeldFailures &) = delete;
        // What went wrong since it was made, the latest last.
        const QStringList &messages() const { return m_messages; }
        // The latest failure, for an owner that now tells the user of it; none when nothing failed.
        std::optional<QString> takeLatest();

    private:
        friend class NoteStore;
        // This one or the nearest further out whose owner tells the user; none when the store tells.
        HeldFailures *tellingOwner();
        QPointer<NoteStore> m_store;
        HeldFailures *m_outer = nullptr;
        Telling m_telling;
        QStringList m_messages;
    };

    // ---- Folder scan ----
    void rescan(bool sync);

    // ---- Launch snapshot ----
    void writeSnapshot(bool now);

    // ---- Files in and out: note images, import and export ----
    NoteFiles &noteFiles() const { return *m_noteFiles; }

signals:
    // The store changed in a way views show: held back while the user types, so typing does not
    // redraw every observer per keystroke. Views refresh on it; notesChanged() is for every write.
    void changedForViews();
    // After every write of notes().
    void notesChanged();
    void libraryChanged();
    void isLoadingChanged();
    void builtInHasNotesChanged();
    void recentFoldersChanged();
    void foldersChanged();
    void favoritesChanged();

public:
    // What a first scan feeds to the index: a read callback and what runs once all notes are read
    // (both off the main thread). Empty without an index. Safe to call from the scan's thread,
    // where it is made: it reads what the index holds of the library.
    struct FirstReadFeed
    {
        ReadCallback onRead;
        std::function<void(const QList<Note> &notes)> finish;
    };

    // ==== Lists, counts, menu, note lifecycle, folders, favourites, search and links ====

    // -- Lists, counts and tag tree; cached until notes() changes --
    static constexpr int recentLimit = 25;
    QList<Note> filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                         const std::optional<QString> &scope);
    // The same list as references into notes(), for a caller that takes only the first few: valid
    // until notes() changes or the next list is asked for.
    // With `namesOnly`, a search lists only the notes whose names match, by name score then date:
    // what a list shows at once while the index ranks the text.
    const std::vector<const Note *> &filteredRefs(const SidebarItem &item, const QString &search, SortOrder sort,
                                                  const std::optional<QString> &scope, bool namesOnly = false);
    int count(const SidebarItem &item, const std::optional<QString> &scope);
    int openTaskCount(const std::optional<QString> &scope);
    QList<TreeNode> tagTree(const std::optional<QString> &scope);

    // -- Menu model --
    MenuModel &menu() const { return *m_menu; }
    QList<SidebarItem> libraryItems() const;

    // -- Creating, trashing and deleting notes --
    Note create(const QString &text, const QString &folder);
    Note createNamed(const QString &title, const QString &folder, const std::optional<QString> &text = std::nullopt);
    QUuid inboxNote(const std::optional<QString> &scope = std::nullopt);
    std::optional<Note> duplicate(const QUuid &id);
    void trash(const QUuid &id);
    void restore(const QUuid &id);
    void trashOrDelete(const QUuid &id);
    void deletePermanently(const QUuid &id);
    void emptyTrash();
    void togglePin(const QUuid &id);
    void toggleArchive(const QUuid &id);

    // -- Library folders (relative paths, "" for the library folder) --
    std::optional<QString> folderURL(const QString &path) const;
    // A folder path that came from outside, checked: an InsidePath no link leads out of the library by.
    Result<QString> checkedFolderPath(const QString &path) const;
    std::optional<QString> createFolder(const QString &name, const QString &parent);
    std::optional<QString> renameFolder(const QString &path, const QString &name);
    std::optional<QString> moveFolder(const QString &path, const QString &target);
    void trashFolder(const QString &path);
    void moveNote(const QUuid &id, const QString &folder);
    void renameFile(const QUuid &id, const QString &name);
    const QStringList &sortedFolders();
    const QStringList &subfolders(const QString &parent);
    int itemCount(const QString &folder);

    // -- Favourites --
    Favorites &favoriteKeys() const { return *m_favoriteKeys; }
    void setFavorite(const QString &key, bool on);

    // -- Conflict copies (any library) --
    std::optional<Note> conflictOriginal(const Note &copy) const;
    // Puts the kept note's text into the original; the copy goes once the original holds it.
    void resolveConflict(QUuid copy, QUuid original, QUuid keeping);
    void resolveConflict(QUuid copy, QUuid original, QString text);

    // -- The built-in library --
    // Whether the built-in library's file holds a note with this id (read from disk when another
    // library is open).
    bool builtInHolds(const QUuid &id) const;

    // -- Full-text search --
    QString searchIndexKey() const;
    // Whether a search for the text would wait for the index to rank it: the index has no ranking
    // of it kept for the table as it is. Such a text is best ranked on another thread first.
    // Whether a search waits for the index, the excerpts of its hits, and the notes' folded names.
    NoteSearch &textSearch() const { return *m_search; }
    // Runs the pending debounced index update now (tests, quitting).
    void flushIndexUpdate();

    // -- Note links, backlinks and breadcrumbs --
    struct PathSegment
    {
        QString path;
        QString name;
        friend bool operator==(const PathSegment &, const PathSegment &) = default;
    };
    std::optional<Note> noteTitled(const QString &title) const;
    QList<Note> backlinks(const Note &target) const;
    QSet<QString> linkableTitles() const;

private:
    // The parts the store owns; each keeps its own state and reaches the store through its
    // public face and the few steps below.
    friend class FolderScanner;
    friend class NoteWriter;
    friend class NoteStoreTestAccess;
    struct Shared
    {
    };
    explicit NoteStore(Shared);
    void commonInit();
    friend class TypingHandOver;
    friend class NoteFiles;
    friend class Favorites;

    void resetForLibrarySwitch();
    // The synced library's part opens it through this (see SyncedLibraryPart::Store).
    void switchToSynced(std::shared_ptr<BodyLoader> bodies);
    void installBodies(std::shared_ptr<BodyLoader> loader);
    void retryOpen(const QString &folder, int attempts);
    void scheduleSave();
    void stopAutoNaming(const QUuid &id);
    void savePins();
    // Copies the library state into the menu model.
    void updateMenu();
    // Debounced update of the full-text index after a change of notes().
    void scheduleIndexUpdate();
    FirstReadFeed firstReadFeed(const QString &root) const;
    // A folder's or a file's new name as typed, trimmed; refused when it would be a path ("/",
    // NUL, "." or "..") with a sentence for the user, or when nothing is left, without one.
    static Result<QString> checkedName(const QString &name);
    void remap(const QString &from, const QString &to);
    QList<TreeNode> folderTree() const;
    QStringList completionTitles() const;
    QList<PathSegment> pathSegments(const Note &note) const;
    QList<Note> notesInFolder(const QString &folder, int limit) const;
    bool isolated() const { return m_isolated; }

    // Every change of notes() goes through these, and each is published after it (the views'
    // announcement, the signal, caches, index, snapshot).
    void setNotes(QList<Note> notes);
    void editNotes(const std::function<void(QList<Note> &notes)> &change);
    void announceChange();
    void didStoreNotes();
    void didChangeNote(const Note &before, const Note &after);
    void published();
    static void logInvalidated();
    void modify(const QUuid &id, bool touch, const std::function<void(Note &)> &change);
    bool editText(const QUuid &id, const QString &text, bool touch, bool typed);
    void settleTyped() const
    {
        if (m_typed->hasUnsettled())
            m_typed->settle();
    }
    void invalidateCaches();
    void setLibrary(const Library &library);
    void setLoading(bool loading);
    void setFolders(const QSet<QString> &folders);
    void setBuiltInHasNotes(bool value);
    void reportFailure(const QString &line, const QString &message);
    void tellFailure(const QString &message);
    // For a failure the user has been told of already: only the owner of a hold, which answers a
    // request with it, hears it again.
    void holdFailure(const QString &message);
    bool ownerTellsFailures() const { return m_heldFailures && m_heldFailures->tellingOwner(); }

    void dropFavorite(const QUuid &id);
    // Favourites and pins of files at or below `from` follow them to `to`.
    void followMove(const QString &from, const QString &to);
    std::optional<QString> moveDirectory(const QString &from, const QString &to);
    void registerUndo(const QString &name, std::function<void(NoteStore &)> undo,
                      std::function<void(NoteStore &)> redo);
    void presentError(const QString &message);
    // `create`, with a file named after the text's title when `namedByTitle`, else "Untitled".
    Note createNote(const QString &text, const QString &folder, bool namedByTitle);
    // checkedName, with its sentence (if any) shown to the user when the name is refused.
    std::optional<QString> acceptedName(const QString &name);

    // ---- State ----
    bool m_isLoading = false;
    QList<Note> m_notes;
    mutable std::optional<QHash<QUuid, qsizetype>> m_positions; // of notes(); rebuilt after a change
    qint64 m_notesVersion = 0;
    bool m_isolated = false;
    Defaults *m_defaults = nullptr;
    std::unique_ptr<Defaults> m_ownDefaults;
    SearchIndex *m_searchIndex = nullptr;
    Library m_library = Library::makeBuiltIn();
    bool m_builtInHasNotes = false;
    QStringList m_recentFolders;
    QSet<QString> m_folders;
    QStringList m_favorites;
    QString m_libraryURL;
    QPointer<QUndoStack> m_undoManager;
    int m_undoSuppressed = 0; // an undo or redo is running; the operations it calls register nothing
    ErrorPresenter m_errorPresenter;
    HeldFailures *m_heldFailures = nullptr;
    std::unique_ptr<MenuModel> m_menu = std::make_unique<MenuModel>();

    // ---- Owned parts, in the order they are built (later ones use earlier ones) ----
    std::unique_ptr<QuietEdits> m_quiet;
    std::unique_ptr<TypingHandOver> m_typed;
    std::unique_ptr<ResidentBodies> m_residents;
    std::unique_ptr<KnownFiles> m_files;
    std::unique_ptr<IndexFeeder> m_index;
    std::unique_ptr<NoteSearch> m_search;
    std::unique_ptr<ListQueries> m_queries;
    std::unique_ptr<NoteWriter> m_writer;
    std::unique_ptr<FolderScanner> m_scanner;
    std::unique_ptr<NoteFiles> m_noteFiles;
    std::unique_ptr<Favorites> m_favoriteKeys;
    std::unique_ptr<TagAndTaskEdits> m_edits;
    std::unique_ptr<SyncedLibraryPart> m_synced;
};
