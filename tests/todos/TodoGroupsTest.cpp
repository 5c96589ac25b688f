#include <QRandomGenerator>
#include <atomic>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/BodyLoader.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"
#include "store/NoteTextEdits.h"
#include "todos/TodoGroups.h"
#include "todos/TodoNoteRecord.h"

namespace {

// One note of a small library: a fixed id so the orders that fall back to ids are known.
struct NoteSpec
{
    // Equal times are ordered by this number: in the evening case note 1's "c nine" comes before
    // note 2's "b nine", although note 2 is listed first.
    int id;
    QString text;
    // Larger means older. Anytime groups put the newest note first, so a note changed 1 day ago
    // stands above one changed 7 days ago.
    int modifiedDaysAgo = 0;
};

QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return Calendar::dateTime(QDate(y, m, d), QTime(h, min));
}

QUuid fixedID(int n)
{
    // Pads n with zeros to 12 decimal digits, so fixedID(9) ends in 000000000009 and ids sort in
    // the same order as their numbers.
    return QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

QList<Note> library(const QList<NoteSpec> &specs)
{
    QList<Note> notes;
    // Read once for the whole library: notes with the same modifiedDaysAgo get exactly equal
    // times, which leaves the order between them to their ids.
    const QDateTime base = Clock::now();
    for (const NoteSpec &s : specs)
        notes.append(Note(fixedID(s.id), s.text, base.addDays(-30), base.addDays(-s.modifiedDaysAgo)));
    return notes;
}

// An item as the lists show it: indented by level, its words.
QStringList rows(const QList<TodoItem> &items)
{
    QStringList out;
    // The level is the one the item has in this list, not in the note: a done step is indented
    // under its parent in today but stands flush left in the logbook.
    for (const TodoItem &i : items)
        out << QString(i.level() * 2, QLatin1Char(' ')) + i.task().text();
    return out;
}

QStringList rows(const QList<TodoGroups::UpcomingDay> &days)
{
    QStringList out;
    for (const auto &d : days) {
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(d.day, Calendar::startOfDay(d.day)) << "a day starts at its local midnight";
        // Converted to the clock's zone first, so the label is the local date. Midnight of 2 April
        // in Berlin is still 22:00 on 1 April in UTC.
        out << d.day.toTimeZone(Clock::timeZone()).toString(QStringLiteral("yyyy-MM-dd:"));
        out << rows(d.items);
    }
    return out;
}

QStringList rows(const QList<TodoGroups::NoteGroup> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out << g.note.title() + QLatin1Char(':') << rows(g.items);
    return out;
}

class TodoGroupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saturday 29 March 2025 in Berlin: the clocks go forward at 02:00 the next night.
        Clock::setTimeZone(QTimeZone("Europe/Berlin"));
        // Comes after the zone is set, so that ten o'clock is worked out with Berlin already in
        // place.
        Clock::setFixedNow(at(2025, 3, 29, 10, 0));
    }
    // The clock outlives the fixture, so without this the next test would start with Berlin and a
    // frozen time.
    void TearDown() override { Clock::reset(); }
};

} // namespace

TEST_F(TodoGroupsTest, SmallLibrariesGiveTheirGroups)
{
    struct Expected
    {
        // The cases fill these by position, so the order here must match their braces; an empty
        // pair means the list must be empty.
        QStringList today, evening, upcoming, someday, anytime, logbook;
    };
    struct Case
    {
        const char *name;
        QList<NoteSpec> notes;
        Expected expected;
    };
    // In the evening case a reminder at 17:59 stays in today and one at 18:00 moves to the
    // evening. A deadline with a clock time is upcoming even on its own day, while one with just a
    // date is due today. In the clock-change case a reminder for tomorrow outweighs a @when that
    // has already passed, and 02:30, which that night skips, still sorts ahead of 09:00.
    const QList<Case> cases = {
        {"no notes", {}, {}},
        {"nesting: inherited schedule, done steps, own dates",
         {{1,
           "# A\n- [ ] parent @today\n  - [ ] child\n  - [x] done step\n  - [ ] own date @when(2025-04-02)\n"
           "  - [ ] only repeat @every(day)\n- [ ] loose\n"}},
         {{"parent", "  child", "  done step", "  only repeat"},
          {},
          {"2025-04-02:", "own date"},
          {},
          {"A:", "loose"},
          {"done step"}}},
        {"evening from 18:00, time order, note ids break ties",
         {{2,
           "# B\n- [ ] late @remind(2025-03-29 17:59)\n- [ ] evening @remind(2025-03-29 18:00)\n"
           "- [ ] flagged @evening\n- [ ] deadline at ten @due(2025-03-29 10:00)\n- [ ] today only @today\n"
           "- [ ] b nine @remind(2025-03-29 09:00)\n"},
          {1, "# C\n- [ ] c nine @remind(2025-03-29 09:00)\n- [ ] c deadline @due(2025-03-29 08:00)\n"}},
         {{"today only", "c nine", "b nine", "late"},
          {"flagged", "evening"},
          {"2025-03-29:", "c deadline", "deadline at ten"},
          {},
          {},
          {}}},
        {"days around the change of the clocks",
         {{3,
           "# D\n- [ ] yesterday @when(2025-03-28)\n"
           "- [ ] reminded tomorrow @when(2025-03-28) @remind(2025-03-30 09:00)\n"
           "- [ ] due today @due(2025-03-29)\n- [ ] someday dated @someday @when(2025-04-01)\n"
           "- [ ] someday plain @someday\n- [ ] repeat only @every(week)\n"
           "- [ ] in the gap @remind(2025-03-30 02:30)\n"}},
         {{"yesterday", "due today"},
          {},
          {"2025-03-30:", "in the gap", "reminded tomorrow", "2025-04-01:", "someday dated"},
          {"someday plain"},
          {"D:", "repeat only"},
          {}}},
        {"outline: children follow their parents whatever their times",
         {{4,
           "# E\n- [ ] p @remind(2025-03-29 15:00)\n  - [ ] c @remind(2025-03-29 09:00)\n"
           "- [ ] q @today\n  - [ ] e @remind(2025-03-29 19:00)\n    - [ ] under e\n"}},
         {{"q", "p", "  c"}, {"e", "  under e"}, {}, {}, {}, {}}},
        {"logbook and note groups by newest note",
         {{5, "# X\n- [x] x1\n- [x] x2\n- [ ] xo\n", 1},
          {6, "# Y\n- [x] y1\n  - [x] y1 child\n  - [ ] y1 open child\n- [ ] yo\n", 7},
          {7, "# Z\n- [ ] zo\n  - [x] z done\n", 1}},
         {{}, {}, {}, {}, {"X:", "xo", "Z:", "zo", "  z done", "Y:", "yo"}, {"x1", "x2", "z done", "y1"}}},
    };
    for (const Case &c : cases) {
        // Puts the case's name into each failure message, since the assertions below are shared by
        // all cases.
        SCOPED_TRACE(c.name);
        const TodoGroups groups(library(c.notes));
        // Items without a time come first, then the rest by time, so "today only" stands above the
        // reminders at nine.
        EXPECT_EQ(rows(groups.today()), c.expected.today);
        EXPECT_EQ(rows(groups.evening()), c.expected.evening);
        EXPECT_EQ(rows(groups.upcoming()), c.expected.upcoming);
        EXPECT_EQ(rows(groups.someday()), c.expected.someday);
        // X and Z were both changed a day ago and so fall back to their ids, 5 before 7; Y, a week
        // old, comes last.
        EXPECT_EQ(rows(groups.anytime()), c.expected.anytime);
        // A done to-do stands for everything under it: "y1" is listed, but neither its done child
        // nor its open one.
        EXPECT_EQ(rows(groups.logbook()), c.expected.logbook);
        // Today and this evening split what is due now; neither holds the done steps shown in it.
        EXPECT_EQ(groups.todayAll().size(),
                  TodoGroups::openCount(groups.today()) + TodoGroups::openCount(groups.evening()));
    }
}

TEST_F(TodoGroupsTest, ItemsCarryIdentityProgressAndInheritance)
{
    // Lines count from zero and include the blank one: P is 2, C 3, G 4, "done parent" 5 and "open
    // under done" 6. The blank line makes a to-do's line differ from its position among the
    // to-dos.
    const QList<Note> notes = library({{9,
                                        "# P\n\n- [ ] P @today\n  - [ ] C\n    - [x] G\n- [x] done parent\n"
                                        "  - [ ] open under done\n",
                                        0},
                                       {8, "no to-dos here", 0}});
    const TodoGroups groups(notes);
    const QList<TodoItem> items = groups.items();
    // Fatal, because the checks below index up to items[4].
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].id(), QStringLiteral("00000000-0000-0000-0000-000000000009#2"));
    // Progress covers the whole subtree, not just direct children: of C and G one is done, which
    // gives 1 of 2.
    EXPECT_EQ(items[0].progress(), (TodoItem::Progress{1, 2}));
    EXPECT_EQ(items[1].progress(), (TodoItem::Progress{1, 1}));
    // A to-do with nothing under it has no progress at all, rather than 0 of 0.
    EXPECT_EQ(items[2].progress(), std::nullopt);
    EXPECT_EQ(items[1].schedule().line, 2) << "an unmarked child is due when its parent is";
    EXPECT_TRUE(items[4].isDone()) << "a done parent closes everything under it";
    EXPECT_FALSE(items[4].task().done);
    // The unchecked to-do under "done parent" is left out, as its parent closes it.
    EXPECT_EQ(rows(groups.open()), (QStringList{"P", "C"}));
    EXPECT_EQ(rows(groups.logbook()), (QStringList{"G", "done parent"}));
    EXPECT_EQ(groups.openTotal(), 2);
    EXPECT_EQ(groups.logbookTotal(), 2);
    EXPECT_EQ(groups.children(fixedID(9), 2), (QList<int>{3}));
    EXPECT_FALSE(groups.item(fixedID(8), 0)) << "a note without to-dos has no entries";

    // This is C, built straight from its note. It has a child in the text, yet both its progress
    // and its inherited schedule need the collection.
    const TodoItem single(notes[0], notes[0].tasks()[1]);
    EXPECT_EQ(single.schedule().line, 3) << "outside a collection an item is its own schedule";
    EXPECT_FALSE(single.progress());
}

// A record keeps each to-do's children as one run of a shared array and finds to-dos by line in
// the note's own tasks: the first, a middle and the last to-do must keep exactly their own.
TEST_F(TodoGroupsTest, NestingAndLinesOfEveryToDoOfANote)
{
    // Lines: a 1, a1 2, a2 3, a2x 4, plain text 5, b 6, c 7, c1 8. The text in between makes lines
    // and to-do positions drift apart after a2x.
    const TodoGroups groups(library({{3,
                                      "# N\n- [ ] a @today\n  - [ ] a1\n  - [x] a2\n    - [ ] a2x\n"
                                      "text\n- [ ] b\n- [ ] c @today\n  - [ ] c1\n"}}));
    const struct
    {
        int line;
        QList<int> children;
    } cases[] = {{1, {2, 3}}, {2, {}}, {3, {4}}, {4, {}}, {6, {}}, {7, {8}}, {8, {}}};
    for (const auto &c : cases) {
        EXPECT_EQ(groups.children(fixedID(3), c.line), c.children) << "line " << c.line;
        // Fatal, since the next line dereferences the result.
        ASSERT_TRUE(groups.item(fixedID(3), c.line)) << "line " << c.line;
        EXPECT_EQ(groups.item(fixedID(3), c.line)->line(), c.line);
    }
    // The title, the plain text between to-dos, a line past the last to-do and a negative line
    // must all find nothing.
    for (int line : {0, 5, 9, -1})
        EXPECT_FALSE(groups.item(fixedID(3), line)) << "line " << line;

    // Today's items read one at a time are the list's, in its order.
    QList<TodoItem> each;
    groups.today([&](const TodoItem &item) { each.append(item); });
    EXPECT_EQ(each, groups.today());
    // The count includes the done step a2, so it is 5 here; todayAll() and openCount() leave done
    // steps out.
    EXPECT_EQ(groups.todayCount(), groups.today().size());
    EXPECT_EQ(rows(each), (QStringList{"a", "  a1", "  a2", "c", "  c1"})) << "a done step hides what it closes";
}

TEST_F(TodoGroupsTest, ListsMoveOnAtMidnightWithoutARebuild)
{
    const TodoGroups groups(library({{1, "# N\n- [ ] tomorrow @remind(2025-03-30 09:00)\n- [ ] now @today\n"}}));
    EXPECT_EQ(rows(groups.today()), (QStringList{"now"}));
    Clock::setFixedNow(at(2025, 3, 30, 0, 30)); // a 23-hour day begins
    // Both lists are worked out when asked for, from the time at that moment. "now" has no time
    // and so precedes the 09:00 reminder.
    EXPECT_EQ(rows(groups.today()), (QStringList{"now", "tomorrow"}));
    EXPECT_TRUE(groups.upcoming().isEmpty());
}

// A record works out once where each to-do's dates fall; the lists must still follow the days as
// they pass, a repeat ticked off and an edit, read from the same records where nothing changed.
TEST_F(TodoGroupsTest, PrecomputedDaysFollowTheDateRepeatsAndEdits)
{
    QList<Note> notes = library({{1,
                                  "# D\n- [ ] morning @remind(2025-03-30 09:00)\n- [ ] late @remind(2025-03-30 19:00)\n"
                                  "- [ ] due monday @due(2025-03-31)\n- [ ] from sunday @when(2025-03-30)\n"
                                  "- [ ] daily @every(day) @due(2025-03-30)\n- [ ] plain\n- [ ] later @someday\n"}});
    // Names the first list that holds the text, or the date for an upcoming day. The return type
    // is spelled out because the branches return both literals and a QString.
    const auto groupOf = [](const TodoGroups &groups, const QString &text) -> QString {
        const auto holds = [&](const QList<TodoItem> &items) {
            return std::any_of(items.begin(), items.end(), [&](const TodoItem &i) { return i.task().text() == text; });
        };
        if (holds(groups.today()))
            return "today";
        if (holds(groups.evening()))
            return "evening";
        for (const auto &day : groups.upcoming())
            if (holds(day.items))
                return day.day.toTimeZone(Clock::timeZone()).toString("MM-dd");
        if (holds(groups.someday()))
            return "someday";
        for (const auto &note : groups.anytime())
            if (holds(note.items))
                return "anytime";
        // No row expects "done" or "none", so a repeat that closed for good or a to-do lost from
        // the lists shows up as a mismatch.
        return holds(groups.logbook()) ? "done" : "none";
    };
    struct Row
    {
        const char *step;
        QDateTime now;
        bool tickDaily; // tick the repeating to-do off before reading
        QStringList groups; // morning, late, due monday, from sunday, daily, plain, later
    };
    // The rows build on each other and must run in this order, as each tick changes the note for
    // later rows. The daily to-do goes from 30 to 31 March when ticked on its day; ticked again on
    // 1 April, a day late, it skips to 2 April.
    const Row rows[] = {
        {"Saturday", at(2025, 3, 29, 10), false, {"03-30", "03-30", "03-31", "03-30", "03-30", "anytime", "someday"}},
        {"Sunday, the clocks go forward",
         at(2025, 3, 30, 0, 30),
         false,
         {"today", "evening", "03-31", "today", "today", "anytime", "someday"}},
        {"the repeat ticked off moves to its next day",
         at(2025, 3, 30, 20),
         true,
         {"today", "evening", "03-31", "today", "03-31", "anytime", "someday"}},
        {"Monday: yesterday's evening reminder is for today",
         at(2025, 3, 31, 8),
         false,
         {"today", "today", "today", "today", "today", "anytime", "someday"}},
        {"ticked off a day late, it moves past today",
         at(2025, 4, 1, 8),
         true,
         {"today", "today", "today", "today", "04-02", "anytime", "someday"}},
    };
    const QStringList texts = {"morning", "late", "due monday", "from sunday", "daily", "plain", "later"};
    TodoGroups groups(notes);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.step);
        Clock::setFixedNow(row.now);
        if (row.tickDaily) {
            const QString text = *notes[0].loadText(false);
            // The to-do's line is the number of line breaks before its word: five here, for the
            // title and four to-dos. The word "daily" must therefore not appear earlier in the
            // text.
            const auto toggled = NoteTextEdits::toggledTask(text, int(text.left(text.indexOf("daily")).count('\n')));
            ASSERT_TRUE(toggled);
            // Keeps the id and creation time, so this is a newer version of the same note rather
            // than another note.
            notes[0] = Note(notes[0].id(), toggled->first, notes[0].created(), row.now);
            // The previous groups are handed in to build the new ones. Rows without a tick skip
            // this and read the old object at a later time.
            groups = TodoGroups(notes, groups);
        }
        QStringList found;
        for (const QString &text : texts)
            found << groupOf(groups, text);
        EXPECT_EQ(found, row.groups);
        // The same from records made afresh on this day.
        QStringList fresh;
        // Compared with the same expected row, so an answer that goes wrong only through records
        // carried over is told apart from one that is wrong in itself.
        for (const QString &text : texts)
            fresh << groupOf(TodoGroups(library({{1, *notes[0].loadText(false)}})), text);
        EXPECT_EQ(fresh, row.groups);
    }
}

TEST_F(TodoGroupsTest, NoteSectionsFollowTheHeadingsAboveTheirToDos)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList expected; // "heading:" lines, then the to-dos under it
    };
    // "-:" stands for to-dos above any section heading, while ":" is a section whose title is
    // empty. In the last case the second "Été ☀️" has no to-dos of its own before "### x" and so
    // yields no section.
    const QList<Case> cases = {
        {"no headings", "- [ ] a\n- [ ] b\n", {"-:", "a", "b"}},
        {"title heading opens no section", "\n# Title\n- [ ] a\n## Next\n- [ ] b\n", {"-:", "a", "Next:", "b"}},
        {"nested items stay with their parent",
         "# T\n## One\n- [ ] a\n  - [ ] a child\n## Two\n- [ ] b\n",
         {"One:", "a", "  a child", "Two:", "b"}},
        {"headings inside fences are text", "# T\n```\n## not\n```\n- [ ] a\n", {"-:", "a"}},
        {"empty, repeated and wide titles",
         "## Été ☀️\n- [ ] a\n## \n- [ ] b\n## Été ☀️\n### x\n- [ ] c\n",
         {"Été ☀️:", "a", ":", "b", "x:", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TodoGroups groups(library({{1, c.text}}));
        const auto anytime = groups.anytime();
        ASSERT_EQ(anytime.size(), 1);
        QStringList got;
        // value_or keeps a missing heading apart from an empty one; both would otherwise print as
        // a bare colon.
        for (const auto &s : TodoGroups::bySection(anytime[0].note, anytime[0].items))
            got << s.heading.value_or(QStringLiteral("-")) + QLatin1Char(':') << rows(s.items);
        EXPECT_EQ(got, c.expected);
        // The record keeps its headings in a smaller form: they read back as the text has them.
        const auto &record = *anytime[0].items.first().record();
        const QList<NoteHeadings::Heading> read = NoteHeadings::sectionsBelowTitle(c.text);
        EXPECT_EQ(record.headings(), read);
        // Runs one step past the last heading on purpose: that index must give an empty title,
        // also when the note has no headings and the loop runs just once.
        for (int i = 0; i <= read.size(); ++i)
            EXPECT_EQ(record.headingTitle(i), i < read.size() ? read[i].title : QString());
    }
    const Note bare(QUuid::createUuid(), QStringLiteral("# T\n## H\n"), Clock::now());
    EXPECT_TRUE(TodoGroups::bySection(bare, {}).isEmpty());
    const Note plain(QUuid::createUuid(), QStringLiteral("words"), Clock::now());
    // With no items, a note that has a heading yields no sections, yet one without headings still
    // yields a single section.
    ASSERT_EQ(TodoGroups::bySection(plain, {}).size(), 1);
}

// A to-do list asks every note with to-dos for its headings: they come from the text the note was
// derived from, never from its file again. A note listed from its snapshot reads its file once.
TEST_F(TodoGroupsTest, SectionHeadingsComeWithoutReadingTheFile)
{
    // The title "Été" appears twice, and the last heading has no to-dos below it, so it must be in
    // the record but not among the sections.
    const QString text = "# T\n## Été\n- [ ] a\n## \n- [ ] b\n## Été\n";
    // Atomic so the count holds whichever thread the loader calls the source on.
    std::atomic<int> reads = 0;
    const auto bodies = BodyLoader::withSource([&](const QUuid &, const std::optional<QString> &) {
        ++reads;
        return std::optional<QString>(text);
    });
    Note read(fixedID(1), text, Clock::now(), std::nullopt, QStringLiteral("/library/a.md"));
    // From here on the note's text has to come through the loader, where a read is counted.
    read.releaseText(bodies, false);
    const Note listed(*read.snapshot(), bodies);
    const QList<NoteHeadings::Heading> expected = NoteHeadings::sectionsBelowTitle(text);
    ASSERT_EQ(expected.size(), 3);

    const TodoGroups groups({read});
    const auto anytime = groups.anytime();
    ASSERT_EQ(anytime.size(), 1);
    TodoGroups::readHeadings(anytime);
    const auto &record = *anytime[0].items.first().record();
    EXPECT_EQ(record.headings(), expected);
    EXPECT_EQ(record.headingTitle(2), "Été");
    QStringList sections;
    for (const auto &s : TodoGroups::bySection(anytime[0].note, anytime[0].items))
        sections << s.heading.value_or("-");
    EXPECT_EQ(sections, QStringList({"Été", ""}));
    // Another version of the note, as the pane asks with the store's note.
    EXPECT_EQ(TodoGroups::bySection(read, {}).size(), 0);
    // Must stay ahead of the snapshot's record below, which does read the text.
    EXPECT_EQ(reads, 0);

    const TodoNoteRecord fromSnapshot(listed);
    EXPECT_EQ(fromSnapshot.headings(), expected);
    EXPECT_EQ(fromSnapshot.headingTitle(0), "Été");
    // Two questions, one read: the titles are answered from what the record kept.
    EXPECT_EQ(reads, 1);
}
