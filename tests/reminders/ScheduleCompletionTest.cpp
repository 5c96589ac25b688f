// Completion of "@" in list items: where a query is found, which choices it gets, how a choice
// rewrites the line, and what typed words mean as a schedule.
#include <QLocale>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/NoteTask.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "reminders/ScheduleCompletion.h"

namespace {
const QTimeZone berlin("Europe/Berlin");
using SC = ScheduleCompletion;

// Names its zone itself, so the expected moments don't depend on what the clock is set to.
QDateTime localAt(int y, int m, int d, int h, int min)
{
    return Calendar::dateTime(QDate(y, m, d), QTime(h, min), berlin);
}

QStringList titles(const QList<ScheduleOption> &options)
{
    QStringList out;
    for (const ScheduleOption &o : options)
        out << o.title;
    return out;
}

QStringList ids(const QList<ScheduleOption> &options)
{
    QStringList out;
    for (const ScheduleOption &o : options)
        out << o.id;
    return out;
}

// Returns a reference into the list, which is good only as long as the list lives: a temporary
// list may be used within one expression, otherwise the option has to be copied. An unknown id
// records a failure and yields a static empty option, so the reference is valid and the test goes
// on.
const ScheduleOption &byId(const QList<ScheduleOption> &options, const QString &id)
{
    static ScheduleOption missing;
    for (const ScheduleOption &o : options)
        if (o.id == id)
            return o;
    ADD_FAILURE() << "no option " << id.toStdString();
    return missing;
}

struct CompletionTest : ::testing::Test
{
    // Tuesday 10 June 2025, 10:00 in Berlin.
    QDateTime now = localAt(2025, 6, 10, 10, 0);
    void SetUp() override
    {
        // The details are worded by locale, such as "Wed, Jun 11", so the tests fix the language
        // and the country.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Clock::setTimeZone(berlin);
        setNow(now);
    }
    void TearDown() override { Clock::reset(); }
    // Keeps the moment passed as an argument and the fixed clock equal, whichever of the two the
    // tested code reads.
    void setNow(const QDateTime &moment)
    {
        now = moment;
        Clock::setFixedNow(moment);
    }
};
} // namespace

TEST_F(CompletionTest, TriggerFindsTheQueryOnlyInListItems)
{
    // A trigger holds the range of the query with its "@", the query without it, and whether it
    // stands at the start of the item's words. In "- buy milk @tom" the "@" is at 11 and the range
    // is 4 long. Only a query at the start may contain blanks, and then single ones: "@fri 9am"
    // works there but not after "buy milk". The query may have up to 32 characters.
    struct Row
    {
        QString line;
        std::optional<SC::Trigger> expected;
    } rows[] = {
        {"- @", SC::Trigger{{2, 1}, "", true}},
        {"- buy milk @tom", SC::Trigger{{11, 4}, "tom", false}},
        {"- [ ] @fri 9am", SC::Trigger{{6, 8}, "fri 9am", true}},
        {"1) @tomorrow", SC::Trigger{{3, 9}, "tomorrow", true}},
        {"  * @tomorrow", SC::Trigger{{4, 9}, "tomorrow", true}},
        {"- [x] @remind me fri 9am", SC::Trigger{{6, 18}, "remind me fri 9am", true}},
        {"- buy milk @fri 9am", std::nullopt}, // a blank away from the start
        {"buy milk @today", std::nullopt}, // no list marker
        {"- mail@home", std::nullopt}, // "@" after a letter
        {"- @ today", std::nullopt}, // begins with a blank
        {"- @tomorrow  9", std::nullopt}, // two blanks
        {"- @(x", std::nullopt},
        {"- @" + QString(33, 'a'), std::nullopt},
        {"- @" + QString(32, 'a'), SC::Trigger{{2, 33}, QString(32, 'a'), true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        EXPECT_EQ(SC::trigger(row.line, row.line.size()), row.expected);
    }
    // The caret is past the end of a line of four characters, which must give no trigger and read
    // nothing.
    EXPECT_FALSE(SC::trigger("- @x", 5));
    // The caret before the "@" finds nothing; in the middle of the query, the text up to it.
    EXPECT_FALSE(SC::trigger("- a @tom", 3));
    // The "@" is at 4, so a caret at 6 leaves one character of the query.
    EXPECT_EQ(SC::trigger("- a @tom", 6)->query, "t");
}

// A stray half of a surrogate pair in the item's text (a damaged file, a bad paste) leaves the
// line a list item: the query after it completes as in any other item.
TEST_F(CompletionTest, AStraySurrogateLeavesTheLineAListItem)
{
    // Positions count UTF-16 units: the stray half is one unit at 6, which puts the "@" at 8.
    const QString line = "- fix " + QString(QChar(0xD800)) + " @tom";
    EXPECT_EQ(SC::trigger(line, line.size()), (SC::Trigger{{8, 4}, "tom", false}));
}

TEST_F(CompletionTest, CatalogueFollowsTheClock)
{
    // Called without a query, this gives the whole catalogue in its fixed order, with no limit and
    // no assignees.
    const QList<ScheduleOption> catalogue = SC::options(now);
    EXPECT_EQ(
        ids(catalogue),
        QStringList({"today", "evening", "tomorrow", "nextweek", "remind-tomorrow", "remind-later", "due-tomorrow",
                     "someday", "remind-evening", "due-nextweek", "every-day", "every-weekday", "every-week",
                     "every-2 weeks", "every-month", "every-3 months", "every-6 months", "every-year", "clear"}));
    EXPECT_EQ(byId(catalogue, "remind-evening").remind.moment, localAt(2025, 6, 10, 18, 0));
    // The blank before PM is the narrow no-break space of the locale's time format; an ordinary
    // one would not match.
    EXPECT_EQ(byId(catalogue, "remind-evening").detail, QString("Today 6:00\u202fPM"));
    // Start days and deadlines are held as midnight of their day; only reminders carry a time.
    EXPECT_EQ(byId(catalogue, "tomorrow").when.moment, localAt(2025, 6, 11, 0, 0));
    EXPECT_EQ(byId(catalogue, "tomorrow").detail, "Wed, Jun 11");
    EXPECT_EQ(byId(catalogue, "nextweek").when.moment, localAt(2025, 6, 16, 0, 0));
    EXPECT_EQ(byId(catalogue, "every-2 weeks").title, "Repeat Every 2 Weeks");
    EXPECT_EQ(byId(catalogue, "every-2 weeks").keywords, "every recurring 2 weeks");

    // From 18:00 on "this evening" is later today; on a Monday before nine next week is today.
    setNow(localAt(2025, 6, 10, 18, 30));
    const QList<ScheduleOption> evening = SC::options(now);
    EXPECT_EQ(byId(evening, "remind-evening").remind, byId(evening, "remind-later").remind);
    // Three hours after 18:30 is 21:30, rounded up to the full hour.
    EXPECT_EQ(byId(evening, "remind-later").remind.moment, localAt(2025, 6, 10, 22, 0).addSecs(0));
    setNow(localAt(2025, 6, 9, 8, 30));
    // The day is the same Monday, as nine is still ahead, yet a deadline is stored as its
    // midnight. At nine exactly the choice moves on a week.
    EXPECT_EQ(byId(SC::options(now), "due-nextweek").due.moment, localAt(2025, 6, 9, 0, 0));
    setNow(localAt(2025, 6, 9, 9, 0));
    EXPECT_EQ(byId(SC::options(now), "due-nextweek").due.moment, localAt(2025, 6, 16, 0, 0));

    // Equality by id and detail, hash by id alone.
    ScheduleOption a = byId(catalogue, "tomorrow"), b = a;
    b.detail = "Thu, Jun 12";
    EXPECT_NE(a, b);
    // Equal options must have equal hashes, which the id alone ensures; that these two unequal
    // ones share a hash is allowed.
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST_F(CompletionTest, OptionsPutAssigneesFirstAndRankThePresets)
{
    const QStringList names = {"atlas", "beacon", "comet", "delta", "echo"};
    const QList<ScheduleOption> empty = SC::options("", now, 8, names);
    // With an empty query the limit of 8 applies to the presets only, and up to four assignees
    // come on top. "Echo", the fifth name, is left out.
    ASSERT_EQ(empty.size(), 12);
    EXPECT_EQ(titles(empty.mid(0, 4)),
              QStringList({"Assign to Atlas", "Assign to Beacon", "Assign to Comet", "Assign to Delta"}));
    EXPECT_EQ(empty[4].title, "Today");
    EXPECT_EQ(empty[11].title, "Someday");

    const QList<ScheduleOption> co = SC::options("co", now, 8, names);
    // A known name that begins with the query comes first, then the typed text as a new name.
    // "Beacon" contains "co" as well but doesn't get ahead of them.
    EXPECT_EQ(titles(co.mid(0, 2)), QStringList({"Assign to Comet", "Assign to Co"}));
    EXPECT_EQ(co[1].assignee, QString("co"));

    // value(0) gives an empty option if the list is empty, so a failure shows in the checks below
    // instead of ending the run.
    const ScheduleOption nova = SC::options("Nova", now, 8, names).value(0);
    EXPECT_EQ(nova.id, "assign-nova");
    EXPECT_EQ(nova.title, "Assign to Nova");
    EXPECT_EQ(nova.detail, "@nova");
    EXPECT_EQ(nova.keywords, "Nova");
    // A new name is stored in lower case, with a capital in the title only; the keywords keep the
    // text as typed.
    EXPECT_EQ(nova.assignee, QString("nova"));
    // A text with a blank can't be a name, and neither is "today". With no known names, typed text
    // isn't offered as one at all.
    EXPECT_FALSE(ids(SC::options("Nova 9am", now, 8, names)).contains("assign-nova 9am"));
    EXPECT_FALSE(ids(SC::options("today", now, 8, names)).contains("assign-today"));
    EXPECT_FALSE(ids(SC::options("Nova", now, 8, {})).contains("assign-nova"));

    const QList<ScheduleOption> tom = SC::options("tom", now, 8, {});
    EXPECT_EQ(titles(tom.mid(0, 3)), QStringList({"Tomorrow", "Remind Me Tomorrow", "Deadline Tomorrow"}));
    // A typed "Today" hides the preset of that title; the limit holds.
    const QList<ScheduleOption> today = SC::options("today", now, 8, {});
    EXPECT_EQ(titles(today).count("Today"), 1);
    // The option read from the typed text goes first, and the preset is the one that is dropped.
    EXPECT_EQ(today[0].id, "typed-when");
    // Once something is typed, the limit covers the whole list, names included, unlike the 12
    // above.
    EXPECT_LE(SC::options("e", now, 8, names).size(), 8);
}

TEST_F(CompletionTest, ApplyRewritesTheLineAsOneTodo)
{
    const QList<ScheduleOption> catalogue = SC::options(now);
    // The range to remove is the typed query with its "@", as trigger reports it. The caret should
    // end up behind the words and before the markers: in "- [ ] buy milk @today" that is 6 for the
    // box and 8 for the words, 14. Plain and numbered items become "- [ ]", while an item that has
    // a box keeps its indent, bullet and tick. "Someday" takes out the reminder but leaves the
    // deadline.
    struct Row
    {
        const char *option;
        QString line;
        TextRange removing;
        QString expected;
        qsizetype caret;
    } rows[] = {
        {"today", "- buy milk @tod", {11, 4}, "- [ ] buy milk @today", 14},
        {"tomorrow", "3. pay rent @tom", {12, 4}, "- [ ] pay rent @when(2025-06-11)", 14},
        {"remind-evening", "  * [x] call @re", {13, 3}, "  * [x] call @remind(2025-06-10 18:00)", 12},
        {"someday",
         "- [ ] file @due(2025-07-01) @remind(2025-06-12 09:00) @so",
         {54, 3},
         "- [ ] file @someday @due(2025-07-01)",
         10},
        {"clear", "- [ ] x @today @every(week) @cl", {28, 3}, "- [ ] x", 7},
        // Right after the marker the marker keeps its blank, and an empty to-do keeps one for its words.
        {"every-week", "- @", {2, 1}, "- [ ]  @today @every(week)", 6},
        {"today", "- [ ] @tod", {6, 4}, "- [ ]  @today", 6},
        {"today", "- @tod review", {2, 4}, "- [ ] review @today", 12},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.option);
        const SC::Applied applied = SC::apply(byId(catalogue, row.option), row.line, row.removing);
        EXPECT_EQ(applied.line, row.expected);
        EXPECT_EQ(applied.caret, row.caret);
    }
    // An assignee is a mention, not a marker; the doubled blank goes.
    const SC::Applied comet = SC::apply(SC::assigneeOption("comet"), "- @co review", {2, 3});
    EXPECT_EQ(comet.line, "- [ ] @comet review");
    // The mention replaces the query where it stood, and the caret goes behind it and its blank: 6
    // for the box, 6 for "@comet" and 1, so typing goes on with the words.
    EXPECT_EQ(comet.caret, 13);
    // Reads the mention back the way a note does, to show that it really assigns the to-do.
    EXPECT_EQ(NoteTask(0, "@comet review", false, 0).assignee(), QString("comet"));
}

TEST_F(CompletionTest, TypedTextReadsRepeatsDatesAndKindWords)
{
    // No titles means that the text isn't read as a schedule. A repeat without a time is offered
    // plain and at 9:00; with a time there is one choice. A date offers a start and a deadline, a
    // clear time such as "5pm" puts a reminder in front, and a kind word such as "due" leaves only
    // its own kind. The bare 9 in "fri 9" adds no reminder, and "fortnight" needs "repeat" before
    // it.
    struct Row
    {
        QString text;
        QStringList titles;
    } rows[] = {
        {"daily at 8:30", {"Repeat Daily at 8:30"}},
        {"daily", {"Repeat Daily", "Repeat Daily at 9:00"}},
        {"every 2 weeks", {"Repeat Every 2 Weeks", "Repeat Every 2 Weeks at 9:00"}},
        {"2 weeks", {"Repeat Every 2 Weeks", "Repeat Every 2 Weeks at 9:00"}},
        {"repeat fortnight", {"Repeat Every 2 Weeks", "Repeat Every 2 Weeks at 9:00"}},
        {"fortnight", {}},
        {"daily at noon", {"Repeat Daily at 12:00"}},
        {"weekdays 21h", {"Repeat Weekdays at 21:00"}},
        {"every mon, wed 7pm", {"Repeat Every Mon, Wed at 19:00"}},
        {"daily at 25", {}},
        {"mon", {"Start", "Deadline"}},
        {"due dec 3", {"Deadline"}},
        {"remind me fri", {"Remind Me"}},
        {"start tomorrow", {"Start"}},
        {"tomorrow at 5pm", {"Remind Me", "Start", "Deadline"}},
        {"fri 9", {"Start", "Deadline"}},
        {"meeting with the group tomorrow", {}},
        {"by x", {}},
        {"x", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(titles(SC::typedOptions(row.text, now)), row.titles);
    }

    const QList<ScheduleOption> daily = SC::typedOptions("daily at 8:30", now);
    EXPECT_EQ(daily[0].id, "typed-every-time");
    // 8:30 has passed at 10:00, so the series begins tomorrow.
    EXPECT_EQ(daily[0].remind.moment, localAt(2025, 6, 11, 8, 30));
    EXPECT_EQ(daily[0].detail, QString("from Tomorrow 8:30\u202fAM"));
    EXPECT_EQ(daily[0].every.recurrence, Recurrence::daily());
    EXPECT_EQ(SC::typedOptions("due dec 3", now)[0].due.moment, localAt(2025, 12, 3, 0, 0));
    // A reminder for a day without a time is set for nine.
    EXPECT_EQ(SC::typedOptions("remind me fri", now)[0].remind.moment, localAt(2025, 6, 13, 9, 0));
    const QList<ScheduleOption> five = SC::typedOptions("tomorrow at 5pm", now);
    EXPECT_EQ(five[0].remind.moment, localAt(2025, 6, 11, 17, 0));
    // The same text gives a reminder at 17:00 but a start at midnight: the time goes only into the
    // reminder.
    EXPECT_EQ(five[1].when.moment, localAt(2025, 6, 11, 0, 0));
    // For today the start option is titled "Today" instead of "Start", the same title as the
    // preset's.
    EXPECT_EQ(SC::typedOptions("today", now)[0].title, "Today");

    // Weekly at nine, typed after nine, first reminds tomorrow; on a Monday after nine, "every mon"
    // first reminds the Monday after.
    EXPECT_EQ(SC::typedOptions("every week at 9", now)[0].remind.moment, localAt(2025, 6, 11, 9, 0));
    setNow(localAt(2025, 6, 9, 10, 0));
    EXPECT_EQ(SC::typedOptions("every mon at 9", now)[0].remind.moment, localAt(2025, 6, 16, 9, 0));
}

TEST_F(CompletionTest, ParseTimeReadsClockTexts)
{
    using T = SC::TimeOfDay;
    // With am and pm, 12 is the special case: 12am is 0 and 12pm stays 12, while 7PM becomes 19. A
    // dot or a colon, with or without blanks, separates the minutes. Digits run together, such as
    // "930", and values out of range, such as 24 or 9:60, give nothing. Of the words, "noon" is
    // read but "midnight" is not.
    struct Row
    {
        const char *text;
        std::optional<T> expected;
    } rows[] = {
        {"9am", T{9, 0}},      {"12am", T{0, 0}},    {"12pm", T{12, 0}},     {"9.30", T{9, 30}},
        {"21h", T{21, 0}},     {"9 : 30", T{9, 30}}, {"7PM", T{19, 0}},      {"noon", T{12, 0}},
        {"930", std::nullopt}, {"24", std::nullopt}, {"9:60", std::nullopt}, {"midnight", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(SC::parseTime(row.text), row.expected);
    }
}
