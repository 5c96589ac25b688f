/*
 * Checks what a repeating task line becomes once it is moved on to its next occurrence.
 * advanceRecurring takes the line and the current moment and returns the rewritten line, or
 * nothing when there is no usable rule. Expected lines are compared whole, so the check box, the
 * indentation and the marker order count too. The Clock is fixed to the same moment that is passed
 * in, which keeps the two views of "today" in agreement.
 */
#include <gtest/gtest.h>

#include "notes/TaskMarkers.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace {
class RollForwardTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setTimeZone(QTimeZone("Europe/Berlin")); }
    void TearDown() override { Clock::reset(); }
    // The time is fixed at 10:00; what varies between these tests is the day.
    static QDateTime at(int y, int m, int d) { return Calendar::dateTime(QDate(y, m, d), QTime(10, 0)); }
};
} // namespace

// The new date must lie after today, so missed occurrences are skipped: a daily task from the 10th
// goes to the 16th, not the 11th. A ticked box is cleared. A snoozed reminder returns to its
// original time: moved from 09:00 to 18:00, it comes back at 09:00 and loses its snooze marker.
// "@today" and lines without a date become dated ones.
TEST_F(RollForwardTest, RollsEachKindOfLineToItsNextOccurrence)
{
    struct Case
    {
        const char *given;
        const char *expected;
    };
    // Tuesday 15 December 2026.
    const Case cases[] = {
        {"- [ ] Water plants @when(2026-12-15) @every(day)", "- [ ] Water plants @when(2026-12-16) @every(day)"},
        {"- [ ] Water plants @when(2026-12-10) @every(day)", "- [ ] Water plants @when(2026-12-16) @every(day)"},
        {"  - [x] Stretch @when(2026-12-15) @every(2 weeks)", "  - [ ] Stretch @when(2026-12-29) @every(2 weeks)"},
        {"- [ ] Standup @remind(2026-12-14 09:30) @every(weekday)",
         "- [ ] Standup @remind(2026-12-16 09:30) @every(weekday)"},
        {"- [ ] Call the plumber @remind(2026-12-15 18:00) @snoozed(2026-12-15 09:00) @every(day)",
         "- [ ] Call the plumber @remind(2026-12-16 09:00) @every(day)"},
        {"- [ ] Pay rent @due(2026-12-01) @every(month)", "- [ ] Pay rent @due(2027-01-01) @every(month)"},
        {"- [ ] Report @today @due(2026-12-15) @every(week)",
         "- [ ] Report @when(2026-12-22) @due(2026-12-22) @every(week)"},
        {"- [ ] Review inbox @today @every(weekday)", "- [ ] Review inbox @when(2026-12-16) @every(weekday)"},
        {"- [ ] Stretch @every(day)", "- [ ] Stretch @when(2026-12-16) @every(day)"},
        {"- [ ] Tidy @every(Every Weekday)", "- [ ] Tidy @when(2026-12-16) @every(weekday)"},
    };
    Clock::setFixedNow(at(2026, 12, 15));
    for (const Case &c : cases)
        EXPECT_EQ(TaskMarkers::advanceRecurring(QString::fromUtf8(c.given), at(2026, 12, 15)),
                  QString::fromUtf8(c.expected))
            << c.given;
}

// The base date follows the rule, and the other date moves by the same number of days. 15 January
// to 15 February is 31 days, and 31 January plus 31 days is 3 March 2027, not the end of February.
TEST_F(RollForwardTest, OtherDatesMoveByTheBasesDayCount)
{
    Clock::setFixedNow(at(2027, 1, 20));
    EXPECT_EQ(TaskMarkers::advanceRecurring("- [ ] Close books @when(2027-01-15) @due(2027-01-31) @every(month)",
                                            at(2027, 1, 20)),
              QString("- [ ] Close books @when(2027-02-15) @due(2027-03-03) @every(month)"));
}

// Both a missing rule and an unreadable one give an empty result, so a caller can tell "not
// repeating" from a rewritten line.
TEST_F(RollForwardTest, LinesWithoutARuleGiveNothing)
{
    EXPECT_FALSE(TaskMarkers::advanceRecurring("- [ ] Plain @when(2026-12-15)", at(2026, 12, 15)));
    EXPECT_FALSE(TaskMarkers::advanceRecurring("- [ ] Odd @every(sometimes)", at(2026, 12, 15)));
}
