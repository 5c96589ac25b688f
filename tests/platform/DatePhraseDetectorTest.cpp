/*
 * Runs sentences through DatePhraseDetector::matches with the clock fixed, and compares the
 * matched text, the resolved date and the hasTime flag with what a table expects. Each table row
 * becomes its own test, which looks at the last phrase found. Two further tests cover the UTF-16
 * position of two phrases in one text, and a day on which the clocks change. Clock is shared by
 * the whole process, so a test sets zone and time first and resets them last.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/DatePhraseDetector.h"

namespace {

struct Case
{
    const char *text;
    const char *phrase; // the matched text of the last phrase; nullptr: no phrase
    const char *expected; // "yyyy-MM-dd HH:mm" in Berlin
    bool hasTime;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Case; a failing
// row is then reported by its sentence instead of its raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

// Wednesday 5 March 2025, 10:30 in Berlin.
const QDateTime kNow(QDate(2025, 3, 5), QTime(10, 30), QTimeZone("Europe/Berlin"));

class DatePhraseDetectorTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        Clock::setTimeZone(QTimeZone("Europe/Berlin"));
        Clock::setFixedNow(kNow);
    }
    void TearDown() override { Clock::reset(); }
};

QString local(const QDateTime &d)
{
    // The zone is read from Clock, so this has to be called before Clock::reset().
    return d.toTimeZone(Clock::timeZone()).toString("yyyy-MM-dd HH:mm");
}

} // namespace

TEST_P(DatePhraseDetectorTest, ResolvesPhrase)
{
    const Case c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const auto found = DatePhraseDetector::matches(text);
    if (!c.phrase) {
        // The streamed message is evaluated only when the check fails, so front() is not reached
        // on an empty result.
        EXPECT_TRUE(found.isEmpty()) << c.text << " found "
                                     << text.mid(found.front().location, found.front().length).toStdString();
        return;
    }
    // An assertion that returns on failure, because back() needs at least one match.
    ASSERT_FALSE(found.isEmpty()) << c.text;
    const auto m = found.back();
    EXPECT_EQ(text.mid(m.location, m.length), QString::fromUtf8(c.phrase)) << c.text;
    EXPECT_EQ(local(m.date), QString::fromUtf8(c.expected)) << c.text;
    EXPECT_EQ(m.hasTime, c.hasTime) << c.text;
}

// With now at Wednesday 10:30, a bare time takes its next occurrence: 9 is past and goes to 6
// March, 11 stays on the 5th. A named day is kept even when the time is past, so "today at 9" is
// 09:00 on the 5th, while "tonight" turns 9 into 21:00. Midnight ends the day it goes with:
// "friday midnight" is 8 March 00:00. A day number already past moves a month on (the 2nd becomes
// 2 April), a month and day a year on. Impossible dates and hours give no phrase.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, DatePhraseDetectorTest,
    ::testing::Values(
        // days
        Case{"Call the bank today", "today", "2025-03-05 00:00", false},
        Case{"Call the bank Tomorrow", "Tomorrow", "2025-03-06 00:00", false},
        Case{"Dinner tonight", "tonight", "2025-03-05 00:00", false},
        Case{"Gym friday", "friday", "2025-03-07 00:00", false},
        Case{"Gym wednesday", "wednesday", "2025-03-05 00:00", false}, // today counts
        Case{"Gym on Mon", "Mon", "2025-03-10 00:00", false},
        Case{"Gym next friday", "next friday", "2025-03-14 00:00", false}, // this week's is skipped
        Case{"Gym next monday", "next monday", "2025-03-10 00:00", false},
        Case{"Gym this friday", "this friday", "2025-03-07 00:00", false},
        Case{"Lie in the sun", nullptr, nullptr, false}, Case{"Picnic on sat", "sat", "2025-03-08 00:00", false},
        Case{"Dentist on March 3", "March 3", "2026-03-03 00:00", false}, // passed this year
        Case{"Dentist march 12th", "march 12th", "2025-03-12 00:00", false},
        Case{"Dentist Sept. 3, 2027", "Sept. 3, 2027", "2027-09-03 00:00", false},
        Case{"Dentist 3 april", "3 april", "2025-04-03 00:00", false},
        Case{"Dentist 5th of May 2026", "5th of May 2026", "2026-05-05 00:00", false},
        Case{"Dentist on the 20th", "on the 20th", "2025-03-20 00:00", false},
        Case{"Dentist on 2nd", "on 2nd", "2025-04-02 00:00", false}, Case{"Party february 30", nullptr, nullptr, false},
        Case{"Water in 3 days", "in 3 days", "2025-03-08 00:00", false},
        Case{"Water in a week", "in a week", "2025-03-12 00:00", false},
        // times
        Case{"Tea in 20 minutes", "in 20 minutes", "2025-03-05 10:50", true},
        Case{"Tea in 2 hours", "in 2 hours", "2025-03-05 12:30", true},
        Case{"Call the bank at 9", "at 9", "2025-03-06 09:00", true}, // 09:00 has passed today
        Case{"Call the bank at 11", "at 11", "2025-03-05 11:00", true},
        Case{"Call the bank 9:30", "9:30", "2025-03-06 09:30", true},
        Case{"Call the bank at 9pm", "at 9pm", "2025-03-05 21:00", true},
        Case{"Call the bank 5 pm", "5 pm", "2025-03-05 17:00", true},
        Case{"Call the bank 5 p.m.", "5 p.m.", "2025-03-05 17:00", true},
        Case{"Call the bank 12am", "12am", "2025-03-06 00:00", true},
        Case{"Call the bank 14h", "14h", "2025-03-05 14:00", true},
        Case{"Call the bank at noon", "at noon", "2025-03-05 12:00", true},
        Case{"Call the bank midnight", "midnight", "2025-03-06 00:00", true},
        Case{"Room 25:00", nullptr, nullptr, false}, Case{"Buy 9 apples", nullptr, nullptr, false},
        // days with times, in either order
        Case{"Call the bank tomorrow at 10", "tomorrow at 10", "2025-03-06 10:00", true},
        Case{"Call the bank at 10 tomorrow", "at 10 tomorrow", "2025-03-06 10:00", true},
        Case{"Call the bank at 10 on friday", "at 10 on friday", "2025-03-07 10:00", true},
        Case{"Call the bank today at 9", "today at 9", "2025-03-05 09:00", true},
        Case{"Movie tonight at 9", "tonight at 9", "2025-03-05 21:00", true},
        Case{"Launch march 12, 9:30am", "march 12, 9:30am", "2025-03-12 09:30", true},
        Case{"Launch friday midnight", "friday midnight", "2025-03-08 00:00", true},
        Case{"Review in 3 days at 5pm", "in 3 days at 5pm", "2025-03-08 17:00", true}));

// Positions count UTF-16 units: two for the emoji and one for the space put "tomorrow" at 3. The
// text between the phrases keeps them apart as two matches, where "tomorrow at 10" is one.
TEST(DatePhraseDetector, GivesEveryPhraseWithUtf16Ranges)
{
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    Clock::setFixedNow(kNow);
    // An emoji before the phrases takes two UTF-16 units.
    const QString text = QString::fromUtf8("\xF0\x9F\x93\x85 tomorrow, then friday at 5pm");
    const auto found = DatePhraseDetector::matches(text);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].location, 3);
    EXPECT_EQ(found[0].length, 8);
    EXPECT_EQ(text.mid(found[1].location, found[1].length), "friday at 5pm");
    EXPECT_EQ(local(found[1].date), "2025-03-07 17:00");
    Clock::reset();
}

TEST(DatePhraseDetector, TimesFollowTheInjectedZoneAcrossDaylightSaving)
{
    // Saturday 29 March 2025 in Berlin; the clocks go forward the next night.
    Clock::setTimeZone(QTimeZone("Europe/Berlin"));
    // From 22:00 on the 29th, "tomorrow" is the day whose hour from 2:00 to 3:00 does not exist in
    // Berlin, so 2:30 resolves to 3:30.
    Clock::setFixedNow(QDateTime(QDate(2025, 3, 29), QTime(22, 0), QTimeZone("Europe/Berlin")));
    auto found = DatePhraseDetector::matches("Run tomorrow at 2:30");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(local(found[0].date), "2025-03-30 03:30"); // in the gap: moved forward
    found = DatePhraseDetector::matches("Run tomorrow");
    ASSERT_EQ(found.size(), 1);
    // Midnight lies before the gap, so the plain day still starts at 00:00; comparing QDateTime
    // values compares the instants.
    EXPECT_EQ(found[0].date, QDateTime(QDate(2025, 3, 30), QTime(0, 0), QTimeZone("Europe/Berlin")));
    Clock::reset();
}
