// The collection's fast paths against the rules written out plainly: every list recomputed from
// the items with the to-do lines' own schedule tests, stable sorts and the outline step, for
// random libraries on days when the clocks change; and a collection built from the previous one
// after random edits against one built afresh.
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "todos/TodoGroups.h"

namespace {

// Draws one schedule marker, or none in one case of nine. Days run from two before today to three
// after, since bounded() leaves out its upper bound, so past, present and coming dates all turn
// up.
QString marker(QRandomGenerator &random, const QDate &today)
{
    const QDate day = today.addDays(random.bounded(-2, 4));
    // With minutes 00 or 59 the times fall at the edges of an hour. Hour 2 is the one Berlin and
    // New York skip in spring, so some markers can name a time that does not exist on their day.
    static const int hours[] = {0, 2, 9, 17, 18, 23};
    const QString date = day.toString(QStringLiteral("yyyy-MM-dd"));
    const QString time = QStringLiteral("%1:%2")
                             .arg(hours[random.bounded(6)], 2, 10, QLatin1Char('0'))
                             .arg(random.bounded(2) * 59, 2, 10, QLatin1Char('0'));
    switch (random.bounded(9)) {
    case 0: return QStringLiteral(" @today");
    case 1: return QStringLiteral(" @evening");
    case 2: return QStringLiteral(" @someday");
    case 3: return QStringLiteral(" @when(%1)").arg(date);
    case 4: return QStringLiteral(" @remind(%1 %2)").arg(date, time);
    case 5: return QStringLiteral(" @due(%1)").arg(date);
    case 6: return QStringLiteral(" @due(%1 %2)").arg(date, time);
    case 7: return QStringLiteral(" @every(day)");
    default: return QString();
    }
}

QString randomText(QRandomGenerator &random, const QDate &today)
{
    QString text = QStringLiteral("# N%1\n").arg(random.bounded(1000));
    int depth = 0;
    const int lines = random.bounded(9);
    for (int i = 0; i < lines; ++i) {
        if (random.bounded(6) == 0) {
            text += random.bounded(2) ? QStringLiteral("## Part\n") : QStringLiteral("text\n");
            // A heading or plain line starts the outline again, so the next to-do is indented by
            // one level at most.
            depth = 0;
            continue;
        }
        // Steps by -1, 0 or 1 within 0 to 3, so a to-do is never more than one level deeper than
        // the line before it.
        depth = std::clamp(depth + random.bounded(-1, 2), 0, 3);
        // One to-do in three gets a second draw, which can give it rival schedules, such as
        // someday together with a date.
        text += QString(depth * 2, QLatin1Char(' ')) + (random.bounded(4) == 0 ? "- [x] t" : "- [ ] t")
            + QString::number(i) + marker(random, today) + (random.bounded(3) == 0 ? marker(random, today) : QString())
            + QLatin1Char('\n');
    }
    return text;
}

// Ages of 0, 1 or 2 days leave many notes with equal times, so the sorts by modified() have ties
// to keep in order. The clock must be set first, as the dates count from it.
Note randomNote(QRandomGenerator &random, const QUuid &id)
{
    const QDateTime now = Clock::now();
    return Note(id, randomText(random, Calendar::today()), now.addDays(-9), now.addDays(-random.bounded(3)));
}

// ---- The rules written out plainly ----

struct Reference
{
    // Held by reference, so the collection must outlive this object. Items, their schedule tests
    // and children() are taken from it; choosing, sorting and nesting are done again here.
    const TodoGroups &groups;

    // The outline step, rendered: each row as its level and id.
    QStringList nested(const QList<TodoItem> &list) const
    {
        QSet<QString> ids;
        for (const TodoItem &i : list)
            ids.insert(i.id());
        QStringList out;
        std::function<void(const TodoItem &, int)> place = [&](const TodoItem &r, int level) {
            out << levelled(r, level);
            for (int c : groups.children(r.noteID(), r.task().line)) {
                const auto q = groups.item(r.noteID(), c);
                // A child goes under its parent when the list holds it, or when it is ticked and
                // the parent is still open. An open to-do therefore shows its ticked children,
                // though the filters for the open lists leave those out.
                if (q && (ids.contains(q->id()) || (q->task().done && !r.isDone())))
                    place(*q, level + 1);
            }
        };
        for (const TodoItem &r : list) {
            const auto p = r.task().parentLine ? groups.item(r.noteID(), *r.task().parentLine) : std::nullopt;
            // Only the direct parent counts: a row whose parent is not in the list starts at level
            // 0, even if a grandparent is.
            if (!p || !ids.contains(p->id()))
                place(r, 0);
        }
        return out;
    }
    static QString levelled(const TodoItem &i, int level) { return QString::number(level) + ' ' + i.id(); }
    // Takes the level the collection gave each row, where nested() works it out, so equal texts
    // mean equal order and equal nesting.
    static QStringList render(const QList<TodoItem> &items)
    {
        QStringList out;
        for (const TodoItem &i : items)
            out << levelled(i, i.level());
        return out;
    }
    QList<TodoItem> filtered(const std::function<bool(const TodoItem &)> &keep) const
    {
        QList<TodoItem> out;
        // The order of items() is where each list here starts, and the stable sorts keep it on
        // ties.
        for (const TodoItem &i : groups.items())
            if (keep(i))
                out << i;
        return out;
    }
    static QList<TodoItem> timeSorted(QList<TodoItem> list)
    {
        std::stable_sort(list.begin(), list.end(), TodoGroups::timeOrder);
        return list;
    }
    QStringList today(bool evening) const
    {
        return nested(timeSorted(filtered([&](const TodoItem &i) {
            return !i.isDone() && i.schedule().isDueNow() && i.schedule().inEvening() == evening;
        })));
    }
    QStringList upcoming() const
    {
        // QMap keeps the days in ascending order. Each day is nested alone, so a child that falls
        // on another day than its parent becomes a top row there.
        QMap<QDateTime, QList<TodoItem>> days;
        for (const TodoItem &i : filtered([](const TodoItem &i) { return !i.isDone() && i.schedule().upcomingDay(); }))
            days[*i.schedule().upcomingDay()] << i;
        QStringList out;
        for (auto it = days.begin(); it != days.end(); ++it)
            out << it.key().toString(Qt::ISODate) << nested(timeSorted(it.value()));
        return out;
    }
    QStringList someday() const
    {
        return nested(filtered([](const TodoItem &i) {
            const NoteTask &s = i.schedule();
            return !i.isDone() && s.isSomeday && !s.isDueNow() && !s.upcomingDay();
        }));
    }
    QStringList anytime() const
    {
        QList<QPair<Note, QList<TodoItem>>> groupsByNote;
        for (const TodoItem &i : filtered([](const TodoItem &i) {
                 const NoteTask &s = i.schedule();
                 // The same test as in someday() with isSomeday turned round, so an open to-do
                 // that is neither due now nor upcoming falls in exactly one of the two.
                 return !i.isDone() && !s.isSomeday && !s.isDueNow() && !s.upcomingDay();
             })) {
            // Comparing with the last group is enough because the items of one note stand together
            // in items().
            if (groupsByNote.isEmpty() || groupsByNote.last().first.id() != i.noteID())
                groupsByNote.append({i.note(), {}});
            groupsByNote.last().second << i;
        }
        std::stable_sort(groupsByNote.begin(), groupsByNote.end(),
                         [](const auto &a, const auto &b) { return a.first.modified() > b.first.modified(); });
        QStringList out;
        for (const auto &g : groupsByNote)
            out << g.first.id().toString() << nested(g.second);
        return out;
    }
    QStringList logbook() const
    {
        QList<TodoItem> list = filtered([&](const TodoItem &i) {
            if (!i.isDone() || !i.task().done)
                return false;
            const auto p = i.task().parentLine ? groups.item(i.noteID(), *i.task().parentLine) : std::nullopt;
            // A finished row under a finished parent is left out, so a finished outline shows up
            // by its top row. No outline step follows: the list is rendered flat.
            return !p || !p->isDone();
        });
        std::stable_sort(list.begin(), list.end(), [](const TodoItem &a, const TodoItem &b) {
            return a.note().modified() > b.note().modified();
        });
        return render(list);
    }
};

QStringList render(const TodoGroups &g)
{
    QStringList out;
    // The list names between the rows matter: without them an item that moved from the end of one
    // list to the start of the next could leave the text unchanged.
    out << "today" << Reference::render(g.today()) << "evening" << Reference::render(g.evening()) << "upcoming";
    for (const auto &d : g.upcoming())
        out << d.day.toString(Qt::ISODate) << Reference::render(d.items);
    out << "someday" << Reference::render(g.someday()) << "anytime";
    for (const auto &n : g.anytime())
        out << n.note.id().toString() << Reference::render(n.items);
    out << "logbook" << Reference::render(g.logbook()) << "todayAll" << Reference::render(g.todayAll());
    return out;
}

QStringList renderReference(const TodoGroups &g)
{
    const Reference r{g};
    QStringList out;
    out << "today" << r.today(false) << "evening" << r.today(true) << "upcoming" << r.upcoming() << "someday"
        << r.someday() << "anytime" << r.anytime() << "logbook" << r.logbook() << "todayAll"
        << Reference::render(r.filtered([](const TodoItem &i) { return !i.isDone() && i.schedule().isDueNow(); }));
    return out;
}

} // namespace

TEST(TodoGroupsDifferential, ListsFollowTheRulesOnDaysTheClocksChange)
{
    // Berlin skips from 02:00 to 03:00 on the first day and goes back an hour on the second, later
    // than the 00:30 used here. New York changes on the day that starts a minute later. Lord Howe
    // goes back by only half an hour.
    const QList<std::pair<QByteArray, QDateTime>> days = {
        {"Europe/Berlin", QDateTime(QDate(2025, 3, 30), QTime(12, 0), QTimeZone("Europe/Berlin"))},
        {"Europe/Berlin", QDateTime(QDate(2025, 10, 26), QTime(0, 30), QTimeZone("Europe/Berlin"))},
        {"America/New_York", QDateTime(QDate(2025, 3, 8), QTime(23, 59), QTimeZone("America/New_York"))},
        {"Australia/Lord_Howe", QDateTime(QDate(2025, 4, 6), QTime(18, 0), QTimeZone("Australia/Lord_Howe"))},
    };
    QRandomGenerator random(25);
    for (const auto &[zone, now] : days) {
        SCOPED_TRACE(zone.toStdString() + " " + now.toString(Qt::ISODate).toStdString());
        // The clock has to be set before the notes are made, since randomNote takes both today and
        // the notes' times from it.
        Clock::setTimeZone(QTimeZone(zone));
        Clock::setFixedNow(now);
        for (int round = 0; round < 20; ++round) {
            QList<Note> notes;
            for (int n = 0; n < 12; ++n)
                notes << randomNote(random, QUuid::createUuid());
            const TodoGroups groups(notes);
            ASSERT_EQ(render(groups), renderReference(groups)) << "round " << round;
            ASSERT_EQ(groups.openTotal(), groups.open().size());
            ASSERT_EQ(groups.logbookTotal(), groups.logbook().size());
        }
    }
    Clock::reset();
}

TEST(TodoGroupsDifferential, BuildingFromThePreviousEqualsBuildingAfresh)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(QDateTime(QDate(2025, 3, 29), QTime(17, 30), QTimeZone("Europe/Berlin")));
    QRandomGenerator random(2025);
    QList<Note> notes;
    for (int n = 0; n < 40; ++n)
        notes << randomNote(random, QUuid::createUuid());
    TodoGroups groups(notes);
    for (int step = 0; step < 120; ++step) {
        render(groups); // the sorted lists the next build starts from
        const int at = random.bounded(int(notes.size()));
        switch (random.bounded(5)) {
        case 0: notes[at] = randomNote(random, notes[at].id()); break; // edited in place
        case 1: { // edited and moved to the front, as the newest note
            // Made before the removal, while at still points to the note whose id it keeps.
            Note n = randomNote(random, notes[at].id());
            notes.removeAt(at);
            notes.prepend(n);
            break;
        }
        case 2: notes.removeAt(at); break;
        case 3: notes.insert(at, randomNote(random, QUuid::createUuid())); break;
        default: // several at once, and now and then a new day
            // The ids are new, so up to four notes go and as many come in one build; the same
            // place may be drawn twice.
            for (int k = 0; k < 4; ++k)
                notes[random.bounded(int(notes.size()))] = randomNote(random, QUuid::createUuid());
            // Five hours at a time: 17:30 becomes 22:30, and the next step passes midnight and the
            // skipped hour, to 04:30 on 30 March.
            if (random.bounded(4) == 0)
                Clock::setFixedNow(Clock::now().addSecs(3600 * 5));
            break;
        }
        groups = TodoGroups(notes, groups);
        ASSERT_EQ(render(groups), render(TodoGroups(notes))) << "step " << step;
    }
    Clock::reset();
}

// The records work out where each to-do's dates fall once, in the time zone of the day they are
// made: read on later days and in other zones, the same records must still give the lists the
// rules give then.
TEST(TodoGroupsDifferential, RecordsMadeOnceFollowLaterDaysAndOtherZones)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(QDateTime(QDate(2025, 3, 29), QTime(12, 0), QTimeZone("Europe/Berlin")));
    QRandomGenerator random(77);
    QList<Note> notes;
    for (int n = 0; n < 60; ++n)
        notes << randomNote(random, QUuid::createUuid());
    const TodoGroups groups(notes);
    // The first entry is the moment the records were made. The New York one lies before the Berlin
    // evening above it, both by date and as an instant, so the lists must also come right when
    // time goes back.
    const QList<std::pair<QByteArray, QDateTime>> days = {
        {"Europe/Berlin", QDateTime(QDate(2025, 3, 29), QTime(12, 0), QTimeZone("Europe/Berlin"))},
        {"Europe/Berlin", QDateTime(QDate(2025, 3, 30), QTime(0, 30), QTimeZone("Europe/Berlin"))},
        {"Europe/Berlin", QDateTime(QDate(2025, 3, 30), QTime(19, 0), QTimeZone("Europe/Berlin"))},
        {"America/New_York", QDateTime(QDate(2025, 3, 29), QTime(23, 59), QTimeZone("America/New_York"))},
        {"Asia/Kolkata", QDateTime(QDate(2025, 3, 31), QTime(5, 0), QTimeZone("Asia/Kolkata"))},
        {"Australia/Lord_Howe", QDateTime(QDate(2025, 4, 1), QTime(18, 0), QTimeZone("Australia/Lord_Howe"))},
        {"Europe/Berlin", QDateTime(QDate(2025, 4, 2), QTime(8, 0), QTimeZone("Europe/Berlin"))},
    };
    for (const auto &[zone, now] : days) {
        SCOPED_TRACE(zone.toStdString() + " " + now.toString(Qt::ISODate).toStdString());
        Clock::setTimeZone(QTimeZone(zone));
        Clock::setFixedNow(now);
        ASSERT_EQ(render(groups), renderReference(groups));
    }
    Clock::reset();
}

// A large library's records, days and headings are made by several threads at once: each lands in
// its note's place, whether built afresh, from the previous collection after a few changes (the
// lists patched) or after many (sorted again).
TEST(TodoGroupsDifferential, LargeLibrariesMadeOnSeveralThreadsKeepTheirOrder)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(QDateTime(QDate(2025, 3, 29), QTime(9, 0), QTimeZone("Europe/Berlin")));
    QRandomGenerator random(404);
    QList<Note> notes;
    for (int n = 0; n < 900; ++n)
        notes << randomNote(random, QUuid::createUuid());
    TodoGroups groups(notes);
    ASSERT_EQ(render(groups), renderReference(groups));
    QList<Note> withTasks;
    for (const Note &note : notes)
        if (!note.tasks().isEmpty())
            withTasks << note;
    const QList<TodoItem> items = groups.items();
    QList<QUuid> order;
    // A run of items from one note shrinks to a single id; a note whose items were split up would
    // appear twice and make the sizes differ.
    for (const TodoItem &item : items)
        if (order.isEmpty() || order.last() != item.noteID())
            order << item.noteID();
    ASSERT_EQ(order.size(), withTasks.size());
    for (int i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], withTasks[i].id()) << "note " << i;

    // The second round starts from the result of the first. Draws can repeat, so fewer than 100 or
    // 600 notes may change.
    for (const int changes : {100, 600}) {
        SCOPED_TRACE(std::to_string(changes) + " notes changed");
        for (int k = 0; k < changes; ++k) {
            const int at = random.bounded(int(notes.size()));
            // One in three gets a new id, which is a note gone and another come in its place; the
            // others are edits under the same id.
            notes[at] = randomNote(random, random.bounded(3) == 0 ? QUuid::createUuid() : notes[at].id());
        }
        groups = TodoGroups(notes, groups);
        ASSERT_EQ(render(groups), render(TodoGroups(notes)));
        ASSERT_EQ(render(groups), renderReference(groups));
    }
    Clock::reset();
}
