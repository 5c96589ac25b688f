// The lists, counts and tag tree the sidebar and the note list ask for, and the menu model.
#include <QCollator>
#include <QElapsedTimer>
#include <algorithm>

#include "notes/FinderOrder.h"
#include "platform/CorePerf.h"
#include "search/FuzzyMatch.h"
#include "store/NoteStore.h"

namespace {

// Part of the cache keys below. A tag or folder adds its text, so that two tags don't share one
// cached answer.
QString itemText(const SidebarItem &item)
{
    if (item.isTag() || item.isFolder())
        return SidebarItem::kindName(item.kind()) + QStringLiteral("(\"") + item.text() + QStringLiteral("\")");
    return SidebarItem::kindName(item.kind());
}

// The slash test keeps path parts whole: Work holds Work/Plans, but not Workshop, whose character
// at index 4 is s. The size test comes first so that the index is in range.
bool underPath(const QString &value, const QString &path)
{
    return value == path || (value.size() > path.size() && value.startsWith(path) && value[path.size()] == u'/');
}

// The message is put together after the sink is found, so with logging off nothing is formatted.
// The time is turned from nanoseconds into milliseconds: 2340000 becomes 2.3 ms.
void logMiss(const char *kind, const QString &key, const QElapsedTimer &timer)
{
    if (const auto &sink = CorePerf::log())
        sink(QStringLiteral("  %1 miss %2: %3 ms")
                 .arg(QLatin1String(kind), key)
                 .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1));
}

// Pinned first, then the chosen order; stable. Notes are large to copy, so they are sorted by
// reference and copied once, and dates are read once instead of at every comparison.
QList<Note> sortedNotes(std::vector<const Note *> order, SortOrder sort)
{
    const size_t n = order.size();
    QHash<const Note *, qint64> when;
    if (sort.value != SortOrder::title) {
        when.reserve(qsizetype(n));
        for (const Note *note : order)
            when.insert(note,
                        (sort.value == SortOrder::modified ? note->modified() : note->created()).toMSecsSinceEpoch());
    }
    const QCollator &collator = finderOrder();
    // Equal notes must compare false both ways, as the sort requires, and then keep the order they
    // came in.
    std::stable_sort(order.begin(), order.end(), [&](const Note *x, const Note *y) {
        if (x->pinned() != y->pinned())
            return x->pinned();
        if (sort.value == SortOrder::title)
            return collator.compare(x->title(), y->title()) < 0;
        return when.value(x) > when.value(y);
    });
    QList<Note> sorted;
    sorted.reserve(qsizetype(n));
    for (const Note *note : order)
        sorted << *note;
    return sorted;
}

} // namespace

// No scope and an empty scope both mean the whole library. A scope takes in its subfolders too.
bool NoteStore::inScope(const Note &note, const std::optional<QString> &scope)
{
    return !scope || scope->isEmpty() || underPath(note.folderPath(), *scope);
}

// Answers from m_filterCache when the same item, search, sort and scope were asked before;
// otherwise builds the list and stores it. It calls itself for the notes list, through
// searchHits() for a folder and directly for the recent item, so those calls share the cache.
QList<Note> NoteStore::filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                                const std::optional<QString> &scope)
{
    // A missing scope and an empty one share a key, which is right because inScope() treats them
    // alike.
    const QString key = itemText(item) + '|' + search + '|' + sort.rawValue() + '|' + scope.value_or(QString());
    if (auto it = m_filterCache.constFind(key); it != m_filterCache.constEnd())
        return *it;
    QElapsedTimer timer;
    timer.start();
    QList<Note> list;
    if (item.kind() == SidebarItem::recent) {
        QList<Note> live;
        for (const Note &n : std::as_const(m_notes))
            if (!n.archived() && !n.trashed() && inScope(n, scope))
                live << n;
        std::stable_sort(live.begin(), live.end(),
                         [](const Note &a, const Note &b) { return a.modified() > b.modified(); });
        // The limit is applied before the search, so a search looks within the latest notes and
        // can return fewer; it doesn't fetch older hits to fill the list.
        QSet<QUuid> ids;
        for (qsizetype i = 0; i < live.size() && i < recentLimit; ++i)
            ids.insert(live[i].id());
        // The ids have already settled the scope, so none is passed on. The order is taken from
        // this list.
        for (const Note &n : filtered(SidebarItem::notes, search, SortOrder::modified, std::nullopt))
            if (ids.contains(n.id()))
                list << n;
    } else {
        list = searchHits(item, search, sort);
        // A folder item names its own place, so the scope doesn't narrow it.
        if (scope && !scope->isEmpty() && item.kind() != SidebarItem::folder)
            list.removeIf([&](const Note &n) { return !inScope(n, scope); });
    }
    m_filterCache.insert(key, list);
    logMiss("filtered", key, timer);
    return list;
}

// A search that leaves no words after folding counts as no search. With words, the members of the
// item go to search() and its order is kept, so sort matters just without them.
QList<Note> NoteStore::searchHits(const SidebarItem &item, const QString &search, SortOrder sort)
{
    const QStringList words = FuzzyMatch::fold(search).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        if (item.kind() == SidebarItem::folder) {
            // Without a search a folder shows only the notes directly in it.
            QList<Note> all = filtered(SidebarItem::notes, QString(), sort, std::nullopt);
            all.removeIf([&](const Note &n) { return n.folderPath() != item.text(); });
            return all;
        }
        // The pointers lead into m_notes, so the list must not change until sortedNotes() has
        // copied the notes.
        std::vector<const Note *> members;
        members.reserve(size_t(m_notes.size()));
        for (const Note &n : std::as_const(m_notes))
            if (matches(n, item))
                members.push_back(&n);
        return sortedNotes(std::move(members), sort);
    }
    QList<Note> candidates;
    for (const Note &n : std::as_const(m_notes))
        if (matches(n, item))
            candidates << n;
    return this->search(search, candidates);
}

int NoteStore::count(const SidebarItem &item, const std::optional<QString> &scope)
{
    const QString key = itemText(item) + '|' + scope.value_or(QString());
    if (auto it = m_countCache.constFind(key); it != m_countCache.constEnd())
        return *it;
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    if (item.kind() == SidebarItem::recent) {
        // The count for the notes item, capped at the same limit filtered() uses.
        n = std::min(recentLimit, count(SidebarItem::notes, scope));
    } else {
        for (const Note &note : std::as_const(m_notes))
            if (matches(note, item) && inScope(note, scope))
                ++n;
    }
    m_countCache.insert(key, n);
    logMiss("count", key, timer);
    return n;
}

int NoteStore::openTaskCount(const std::optional<QString> &scope)
{
    if (count(SidebarItem::todo, scope) == 0)
        return 0;
    int open = 0;
    for (const Note &note : std::as_const(m_notes))
        if (!note.archived() && !note.trashed() && inScope(note, scope))
            open += note.todoTotal() - note.todoDone();
    return open;
}

QList<TreeNode> NoteStore::tagTree(const std::optional<QString> &scope)
{
    const QString key = scope.value_or(QString());
    if (auto it = m_tagTreeCache.constFind(key); it != m_tagTreeCache.constEnd())
        return *it;
    QElapsedTimer timer;
    timer.start();
    // A set, so a tag used by several notes enters the tree once; build() gets the tags in no
    // particular order.
    QSet<QString> tags;
    for (const Note &note : std::as_const(m_notes))
        if (!note.archived() && !note.trashed() && inScope(note, scope))
            for (const QString &t : note.tags())
                tags.insert(t);
    const QList<TreeNode> tree = TreeNode::build(QStringList(tags.begin(), tags.end()));
    m_tagTreeCache.insert(key, tree);
    logMiss("tagTree", key, timer);
    return tree;
}

// Archive belongs to the built-in library alone, which fits toggleArchive() doing nothing in a
// folder library. A folder library has no Trash item, since trash() moves the file away and takes
// the note off the list.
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
