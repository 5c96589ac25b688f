#include "base/StoreFeed.h"

#include "kitchen/NoteKind.h"
#include "notes/Note.h"
#include "store/Favorites.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"

StoreFeed::StoreFeed(NoteStore &store, QObject *parent) : LibraryFeed(parent), m_store(store)
{
    // The views' announcement: it waits for a pause in typing, so keystrokes don't redraw the lists.
    connect(&store, &NoteStore::changedForViews, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::foldersChanged, this, &LibraryFeed::notesChanged);
    // A row's star is the one thing not read from its note.
    connect(&store, &NoteStore::favoritesChanged, this, [this] { m_made.clear(); });
    connect(&store, &NoteStore::favoritesChanged, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::builtInHasNotesChanged, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::recentFoldersChanged, this, &LibraryFeed::notesChanged);
    connect(&store, &NoteStore::libraryChanged, this, &LibraryFeed::libraryChanged);
    connect(&store, &NoteStore::isLoadingChanged, this, [this] { emit loadingChanged(m_store.isLoading()); });
}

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
    r.starred = m_store.favoriteKeys().contains(m_store.favoriteKeys().key(note));
    r.kindSymbol = NoteKind::symbol(note);
    return r;
}

LibraryFeed::Kind StoreFeed::libraryKind() const
{
    return m_store.library().kind();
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

QList<NoteRow> StoreFeed::filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                                   const std::optional<QString> &scope)
{
    return listed(item, search, sort, scope).toList();
}

NoteRowList StoreFeed::listed(const SidebarItem &item, const QString &search, SortOrder sort,
                              const std::optional<QString> &scope)
{
    return list(item, search, sort, scope, false);
}

NoteRowList StoreFeed::listedAtOnce(const SidebarItem &item, const QString &search, SortOrder sort,
                                    const std::optional<QString> &scope)
{
    return list(item, search, sort, scope, true);
}

NoteRowList StoreFeed::list(const SidebarItem &item, const QString &search, SortOrder sort,
                            const std::optional<QString> &scope, bool atOnce)
{
    // Read by reference: a search can list every note, and copying each per keystroke was most of
    // the list's time.
    const QStringList words = search.split(u' ', Qt::SkipEmptyParts);
    // At once, a text the index has yet to rank lists its name matches: the list asks again once
    // it is ranked on a thread of its own, so typing doesn't wait for it. The full list is then
    // the one listed without waiting.
    const bool textLater = atOnce && !words.isEmpty() && m_store.textSearch().waitsForIndex(search);
    const std::vector<const Note *> &notes = m_store.filteredRefs(item, search, sort, scope, textLater);
    constexpr qsizetype madeKept = 4;
    const MadeKey key{m_store.notesVersion(), item, sort, scope};
    if (words.isEmpty()) {
        // The store keeps its lists until a note changes, which moves its version on.
        for (qsizetype i = 0; i < m_made.size(); ++i) {
            if (m_made[i].key == key) {
                m_made.move(i, 0);
                return m_made.first().rows;
            }
        }
    }
    QList<QUuid> ids;
    ids.reserve(qsizetype(notes.size()));
    for (const Note *n : notes)
        ids.append(n->id());
    // The rows show no excerpts: the store keeps those of the leading hits for the command bar,
    // which has them made when it asks (the list has them made on a thread of its own).
    NoteRowList rows(ids, [this, refs = notes, ids, version = key.version](qsizetype i) {
        // The references hold while the store's notes are unchanged; after a change the row is
        // made from the note as it is now, until the window lists again.
        const QList<Note> &all = m_store.notes(); // a typed text's fields first
        const Note *n = refs[size_t(i)];
        const bool held = m_store.notesVersion() == version && n >= all.constData() && n < all.constData() + all.size()
            && n->id() == ids[i];
        std::optional<Note> now;
        if (!held) {
            now = m_store.note(ids[i]);
            if (!now) {
                NoteRow gone;
                gone.id = ids[i];
                return gone;
            }
            n = &*now;
        }
        return row(*n);
    });
    rows.setTextPending(textLater);
    if (words.isEmpty() && !notes.empty()) {
        m_made.prepend({key, rows});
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

std::optional<NoteRow> StoreFeed::note(const QUuid &id)
{
    if (const auto n = m_store.note(id))
        return row(*n);
    return std::nullopt;
}

std::optional<QUuid> StoreFeed::liveNoteWithFile(const QString &path)
{
    for (const Note &n : m_store.notes())
        if (n.fileURL() && *n.fileURL() == path && !n.archived() && !n.trashed())
            return n.id();
    return std::nullopt;
}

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
