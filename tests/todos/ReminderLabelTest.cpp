/*
 * Checks the label text of reminders with the clock fixed at 10:00 on 29 March 2025 in Berlin, the
 * day before the clocks go forward there.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/ReminderPresets.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

TEST(ReminderLabel, NamesNearDaysAndWritesOthersWithoutYear)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(Calendar::dateTime(QDate(2025, 3, 29), QTime(10, 0)));
    const auto at = [](int m, int d, int h, int min) {
        return Calendar::dateTime(QDate(2025, m, d), QTime(h, min));
    };
    EXPECT_EQ(ReminderPresets::label(at(3, 29, 8, 0)), QStringLiteral("Today 8:00\u202fAM"));
    EXPECT_EQ(ReminderPresets::label(at(3, 30, 18, 0)), QStringLiteral("Tomorrow 6:00\u202fPM"));
    EXPECT_EQ(ReminderPresets::label(at(3, 28, 9, 30)), QStringLiteral("Yesterday 9:30\u202fAM"));
    // More than a year ahead, and the label still gives weekday, month and day but no year.
    EXPECT_EQ(ReminderPresets::label(Calendar::dateTime(QDate(2026, 4, 1), QTime(9, 0))),
              QStringLiteral("Wed, Apr 1 9:00\u202fAM"));
    // The clock is shared, so the zone and time set here must not reach later tests.
    Clock::reset();
}
