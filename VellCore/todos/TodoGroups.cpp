#include "TodoGroups.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <utility>

#include <QCoreApplication>
#include <QThread>

#include "platform/Clock.h"
#include "platform/Workers.h"
#include "todos/TodoNoteRecord.h"

namespace {
using Day = TodoNoteRecord::Day;
using DayFacts = TodoNoteRecord::DayFacts;

// A top row of a sorted list: where it sits in its note and what it is sorted by. A list holds
// one for every top row shown, so it is kept small: its time in the record's minutes (see
// `TodoNoteRecord::Entry`), its line asked of the record when two rows of one note tie; how its
// note's to-dos fall on the day is asked of the record when its rows are made.
struct RootRef
{
    const TodoNoteRecord *record;
    qint32 minutes;
    int entry;
};
static_assert(sizeof(RootRef) == 16);

// An upcoming top row carries its day as well; today's, by far the most, don't.
struct DatedRef
{
    qint64 day;
    RootRef root;
};

const TodoNoteRecord *recordOfRoot(const RootRef &r)
{
    return r.record;
}

const TodoNoteRecord *recordOfRoot(const DatedRef &r)
{
    return r.root.record;
}

RootRef rootRef(const TodoNoteRecord *record, int entry)
{
    return {record, record->entries[size_t(entry)].timeMinutes, entry};
}

bool rootBefore(const RootRef &a, const RootRef &b)
{
    using R = TodoNoteRecord;
    if (a.minutes != b.minutes || a.minutes == R::heldApart) {
        // Minutes order as the moments they hold; a moment held apart is compared whole.
        if (a.minutes != R::heldApart && b.minutes != R::heldApart)
            return a.minutes < b.minutes;
        const qint64 ka = a.record->timeKey(a.entry), kb = b.record->timeKey(b.entry);
        if (ka != kb)
            return ka < kb;
    }
    if (a.record != b.record) {
        if (a.record->idHigh != b.record->idHigh)
            return a.record->idHigh < b.record->idHigh;
        if (a.record->idLow != b.record->idLow)
            return a.record->idLow < b.record->idLow;
        // Two versions of one note in one collection.
        return a.record->task(a.entry).line < b.record->task(b.entry).line;
    }
    return a.record->lineBefore(a.entry, b.entry);
}

bool datedBefore(const DatedRef &a, const DatedRef &b)
{
    if (a.day != b.day)
        return a.day < b.day;
    return rootBefore(a.root, b.root);
}

// Above this many changed notes a full sort is as cheap as patching the previous lists.
constexpr size_t patchLimit = 256;

// Work for each of `count` notes, shared among the pool's threads when there is enough of it: a
// large library's records, days and headings take a single thread a third of a second, and a
// user is waiting for the list. The calling thread takes part, so it never waits on a busy pool.
template<class Work>
void forEachNote(size_t count, Work &&work)
{
    constexpr size_t alone = 64;
    if (count <= alone) {
        for (size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::vector<size_t> indexes(count);
    std::iota(indexes.begin(), indexes.end(), size_t(0));
    TodoGroups::pool().blockingMap(indexes, [&](const size_t &i) { work(i); });
}

// The record last made for each note, held weakly: collections built apart from each other (the
// to-do pane's, the agents') share the records of the same version of a note, with the days and
// headings worked out for them.
std::shared_ptr<const TodoNoteRecord> recordOf(const Note &note)
{
    static std::mutex guard;
    static QHash<QUuid, std::weak_ptr<const TodoNoteRecord>> made;
    {
        std::lock_guard lock(guard);
        if (const auto kept = made.value(note.id()).lock(); kept && kept->note == note)
            return kept;
    }
    auto record = std::make_shared<const TodoNoteRecord>(note);
    std::lock_guard lock(guard);
    made.insert(note.id(), record);
    return record;
}
} // namespace

struct TodoGroups::Sorted
{
    Day day;
    std::vector<std::shared_ptr<const DayFacts>> facts; // per record
    std::vector<RootRef> today, evening;
    std::vector<DatedRef> upcoming;

    // Today's rows as items, made on the first read. Lists patched from a base whose rows were
    // already made copy its unchanged rows instead of reading every record again; the base is
    // let go once the rows exist, so no chain of old lists builds up.
    // Kept as long as the lists, so a row is two numbers rather than an item: its entry and its
    // level. Its record is its root's: each root of `today` has one row at level 0, in the same
    // order, followed by the rows under it.
    struct Row
    {
        int entry;
        int level;
    };
    // Calls `f(record, row)` for today's rows in order.
    template<class F>
    void forEachTodayRow(F &&f) const
    {
        size_t root = 0;
        for (const Row &row : *todayRows) {
            if (row.level == 0 && &row != todayRows->data())
                ++root;
            f(today[root].record, row);
        }
    }
    mutable std::mutex rowsGuard;
    mutable std::optional<std::vector<Row>> todayRows;
    mutable std::shared_ptr<const Sorted> rowsBase;
    std::vector<const TodoNoteRecord *> removed; // sorted by address
    std::vector<const TodoNoteRecord *> added; // sorted by address
};

struct TodoGroups::Cache
{
    std::mutex guard;
    std::optional<QHash<QUuid, int>> index; // record of each note id (the first, should one come twice)
    std::shared_ptr<const Sorted> sorted;
    // What the previous collection had sorted, and what changed since, until the first read.
    std::shared_ptr<const Sorted> base;
    std::vector<const TodoNoteRecord *> removed; // sorted by address
    std::vector<int> added; // record indexes
};

TodoGroups::TodoGroups() : m_cache(std::make_shared<Cache>()) { }

TodoGroups::TodoGroups(const QList<Note> &notes) : m_cache(std::make_shared<Cache>())
{
    std::vector<const Note *> withTasks;
    withTasks.reserve(size_t(notes.size()));
    for (const Note &note : notes)
        if (!note.tasks().isEmpty())
            withTasks.push_back(&note);
    m_records.resize(withTasks.size());
    forEachNote(withTasks.size(), [&](size_t i) { m_records[i] = recordOf(*withTasks[i]); });
}

const QHash<QUuid, int> &TodoGroups::index() const
{
    std::lock_guard lock(m_cache->guard);
    if (!m_cache->index) {
        QHash<QUuid, int> index;
        index.reserve(qsizetype(m_records.size()));
        for (int i = int(m_records.size()) - 1; i >= 0; --i) // the first of an id wins
            index.insert(m_records[size_t(i)]->note.id(), i);
        m_cache->index = std::move(index);
    }
    return *m_cache->index;
}

TodoGroups::TodoGroups(const QList<Note> &notes, const TodoGroups &previous)
    : TodoGroups(
        [&] {
            std::vector<const Note *> refs;
            refs.reserve(size_t(notes.size()));
            for (const Note &note : notes)
                refs.push_back(&note);
            return refs;
        }(),
        previous)
{ }

TodoGroups::TodoGroups(const std::vector<const Note *> &notes, const TodoGroups &previous)
    : m_cache(std::make_shared<Cache>())
{
    const auto &before = previous.m_records;
    std::vector<bool> reused(before.size(), false);
    std::vector<int> added;
    std::vector<const Note *> adding; // the note of each added record
    m_records.reserve(notes.size());
    // Notes mostly come in the order they came last time, one edited note moved to the front: a
    // short look ahead finds most again without hashing every id.
    constexpr size_t lookAhead = 4;
    size_t cursor = 0;
    for (const Note *ref : notes) {
        const Note &note = *ref;
        if (note.tasks().isEmpty())
            continue;
        std::optional<size_t> found;
        for (size_t j = cursor; j < std::min(before.size(), cursor + lookAhead); ++j) {
            if (!reused[j] && before[j]->note.id() == note.id()) {
                found = j;
                break;
            }
        }
        if (!found) {
            const auto &index = previous.index();
            const auto was = index.constFind(note.id());
            if (was != index.constEnd() && !reused[size_t(*was)])
                found = size_t(*was);
        }
        if (found && before[*found]->note == note) {
            reused[*found] = true;
            m_records.push_back(before[*found]);
            if (*found >= cursor)
                cursor = *found + 1;
        } else {
            added.push_back(int(m_records.size()));
            adding.push_back(&note);
            m_records.emplace_back();
        }
    }
    forEachNote(added.size(), [&](size_t i) { m_records[size_t(added[i])] = recordOf(*adding[i]); });
    if (added.empty() && m_records == before) {
        // The same records in the same order: whatever the previous collection worked out (its
        // index, the day's sorted lists and rows) holds for this one too.
        m_cache = previous.m_cache;
        return;
    }
    std::shared_ptr<const Sorted> base;
    {
        std::lock_guard lock(previous.m_cache->guard);
        base = previous.m_cache->sorted;
    }
    std::vector<const TodoNoteRecord *> removed;
    for (size_t i = 0; i < reused.size(); ++i)
        if (!reused[i])
            removed.push_back(previous.m_records[i].get());
    if (base && removed.size() + added.size() <= patchLimit) {
        std::sort(removed.begin(), removed.end());
        m_cache->base = std::move(base);
        m_cache->removed = std::move(removed);
        m_cache->added = std::move(added);
    }
}

std::shared_ptr<const TodoGroups::Sorted> TodoGroups::sorted() const
{
    const Day day = Day::current();
    std::lock_guard lock(m_cache->guard);
    if (m_cache->sorted && m_cache->sorted->day == day)
        return m_cache->sorted;

    auto s = std::make_shared<Sorted>();
    s->day = day;
    s->facts.resize(m_records.size());
    forEachNote(m_records.size(), [&](size_t i) { s->facts[i] = m_records[i]->facts(day); });

    const auto rootsOf
        = [&](size_t i, std::vector<RootRef> &today, std::vector<RootRef> &evening, std::vector<DatedRef> &upcoming) {
              const TodoNoteRecord *r = m_records[i].get();
              const DayFacts *f = s->facts[i].get();
              const auto ref = [&](int e) {
                  return rootRef(r, e);
              };
              for (int e : f->todayRoots())
                  today.push_back(ref(e));
              for (int e : f->eveningRoots())
                  evening.push_back(ref(e));
              for (int e : f->upcomingRoots())
                  upcoming.push_back(DatedRef{f->upcomingDay(e), ref(e)});
          };

    const std::shared_ptr<const Sorted> base = std::move(m_cache->base);
    if (base && base->day == day) {
        // Patch the previous lists: drop the rows of notes that changed or went, merge in the new.
        std::vector<RootRef> today, evening;
        std::vector<DatedRef> upcoming;
        for (int i : m_cache->added)
            rootsOf(size_t(i), today, evening, upcoming);
        const auto &removed = m_cache->removed;
        const auto patch = [&]<class Ref>(const std::vector<Ref> &old, std::vector<Ref> &add, std::vector<Ref> &out,
                                          bool (*before)(const Ref &, const Ref &)) {
            std::sort(add.begin(), add.end(), before);
            out.reserve(old.size() + add.size());
            auto from = add.begin();
            for (const Ref &r : old) {
                if (std::binary_search(removed.begin(), removed.end(), recordOfRoot(r)))
                    continue;
                while (from != add.end() && before(*from, r))
                    out.push_back(*from++);
                out.push_back(r);
            }
            out.insert(out.end(), from, add.end());
        };
        patch(base->today, today, s->today, rootBefore);
        patch(base->evening, evening, s->evening, rootBefore);
        patch(base->upcoming, upcoming, s->upcoming, datedBefore);
        {
            std::lock_guard rows(base->rowsGuard);
            if (base->todayRows) {
                s->rowsBase = base;
                s->removed = removed;
                for (int i : m_cache->added)
                    s->added.push_back(m_records[size_t(i)].get());
                std::sort(s->added.begin(), s->added.end());
            }
        }
    } else {
        // Kept as long as the lists: each is made at its size rather than grown.
        size_t today = 0, evening = 0, upcoming = 0;
        for (const auto &f : s->facts) {
            today += f->todayRoots().size();
            evening += f->eveningRoots().size();
            upcoming += f->upcomingRoots().size();
        }
        s->today.reserve(today);
        s->evening.reserve(evening);
        s->upcoming.reserve(upcoming);
        for (size_t i = 0; i < m_records.size(); ++i)
            rootsOf(i, s->today, s->evening, s->upcoming);
        std::sort(s->today.begin(), s->today.end(), rootBefore);
        std::sort(s->evening.begin(), s->evening.end(), rootBefore);
        std::sort(s->upcoming.begin(), s->upcoming.end(), datedBefore);
    }
    m_cache->removed.clear();
    m_cache->added.clear();
    m_cache->sorted = s;
    return s;
}

namespace {
// A top row followed by the to-dos shown under it, appended as items.
void expand(const TodoNoteRecord &record, const DayFacts &facts, TodoNoteRecord::Group group, int entry,
            QList<TodoItem> &out)
{
    std::shared_ptr<const TodoNoteRecord> shared = record.shared_from_this();
    record.walk(facts, group, entry, 0, [&](int e, int level) { out.append(TodoItem::make(shared, e, level)); });
}

void expand(const std::vector<RootRef> &roots, const Day &day, TodoNoteRecord::Group group, QList<TodoItem> &out)
{
    out.reserve(qsizetype(roots.size()));
    for (const RootRef &r : roots)
        expand(*r.record, *r.record->facts(day), group, r.entry, out);
}

std::vector<int> newestNoteOrder(const std::vector<std::shared_ptr<const TodoNoteRecord>> &records,
                                 const std::function<bool(size_t)> &keep)
{
    std::vector<int> order;
    for (size_t i = 0; i < records.size(); ++i)
        if (keep(i))
            order.push_back(int(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return records[size_t(a)]->modifiedMs > records[size_t(b)]->modifiedMs; });
    return order;
}
} // namespace

QList<TodoItem> TodoGroups::items() const
{
    QList<TodoItem> out;
    for (const Record &r : m_records)
        for (int e = 0; e < int(r->entries.size()); ++e)
            out.append(TodoItem::make(r, e, 0));
    return out;
}

QList<TodoItem> TodoGroups::open() const
{
    QList<TodoItem> out;
    for (const Record &r : m_records)
        for (int e = 0; e < int(r->entries.size()); ++e)
            if (!r->entries[size_t(e)].isDone)
                out.append(TodoItem::make(r, e, 0));
    return out;
}

QList<TodoItem> TodoGroups::todayAll() const
{
    const auto s = sorted();
    QList<TodoItem> out;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const DayFacts &f = *s->facts[i];
        for (int e = 0; e < int(m_records[i]->entries.size()); ++e)
            if (f.group(e) == TodoNoteRecord::today || f.group(e) == TodoNoteRecord::evening)
                out.append(TodoItem::make(m_records[i], e, 0));
    }
    return out;
}

std::shared_ptr<const TodoGroups::Sorted> TodoGroups::todayRows() const
{
    const auto s = sorted();
    std::lock_guard lock(s->rowsGuard);
    if (!s->todayRows) {
        std::vector<Sorted::Row> rows;
        const auto expandRows = [&](const RootRef &r) {
            r.record->walk(*r.record->facts(s->day), TodoNoteRecord::today, r.entry, 0, [&](int e, int level) {
                rows.push_back({e, level});
            });
        };
        rows.reserve(s->today.size());
        if (const std::shared_ptr<const Sorted> base = std::exchange(s->rowsBase, nullptr)) {
            // The base's rows hold every unchanged root in the same order, each followed by the
            // rows under it; a changed note's roots are made afresh.
            const auto isIn = [](const std::vector<const TodoNoteRecord *> &set, const TodoNoteRecord *r) {
                return std::binary_search(set.begin(), set.end(), r);
            };
            const std::vector<Sorted::Row> &before = *base->todayRows;
            size_t at = 0;
            size_t root = 0; // the base's root whose rows start at `at`
            const auto skipGroup = [&] {
                do
                    ++at;
                while (at < before.size() && before[at].level > 0);
                ++root;
            };
            for (const RootRef &r : s->today) {
                if (isIn(s->added, r.record)) {
                    expandRows(r);
                    continue;
                }
                while (at < before.size() && isIn(s->removed, base->today[root].record))
                    skipGroup();
                const size_t from = at;
                skipGroup();
                rows.insert(rows.end(), before.begin() + qsizetype(from), before.begin() + qsizetype(at));
            }
        } else {
            for (const RootRef &r : s->today)
                expandRows(r);
        }
        // Kept as long as the lists: the room a growing vector leaves over is given back.
        rows.shrink_to_fit();
        s->todayRows = std::move(rows);
    }
    return s;
}

QList<TodoItem> TodoGroups::today() const
{
    QList<TodoItem> out;
    out.reserve(qsizetype(todayRows()->todayRows->size()));
    today([&](const TodoItem &item) { out.append(item); });
    return out;
}

int TodoGroups::todayCount() const
{
    return int(todayRows()->todayRows->size());
}

int TodoGroups::todayOpen() const
{
    const auto s = todayRows();
    int open = 0;
    s->forEachTodayRow([&](const TodoNoteRecord *record, const Sorted::Row &row) {
        if (!record->task(row.entry).done)
            ++open;
    });
    return open;
}

QList<TodoItem> TodoGroups::todayHead(int limit) const
{
    const auto s = todayRows();
    const auto &rows = *s->todayRows;
    QList<TodoItem> out;
    out.reserve(qMin(qsizetype(limit), qsizetype(rows.size())));
    for (size_t i = 0, root = 0; i < rows.size() && out.size() < limit; ++i) {
        if (rows[i].level == 0 && i > 0)
            ++root;
        out.append(TodoItem::make(s->today[root].record->shared_from_this(), rows[i].entry, rows[i].level));
    }
    return out;
}

void TodoGroups::today(const std::function<void(const TodoItem &)> &each) const
{
    const auto s = todayRows();
    std::shared_ptr<const TodoNoteRecord> shared;
    s->forEachTodayRow([&](const TodoNoteRecord *record, const Sorted::Row &row) {
        if (shared.get() != record)
            shared = record->shared_from_this();
        each(TodoItem::make(shared, row.entry, row.level));
    });
}

QList<TodoItem> TodoGroups::evening() const
{
    QList<TodoItem> out;
    const auto s = sorted();
    expand(s->evening, s->day, TodoNoteRecord::evening, out);
    return out;
}

QList<TodoGroups::UpcomingDay> TodoGroups::upcoming() const
{
    const auto s = sorted();
    QList<UpcomingDay> out;
    for (const DatedRef &d : s->upcoming) {
        if (out.isEmpty() || out.last().day.toMSecsSinceEpoch() != d.day)
            out.append({QDateTime::fromMSecsSinceEpoch(d.day, Clock::timeZone()), {}});
        expand(*d.root.record, *d.root.record->facts(s->day), TodoNoteRecord::upcoming, d.root.entry, out.last().items);
    }
    return out;
}

QList<TodoItem> TodoGroups::someday() const
{
    const auto s = sorted();
    QList<TodoItem> out;
    for (size_t i = 0; i < m_records.size(); ++i)
        for (int e : s->facts[i]->somedayRoots())
            expand(*m_records[i], *s->facts[i], TodoNoteRecord::someday, e, out);
    return out;
}

QList<TodoGroups::NoteGroup> TodoGroups::anytime() const
{
    const auto s = sorted();
    QList<NoteGroup> out;
    for (int i : newestNoteOrder(m_records, [&](size_t i) { return !s->facts[i]->anytimeRoots().empty(); })) {
        NoteGroup group{m_records[size_t(i)]->note, {}};
        for (int e : s->facts[size_t(i)]->anytimeRoots())
            expand(*m_records[size_t(i)], *s->facts[size_t(i)], TodoNoteRecord::anytime, e, group.items);
        out.append(std::move(group));
    }
    return out;
}

int TodoGroups::openTotal() const
{
    int total = 0;
    for (const Record &r : m_records)
        total += int(std::count_if(r->entries.begin(), r->entries.end(),
                                   [](const TodoNoteRecord::Entry &e) { return !e.isDone; }));
    return total;
}

int TodoGroups::logbookTotal() const
{
    size_t total = 0;
    for (const Record &r : m_records)
        total += r->logbook().size();
    return int(total);
}

QList<TodoItem> TodoGroups::logbook() const
{
    QList<TodoItem> out;
    out.reserve(logbookTotal());
    for (int i : newestNoteOrder(m_records, [&](size_t i) { return !m_records[i]->logbook().empty(); }))
        for (int e : m_records[size_t(i)]->logbook())
            out.append(TodoItem::make(m_records[size_t(i)], e, 0));
    return out;
}

bool TodoGroups::isOf(const QList<Note> &notes) const
{
    std::vector<const Note *> refs;
    refs.reserve(size_t(notes.size()));
    for (const Note &note : notes)
        refs.push_back(&note);
    return isOf(refs);
}

bool TodoGroups::isOf(const std::vector<const Note *> &notes) const
{
    size_t i = 0;
    for (const Note *note : notes) {
        if (note->tasks().isEmpty())
            continue;
        if (i == m_records.size() || m_records[i]->note != *note)
            return false;
        ++i;
    }
    return i == m_records.size();
}

int TodoGroups::recordIndex(const QUuid &note) const
{
    return index().value(note, -1);
}

std::optional<TodoItem> TodoGroups::item(const QUuid &note, int line) const
{
    const int i = recordIndex(note);
    if (i < 0)
        return std::nullopt;
    const int e = m_records[size_t(i)]->entryAt(line);
    if (e < 0)
        return std::nullopt;
    return TodoItem::make(m_records[size_t(i)], e, 0);
}

QList<int> TodoGroups::children(const QUuid &note, int line) const
{
    const int i = recordIndex(note);
    if (i < 0)
        return {};
    const TodoNoteRecord &r = *m_records[size_t(i)];
    const int e = r.entryAt(line);
    if (e < 0)
        return {};
    QList<int> lines;
    const auto &entry = r.entries[size_t(e)];
    for (int c = entry.childBegin, end = r.childEnd(e); c < end; ++c)
        lines.append(r.task(r.children[size_t(c)]).line);
    return lines;
}

int TodoGroups::openCount(const QList<TodoItem> &items)
{
    return int(std::count_if(items.begin(), items.end(), [](const TodoItem &i) { return !i.task().done; }));
}

QList<TodoGroups::Section> TodoGroups::bySection(const Note &note, const QList<TodoItem> &items)
{
    // The items' own record has the note's headings; another version of the note has them kept
    // from its text, unless it was listed before its text was read or holds typing not yet
    // settled.
    QList<NoteHeadings::Heading> headings;
    if (!items.isEmpty() && items.first().noteID() == note.id()
        && items.first().note().contentStamp() == note.contentStamp())
        headings = items.first().m_record->headings();
    else if (note.sectionHeadings() && note.isSettled())
        headings = note.sectionHeadings()->list();
    else
        headings = NoteHeadings::sectionsBelowTitle(note.loadText(true).value_or(QString()));

    if (headings.isEmpty())
        return {Section{std::nullopt, items}};
    QList<Section> out;
    for (const TodoItem &item : items) {
        if (item.level() > 0 && !out.isEmpty()) {
            out.last().items.append(item);
            continue;
        }
        // The last heading above the to-do's line.
        const auto above = std::partition_point(headings.begin(), headings.end(), [&](const NoteHeadings::Heading &h) {
            return h.line < item.task().line;
        });
        const std::optional<QString> heading
            = above == headings.begin() ? std::nullopt : std::optional<QString>(std::prev(above)->title);
        if (!out.isEmpty() && out.last().heading == heading)
            out.last().items.append(item);
        else
            out.append({heading, {item}});
    }
    return out;
}

namespace {
std::mutex aheadGuard;
std::optional<TodoGroups> &ahead()
{
    static std::optional<TodoGroups> made;
    return made;
}
} // namespace

void TodoGroups::makeAhead(const std::vector<const Note *> &listed)
{
    // Nobody takes it after a quit.
    if (Workers::stopping())
        return;
    std::vector<const Note *> withTodos;
    withTodos.reserve(listed.size());
    for (const Note *note : listed)
        if (!note->tasks().isEmpty())
            withTodos.push_back(note);
    TodoGroups made(withTodos, TodoGroups());
    made.todayRows();
    std::lock_guard lock(aheadGuard);
    ahead() = std::move(made);
}

TodoGroups TodoGroups::takeAhead()
{
    std::optional<TodoGroups> taken;
    {
        std::lock_guard lock(aheadGuard);
        taken = std::exchange(ahead(), std::nullopt);
    }
    return taken ? std::move(*taken) : TodoGroups();
}

WorkerPool &TodoGroups::pool()
{
    static WorkerPool threads(QStringLiteral("to-dos"), std::max(2, QThread::idealThreadCount() / 2));
    return threads;
}

void TodoGroups::readHeadings(const QList<NoteGroup> &groups)
{
    forEachNote(size_t(groups.size()), [&](size_t i) {
        if (!groups[qsizetype(i)].items.isEmpty())
            groups[qsizetype(i)].items.first().m_record->readHeadings();
    });
}

bool TodoGroups::timeOrder(const TodoItem &a, const TodoItem &b)
{
    if (a.timeKey() != b.timeKey())
        return a.timeKey() < b.timeKey();
    if (a.noteID() == b.noteID())
        return a.task().line < b.task().line;
    const TodoNoteRecord &ra = *a.m_record, &rb = *b.m_record;
    if (ra.idHigh != rb.idHigh)
        return ra.idHigh < rb.idHigh;
    return ra.idLow < rb.idLow;
}
