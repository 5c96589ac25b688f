#include "TodoNoteRecord.h"

#include <algorithm>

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
    children.resize(size_t(offset));
    std::fill(counts.begin(), counts.end(), 0);
    for (int i = 0; i < n; ++i) {
        Entry &e = entries[size_t(i)];
        e.schedule = i;
        if (e.parent >= 0)
            children[size_t(entries[size_t(e.parent)].childBegin + counts[size_t(e.parent)]++)] = i;
    }

    for (int i = 0; i < n; ++i) {
        Entry &e = entries[size_t(i)];
        const NoteTask &t = tasks[i];
        e.isDone = t.done;
        bool decided = t.hasOwnSchedule();
        for (int a = e.parent; a >= 0; a = entries[size_t(a)].parent) {
            const NoteTask &above = tasks[a];
            if (above.done)
                e.isDone = true;
            if (!decided && above.hasOwnSchedule()) {
                e.schedule = a;
                decided = true;
            }
        }
        Moments m;
        m.isDone = e.isDone;
        setMoments(m, tasks[e.schedule]);
        e.marks = m.marks;
        storeMoments(i, m.timeKey, m.dayMs);
    }
    for (int i = 0; i < n; ++i) {
        Entry &e = entries[size_t(i)];
        e.inLogbook = e.isDone && tasks[i].done && (e.parent < 0 || !entries[size_t(e.parent)].isDone);
        if (e.inLogbook)
            logbook.push_back(i);
    }
    logbook.shrink_to_fit();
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

std::shared_ptr<const TodoNoteRecord::DayFacts> TodoNoteRecord::facts(const Day &day) const
{
    std::lock_guard lock(m_guard);
    if (!m_facts || !(m_facts->day == day))
        m_facts = classify(day);
    return m_facts;
}

std::shared_ptr<TodoNoteRecord::DayFacts> TodoNoteRecord::classify(const Day &day) const
{
    auto f = std::make_shared<DayFacts>();
    f->day = day;
    const size_t n = entries.size();
    f->group.assign(n, done);
    // Made only for a note with upcoming to-dos: nothing reads it for the others.
    // Local dates name other days in another time zone.
    const bool sameZone = day.zone == momentsZone;
    for (size_t i = 0; i < n; ++i) {
        if (entries[i].isDone)
            continue;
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
            f->group[i] = evening ? Group::evening : Group::today;
        } else if (e.marks & (hasStart | hasDue)) {
            f->group[i] = upcoming;
            if (f->upcomingDay.empty())
                f->upcomingDay.assign(n, 0);
            f->upcomingDay[i] = e.dayMs;
        } else {
            f->group[i] = (e.marks & markedSomeday) ? someday : anytime;
        }
    }
    // Top rows by group, each group in line order: counted first, so the list is made at its size.
    const auto isRoot = [&](size_t i) {
        const Group g = f->group[i];
        if (g == done)
            return false;
        const int p = entries[i].parent;
        return !(p >= 0 && f->group[size_t(p)] == g
                 && (g != upcoming || f->upcomingDay[size_t(p)] == f->upcomingDay[i]));
    };
    // Groups after `done`, in their order, are the slots of `rootEnds`.
    const auto slot = [](Group g) {
        return size_t(g) - 1;
    };
    std::array<int, 5> counts{};
    for (size_t i = 0; i < n; ++i)
        if (isRoot(i))
            ++counts[slot(f->group[i])];
    std::array<int, 5> at{};
    for (size_t k = 0, end = 0; k < counts.size(); ++k) {
        at[k] = int(end);
        end += size_t(counts[k]);
        f->rootEnds[k] = int(end);
    }
    f->roots.resize(size_t(f->rootEnds.back()));
    for (size_t i = 0; i < n; ++i)
        if (isRoot(i))
            f->roots[size_t(at[slot(f->group[i])]++)] = int(i);
    const auto byTime = [this](int a, int b) {
        const qint64 ka = timeKey(a), kb = timeKey(b);
        return ka != kb ? ka < kb : task(a).line < task(b).line;
    };
    const auto range = [&](Group g) {
        const size_t k = slot(g);
        return std::pair(f->roots.begin() + (k == 0 ? 0 : f->rootEnds[k - 1]), f->roots.begin() + f->rootEnds[k]);
    };
    std::sort(range(today).first, range(today).second, byTime);
    std::sort(range(evening).first, range(evening).second, byTime);
    std::sort(range(upcoming).first, range(upcoming).second, [&](int a, int b) {
        const qint64 da = f->upcomingDay[size_t(a)], db = f->upcomingDay[size_t(b)];
        return da != db ? da < db : byTime(a, b);
    });
    return f;
}

void TodoNoteRecord::readHeadingsLocked() const
{
    if (m_headings)
        return;
    // Not kept in the store's few recent texts: a long list may read thousands of notes here, and
    // would push out the texts the editor is about to show again.
    m_headings = std::make_shared<const NoteHeadings::Packed>(
        NoteHeadings::sectionsBelowTitle(note.loadText(false).value_or(QString())));
}

void TodoNoteRecord::readHeadings() const
{
    std::lock_guard lock(m_guard);
    readHeadingsLocked();
}

QList<NoteHeadings::Heading> TodoNoteRecord::headings() const
{
    std::lock_guard lock(m_guard);
    readHeadingsLocked();
    return m_headings->list();
}

QString TodoNoteRecord::headingTitle(int index) const
{
    std::lock_guard lock(m_guard);
    readHeadingsLocked();
    return m_headings->title(index);
}
