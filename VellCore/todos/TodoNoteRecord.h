#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "notes/Note.h"
#include "notes/NoteHeadings.h"

// What the to-do collection knows of one note, built once per version of the note and shared by
// every collection and item made from it: the note, its to-dos with their nesting, inherited
// schedule and progress, and, worked out on first use, how its to-dos fall on a given day and the
// headings of its text. Immutable apart from those two caches, which are guarded.
struct TodoNoteRecord : std::enable_shared_from_this<TodoNoteRecord>
{
    // The calendar facts a grouping depends on: the current day in the current time zone. Within
    // one day nothing in the groups depends on the time of day.
    struct Day
    {
        qint64 startMs = 0; // start of today
        qint64 endMs = 0; // start of tomorrow
        QByteArray zone;
        static Day current();
        friend bool operator==(const Day &, const Day &) = default;
    };

    enum Group : quint8 { done, today, evening, upcoming, someday, anytime };

    // One for each of the note's tasks, at the task's index, so that a library's hundred thousand
    // of them take little room: what an entry's index or its neighbour tells is not stored.
    struct Entry
    {
        int parent = -1; // entry of the to-do this one is nested under
        int childBegin = 0; // into `children`; they run to the next entry's
        bool isDone = false;
        bool inLogbook = false;
        // The task's own markers give its schedule; else the nearest such entry above it does,
        // else it is its own schedule all the same (see `scheduleOf`).
        bool ownSchedule = false;
        // What decides the day an open to-do falls on, worked out once per version of the note
        // (in `momentsZone`): turning a date into a local day costs far more than the day's
        // comparisons that read these.
        quint8 marks = 0; // Mark bits of the schedule
        // The two moments (see `timeKey` and `dayMs`) in whole minutes since 1970, which every
        // marker's date in a zone of whole-minute offsets is; any other moment is `heldApart`,
        // kept whole in `exact`.
        qint32 timeMinutes = noMinutes;
        qint32 dayMinutes = noMinutes;
    };
    static_assert(sizeof(Entry) <= 20);
    static constexpr qint32 noMinutes = std::numeric_limits<qint32>::min();
    static constexpr qint32 heldApart = noMinutes + 1;
    // The moments of an entry that minutes don't hold, by entry.
    struct Exact
    {
        int entry;
        qint64 timeKey;
        qint64 dayMs;
    };
    enum Mark : quint8 {
        markedToday = 1,
        markedEvening = 2,
        markedSomeday = 4,
        hasStart = 8,
        hasDue = 16,
        hasRemind = 32,
        remindsLate = 64, // the reminder is after 17:59 on its day
    };
    static constexpr qint64 noMoment = std::numeric_limits<qint64>::min();

    // How the note's to-dos fall on one day. Every note with to-dos keeps one for the day, so it
    // is made in one block with its lists after it (see `classify`), and a note with nothing open
    // shares one with every other such note.
    struct DayFacts
    {
        Day day;
        Group group(int entry) const { return groups ? groups[entry] : done; }
        // The start of an upcoming entry's day; 0 for the others.
        qint64 upcomingDay(int entry) const { return upcomingDays ? upcomingDays[entry] : 0; }
        // Top rows of each group (entries whose parent is not in the same group, for upcoming the
        // same day), today, evening and upcoming in time order, the others in line order: one
        // list, group after group.
        std::span<const int> todayRoots() const { return rootsOf(0); }
        std::span<const int> eveningRoots() const { return rootsOf(1); }
        std::span<const int> upcomingRoots() const { return rootsOf(2); }
        std::span<const int> somedayRoots() const { return rootsOf(3); }
        std::span<const int> anytimeRoots() const { return rootsOf(4); }
        std::span<const int> rootsOf(int which) const
        {
            const int from = which == 0 ? 0 : rootEnds[size_t(which) - 1];
            return {roots + from, size_t(rootEnds[size_t(which)] - from)};
        }

        // In the block after this one; absent for a note with nothing open, and the days for a
        // note with nothing upcoming.
        Group *groups = nullptr; // per entry
        qint64 *upcomingDays = nullptr; // per entry
        int *roots = nullptr;
        std::array<int, 5> rootEnds{}; // where today's, the evening's … anytime's end in `roots`
    };

    Note note;
    quint64 idHigh = 0; // the id text's order as two numbers
    quint64 idLow = 0;
    qint64 modifiedMs = 0;
    QByteArray momentsZone; // the time zone the entries' moments were worked out in
    std::vector<Entry> entries; // in the order of the note's tasks
    // The entries nested directly under each entry, ascending line; then, from `logbookBegin`, the
    // entries of the logbook in line order.
    std::vector<int> children;
    int logbookBegin = 0;
    // (line, entry) ascending, the first to-do of a line; empty when the tasks are in line order,
    // as nearly always, and the tasks themselves are searched.
    std::vector<std::pair<int, int>> lines;
    // The task of an item made outside any collection; held apart, as nearly every record has none.
    std::unique_ptr<const NoteTask> loose;
    // Moments that minutes don't hold exactly (far dates, zones whose offsets have seconds).
    std::unique_ptr<std::vector<Exact>> exact;

    explicit TodoNoteRecord(const Note &note);
    // A record for one task that need not be among the note's own.
    TodoNoteRecord(const Note &note, const NoteTask &task);

    const NoteTask &task(int entry) const { return loose ? *loose : note.tasks()[entry]; }
    const NoteTask &scheduleTask(int entry) const { return loose ? *loose : note.tasks()[scheduleOf(entry)]; }
    // The entry whose task's markers give `entry` its schedule: found by walking up, as nesting is
    // shallow and a stored index would make every entry larger.
    int scheduleOf(int entry) const
    {
        for (int a = entry; a >= 0; a = entries[size_t(a)].parent)
            if (entries[size_t(a)].ownSchedule)
                return a;
        return entry;
    }
    int entryAt(int line) const;
    // Whether `a`'s line comes before `b`'s: the entries' own order when the tasks are in line
    // order, as nearly always.
    bool lineBefore(int a, int b) const { return lines.empty() ? a < b : task(a).line < task(b).line; }
    // What an entry is sorted by in time (its schedule's reminder, else its deadline, else the
    // distant past), and the start of the local day it falls on (`noMoment` when none), in ms.
    qint64 timeKey(int entry) const { return whole(entries[size_t(entry)].timeMinutes, entry, &Exact::timeKey); }
    qint64 dayMs(int entry) const { return whole(entries[size_t(entry)].dayMinutes, entry, &Exact::dayMs); }
    // The entries of the logbook: done, with no done to-do above them.
    std::span<const int> logbook() const { return std::span<const int>(children).subspan(size_t(logbookBegin)); }
    // The range of `children` that holds the entries nested directly under `entry`.
    int childEnd(int entry) const
    {
        return size_t(entry) + 1 < entries.size() ? entries[size_t(entry) + 1].childBegin : logbookBegin;
    }
    bool hasChildren(int entry) const { return childEnd(entry) > entries[size_t(entry)].childBegin; }
    // How many of the to-dos nested under `entry`, at any depth, are done, and how many there
    // are. Counted when asked: nearly every to-do has none under it.
    std::pair<int, int> progress(int entry) const;

    std::shared_ptr<const DayFacts> facts(const Day &day) const;
    // The headings that open sections of the note's text.
    QList<NoteHeadings::Heading> headings() const;
    // The title of one of them; empty past the last.
    QString headingTitle(int index) const;
    // Reads them now, ahead of a pass that asks for them in turn, when the note has none kept.
    void readHeadings() const;
    // The headings when known without reading the note's file: kept from its text, or read already.
    std::optional<QList<NoteHeadings::Heading>> knownHeadings() const;

    // Appends `entry` and the to-dos shown under it in a list of `group` (for the upcoming group,
    // of one day), each with its level.
    template<class Out>
    void walk(const DayFacts &facts, Group group, int entry, int level, Out &&out) const;

private:
    void build();
    // Stores an entry's moments, in minutes when they hold them exactly.
    void storeMoments(int entry, qint64 timeKey, qint64 dayMs);
    qint64 whole(qint32 minutes, int entry, qint64 Exact::*field) const
    {
        if (minutes == noMinutes)
            return noMoment;
        return minutes == heldApart ? heldApartValue(entry, field) : qint64(minutes) * 60000;
    }
    qint64 heldApartValue(int entry, qint64 Exact::*field) const;
    std::shared_ptr<const DayFacts> classify(const Day &day) const;

    // Guards the two caches: one of a few locks shared by all records, as a library holds
    // thousands of records and a lock of its own would add a sixth to each.
    std::mutex &guard() const;
    mutable std::shared_ptr<const DayFacts> m_facts;
    // The note's own headings, kept when its text was read; read here once, for a note listed
    // before its text was.
    std::shared_ptr<const NoteHeadings::Packed> headingsRead() const;
    mutable std::shared_ptr<const NoteHeadings::Packed> m_headings;
};

template<class Out>
void TodoNoteRecord::walk(const DayFacts &facts, Group group, int entry, int level, Out &&out) const
{
    out(entry, level);
    const Entry &e = entries[size_t(entry)];
    const qint64 day = group == upcoming ? facts.upcomingDay(entry) : 0;
    for (int c = e.childBegin, end = childEnd(entry); c < end; ++c) {
        const int q = children[size_t(c)];
        const bool listed = facts.group(q) == group && (group != upcoming || facts.upcomingDay(q) == day);
        // A done step of an open to-do stays visible under it although no open list holds it.
        if (listed || (task(q).done && !e.isDone))
            walk(facts, group, q, level + 1, out);
    }
}
