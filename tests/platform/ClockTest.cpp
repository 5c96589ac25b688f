/*
 * Checks the replaceable clock and the calendar functions that read it. The current time and the
 * time zone are set on Clock, and Calendar works out days, weekdays and wall-clock times in that
 * zone. The dates are chosen around midnight and daylight saving switches, where local and UTC
 * results differ.
 */
#include <gtest/gtest.h>

#include "platform/Calendar.h"
#include "platform/Clock.h"

// Clock's settings are shared by the whole process, so they are reset after each test, even a
// failed one, and don't leak into the next.
class ClockTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setTimeZone(QTimeZone("Europe/Berlin")); }
    void TearDown() override { Clock::reset(); }
};

TEST_F(ClockTest, InjectedNowIsReadInTheInjectedZone)
{
    // Berlin is one hour ahead of UTC on this date, so 23:30 becomes 00:30 of the next day.
    Clock::setFixedNow(QDateTime(QDate(2025, 3, 9), QTime(23, 30), Qt::UTC));
    EXPECT_EQ(Clock::now().date(), QDate(2025, 3, 10));
    EXPECT_EQ(Clock::now().time(), QTime(0, 30));
    EXPECT_EQ(Calendar::today(), QDate(2025, 3, 10));
}

TEST_F(ClockTest, WeekdaysCountFromSunday)
{
    // Differs from QDate::dayOfWeek(), where Monday is 1 and Sunday 7.
    EXPECT_EQ(Calendar::weekday(QDate(2025, 3, 9)), 1); // Sunday
    EXPECT_EQ(Calendar::weekday(QDate(2025, 3, 10)), 2); // Monday
    EXPECT_EQ(Calendar::weekday(QDate(2025, 3, 15)), 7); // Saturday
}

TEST_F(ClockTest, DaylightSavingGapMovesForwardAndRepeatTakesFirst)
{
    // 30 March 2025: 02:00 → 03:00 in Berlin.
    const QDateTime gap = Calendar::dateTime(QDate(2025, 3, 30), QTime(2, 30));
    // 02:30 doesn't exist that night, so it moves on by the missing hour to 03:30, which is 01:30
    // UTC.
    EXPECT_EQ(gap.toTimeZone(Clock::timeZone()).time(), QTime(3, 30));
    EXPECT_EQ(gap.toUTC().time(), QTime(1, 30));
    // 26 October 2025: 03:00 → 02:00; 02:30 happens twice, first at 00:30 UTC.
    const QDateTime repeated = Calendar::dateTime(QDate(2025, 10, 26), QTime(2, 30));
    EXPECT_EQ(repeated.toUTC().time(), QTime(0, 30));
    // Adding a day across the switch keeps the wall-clock time.
    const QDateTime before = Calendar::dateTime(QDate(2025, 3, 29), QTime(9, 0));
    const QDateTime after = Calendar::addDays(before, 1);
    EXPECT_EQ(after.toTimeZone(Clock::timeZone()).time(), QTime(9, 0));
    // 09:00 is 08:00 UTC before the switch and 07:00 UTC after it, so only 23 hours pass.
    EXPECT_EQ(before.secsTo(after), 23 * 3600);
}

TEST_F(ClockTest, StartOfDayIsLocalMidnight)
{
    const QDateTime moment = QDateTime(QDate(2025, 6, 1), QTime(22, 30), Qt::UTC); // 00:30 on 2 June in Berlin
    // The day is taken from the moment as seen in Berlin, 2 June, not from its UTC date, 1 June.
    const QDateTime start = Calendar::startOfDay(moment);
    EXPECT_EQ(start.toTimeZone(Clock::timeZone()).date(), QDate(2025, 6, 2));
    EXPECT_EQ(start.toTimeZone(Clock::timeZone()).time(), QTime(0, 0));
    Clock::setTimeZone(QTimeZone("America/Sao_Paulo"));
    // Midnight did not exist there on 4 November 2018: the day began at 01:00.
    EXPECT_EQ(Calendar::startOfDay(QDate(2018, 11, 4)).toTimeZone(Clock::timeZone()).time(), QTime(1, 0));
}
