/*
 * Checks how note text becomes a list of reminders to ring. ReminderPlan::occurrences expands one
 * to-do into numbered dates, appendItems collects the to-dos of a note, and upcoming merges them
 * into one list in date order with an upper limit. The id of a planned reminder leads back through
 * parse and task to the line it came from. The reference time is passed in as an argument, so the
 * fixture sets only the time zone and leaves the clock running.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/Note.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "reminders/ReminderPlan.h"

namespace {

class ReminderPlanTest : public ::testing::Test
{
protected:
    // The markers hold wall-clock times without a zone, so a fixed one keeps the results the same
    // on every machine. The setting is global, which is why TearDown resets it.
    void SetUp() override { Clock::setTimeZone(QTimeZone("Europe/Berlin")); }
    void TearDown() override { Clock::reset(); }

    // Tuesday 15 December 2026 at the given time.
    static QDateTime at(int hour, int minute = 0, int day = 15, int month = 12, int year = 2026)
    {
        return Calendar::dateTime(QDate(year, month, day), QTime(hour, minute));
    }
    // Takes the words and markers alone, without the leading "- [ ] ".
    static NoteTask task(const QString &line) { return NoteTask(0, line, false, 0); }
    // "n MM-dd HH:mm" for each occurrence.
    static QStringList expand(const QString &line, const QDateTime &after)
    {
        // Number 0 is the time in @remind itself; higher numbers are the repetitions after it.
        QStringList out;
        for (const auto &[n, date] : ReminderPlan::occurrences(task(line), after))
            out << QString::number(n) + ' ' + date.toTimeZone(Clock::timeZone()).toString("MM-dd HH:mm");
        return out;
    }
    // Each call draws a new id, so two notes in one plan can't produce the same reminder id.
    static Note note(const QString &text) { return Note(QUuid::createUuid(), text, at(8)); }
    static QList<ReminderPlan::Item> items(const QList<Note> &notes)
    {
        QList<ReminderPlan::Item> out;
        for (const Note &n : notes)
            ReminderPlan::appendItems(n, out);
        return out;
    }
};

} // namespace

TEST_F(ReminderPlanTest, ExpandsOneToDoIntoItsOccurrences)
{
    // The count covers the whole result while the expected list covers only its start, so an empty
    // list with count 0 means that nothing may ring.
    struct Case
    {
        const char *name;
        const char *line;
        QDateTime after;
        QStringList expected; // when shorter than the whole series: its first entries
        int count;
    };
    // The counts follow from a horizon of 14 days. Asked at 10:00, the daily 09:00 runs from 16 to
    // 29 December, 14 entries; snoozed to 18:00 today it has those 14 plus the snoozed one, 15.
    // The yearly reminder lies beyond the horizon and is still given, since the next occurrence
    // counts however far off it is.
    const Case cases[] = {
        {"past one-off", "Pay @remind(2026-12-15 09:00)", at(10), {}, 0},
        {"one-off a minute ahead", "Pay @remind(2026-12-15 10:01)", at(10), {"0 12-15 10:01"}, 1},
        {"daily, today's time passed",
         "Stretch @remind(2026-12-15 09:00) @every(day)",
         at(10),
         {"1 12-16 09:00", "2 12-17 09:00"},
         14},
        {"daily, today's time ahead",
         "Stretch @remind(2026-12-15 09:00) @every(day)",
         at(8),
         {"0 12-15 09:00", "1 12-16 09:00"},
         14},
        {"snoozed to tomorrow skips tomorrow's repetition",
         "Call @remind(2026-12-16 10:00) @snoozed(2026-12-15 09:00) @every(day)",
         at(12),
         {"0 12-16 10:00", "1 12-17 09:00", "2 12-18 09:00"},
         14},
        {"snoozed within today repeats from tomorrow",
         "Call @remind(2026-12-15 18:00) @snoozed(2026-12-15 09:00) @every(day)",
         at(12),
         {"0 12-15 18:00", "1 12-16 09:00"},
         15},
        {"yearly, passed: only the next one, months ahead",
         "Renew @remind(2026-03-01 09:00) @every(year)",
         at(10),
         {"1 03-01 09:00"},
         1},
        {"no reminder", "Plain @due(2026-12-20) @every(day)", at(10), {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList got = expand(QString::fromUtf8(c.line), c.after);
        EXPECT_EQ(got.size(), c.count) << got.join(", ").toStdString();
        // mid returns what there is when the result is too short, so the comparison fails without
        // reading past the end.
        EXPECT_EQ(got.mid(0, c.expected.size()), c.expected);
    }
    // Within the horizon and no further: the 14th repetition, not the 15th day.
    const QStringList daily = expand("Stretch @remind(2026-12-15 09:00) @every(day)", at(10));
    EXPECT_EQ(daily.last(), "14 12-29 09:00");
    // Asked at 08:00, the repetition on the 29th is 14 days and one hour away and falls outside,
    // so the series ends a day earlier, at number 13.
    EXPECT_EQ(expand("Stretch @remind(2026-12-15 09:00) @every(day)", at(8)).last(), "13 12-28 09:00");
}

TEST_F(ReminderPlanTest, ThePlanGivesEveryToDoItsNextReminderFirstThenTheEarliestOthers)
{
    QString oneOffs;
    // Ten minutes apart from 11:00, all 70 fall on the same day, so only the limit of 60 can cut
    // the list: Task 59 at 20:50 is the last one in.
    for (int i = 0; i < 70; ++i)
        oneOffs
            += QStringLiteral("- [ ] Task %1 @remind(%2)\n").arg(i).arg(NoteTask::formatTime(at(11).addSecs(i * 600)));
    const QList<DueReminder> seventy = ReminderPlan::upcoming(items({note(oneOffs)}), at(10), 60);
    ASSERT_EQ(seventy.size(), 60);
    EXPECT_EQ(seventy.first().text, "Task 0");
    EXPECT_EQ(seventy.last().text, "Task 59");

    QString mixed;
    for (int i = 0; i < 10; ++i)
        mixed += QStringLiteral("- [ ] One %1 @remind(2026-12-%2 12:00)\n").arg(i).arg(16 + i);
    // Set between 00:00 and 04:00, these have all passed by 10:00, so the first occurrence of each
    // is tomorrow's.
    for (int i = 0; i < 5; ++i)
        mixed += QStringLiteral("- [ ] Daily %1 @remind(2026-12-15 0%2:00) @every(day)\n").arg(i).arg(i);
    const QList<DueReminder> plan = ReminderPlan::upcoming(items({note(mixed)}), at(10), 60);
    ASSERT_EQ(plan.size(), 60);
    EXPECT_TRUE(std::is_sorted(plan.cbegin(), plan.cend(),
                               [](const DueReminder &a, const DueReminder &b) { return a.date < b.date; }));
    // Filling the list by date alone could push out the later one-offs; each must keep its place
    // however many repetitions come before it.
    for (int i = 0; i < 10; ++i) {
        const QString text = QStringLiteral("One %1").arg(i);
        EXPECT_TRUE(std::any_of(plan.cbegin(), plan.cend(), [&](const DueReminder &r) { return r.text == text; }))
            << text.toStdString();
    }
    // 5 next occurrences plus the 45 earliest repetitions: nine days of the five dailies.
    EXPECT_EQ(
        std::count_if(plan.cbegin(), plan.cend(), [](const DueReminder &r) { return r.text.startsWith("Daily"); }), 50);
    // The 50 daily entries cover 16 to 25 December and end at 04:00 on the 25th, so the last entry
    // is "One 9" at noon that day.
    EXPECT_EQ(plan.last().date, Calendar::dateTime(QDate(2026, 12, 25), QTime(12, 0)));
}

TEST_F(ReminderPlanTest, OnlyOpenToDosOfLiveNotesRingWithTheirHeadlines)
{
    // The to-dos in the archived and the trashed note are open and still ahead, so only the state
    // of their note can keep them out.
    Note archived = note("- [ ] Archived @remind(2026-12-15 11:00)");
    archived.setArchived(true);
    Note trashed = note("- [ ] Trashed @remind(2026-12-15 11:00)");
    trashed.setTrashed(true);
    const Note live = note("- [x] Ticked @remind(2026-12-15 11:00)\n"
                           "- [ ] @remind(2026-12-15 11:05)\n"
                           "- [ ] @claude Deploy @blocked(Which file?) @remind(2026-12-15 11:10)\n"
                           "- [ ] Deploy @blocked @remind(2026-12-15 11:15)");
    const QList<DueReminder> plan = ReminderPlan::upcoming(items({archived, trashed, live}), at(10), 60);
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(plan[0].text, "To-do");
    EXPECT_FALSE(plan[0].isQuestion);
    // A blocked to-do shows the agent's name and question; with neither given, as in the last
    // line, a general wording takes their place.
    EXPECT_EQ(plan[1].text, "Claude needs you: Which file?");
    EXPECT_TRUE(plan[1].isQuestion);
    EXPECT_TRUE(plan[2].text.startsWith("An agent needs you: "));
    EXPECT_EQ(plan[0].noteTitle, live.title());
    // The key of a to-do without words is empty, so the id ends at the bar. Occurrence 0 and rank
    // 0 are not written.
    EXPECT_EQ(plan[0].id, live.id().toString(QUuid::WithoutBraces).toUpper() + "|");
}

TEST_F(ReminderPlanTest, IdenticalLinesShareAKeyAndStillEachRing)
{
    // Two identical to-dos once shared one id, and the second reminder never rang.
    const Note pills = note("- [ ] Take pills @remind(2026-12-15 11:00)\n- [x] Take pills\n"
                            "- [ ] Take pills @remind(2026-12-15 21:00)");
    // The premise of the test: the markers and the tick are not part of the key.
    ASSERT_EQ(pills.tasks()[0].key(), pills.tasks()[2].key());
    const QList<DueReminder> plan = ReminderPlan::upcoming(items({pills}), at(10), 60);
    ASSERT_EQ(plan.size(), 2);
    EXPECT_NE(plan[0].id, plan[1].id);
    const auto first = ReminderPlan::parse(plan[0].id);
    const auto second = ReminderPlan::parse(plan[1].id);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->rank, 0);
    // The ticked line between them counts as well, so the third to-do has rank 2, not 1.
    EXPECT_EQ(second->rank, 2);
    EXPECT_EQ(ReminderPlan::task(pills.tasks(), second->key, second->rank)->line, 2);
}

TEST_F(ReminderPlanTest, IdsReadBackToTheirNoteKeyAndRank)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    const QString uuid = id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(ReminderPlan::id(id, "k", 0), uuid + "|k");
    EXPECT_EQ(ReminderPlan::id(id, "k", 3), uuid + "~3|k");
    // The third argument is the occurrence number, written after "~"; the fourth is the rank among
    // identical lines, written after "+" and in front of it. Each is left out when it is 0.
    EXPECT_EQ(ReminderPlan::id(id, "k", 3, 2), uuid + "+2~3|k");
    // No key means that parse must refuse the text. The rank stays 0 unless a "+" part gives one,
    // so "~3" has no effect on it.
    struct Case
    {
        QString text;
        std::optional<QString> key;
        int rank = 0;
    };
    // The first bar ends the id part, so a key may hold bars itself: "~3|a|b" gives "a|b". Letter
    // case doesn't matter, but braces are refused, although QUuid would read them.
    const Case cases[] = {
        {uuid + "~3|a|b", "a|b"},
        {uuid + "|", ""},
        {uuid + "+2~1|k", "k", 2},
        {uuid.toLower() + "|k", "k"},
        {uuid, std::nullopt},
        {"not-a-uuid|k", std::nullopt},
        {"not-a-uuid~3|k", std::nullopt},
        {"{" + uuid + "}|k", std::nullopt},
        {uuid + "+x|k", std::nullopt},
        {"|k", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parsed = ReminderPlan::parse(c.text);
        // Stops the test on a mismatch, so that neither optional is read while empty.
        ASSERT_EQ(parsed.has_value(), c.key.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->noteID, id);
        EXPECT_EQ(parsed->key, *c.key);
        EXPECT_EQ(parsed->rank, c.rank);
    }
}

TEST_F(ReminderPlanTest, OccurrencesMatchWithinASecond)
{
    const NoteTask daily = task("Stretch @remind(2026-12-15 09:00) @every(day)");
    EXPECT_TRUE(ReminderPlan::isOccurrence(at(9).addMSecs(500), daily));
    EXPECT_FALSE(ReminderPlan::isOccurrence(at(9).addMSecs(1500), daily));
    // The tolerance holds on both sides and for later repetitions: half a second before the one on
    // the 20th still matches.
    EXPECT_TRUE(ReminderPlan::isOccurrence(at(9, 0, 20).addMSecs(-500), daily));
    EXPECT_FALSE(ReminderPlan::isOccurrence(at(10, 0, 20), daily));
    // The time of day fits, but the day is before the series begins.
    EXPECT_FALSE(ReminderPlan::isOccurrence(at(9, 0, 14), daily));
    const NoteTask snoozed = task("Call @remind(2026-12-16 10:00) @snoozed(2026-12-15 09:00) @every(day)");
    EXPECT_TRUE(ReminderPlan::isOccurrence(at(10, 0, 16), snoozed));
    // The snooze to 10:00 on the 16th replaces that day's 09:00 repetition; the usual time returns
    // on the 17th.
    EXPECT_FALSE(ReminderPlan::isOccurrence(at(9, 0, 16), snoozed));
    EXPECT_TRUE(ReminderPlan::isOccurrence(at(9, 0, 17), snoozed));
    EXPECT_FALSE(ReminderPlan::isOccurrence(at(9), task("Plain")));
}
