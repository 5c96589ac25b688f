/*
 * Works out which notes a sidebar item holds, in what order and how many, and builds the tag and
 * folder trees, all from the store's notes and folder list. Most answers go into hashes under a
 * text key made from the question, and an equal question later is served from there. The kept
 * lists are pointers into the store's notes, so notesChanged or noteChanged has to run before a
 * list is asked for again once the notes have changed. The cached queries on notes call
 * m_store.notes() before looking in the cache, so that the fields of freshly typed text are in
 * place first.
 */
#include "store/ListQueries.h"

#include <QCollator>
#include <QElapsedTimer>
#include <algorithm>

#include "notes/Article.h"
#include "notes/FileManagerOrder.h"
#include "platform/Calendar.h"
#include "platform/CorePerf.h"
#include "search/FuzzyMatch.h"
#include "store/LibraryPaths.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"

namespace {

// Names an item for the cache keys. A tag and a folder with the same text stay apart by their kind
// name; the other kinds are told apart by that name alone.
QString itemText(const SidebarItem &item)
{
    if (item.isTag() || item.isFolder())
        return SidebarItem::kindName(item.kind()) + QStringLiteral("(\"") + item.text() + QStringLiteral("\")");
    return SidebarItem::kindName(item.kind());
}

// Called after an answer had to be worked out, not on a cache hit. Without a sink nothing is
// formatted; with one, 2,340,000 ns is written as 2.3 ms.
void logMiss(const char *kind, const QString &key, const QElapsedTimer &timer)
{
    if (const auto &sink = CorePerf::log())
        sink(QStringLiteral("  %1 miss %2: %3 ms")
                 .arg(QLatin1String(kind), key)
                 .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1));
}

QList<Note> copies(const std::vector<const Note *> &refs)
{
    QList<Note> out;
    out.reserve(qsizetype(refs.size()));
    for (const Note *note : refs)
        out << *note;
    return out;
}

} // namespace

namespace Sidebar {

// Knows nothing of scope, search or the cap on recent notes: recent matches the same notes as
// notes does, and the cap is applied in filteredRefs and count.
bool matches(const Note &note, const SidebarItem &item)
{
    const bool active = note.isActive();
    switch (item.kind()) {
    case SidebarItem::tag: {
        if (!active)
            return false;
        const QString &name = item.text();
        // The slash keeps the match to whole tag parts: work takes in work and work/plans but not
        // workshop.
        const QString prefix = name + '/';
        return std::any_of(note.tags().cbegin(), note.tags().cend(),
                           [&](const QString &t) { return t == name || t.startsWith(prefix); });
    }
    case SidebarItem::folder: {
        if (!active)
            return false;
        const QString &path = item.text();
        return path.isEmpty() || LibraryPaths::isAtOrBelow(note.folderPath(), path);
    }
    case SidebarItem::notes:
    case SidebarItem::recent: return active;
    case SidebarItem::untagged: return active && note.tags().isEmpty();
    case SidebarItem::todo: return active && note.hasOpenTodos();
    case SidebarItem::today: return active && Calendar::isToday(note.modified());
    case SidebarItem::reading: return active && Article::isArticle(note);
    // A note both archived and trashed belongs to the trash alone, so it is not listed twice.
    case SidebarItem::archive: return note.archived() && !note.trashed();
    case SidebarItem::trash: return note.trashed();
    }
    return false;
}

bool inScope(const Note &note, const std::optional<QString> &scope)
{
    return !scope || scope->isEmpty() || LibraryPaths::isAtOrBelow(note.folderPath(), *scope);
}

} // namespace Sidebar

ListQueries::ListQueries(NoteStore &store) : m_store(store) { }

void ListQueries::sortRefs(std::vector<const Note *> &order, SortOrder sort)
{
    // Filled for the date orders only; a title sort compares the titles directly.
    QHash<const Note *, qint64> when;
    if (sort.value != SortOrder::title) {
        when.reserve(qsizetype(order.size()));
        for (const Note *note : order)
            when.insert(note,
                        (sort.value == SortOrder::modified ? note->modified() : note->created()).toMSecsSinceEpoch());
    }
    const QCollator &collator = fileManagerOrder();
    std::stable_sort(order.begin(), order.end(), [&](const Note *x, const Note *y) {
        // When exactly one of the two is pinned it goes first, whatever the order. Notes equal in
        // pin and key compare false both ways, which lets the stable sort keep their former order.
        if (x->pinned() != y->pinned())
            return x->pinned();
        if (sort.value == SortOrder::title)
            return collator.compare(x->title(), y->title()) < 0;
        return when.value(x) > when.value(y);
    });
}

// For changes of any extent among the notes. m_subfolders and m_sortedFolders stay, as they are
// built from the store's folder list.
void ListQueries::notesChanged()
{
    m_counts.clear();
    m_refs.clear();
    m_members.clear();
    m_tagTrees.clear();
    m_folderCounts.reset();
}

// Both the full passes and noteChanged add up this value, so a kept count can be moved on by
// differences. When open tasks are counted, a note with 5 to-dos of which 3 are done adds 2;
// otherwise a note adds 1 or 0.
int ListQueries::Count::of(const Note &note) const
{
    if (openTasks)
        return note.isActive() && Sidebar::inScope(note, scope) ? note.todoTotal() - note.todoDone() : 0;
    return Sidebar::matches(note, item) && Sidebar::inScope(note, scope) ? 1 : 0;
}

void ListQueries::noteChanged(const Note &before, const Note &after)
{
    // The lists hold the notes in their old order and membership; listing again is cheap next to
    // counting.
    m_refs.clear();
    m_members.clear();
    const QDate today = Calendar::today();
    for (auto it = m_counts.begin(); it != m_counts.end();) {
        // Recent counts are capped, so they are no sum over notes; today's notes change with the date.
        const SidebarItem::Kind kind = it->item.kind();
        if (!it->openTasks && (kind == SidebarItem::recent || (kind == SidebarItem::today && it->day != today))) {
            // Dropped, so the next count() takes it anew. The iterator already stands on the
            // following entry, so the step at the loop's end must be passed over.
            it = m_counts.erase(it);
            continue;
        }
        // Holds only if `before` is the note as it was when counted. Ticking one of its 2 open
        // to-dos moves the open-task count by 1 - 2 = -1; trashing it moves the trash count by 1 -
        // 0 = 1.
        it->n += it->of(after) - it->of(before);
        ++it;
    }
    // Tag trees are built per scope and folder counts per folder path, both leaving out archived
    // and trashed notes, so a move or a change of state touches both. A text edit that leaves the
    // tags alone keeps them.
    const bool placed = before.isActive() == after.isActive() && before.folderPath() == after.folderPath();
    if (!placed || before.tags() != after.tags())
        m_tagTrees.clear();
    if (!placed)
        m_folderCounts.reset();
}

void ListQueries::foldersChanged()
{
    m_subfolders.clear();
    m_sortedFolders.reset();
}

QList<Note> ListQueries::filtered(const SidebarItem &item, const QString &search, SortOrder sort,
                                  const std::optional<QString> &scope)
{
    // Copied for each caller and not kept: the list of a large library's notes takes megabytes
    // for as long as it is kept, and copying it again from the kept references costs a
    // millisecond.
    return copies(filteredRefs(item, search, sort, scope));
}

QString ListQueries::listKey(const SidebarItem &item, const QString &search, SortOrder sort,
                             const std::optional<QString> &scope)
{
    // An absent and an empty scope give the same key, which fits since inScope treats them alike.
    return itemText(item) + '|' + search + '|' + sort.rawValue() + '|' + scope.value_or(QString());
}

const std::vector<const Note *> &ListQueries::filteredRefs(const SidebarItem &item, const QString &search,
                                                           SortOrder sort, const std::optional<QString> &scope,
                                                           bool namesOnly)
{
    (void)m_store.notes(); // a typed text's fields first
    const QString key = (namesOnly ? QStringLiteral("names|") : QString()) + listKey(item, search, sort, scope);
    if (auto it = m_refs.constFind(key); it != m_refs.constEnd())
        return *it;
    QElapsedTimer timer;
    timer.start();
    std::vector<const Note *> list;
    if (item.kind() == SidebarItem::recent) {
        // Sorted by reference: only the ids of the most recent are kept.
        std::vector<const Note *> live;
        for (const Note &n : m_store.notes())
            if (!n.archived() && !n.trashed() && Sidebar::inScope(n, scope))
                live.push_back(&n);
        // Sorted by date without regard to pins, so an old pinned note can't take a place among
        // the recent ones. The scope was applied before, so the limit counts notes within it.
        std::stable_sort(live.begin(), live.end(),
                         [](const Note *a, const Note *b) { return a->modified() > b->modified(); });
        QSet<QUuid> ids;
        for (size_t i = 0; i < live.size() && i < size_t(NoteStore::recentLimit); ++i)
            ids.insert(live[i]->id());
        // The ids already respect the scope, so the inner list is asked for without one and serves
        // every scope. Its order is kept, and the caller's sort has no effect here. The loop must
        // end before the insert below, which can move the list being walked.
        for (const Note *n : filteredRefs(SidebarItem::notes, search, SortOrder::modified, std::nullopt, namesOnly))
            if (ids.contains(n->id()))
                list.push_back(n);
    } else {
        list = searchHits(item, search, sort, namesOnly);
        // A folder item sets its own bounds, so the scope doesn't narrow it further.
        if (scope && !scope->isEmpty() && item.kind() != SidebarItem::folder)
            std::erase_if(list, [&](const Note *n) { return !Sidebar::inScope(*n, scope); });
    }
    logMiss("filtered", key, timer);
    return *m_refs.insert(key, std::move(list));
}

std::vector<const Note *> ListQueries::searchHits(const SidebarItem &item, const QString &search, SortOrder sort,
                                                  bool namesOnly)
{
    const QStringList words = FuzzyMatch::fold(search).split(u' ', Qt::SkipEmptyParts);
    // Picked by reference: copying every candidate per typed letter was most of a search's time.
    const bool folder = words.isEmpty() && item.kind() == SidebarItem::folder;
    // Without a search a folder shows only the notes directly in it: the notes of Notes that
    // live there.
    const SidebarItem members = folder ? SidebarItem(SidebarItem::notes) : item;
    // With a search, the folder case of Sidebar::matches decides instead: Work then takes in
    // Work/Plans as well.
    const auto pick = [&] {
        std::vector<const Note *> picked;
        picked.reserve(size_t(m_store.notes().size()));
        for (const Note &n : m_store.notes())
            if ((!folder || n.folderPath() == item.text()) && Sidebar::matches(n, members))
                picked.push_back(&n);
        return picked;
    };
    if (words.isEmpty()) {
        // Not kept in m_members: a folder's pick here is narrower than the one a search needs
        // under the same item key.
        std::vector<const Note *> picked = pick();
        sortRefs(picked, sort);
        return picked;
    }
    // Every letter typed searches the same notes: reading each of a large library's notes again
    // only to pick them was a tenth of a keystroke.
    const QString key = itemText(item);
    auto kept = m_members.constFind(key);
    if (kept == m_members.constEnd())
        kept = m_members.insert(key, pick());
    const std::vector<const Note *> &picked = *kept;
    // The sort isn't applied to search results; they stay in the order the search returns.
    return namesOnly ? m_store.textSearch().searchNames(search, picked) : m_store.textSearch().search(search, picked);
}

int ListQueries::count(const SidebarItem &item, const std::optional<QString> &scope)
{
    // A typed text's fields first: the kept counts follow them.
    const QList<Note> &notes = m_store.notes();
    const QString key = itemText(item) + '|' + scope.value_or(QString());
    if (auto it = m_counts.constFind(key); it != m_counts.constEnd())
        return it->n;
    QElapsedTimer timer;
    timer.start();
    Count counted{item, scope, false, 0, Calendar::today()};
    if (item.kind() == SidebarItem::recent) {
        // If the limit were 50, 30 active notes would give 30 and 80 would give 50.
        counted.n = std::min(NoteStore::recentLimit, count(SidebarItem::notes, scope));
    } else {
        // A folder's count includes the notes in folders below it, while its list without a search
        // holds only those directly in it.
        for (const Note &note : notes)
            counted.n += counted.of(note);
    }
    m_counts.insert(key, counted);
    logMiss("count", key, timer);
    return counted.n;
}

int ListQueries::openTaskCount(const std::optional<QString> &scope)
{
    // Kept with the counts: the sidebar asks for it on every redraw.
    const QList<Note> &notes = m_store.notes();
    const QString key = QStringLiteral("openTasks|") + scope.value_or(QString());
    if (auto it = m_counts.constFind(key); it != m_counts.constEnd())
        return it->n;
    // The day stays unset because noteChanged doesn't look at it for open-task counts.
    Count counted{SidebarItem(SidebarItem::todo), scope, true, 0, QDate()};
    // When no note has open to-dos the pass is skipped, and the zero is kept like any other
    // answer.
    if (count(SidebarItem::todo, scope) > 0) {
        for (const Note &note : notes)
            counted.n += counted.of(note);
    }
    m_counts.insert(key, counted);
    return counted.n;
}

QList<TreeNode> ListQueries::tagTree(const std::optional<QString> &scope)
{
    (void)m_store.notes(); // a typed text's tags first
    const QString key = scope.value_or(QString());
    if (auto it = m_tagTrees.constFind(key); it != m_tagTrees.constEnd())
        return *it;
    QElapsedTimer timer;
    timer.start();
    // A set, so a tag shared by many notes reaches the tree once.
    QSet<QString> tags;
    for (const Note &note : m_store.notes())
        if (!note.archived() && !note.trashed() && Sidebar::inScope(note, scope))
            for (const QString &t : note.tags())
                tags.insert(t);
    const QList<TreeNode> tree = TreeNode::build(QStringList(tags.begin(), tags.end()));
    m_tagTrees.insert(key, tree);
    logMiss("tagTree", key, timer);
    return tree;
}

// The reference holds until foldersChanged drops the list.
const QStringList &ListQueries::sortedFolders()
{
    if (!m_sortedFolders) {
        const QSet<QString> &folders = m_store.folders();
        QStringList list(folders.begin(), folders.end());
        std::sort(list.begin(), list.end(),
                  [](const QString &a, const QString &b) { return fileManagerOrder().compare(a, b) < 0; });
        m_sortedFolders = list;
    }
    return *m_sortedFolders;
}

// Built anew at each call from the folder paths of all notes, archived and trashed ones included,
// without consulting the store's folder list.
QList<TreeNode> ListQueries::folderTree() const
{
    QSet<QString> paths;
    for (const Note &n : m_store.notes())
        paths.insert(n.folderPath());
    return TreeNode::build(QStringList(paths.begin(), paths.end()));
}

// Direct children only. The reference points into m_subfolders, where asking for another parent
// can move it, so copy the list before doing that.
const QStringList &ListQueries::subfolders(const QString &parent)
{
    auto it = m_subfolders.find(parent);
    if (it == m_subfolders.end()) {
        QStringList children;
        for (const QString &f : m_store.folders())
            if (!f.isEmpty() && LibraryPaths::parentPart(f) == parent)
                children << f;
        std::sort(children.begin(), children.end(), [](const QString &a, const QString &b) {
            // Siblings share everything before their last component, so that alone decides their
            // order.
            return fileManagerOrder().compare(LibraryPaths::lastComponent(a), LibraryPaths::lastComponent(b)) < 0;
        });
        it = m_subfolders.insert(parent, children);
    }
    return *it;
}

// Counts what lies directly in the folder: 3 live notes, 1 trashed note and 2 subfolders give 5. A
// folder without live notes has no entry in the hash and starts from 0.
int ListQueries::itemCount(const QString &folder)
{
    (void)m_store.notes();
    if (!m_folderCounts) {
        QHash<QString, int> counts;
        for (const Note &n : m_store.notes())
            if (!n.archived() && !n.trashed())
                ++counts[n.folderPath()];
        m_folderCounts = counts;
    }
    return m_folderCounts->value(folder) + int(subfolders(folder).size());
}
