// Preset moments across daylight-saving changes, under an injected clock and time zone.
#include <QLocale>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/ReminderPresets.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace {
// New York: the clocks go forward at 02:00 on 9 March 2025 and back at 02:00 on 2 November 2025.
const QTimeZone newYork("America/New_York");

QDateTime local(int y, int m, int d, int h, int min, int s = 0)
{
    return Calendar::dateTime(QDate(y, m, d), QTime(h, min, s), newYork);
}

struct PresetsTest : ::testing::Test
{
    void SetUp() override { Clock::setTimeZone(newYork); }
    void TearDown() override { Clock::reset(); }
    void at(const QDateTime &now) { Clock::setFixedNow(now); }
};
} // namespace

TEST_F(PresetsTest, AtKeepsTheCalendarDayAndReadsGapsForward)
{
    struct Row
    {
        const char *name;
        QDateTime now;
        int hour, days;
        QDateTime expected;
    } rows[] = {
        {"past evening stays today", local(2025, 6, 10, 19, 30), 18, 0, local(2025, 6, 10, 18, 0)},
        {"morning after spring forward", local(2025, 3, 8, 20, 0), 9, 1, local(2025, 3, 9, 9, 0)},
        {"skipped hour moves to the next", local(2025, 3, 8, 20, 0), 2, 1,
         QDateTime(QDate(2025, 3, 9), QTime(7, 0), Qt::UTC)},
        {"repeated hour takes the first", local(2025, 11, 1, 20, 0), 1, 1,
         QDateTime(QDate(2025, 11, 2), QTime(5, 0), Qt::UTC)},
        {"day after fall back is a calendar day", local(2025, 11, 1, 23, 30), 0, 1,
         QDateTime(QDate(2025, 11, 2), QTime(4, 0), Qt::UTC)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        at(row.now);
        EXPECT_EQ(ReminderPresets::at(row.hour, row.days).toUTC(), row.expected.toUTC());
    }
    at(local(2025, 3, 8, 20, 0));
    EXPECT_EQ(ReminderPresets::tomorrowMorning(), ReminderPresets::at(9, 1));
    EXPECT_EQ(ReminderPresets::thisEvening(), ReminderPresets::at(18, 0));
}

TEST_F(PresetsTest, LaterTodayRoundsUpToTheHourAndMayFallTomorrow)
{
    struct Row
    {
        QDateTime now, expected;
    } rows[] = {
        {local(2025, 6, 10, 10, 0, 30), local(2025, 6, 10, 13, 0, 30)},
        {local(2025, 6, 10, 10, 0), local(2025, 6, 10, 13, 0)},
        {local(2025, 6, 10, 10, 1), local(2025, 6, 10, 14, 0)},
        {local(2025, 6, 10, 20, 0, 30), local(2025, 6, 10, 23, 0, 30)},
        {local(2025, 6, 10, 20, 30), local(2025, 6, 11, 0, 0)},
        {local(2025, 6, 10, 22, 30), local(2025, 6, 11, 2, 0)},
        // Three hours of real time across the skipped hour.
        {local(2025, 3, 8, 23, 30), local(2025, 3, 9, 4, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.now.toString(Qt::ISODate).toStdString());
        at(row.now);
        EXPECT_EQ(ReminderPresets::laterToday().toUTC(), row.expected.toUTC());
    }
}

TEST_F(PresetsTest, NextWeekIsTheNextMondayAtNine)
{
    struct Row
    {
        QDateTime now, expected;
    } rows[] = {
        {local(2025, 6, 9, 8, 59), local(2025, 6, 9, 9, 0)}, // a Monday before nine
        {local(2025, 6, 9, 9, 0), local(2025, 6, 16, 9, 0)}, // a Monday at nine
        {local(2025, 6, 8, 23, 0), local(2025, 6, 9, 9, 0)}, // a Sunday
        {local(2025, 3, 9, 10, 0), local(2025, 3, 10, 9, 0)}, // the Sunday the clocks go forward
        {local(2025, 11, 1, 12, 0), local(2025, 11, 3, 9, 0)}, // across the night they go back
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.now.toString(Qt::ISODate).toStdString());
        at(row.now);
        EXPECT_EQ(ReminderPresets::nextWeek().toUTC(), row.expected.toUTC());
    }
    // Every weekday as today, after nine: next week is a Monday after today, at most a week on.
    for (int day = 9; day <= 15; ++day) {
        const QDateTime now = local(2025, 6, day, 10, 0);
        SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
        at(now);
        const QDateTime next = ReminderPresets::nextWeek();
        EXPECT_EQ(next.date().dayOfWeek(), Qt::Monday);
        EXPECT_GT(next.date(), now.date());
        EXPECT_LE(now.date().daysTo(next.date()), 7);
    }
}
