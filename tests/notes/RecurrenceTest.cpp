/*
 * Pins down the repeat rule: reading it from words, writing it as marker text and label, stepping
 * it through the calendar and storing it as JSON. A rule is a unit, an interval and a set of
 * weekdays numbered from 1 for Sunday to 7 for Saturday. Text and JSON are checked by reading back
 * what was written, and the date tests run in Berlin time, so that the clock changes in March and
 * October fall inside the tested ranges.
 */
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/Recurrence.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace {

using U = Recurrence::Unit;

// Puts the Clock in Berlin time for the length of a test. The zone is process-wide, so TearDown
// gives it back.
class RecurrenceTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setTimeZone(QTimeZone("Europe/Berlin")); }
    void TearDown() override { Clock::reset(); }

    // The time defaults to midnight, which is also the time of day that first() is expected to
    // return.
    static QDateTime at(int y, int m, int d, int h = 0, int min = 0)
    {
        return Calendar::dateTime(QDate(y, m, d), QTime(h, min));
    }
};

} // namespace

TEST_F(RecurrenceTest, ParsesRepeatText)
{
    struct Case
    {
        QString text;
        // Holds nullopt where the text must be refused instead of being read as some nearby rule.
        std::optional<Recurrence> rule;
    };
    // Weekday names are recognized by their beginning, so "sunny" reads as Sunday, {1}, while "mo"
    // is too short. Repeated days collapse: "tuesday, tues,tue" is {3}. One unknown word spoils
    // the whole list, as in "mon and blue". Spaces and tabs may surround the words, but a line
    // break between them is refused, and a count must be at least 1.
    const QList<Case> cases = {
        {"Every Day", Recurrence::daily()},
        {"  DAILY ", Recurrence::daily()},
        {"days", Recurrence::daily()},
        {"1 day", Recurrence::daily()},
        {"every other week", Recurrence::biweekly()},
        {"fortnight", Recurrence::biweekly()},
        {"annually", Recurrence::yearly()},
        {"weekdays", Recurrence::weekdaysOnly()},
        {"monthly", Recurrence::monthly()},
        {"2 weeks", Recurrence(U::week, 2)},
        {"2 week", Recurrence(U::week, 2)},
        {"every 2 Weeks", Recurrence(U::week, 2)},
        {"+2 days", Recurrence(U::day, 2)},
        {"\t10  months", Recurrence(U::month, 10)},
        {"mon and wed", Recurrence(U::week, 1, {2, 4})},
        {"Monday, Wednesday", Recurrence(U::week, 1, {2, 4})},
        {"mon wed", Recurrence(U::week, 1, {2, 4})},
        {"tuesday, tues,tue", Recurrence(U::week, 1, {3})},
        {"mon, tue, wed, thu, fri", Recurrence::weekdaysOnly()},
        {"sunny", Recurrence(U::week, 1, {1})},
        {"0 days", std::nullopt},
        {"-3 days", std::nullopt},
        {"2 fortnights", std::nullopt},
        {"mo", std::nullopt},
        {"", std::nullopt},
        {"every", std::nullopt},
        {"sometimes", std::nullopt},
        {"mon and blue", std::nullopt},
        {"every\nday", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Recurrence::parse(c.text), c.rule) << c.text.toStdString();
}

// The text goes into the marker and must be readable by parse; the label is for display.
TEST_F(RecurrenceTest, TextAndLabel)
{
    struct Case
    {
        Recurrence rule;
        QString text, label;
    };
    // Sunday is number 1 yet is written last, so {1, 7} gives "sat, sun". The set of all five
    // working days gets its own word, "weekday", instead of a list.
    const QList<Case> cases = {
        {Recurrence::daily(), "day", "Daily"},
        {Recurrence::weekdaysOnly(), "weekday", "Weekdays"},
        {Recurrence::weekly(), "week", "Weekly"},
        {Recurrence::biweekly(), "2 weeks", "Every 2 Weeks"},
        {Recurrence::monthly(), "month", "Monthly"},
        {Recurrence::quarterly(), "3 months", "Every 3 Months"},
        {Recurrence::halfYearly(), "6 months", "Every 6 Months"},
        {Recurrence::yearly(), "year", "Yearly"},
        {Recurrence(U::week, 1, {2, 4}), "mon, wed", "Every Mon, Wed"},
        {Recurrence(U::week, 1, {1, 7}), "sat, sun", "Every Sat, Sun"},
        {Recurrence(U::week, 2, {2}), "2 weeks", "Every 2 Weeks"},
        {Recurrence(U::day, 10), "10 days", "Every 10 Days"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.rule.text(), c.text);
        EXPECT_EQ(c.rule.label(), c.label);
        // Every written text reads back (a weekday list on a longer interval is not written).
        const Recurrence expected = c.rule.interval > 1 ? Recurrence(c.rule.unit, c.rule.interval) : c.rule;
        EXPECT_EQ(Recurrence::parse(c.text), expected) << c.text.toStdString();
    }
    // Only the size and both ends are fixed here; the order in between is free as far as this test
    // goes.
    EXPECT_EQ(Recurrence::presets().size(), 8);
    EXPECT_EQ(Recurrence::presets().first(), Recurrence::daily());
    EXPECT_EQ(Recurrence::presets().last(), Recurrence::yearly());
}

// An interval of 0 becomes 1, and weekdays are dropped when the unit is not a week, which makes
// the first rule equal to daily. A two-week rule does keep its weekdays in the field, although its
// text leaves them out.
TEST_F(RecurrenceTest, ConstructorClampsAndDropsWeekdays)
{
    EXPECT_EQ(Recurrence(U::day, 0, {2}), Recurrence::daily());
    const Recurrence r(U::week, 2, {2});
    EXPECT_EQ(r.weekdays, QSet<qint64>{2});
    EXPECT_EQ(r.text(), "2 weeks");
    EXPECT_EQ(Recurrence::unitFromRaw("month"), U::month);
    // Raw unit names are case-sensitive, unlike the text given to parse, where "Every Day" is
    // fine.
    EXPECT_FALSE(Recurrence::unitFromRaw("Month"));
}

// Covers both ways to step: next() moves on from an occurrence and keeps its time of day, first()
// finds the starting day of a new rule.
TEST_F(RecurrenceTest, NextAndFirstOccurrence)
{
    struct Case
    {
        Recurrence rule;
        QDateTime from, next;
    };
    // A month or year step that hits a missing day takes the last day of that month: 31 January
    // gives 28 February in 2025 and 29 February in 2024. The gap case starts on Friday 28 March;
    // its Sunday is the 30th, where 02:30 does not exist, so 03:30 is expected.
    const QList<Case> cases = {
        {Recurrence::weekly(), at(2025, 3, 4, 9), at(2025, 3, 11, 9)}, // Tuesday
        {Recurrence::weekdaysOnly(), at(2025, 3, 7, 17, 30), at(2025, 3, 10, 17, 30)}, // Friday
        {Recurrence::monthly(), at(2025, 1, 31, 8), at(2025, 2, 28, 8)},
        {Recurrence::monthly(), at(2024, 1, 31, 8), at(2024, 2, 29, 8)},
        {Recurrence::yearly(), at(2024, 2, 29, 7), at(2025, 2, 28, 7)},
        {Recurrence::daily(), at(2025, 3, 4, 23, 59), at(2025, 3, 5, 23, 59)},
        // Across the spring and autumn switches the wall-clock time stays.
        {Recurrence::daily(), at(2025, 3, 29, 9), at(2025, 3, 30, 9)},
        {Recurrence::weekly(), at(2025, 10, 20, 9), at(2025, 10, 27, 9)},
        {Recurrence(U::week, 1, {1}), at(2025, 3, 28, 2, 30), at(2025, 3, 30, 3, 30)}, // in the gap: moves on
        {Recurrence(U::day, 3), at(2025, 10, 25, 2, 30), at(2025, 10, 28, 2, 30)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rule.next(c.from), c.next) << c.from.toString(Qt::ISODate).toStdString();

    // Proves that a daily step is a calendar day and not 24 hours: the night to 30 March 2025
    // loses an hour, so 09:00 to 09:00 lasts 23 hours.
    EXPECT_EQ(Recurrence::daily().next(at(2025, 3, 29, 9)) - at(2025, 3, 29, 9), std::chrono::hours(23));
    // A weekday rule finds its day whatever time it starts from; the result is strictly later.
    EXPECT_EQ(Recurrence(U::week, 1, {4}).next(at(2025, 3, 5, 12)), at(2025, 3, 12, 12)); // a Wednesday

    // Unlike next(), first() may return the day it is given, and it drops the time. From Saturday
    // 15:00 the daily rule gives that same Saturday at 00:00, and the weekday rule gives Monday
    // the 10th.
    const QDateTime saturday = at(2025, 3, 8, 15);
    EXPECT_EQ(Recurrence::weekdaysOnly().first(saturday), at(2025, 3, 10));
    EXPECT_EQ(Recurrence::daily().first(saturday), at(2025, 3, 8));
    EXPECT_EQ(Recurrence(U::week, 1, {7}).first(saturday), at(2025, 3, 8));
}

// The fields are public, so values the constructor would adjust can still be set directly.
// Stepping must then still end and give a usable date.
TEST_F(RecurrenceTest, ExtremeRulesNeitherFailNorLoop)
{
    Recurrence huge;
    // Adding this count unchecked would overflow. The test asks just for a later date, not for a
    // particular one.
    huge.interval = std::numeric_limits<qint64>::max();
    for (U unit : Recurrence::allUnits()) {
        huge.unit = unit;
        EXPECT_GT(huge.next(at(2025, 3, 5)), at(2025, 3, 5)) << Recurrence::rawValue(unit).toStdString();
    }
    Recurrence nowhere;
    nowhere.unit = U::week;
    // Neither 0 nor 9 is a weekday number, so a search for a matching day finds nothing and needs
    // a limit of its own.
    nowhere.weekdays = {0, 9};
    nowhere.interval = 1000000000;
    EXPECT_TRUE(nowhere.next(at(2025, 3, 5)).isValid());
    EXPECT_EQ(nowhere.text(), "1000000000 weeks");
    nowhere.interval = 1;
    // With interval 1 the weekday list would be written, but these numbers have no names, so
    // nothing is left.
    EXPECT_EQ(nowhere.text(), "");
    // With no day to match, the step is expected to land 14 days later at the same time of day: 5
    // March to 19 March.
    EXPECT_EQ(nowhere.next(at(2025, 3, 5, 8)), at(2025, 3, 19, 8));
    // A count too large for 32 bits must come through parse uncut.
    EXPECT_EQ(Recurrence::parse("99999999999 days")->interval, 99999999999LL);
}

TEST_F(RecurrenceTest, EncodesByKeysAndRoundTrips)
{
    const QJsonObject o = Recurrence::biweekly().toJson();
    EXPECT_EQ(o.value("interval").toInteger(), 2);
    EXPECT_EQ(o.value("unit").toString(), "week");
    // An empty weekday set is still written as an array; the key is not left out.
    EXPECT_TRUE(o.value("weekdays").isArray());
    EXPECT_TRUE(o.value("weekdays").toArray().isEmpty());
    for (const Recurrence &r : {Recurrence::biweekly(), Recurrence(U::week, 1, {1, 3, 7})}) {
        // Goes through real JSON bytes and not just the object in memory, so number and array
        // handling is tested as well.
        const auto back = Recurrence::fromJson(QJsonDocument::fromJson(QJsonDocument(r.toJson()).toJson()).object());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), r);
        // Equal rules must hash alike, or lookups in a QSet or QHash would miss them.
        EXPECT_EQ(qHash(back.value()), qHash(r));
    }
    // Weekday order does not matter, and decoding takes the values as they come.
    const auto unordered
        = Recurrence::fromJson(QJsonObject{{"interval", 0}, {"unit", "day"}, {"weekdays", QJsonArray{7, 2}}});
    ASSERT_TRUE(unordered.ok());
    // Decoding does not clamp as the constructor does: interval 0 stays 0, and the weekdays stay
    // although the unit is a day.
    EXPECT_EQ(unordered->interval, 0);
    EXPECT_EQ(unordered->weekdays, (QSet<qint64>{2, 7}));
    // Decoding fails on an unknown unit and, below, on a missing interval, instead of filling in a
    // default. "fortnight" is a word for parse, not a raw unit name.
    EXPECT_FALSE(
        Recurrence::fromJson(QJsonObject{{"interval", 1}, {"unit", "fortnight"}, {"weekdays", QJsonArray{}}}).ok());
    EXPECT_FALSE(Recurrence::fromJson(QJsonObject{{"unit", "day"}, {"weekdays", QJsonArray{}}}).ok());
}
