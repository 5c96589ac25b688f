/*
 * Checks the wording of the numeric and short date labels. The fixture fixes the locale, time zone
 * and current moment, on which the labels depend, and puts these process-wide settings back
 * afterwards so that other tests don't inherit them.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "notes/DateLabels.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

class DateLabelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Clock::setTimeZone(QTimeZone("America/New_York"));
        Clock::setFixedNow(Calendar::dateTime(QDate(2025, 3, 12), QTime(15, 0)));
    }
    void TearDown() override
    {
        Clock::reset();
        QLocale::setDefault(QLocale::c());
    }
    static QDateTime at(int y, int m, int d, int h = 12, int min = 0, int s = 0)
    {
        return Calendar::dateTime(QDate(y, m, d), QTime(h, min, s));
    }
    // Some locale data puts a narrow no-break space before AM and PM; turning it into a plain
    // space lets one expected string serve both.
    static QString plain(QString s) { return s.replace(QChar(0x202F), ' '); }
};

TEST_F(DateLabelsTest, TodayYesterdayAndOlder)
{
    EXPECT_EQ(plain(numericDateLabel(at(2025, 3, 12, 0, 0, 30))), "12:00 AM");
    EXPECT_EQ(plain(shortDateLabel(at(2025, 3, 12, 9, 41))), "9:41 AM");
    EXPECT_EQ(numericDateLabel(at(2025, 3, 11, 23, 59)), "Yesterday");
    EXPECT_EQ(shortDateLabel(at(2025, 3, 11, 0, 0)), "Yesterday");
    EXPECT_EQ(numericDateLabel(at(2025, 3, 9)), "03/09/25");
    EXPECT_EQ(shortDateLabel(at(2025, 3, 9)), "Mar 9");
    EXPECT_EQ(shortDateLabel(at(2025, 1, 1)), "Jan 1");
    // The year appears as soon as it differs from the current one, though this day is only 71 days
    // back.
    EXPECT_EQ(shortDateLabel(at(2024, 12, 31)), "Dec 31, 2024");
    EXPECT_EQ(shortDateLabel(at(2024, 3, 12)), "Mar 12, 2024");
    EXPECT_EQ(numericDateLabel(at(2024, 3, 12)), "03/12/24");
}

TEST_F(DateLabelsTest, YesterdayIsACalendarDayNotTwentyFourHours)
{
    // At ten past midnight, 23:00 is just 70 minutes ago and in another year, yet the label is
    // "Yesterday": the calendar day decides, before the rule about years.
    Clock::setFixedNow(Calendar::dateTime(QDate(2025, 1, 1), QTime(0, 10)));
    EXPECT_EQ(shortDateLabel(at(2024, 12, 31, 23, 0)), "Yesterday");
    EXPECT_EQ(shortDateLabel(at(2024, 12, 30, 23, 0)), "Dec 30, 2024");
}
