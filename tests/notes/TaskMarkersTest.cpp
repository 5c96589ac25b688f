/*
 * Checks the writer that rewrites a task line's markers and, through NoteTask, the reader that
 * takes them apart again. apply() gets the line and five values, and a value can keep, remove or
 * replace what is there. Old markers are lifted out of the text and written at its end in a fixed
 * order, so the expected lines are compared exactly. "Today" comes from the Clock, which the
 * fixture fixes at Wednesday 5 March 2025, 10:00 in Berlin.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/NoteTask.h"
#include "notes/TaskMarkers.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace {

using W = TaskMarkers::When;
using S = TaskMarkers::Stamp;
using R = TaskMarkers::Repeat;

class TaskMarkersTest : public ::testing::Test
{
protected:
    // The zone comes first, so that now() fixes its moment with Berlin already in force.
    void SetUp() override
    {
        Clock::setTimeZone(QTimeZone("Europe/Berlin"));
        now(2025, 3, 5); // a Wednesday
    }
    void TearDown() override { Clock::reset(); }

    // Moves the fixed clock; a test may call it again halfway to see the same input on another
    // day.
    static void now(int y, int m, int d, int h = 10)
    {
        Clock::setFixedNow(Calendar::dateTime(QDate(y, m, d), QTime(h, 0)));
    }
    static QDateTime at(int y, int m, int d, int h = 0, int min = 0)
    {
        return Calendar::dateTime(QDate(y, m, d), QTime(h, min));
    }
    // The arguments are when, remind, due, every and snoozed, which is not the order of the
    // written markers: there the snooze follows the reminder. With everything kept, what remains
    // is the pure clean-up of the line.
    static QString keepAll(const QString &line)
    {
        return TaskMarkers::apply(line, W::keep(), S::keep(), S::keep(), R::keep(), S::keep());
    }
};

} // namespace

TEST_F(TaskMarkersTest, KeepRewritesInCanonicalOrderAndForm)
{
    // Of two markers of one kind the last wins. A reminder without a time gets 00:00, and a plain
    // date loses its time. Known markers with an unreadable value vanish, as in "@when(tomorrow)",
    // while lookalikes such as "@Today" and "@today(x)" count as text and stay in place. Trailing
    // spaces are removed, a trailing tab is not.
    const QList<std::pair<QString, QString>> cases = {
        {"- [ ] Pay rent @due(2025-03-10) soon", "- [ ] Pay rent soon @due(2025-03-10)"},
        {"- [ ] No markers   ", "- [ ] No markers"},
        {"- [ ] tab stays\t", "- [ ] tab stays\t"},
        {"x @remind(2025-03-04)", "x @remind(2025-03-04 00:00)"},
        {"x @when(2025-03-04 10:30)", "x @when(2025-03-04)"},
        {"x @due(2025-03-02) @due(2025-03-09)", "x @due(2025-03-09)"},
        {"x @evening @someday @today", "x @today @evening @someday"},
        {"x @working @every(Weekly) @snoozed(2025-03-01 8:05) @remind(2025-03-01 09:00) @when(2025-03-01) "
         "@due(2025-03-03)",
         "x @when(2025-03-01) @remind(2025-03-01 09:00) @snoozed(2025-03-01 08:05) @due(2025-03-03) "
         "@every(week) @working"},
        {"x @blocked", "x @blocked(needs you)"},
        {"x @failed", "x @failed(couldn't do it)"},
        {"x @failed(disk full) @every(day)", "x @every(day) @failed(disk full)"},
        {"x @when(tomorrow) @every(sometimes) y", "x y"},
        {"  - [ ] @alex keep @todayish @Today @today(x)", "  - [ ] @alex keep @todayish @Today @today(x)"},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(keepAll(line), expected) << line.toStdString();
}

TEST_F(TaskMarkersTest, SetsAndRemovesValues)
{
    // Carries two schedule markers at once, so the cases below show that setting or removing the
    // schedule clears both.
    const QString line = "- [ ] Call @today @when(2025-03-01) @remind(2025-03-04 09:00) @snoozed(2025-03-04 08:00)";
    // A date today becomes "@today"; another day a dated marker.
    EXPECT_EQ(TaskMarkers::apply("x", W::date(at(2025, 3, 5, 23, 0)), S::keep(), S::keep(), R::keep(), S::keep()),
              "x @today");
    // The 08:00 is dropped, since this marker holds a day; a time belongs in the reminder.
    EXPECT_EQ(TaskMarkers::apply("x", W::date(at(2025, 3, 6, 8, 0)), S::keep(), S::keep(), R::keep(), S::keep()),
              "x @when(2025-03-06)");
    // Removing the reminder takes the snooze marker with it, even though the snooze value says
    // keep: without a reminder it has nothing to refer to.
    EXPECT_EQ(TaskMarkers::apply(line, W::evening(), S::none(), S::keep(), R::keep(), S::keep()),
              "- [ ] Call @evening");
    // A new reminder drops the old snooze origin; a kept one keeps it.
    EXPECT_EQ(TaskMarkers::apply(line, W::none(), S::date(at(2025, 3, 6, 9, 30)), S::keep(), R::keep(), S::keep()),
              "- [ ] Call @remind(2025-03-06 09:30)");
    EXPECT_EQ(TaskMarkers::apply(line, W::none(), S::keep(), S::keep(), R::keep(), S::keep()),
              "- [ ] Call @remind(2025-03-04 09:00) @snoozed(2025-03-04 08:00)");
    // A snooze origin given along with the new reminder is written; what gets dropped is an old
    // one that was merely kept. The due date loses its 17:00.
    EXPECT_EQ(TaskMarkers::apply(line, W::none(), S::date(at(2025, 3, 6, 9, 30)), S::date(at(2025, 3, 9, 17, 0)),
                                 R::none(), S::date(at(2025, 3, 6, 9, 0))),
              "- [ ] Call @remind(2025-03-06 09:30) @snoozed(2025-03-06 09:00) @due(2025-03-09)");
    // An empty line still gets the separating space, so the result begins with one.
    EXPECT_EQ(TaskMarkers::apply("", W::today(), S::keep(), S::keep(), R::keep(), S::keep()), " @today");
    EXPECT_EQ(TaskMarkers::apply("x @someday", W::someday(), S::keep(), S::keep(), R::none(), S::keep()), "x @someday");
}

TEST_F(TaskMarkersTest, NewRuleDatesAnUnscheduledTodo)
{
    // Day 2 is Monday, and the clock stands on a Wednesday, so the first fitting day is 10 March.
    const Recurrence mondays(Recurrence::Unit::week, 1, {2});
    // Sets a rule and keeps everything else, so a date in the result comes from the rule itself.
    auto rule = [](const QString &line, const Recurrence &r) {
        return TaskMarkers::apply(line, W::keep(), S::keep(), S::keep(), R::rule(r), S::keep());
    };
    EXPECT_EQ(rule("x", *Recurrence::parse("every day")), "x @today @every(day)");
    EXPECT_EQ(rule("x", mondays), "x @when(2025-03-10) @every(mon)");
    // A due date already schedules the task, so no start is added. An agent state such as
    // "@working" in the next case is no schedule, and there the date is added.
    EXPECT_EQ(rule("x @due(2025-03-20)", mondays), "x @due(2025-03-20) @every(mon)");
    EXPECT_EQ(rule("x @working", mondays), "x @when(2025-03-10) @every(mon) @working");
    // On the 10th the rule's first day is the current one, so "@today" is written instead of the
    // date.
    now(2025, 3, 10);
    EXPECT_EQ(rule("x", mondays), "x @today @every(mon)");
}

TEST_F(TaskMarkersTest, ReaderReadsEveryWrittenForm)
{
    // Each line is written by the writer, read back and written again: the values survive and
    // the second write changes nothing.
    struct Case
    {
        W when;
        S remind, due;
        R every;
        S snoozed;
        // Added to the title before writing, so the writer has to lift it out and put it after the
        // other markers. Empty means no state.
        QString agent;
    };
    // The reminder on 30 March at 03:30 lies just after the skipped hour. The due time of 02:30 on
    // 26 October happens twice that day, which does not matter because a due marker keeps the day.
    const QList<Case> cases = {
        {W::today(), S::none(), S::none(), R::none(), S::none(), ""},
        {W::evening(), S::date(at(2025, 3, 5, 18, 30)), S::none(), R::none(), S::none(), "@working"},
        {W::someday(), S::none(), S::date(at(2025, 4, 1)), R::rule(Recurrence::weekdaysOnly()), S::none(), ""},
        {W::date(at(2025, 3, 30, 12)), S::date(at(2025, 3, 30, 3, 30)), S::date(at(2025, 10, 26, 2, 30)),
         R::rule(Recurrence(Recurrence::Unit::month, 3)), S::date(at(2025, 3, 29, 23, 59)), "@blocked(a key)"},
        {W::none(), S::none(), S::none(), R::rule(Recurrence(Recurrence::Unit::week, 1, {1, 7, 4})), S::none(),
         "@failed"},
        {W::none(), S::none(), S::none(), R::rule(Recurrence(Recurrence::Unit::year, 1)), S::none(), ""},
    };
    for (const auto &c : cases) {
        const QString written
            = TaskMarkers::apply("- [ ] @sam Task **one** " + c.agent, c.when, c.remind, c.due, c.every, c.snoozed);
        // Adds the written line to the report of a failing check, as the checks below do not name
        // their case.
        SCOPED_TRACE(written.toStdString());
        const NoteTask t(0, written, false, 0);
        // The key is the line without the known markers. The check box and "@sam" remain, because
        // a name is not a marker.
        EXPECT_EQ(t.key(), "- [ ] @sam Task **one**");
        // A rule without a schedule is dated by the writer itself (today for these rules).
        EXPECT_EQ(t.isToday,
                  c.when.kind == W::Kind::today || (c.when.kind == W::Kind::none && c.every.kind == R::Kind::rule));
        EXPECT_EQ(t.isEvening, c.when.kind == W::Kind::evening);
        EXPECT_EQ(t.isSomeday, c.when.kind == W::Kind::someday);
        if (c.when.kind == W::Kind::date) {
            // Compared with the start of the day, because the marker does not store the time given
            // in the case.
            EXPECT_EQ(t.when, Calendar::startOfDay(c.when.moment));
        }
        if (c.remind.kind == S::Kind::date) {
            // Compared to the minute, as a reminder keeps its time of day.
            EXPECT_EQ(t.remind, c.remind.moment);
        }
        if (c.snoozed.kind == S::Kind::date) {
            EXPECT_EQ(t.snoozedFrom(), c.snoozed.moment);
        }
        if (c.due.kind == S::Kind::date) {
            EXPECT_EQ(t.due, Calendar::startOfDay(c.due.moment));
        }
        if (c.every.kind == R::Kind::rule) {
            EXPECT_EQ(t.recurrence(), c.every.recurrence);
        }
        EXPECT_EQ(t.agentState().has_value(), !c.agent.isEmpty());
        // Writing an already written line must change nothing, or lines would keep shifting with
        // further edits.
        EXPECT_EQ(keepAll(written), written);
    }
}
