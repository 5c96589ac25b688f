/*
 * Presents the note store to the list views as plain rows, counts and trees, and passes their few
 * actions back to it. Store signals become the feed's own signals, after which views can ask
 * again. Most calls go straight through, while filtered() turns notes into rows with row() and
 * keeps recent results in m_made. Those rows stay usable as long as the store hands out the same
 * list and no star changes.
 */
#include "window/StoreFeed.h"

#include "notes/Note.h"
#include "store/NoteStore.h"

// The store is held by reference and must outlive the feed.
StoreFeed::StoreFeed(NoteStore &store, QObject *parent) : LibraryFeed(parent), m_store(store)
{
    // The views' announcement: it waits for a pause in typing, so keystrokes don't redraw the lists.
    connect(&store, &NoteStore::changedForViews, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::foldersChanged, this, &LibraryFeed::notesChanged);
    // A row's star is the one thing not read from its note.
    connect(&store, &NoteStore::favoritesChanged, this, [this] { m_made.clear(); });
    // Connected after the slot that clears m_made, because Qt runs slots in the order of
    // connection. The other way round, a view asking again at once could be given kept rows with
    // the old star.
    connect(&store, &NoteStore::favoritesChanged, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::builtInHasNotesChanged, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::recentFoldersChanged, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::libraryChanged, this, &LibraryFeed::libraryChanged);
    // The state is read from the store when its signal arrives and travels with the feed's own
    // signal.
    connect(&store, &NoteStore::isLoadingChanged, this, [this] { emit loadingChanged(m_store.isLoading()); });
}

// Copies what a list shows into a row of its own. The excerpt is left unset, since it belongs to a
// search and filtered() adds it. A note without a file gets an empty filePath.
NoteRow StoreFeed::row(const Note &note) const
{
    NoteRow r;
    r.id = note.id();
    r.title = note.title();
    r.snippet = note.snippet();
    r.filePreview = note.filePreview();
    r.filePath = note.fileURL().value_or(QString());
    r.folderPath = note.folderPath();
    r.created = note.created();
    r.modified = note.modified();
    r.tags = note.tags();
    r.todoDone = note.todoDone();
    r.todoTotal = note.todoTotal();
    r.pinned = note.pinned();
    r.archived = note.archived();
    r.trashed = note.trashed();
    r.locked = note.isLocked();
    r.conflictCopy = note.isConflictCopy();
    r.starred = m_store.isFavorite(m_store.favoriteKey(note));
    return r;
}

LibraryFeed::Kind StoreFeed::libraryKind() const
{
    switch (m_store.library().kind()) {
    case NoteStore::Library::folder: return Kind::folder;
    case NoteStore::Library::synced: return Kind::synced;
    // Leaves the switch for the return below it, which also gives a value outside the listed cases
    // a defined result.
    case NoteStore::Library::builtIn: break;
    }
    return Kind::builtIn;
}

QString StoreFeed::libraryFolder() const
{
    return m_store.library().folderURL().value_or(QString());
}
bool StoreFeed::builtInHasNotes() const
{
    return m_store.builtInHasNotes();
}
QStringList StoreFeed::recentFolders() const
{
    return m_store.recentFolders();
}
QList<SidebarItem> StoreFeed::libraryItems() const
{
    return m_store.libraryItems();
}
bool StoreFeed::isLoading() const
{
    return m_store.isLoading();
}

// Item, sort, scope and search have already shaped the list the store returns, so the kept rows
// are matched by that list alone and not by the arguments.
QList<NoteRow> StoreFeed::filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                                   const std::optional<QString> &scope)
{
    const QList<Note> notes = m_store.filtered(item, search, sort, scope);
    // Empty parts are skipped, so a search of spaces alone has no words and uses the kept rows
    // like an empty one.
    const QStringList words = search.split(u' ', Qt::SkipEmptyParts);
    constexpr qsizetype madeKept = 4;
    if (words.isEmpty()) {
        // The same kept list (a changed note makes the store keep new ones) gives the same rows.
        for (qsizetype i = 0; i < m_made.size(); ++i) {
            // Compares the address and length of the storage, not the notes, which costs the same
            // for ten notes as for ten thousand. The kept entry shares that storage, so it can't
            // be freed and its address reused for another list while the entry exists.
            if (m_made[i].notes.constData() == notes.constData() && m_made[i].notes.size() == notes.size()) {
                // A hit moves to the front, which leaves the entry unused for longest at the end,
                // where removal takes place.
                m_made.move(i, 0);
                return m_made.first().rows;
            }
        }
    }
    QList<NoteRow> rows;
    rows.reserve(notes.size());
    for (const Note &n : notes) {
        rows.append(row(n));
        if (words.isEmpty())
            continue;
        // The store keeps excerpts of earlier searches too: one shows only where it holds a word
        // typed now.
        const QString excerpt = m_store.searchSnippet(n.id()).value_or(QString());
        // One matching word is enough, in either case: for "red car", an excerpt holding only
        // "Car" is shown. A missing excerpt is an empty string here and matches no word.
        if (std::any_of(words.cbegin(), words.cend(),
                        [&](const QString &w) { return excerpt.contains(w, Qt::CaseInsensitive); }))
            rows.last().excerpt = excerpt;
    }
    // Rows with excerpts depend on the typed words, which the storage address doesn't tell, so
    // they are not kept.
    if (words.isEmpty() && !notes.isEmpty()) {
        m_made.prepend({notes, rows});
        // With four entries kept, a fifth list goes in front and the last one drops out.
        if (m_made.size() > madeKept)
            m_made.removeLast();
    }
    return rows;
}

int StoreFeed::count(const SidebarItem &item, const std::optional<QString> &scope)
{
    return m_store.count(item, scope);
}
int StoreFeed::openTaskCount(const std::optional<QString> &scope)
{
    return m_store.openTaskCount(scope);
}
QList<TreeNode> StoreFeed::tagTree(const std::optional<QString> &scope)
{
    return m_store.tagTree(scope);
}
QStringList StoreFeed::subfolders(const QString &folder)
{
    return m_store.subfolders(folder);
}
int StoreFeed::itemCount(const QString &folder)
{
    return m_store.itemCount(folder);
}

// Builds a fresh row on each call, without looking in m_made.
std::optional<NoteRow> StoreFeed::note(const QUuid &id)
{
    if (const auto n = m_store.note(id))
        return row(*n);
    return std::nullopt;
}

// Walks the store's notes and returns the first match. Paths are compared as exact strings, so the
// caller must spell the path as the note's fileURL does.
std::optional<QUuid> StoreFeed::liveNoteWithFile(const QString &path)
{
    for (const Note &n : m_store.notes())
        if (n.fileURL() && *n.fileURL() == path && !n.archived() && !n.trashed())
            return n.id();
    return std::nullopt;
}

// An unknown id and a note without text both give an empty string; callers that must tell them
// apart can use note().
QString StoreFeed::text(const QUuid &id)
{
    if (const auto n = m_store.note(id))
        return n->text();
    return {};
}

void StoreFeed::switchToBuiltIn()
{
    m_store.switchToBuiltIn();
}
void StoreFeed::openFolder(const QString &path)
{
    m_store.openFolder(path);
}

void StoreFeed::trash(const QUuid &id)
{
    m_store.trash(id);
}
void StoreFeed::deletePermanently(const QUuid &id)
{
    m_store.deletePermanently(id);
}
void StoreFeed::emptyTrash()
{
    m_store.emptyTrash();
}
