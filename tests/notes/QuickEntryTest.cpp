/*
 * Checks how typed text turns into a task line with schedule markers. The parameterized part pins
 * the clock to a case's moment, passes the typed words to parseQuickEntry and compares the whole
 * resulting line, so both the removed words and the added markers count. The second part does the
 * same for quickReminder, which also returns the moment to ring. Both parts read relative words
 * against the Clock, a setting shared by the whole process, so zone and fixed time must be set
 * before parsing and reset afterwards.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"

namespace {

// Must stay above kWed: at() reads this zone while kWed is being initialized, and namespace-scope
// objects in one file are built from top to bottom.
const QTimeZone kBerlin("Europe/Berlin");

QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), kBerlin);
}

struct Case
{
    // The moment the clock stands at while the text is parsed. The same words can give another
    // date from another moment, so it belongs to the case.
    QDateTime now;
    const char *typed;
    const char *expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to live in the same
// namespace as Case. It shows the weekday and time because those decide most results, for example
// "Call the bank at 9" at Wed 10:30.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << '"' << c.typed << "\" at " << c.now.toString("ddd HH:mm").toStdString();
}

class QuickEntryTest : public ::testing::TestWithParam<Case>
{
protected:
    // Sets the zone alone. The fixed time differs from case to case and is set in the test body.
    void SetUp() override { Clock::setTimeZone(kBerlin); }
    void TearDown() override { Clock::reset(); }
};

// Wednesday 5 March 2025, 10:30.
const QDateTime kWed = at(2025, 3, 5, 10, 30);

} // namespace

// The clock is fixed first because parseQuickEntry takes no moment as argument. Text without a
// usable phrase is expected back unchanged, not as an empty result.
TEST_P(QuickEntryTest, TurnsScheduleWordsIntoMarkers)
{
    const Case c = GetParam();
    Clock::setFixedNow(c.now);
    EXPECT_EQ(TaskMarkers::parseQuickEntry(QString::fromUtf8(c.typed)), QString::fromUtf8(c.expected));
}

// A time already past moves to the next day: at 10:30 "at 10" gives 6 March 10:00, while "10:45"
// is still ahead and stays on 5 March. With a repeat rule the date must also fit the rule: on
// Saturday 8 March "every weekday at 9:30" gives Monday the 10th, and on Friday the 7th "tomorrow
// every monday" skips Saturday for the 10th. An explicit "today" is kept even on a Tuesday.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickEntryTest,
    ::testing::Values(
        // trailing day words
        Case{kWed, "Fix the roof someday", "Fix the roof @someday"},
        Case{kWed, "Dinner this evening", "Dinner @evening"}, Case{kWed, "Dinner TONIGHT", "Dinner @evening"},
        Case{kWed, "someday", " @someday"},
        // a day without a time
        Case{kWed, "Call the bank tomorrow", "Call the bank @when(2025-03-06)"},
        Case{kWed, "  Call the bank today  ", "Call the bank @today"},
        Case{kWed, "Call the bank tomorrow.", "Call the bank @when(2025-03-06)"},
        Case{kWed, "Dentist on friday", "Dentist @when(2025-03-07)"},
        Case{kWed, "Dentist by friday", "Dentist @when(2025-03-07)"},
        Case{kWed, "Dentist ON friday", "Dentist ON @when(2025-03-07)"},
        Case{kWed, "Dentist on March 12", "Dentist @when(2025-03-12)"},
        // a time
        Case{kWed, "Call the bank at 10", "Call the bank @remind(2025-03-06 10:00)"},
        Case{kWed, "Call the bank 10:45", "Call the bank @remind(2025-03-05 10:45)"},
        Case{kWed, "Call the bank 5pm", "Call the bank @remind(2025-03-05 17:00)"},
        Case{kWed, "Call the bank 5 pm", "Call the bank @remind(2025-03-05 17:00)"},
        Case{kWed, "Call the bank 14h", "Call the bank @remind(2025-03-05 14:00)"},
        Case{kWed, "Call the bank noon", "Call the bank @remind(2025-03-05 12:00)"},
        Case{kWed, "Call the bank midnight", "Call the bank @remind(2025-03-06 00:00)"},
        Case{kWed, "Call the bank tomorrow at 10", "Call the bank @remind(2025-03-06 10:00)"},
        // a bare hour is a morning hour: today while ahead, else tomorrow
        Case{kWed, "Call the bank at 9", "Call the bank @remind(2025-03-06 09:00)"},
        Case{at(2025, 3, 5, 8, 0), "Call the bank at 9", "Call the bank @remind(2025-03-05 09:00)"},
        Case{kWed, "Call the bank at 9pm", "Call the bank @remind(2025-03-05 21:00)"},
        // the phrase must close the text and follow some words
        Case{kWed, "tomorrow", "tomorrow"}, Case{kWed, "Tomorrow call the bank", "Tomorrow call the bank"},
        Case{kWed, "Call the bank tomorrow about the loan", "Call the bank tomorrow about the loan"},
        Case{kWed, "Lie in the sun", "Lie in the sun"},
        // markers typed as markers stay as they are
        Case{kWed, "Call the bank @today", "Call the bank @today"},
        Case{kWed, "Call the bank @when(2025-03-12)", "Call the bank @when(2025-03-12)"},
        Case{kWed, "Call the bank @remind(2025-03-06 10:00)", "Call the bank @remind(2025-03-06 10:00)"},
        Case{kWed, "Fix the roof @someday", "Fix the roof @someday"},
        // repeat rules
        Case{kWed, "Water plants every day", "Water plants @today @every(day)"},
        Case{at(2025, 3, 4, 10, 0), "Gym every mon, wed and fri", "Gym @when(2025-03-05) @every(mon, wed, fri)"},
        Case{kWed, "Standup every weekday at 9:30", "Standup @remind(2025-03-06 09:30) @every(weekday)"},
        Case{at(2025, 3, 8, 10, 0), "Standup every weekday at 9:30",
             "Standup @remind(2025-03-10 09:30) @every(weekday)"},
        Case{at(2025, 3, 7, 10, 0), "Gym tomorrow every monday", "Gym @when(2025-03-10) @every(mon)"},
        Case{at(2025, 3, 4, 10, 0), "Gym today every monday", "Gym @today @every(mon)"},
        Case{kWed, "Report every 2 weeks", "Report @today @every(2 weeks)"}, Case{kWed, "every day", "every day"},
        Case{kWed, "Plants every blue moon", "Plants every blue moon"}, Case{kWed, "Plants every", "Plants every"}));

// A plain TEST has no fixture, so it sets the zone and resets the clock itself.
TEST(QuickReminder, AlwaysEndsWithAReminder)
{
    Clock::setTimeZone(kBerlin);
    // The odd 17 seconds show that they do not leak into the result: three hours on is 13:30:17,
    // and the reminder is expected at exactly 14:00:00.
    Clock::setFixedNow(kWed.addSecs(17)); // 10:30:17
    const QDateTime now = Clock::now();

    // Blank and empty text give no reminder at all, since there is nothing to be reminded of.
    EXPECT_FALSE(TaskMarkers::quickReminder("   ", now));
    EXPECT_FALSE(TaskMarkers::quickReminder("", now));

    struct Expect
    {
        const char *typed;
        const char *text;
        // Compared separately from the text, so that the returned moment and the one written in
        // the marker cannot drift apart.
        QDateTime at;
    };
    const Expect cases[] = {
        {"Call mom", "Call mom @remind(2025-03-05 14:00)", at(2025, 3, 5, 14, 0)}, // three hours on, on the hour
        {"Call mom tomorrow", "Call mom @remind(2025-03-06 09:00)", at(2025, 3, 6, 9, 0)},
        {"Call mom at 5pm", "Call mom @remind(2025-03-05 17:00)", at(2025, 3, 5, 17, 0)},
        {"Call mom today", "Call mom @remind(2025-03-05 14:00)", at(2025, 3, 5, 14, 0)}, // "@today" has no date
        {"Call mom someday", "Call mom @remind(2025-03-05 14:00)", at(2025, 3, 5, 14, 0)},
        {"Pay rent every month", "Pay rent @remind(2025-03-05 14:00) @every(month)", at(2025, 3, 5, 14, 0)},
    };
    for (const Expect &e : cases) {
        const auto r = TaskMarkers::quickReminder(e.typed, now);
        // Has to be an ASSERT: it leaves the test before the empty optional is dereferenced below.
        ASSERT_TRUE(r) << e.typed;
        EXPECT_EQ(r->text, QString::fromUtf8(e.text)) << e.typed;
        EXPECT_EQ(r->at, e.at) << e.typed;
    }

    // A dated day whose 09:00 has passed rings an hour from now (to the minute the marker holds).
    Clock::setFixedNow(at(2025, 3, 10, 9, 30).addSecs(17)); // Monday
    // The day would ring at 09:00, but it is 09:30:17, so an hour is added: 10:30:17, cut to
    // 10:30. The dated marker is replaced by the reminder instead of standing beside it.
    const auto monday = TaskMarkers::quickReminder("Gym @when(2025-03-10)", Clock::now());
    ASSERT_TRUE(monday);
    EXPECT_EQ(monday->text, "Gym @remind(2025-03-10 10:30)");
    EXPECT_EQ(monday->at, at(2025, 3, 10, 10, 30));
    Clock::reset();
}
