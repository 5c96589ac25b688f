#include "TodoNoteRecord.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace {
qint64 ms(const QDateTime &moment)
{
    return moment.isValid() ? moment.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The id text's order: hexadecimal digits of fixed width sort as the numbers they write.
std::pair<quint64, quint64> idOrder(const QUuid &id)
{
    const quint64 high = (quint64(id.data1) << 32) | (quint64(id.data2) << 16) | quint64(id.data3);
    quint64 low = 0;
    for (int i = 0; i < 8; ++i)
        low = (low << 8) | quint64(id.data4[i]);
    return {high, low};
}

// What a to-do is sorted by in time: its reminder, else its deadline, else the distant past.
qint64 timeKeyOf(const NoteTask &task)
{
    return task.remind ? ms(*task.remind) : task.due ? ms(*task.due) : std::numeric_limits<qint64>::min();
}

// A moment's local day and hour in the current time zone. To-dos share few dates, and working
// them out is the costly part of making a record, so each thread keeps the answers for its zone.
struct LocalDay
{
    qint64 startMs;
    int hour;
};

LocalDay localDay(const QDateTime &moment)
{
    constexpr qsizetype kept = 50000;
    thread_local QByteArray zone;
    thread_local QHash<qint64, LocalDay> days;
    const QTimeZone current = Clock::timeZone();
    if (current.id() != zone) {
        days.clear();
        zone = current.id();
    }
    const qint64 at = moment.toMSecsSinceEpoch();
    if (const auto it = days.constFind(at); it != days.constEnd())
        return *it;
    if (days.size() >= kept)
        days.clear();
    const QDateTime local = moment.toTimeZone(current);
    const LocalDay day{Calendar::startOfDay(local.date()).toMSecsSinceEpoch(), local.time().hour()};
    days.insert(at, day);
    return day;
}

// An entry's moments and marks in full, as its schedule's markers give them in the current zone.
struct Moments
{
    bool isDone = false;
    quint8 marks = 0;
    qint64 timeKey = std::numeric_limits<qint64>::min();
    qint64 dayMs = TodoNoteRecord::noMoment;
};

void setMoments(Moments &e, const NoteTask &s)
{
    using R = TodoNoteRecord;
    e.timeKey = timeKeyOf(s);
    // Only an open to-do falls on a day.
    if (e.isDone)
        return;
    quint8 marks = (s.isToday ? R::markedToday : 0) | (s.isEvening ? R::markedEvening : 0)
        | (s.isSomeday ? R::markedSomeday : 0);
    const std::optional<QDateTime> &start = s.remind ? s.remind : s.when;
    if (start) {
        const LocalDay day = localDay(*start);
        e.dayMs = day.startMs;
        marks |= R::hasStart;
        if (s.remind) {
            marks |= R::hasRemind;
            if (day.hour > 17)
                marks |= R::remindsLate;
        }
    }
    if (s.due) {
        marks |= R::hasDue;
        if (!start)
            e.dayMs = localDay(*s.due).startMs;
    }
    e.marks = marks;
}

// The deadline of an open entry that has one (`hasDue`), as its schedule `s` gives it.
qint64 dueMs(const Moments &e, const NoteTask &s)
{
    return (e.marks & TodoNoteRecord::hasRemind) ? ms(*s.due) : e.timeKey;
}

} // namespace

TodoNoteRecord::Day TodoNoteRecord::Day::current()
{
    const QDate today = Calendar::today();
    return {Calendar::startOfDay(today).toMSecsSinceEpoch(), Calendar::startOfDay(today.addDays(1)).toMSecsSinceEpoch(),
            Clock::timeZone().id()};
}

TodoNoteRecord::TodoNoteRecord(const Note &note)
    : note(note)
    , modifiedMs(ms(note.modified()))
    , momentsZone(Clock::timeZone().id())
    , m_headings(note.sectionHeadings())
{
    std::tie(idHigh, idLow) = idOrder(note.id());
    build();
}

TodoNoteRecord::TodoNoteRecord(const Note &note, const NoteTask &task)
    : note(note)
    , modifiedMs(ms(note.modified()))
    , momentsZone(Clock::timeZone().id())
    , loose(std::make_unique<const NoteTask>(task))
    , m_headings(note.sectionHeadings())
{
    std::tie(idHigh, idLow) = idOrder(note.id());
    Moments m;
    m.isDone = task.done;
    setMoments(m, task);
    Entry e;
    e.isDone = m.isDone;
    e.marks = m.marks;
    entries.push_back(e);
    storeMoments(0, m.timeKey, m.dayMs);
    lines.push_back({task.line, 0});
}

void TodoNoteRecord::build()
{
    const QList<NoteTask> &tasks = note.tasks();
    const int n = int(tasks.size());
    entries.resize(size_t(n));

    bool ascending = true;
    for (int i = 1; i < n && ascending; ++i)
        ascending = tasks[i].line > tasks[i - 1].line;
    if (!ascending) {
        lines.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            lines.push_back({tasks[i].line, i});
        // A line that occurs twice keeps its first to-do.
        std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        lines.erase(
            std::unique(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
            lines.end());
    }

    // Nesting always points to an earlier line; anything else is ignored so no walk can loop.
    for (int i = 0; i < n; ++i) {
        const NoteTask &t = tasks[i];
        if (t.parentLine && *t.parentLine < t.line)
            entries[size_t(i)].parent = entryAt(*t.parentLine);
    }
    std::vector<int> counts(size_t(n), 0);
    for (const Entry &e : entries)
        if (e.parent >= 0)
            ++counts[size_t(e.parent)];
    int offset = 0;
    for (int i = 0; i < n; ++i) {
        entries[size_t(i)].childBegin = offset;
        offset += counts[size_t(i)];
    }
    for (int i = 0; i < n; ++i) {
        Entry &e = entries[size_t(i)];
        const NoteTask &t = tasks[i];
        e.isDone = t.done;
        int schedule = i;
        bool decided = t.hasOwnSchedule();
        e.ownSchedule = decided;
        for (int a = e.parent; a >= 0; a = entries[size_t(a)].parent) {
            const NoteTask &above = tasks[a];
            if (above.done)
                e.isDone = true;
            if (!decided && above.hasOwnSchedule()) {
                schedule = a;
                decided = true;
            }
        }
        Moments m;
        m.isDone = e.isDone;
        setMoments(m, tasks[schedule]);
        e.marks = m.marks;
        storeMoments(i, m.timeKey, m.dayMs);
    }
    int inLogbook = 0;
    for (int i = 0; i < n; ++i) {
        Entry &e = entries[size_t(i)];
        e.inLogbook = e.isDone && tasks[i].done && (e.parent < 0 || !entries[size_t(e.parent)].isDone);
        if (e.inLogbook)
            ++inLogbook;
    }

    // The children, then the logbook, in one list made at its size.
    children.reserve(size_t(offset + inLogbook));
    children.resize(size_t(offset));
    std::fill(counts.begin(), counts.end(), 0);
    for (int i = 0; i < n; ++i) {
        Entry &e = entries[size_t(i)];
        if (e.parent >= 0)
            children[size_t(entries[size_t(e.parent)].childBegin + counts[size_t(e.parent)]++)] = i;
    }
    logbookBegin = offset;
    for (int i = 0; i < n; ++i)
        if (entries[size_t(i)].inLogbook)
            children.push_back(i);
}

namespace {
qint32 minutesOf(qint64 ms)
{
    using R = TodoNoteRecord;
    if (ms == R::noMoment)
        return R::noMinutes;
    constexpr qint64 minute = 60000;
    if (ms % minute != 0 || ms / minute <= R::heldApart || ms / minute > std::numeric_limits<qint32>::max())
        return R::heldApart;
    return qint32(ms / minute);
}
} // namespace

void TodoNoteRecord::storeMoments(int entry, qint64 timeKey, qint64 dayMs)
{
    Entry &e = entries[size_t(entry)];
    e.timeMinutes = minutesOf(timeKey);
    e.dayMinutes = minutesOf(dayMs);
    if (e.timeMinutes == heldApart || e.dayMinutes == heldApart) {
        if (!exact)
            exact = std::make_unique<std::vector<Exact>>();
        // Entries are set in order, so the list stays sorted by entry.
        exact->push_back({entry, timeKey, dayMs});
    }
}

qint64 TodoNoteRecord::heldApartValue(int entry, qint64 Exact::*field) const
{
    const auto it = std::lower_bound(exact->begin(), exact->end(), entry,
                                     [](const Exact &x, int value) { return x.entry < value; });
    return (*it).*field;
}

std::pair<int, int> TodoNoteRecord::progress(int entry) const
{
    int done = 0, total = 0;
    for (int c = entries[size_t(entry)].childBegin, end = childEnd(entry); c < end; ++c) {
        const int child = children[size_t(c)];
        const auto [belowDone, belowTotal] = progress(child);
        done += belowDone + (task(child).done ? 1 : 0);
        total += belowTotal + 1;
    }
    return {done, total};
}

int TodoNoteRecord::entryAt(int line) const
{
    if (lines.empty() && !loose) {
        // The tasks are in line order themselves.
        const QList<NoteTask> &tasks = note.tasks();
        const auto it = std::lower_bound(tasks.begin(), tasks.end(), line,
                                         [](const NoteTask &t, int value) { return t.line < value; });
        return it != tasks.end() && it->line == line ? int(it - tasks.begin()) : -1;
    }
    const auto it = std::lower_bound(lines.begin(), lines.end(), line,
                                     [](const std::pair<int, int> &l, int value) { return l.first < value; });
    return it != lines.end() && it->first == line ? it->second : -1;
}

std::mutex &TodoNoteRecord::guard() const
{
    // Nothing is done under one while another is taken, so sharing them can't deadlock; enough of
    // them that the threads making a list's facts rarely meet.
    static std::mutex guards[256];
    return guards[(reinterpret_cast<quintptr>(this) / alignof(std::max_align_t)) % std::size(guards)];
}

std::shared_ptr<const TodoNoteRecord::DayFacts> TodoNoteRecord::facts(const Day &day) const
{
    std::lock_guard lock(guard());
    if (!m_facts || !(m_facts->day == day))
        m_facts = classify(day);
    return m_facts;
}

namespace {
// Allocates a shared object together with `extra` bytes after it, in one block, and says where
// those bytes begin.
template<class T>
struct TrailingAllocator
{
    using value_type = T;
    size_t extra;
    std::byte **where;

    TrailingAllocator(size_t extra, std::byte **where) : extra(extra), where(where) { }
    template<class U>
    TrailingAllocator(const TrailingAllocator<U> &other) : extra(other.extra)
                                                         , where(other.where)
    { }
    T *allocate(size_t n)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        const size_t head = (n * sizeof(T) + alignof(qint64) - 1) & ~(alignof(qint64) - 1);
        auto *block = static_cast<std::byte *>(::operator new(head + extra));
        *where = block + head;
        return reinterpret_cast<T *>(block);
    }
    void deallocate(T *p, size_t) { ::operator delete(p); }
    template<class U>
    bool operator==(const TrailingAllocator<U> &) const
    {
        return true;
    }
};

// The facts of every note with nothing open on the last day asked for: all of them alike.
std::shared_ptr<const TodoNoteRecord::DayFacts> nothingOpen(const TodoNoteRecord::Day &day)
{
    static std::mutex guard;
    static std::shared_ptr<const TodoNoteRecord::DayFacts> last;
    std::lock_guard lock(guard);
    if (!last || !(last->day == day)) {
        auto f = std::make_shared<TodoNoteRecord::DayFacts>();
        f->day = day;
        static const int none = 0;
        f->roots = const_cast<int *>(&none);
        last = std::move(f);
    }
    return last;
}
} // namespace

std::shared_ptr<const TodoNoteRecord::DayFacts> TodoNoteRecord::classify(const Day &day) const
{
    const size_t n = entries.size();
    // Worked out here first, so the facts are made in one block of their size.
    thread_local std::vector<Group> groups;
    thread_local std::vector<qint64> days;
    groups.assign(n, done);
    bool anyOpen = false, anyUpcoming = false;
    // Local dates name other days in another time zone.
    const bool sameZone = day.zone == momentsZone;
    for (size_t i = 0; i < n; ++i) {
        if (entries[i].isDone)
            continue;
        anyOpen = true;
        Moments e;
        if (sameZone) {
            e.marks = entries[i].marks;
            e.timeKey = timeKey(int(i));
            e.dayMs = dayMs(int(i));
        } else {
            setMoments(e, scheduleTask(int(i)));
        }
        // The day tests of a to-do line, on millisecond bounds of the day: a start day on or
        // before today is a start before tomorrow's first moment.
        const bool dueNow = (e.marks & (markedToday | markedEvening)) || ((e.marks & hasStart) && e.dayMs < day.endMs)
            || ((e.marks & hasDue) && dueMs(e, scheduleTask(int(i))) <= day.startMs);
        if (dueNow) {
            // A reminder today after 17:59 puts it in the evening.
            const bool evening = (e.marks & markedEvening)
                || ((e.marks & hasRemind) && (e.marks & remindsLate) && e.dayMs == day.startMs);
            groups[i] = evening ? Group::evening : Group::today;
        } else if (e.marks & (hasStart | hasDue)) {
            groups[i] = upcoming;
            if (!anyUpcoming)
                days.assign(n, 0);
            anyUpcoming = true;
            days[i] = e.dayMs;
        } else {
            groups[i] = (e.marks & markedSomeday) ? someday : anytime;
        }
    }
    if (!anyOpen)
        return nothingOpen(day);

    // Top rows by group, each group in line order.
    const auto isRoot = [&](size_t i) {
        const Group g = groups[i];
        if (g == done)
            return false;
        const int p = entries[i].parent;
        return !(p >= 0 && groups[size_t(p)] == g && (g != upcoming || days[size_t(p)] == days[i]));
    };
    // Groups after `done`, in their order, are the slots of `rootEnds`.
    const auto slot = [](Group g) {
        return size_t(g) - 1;
    };
    std::array<int, 5> counts{};
    for (size_t i = 0; i < n; ++i)
        if (isRoot(i))
            ++counts[slot(groups[i])];
    std::array<int, 5> at{}, rootEnds{};
    for (size_t k = 0, end = 0; k < counts.size(); ++k) {
        at[k] = int(end);
        end += size_t(counts[k]);
        rootEnds[k] = int(end);
    }

    // The block: the days (when any is upcoming), the roots, the groups; widest first, so each is
    // aligned.
    const size_t dayBytes = anyUpcoming ? n * sizeof(qint64) : 0;
    const size_t rootBytes = size_t(rootEnds.back()) * sizeof(int);
    std::byte *tail = nullptr;
    auto f
        = std::allocate_shared<DayFacts>(TrailingAllocator<DayFacts>(dayBytes + rootBytes + n * sizeof(Group), &tail));
    f->day = day;
    f->rootEnds = rootEnds;
    if (anyUpcoming) {
        f->upcomingDays = reinterpret_cast<qint64 *>(tail);
        std::copy(days.begin(), days.end(), f->upcomingDays);
    }
    f->roots = reinterpret_cast<int *>(tail + dayBytes);
    f->groups = reinterpret_cast<Group *>(tail + dayBytes + rootBytes);
    std::copy(groups.begin(), groups.end(), f->groups);
    for (size_t i = 0; i < n; ++i)
        if (isRoot(i))
            f->roots[at[slot(groups[i])]++] = int(i);

    const auto byTime = [this](int a, int b) {
        const qint64 ka = timeKey(a), kb = timeKey(b);
        return ka != kb ? ka < kb : task(a).line < task(b).line;
    };
    const auto range = [&](Group g) {
        const size_t k = slot(g);
        return std::pair(f->roots + (k == 0 ? 0 : rootEnds[k - 1]), f->roots + rootEnds[k]);
    };
    std::sort(range(today).first, range(today).second, byTime);
    std::sort(range(evening).first, range(evening).second, byTime);
    std::sort(range(upcoming).first, range(upcoming).second, [&](int a, int b) {
        const qint64 da = days[size_t(a)], db = days[size_t(b)];
        return da != db ? da < db : byTime(a, b);
    });
    return f;
}

std::shared_ptr<const NoteHeadings::Packed> TodoNoteRecord::headingsRead() const
{
    {
        std::lock_guard lock(guard());
        if (m_headings)
            return m_headings;
    }
    // Read with no lock held: other records share it, and a file read must not hold them up.
    // Not kept in the store's few recent texts: a long list may read thousands of notes here, and
    // would push out the texts the editor is about to show again.
    auto read = std::make_shared<const NoteHeadings::Packed>(
        NoteHeadings::sectionsBelowTitle(note.loadText(false).value_or(QString())));
    std::lock_guard lock(guard());
    if (!m_headings)
        m_headings = std::move(read);
    return m_headings;
}

void TodoNoteRecord::readHeadings() const
{
    headingsRead();
}

std::optional<QList<NoteHeadings::Heading>> TodoNoteRecord::knownHeadings() const
{
    std::shared_ptr<const NoteHeadings::Packed> known;
    {
        std::lock_guard lock(guard());
        known = m_headings;
    }
    if (!known)
        return std::nullopt;
    return known->list();
}

QList<NoteHeadings::Heading> TodoNoteRecord::headings() const
{
    return headingsRead()->list();
}

QString TodoNoteRecord::headingTitle(int index) const
{
    return headingsRead()->title(index);
}
