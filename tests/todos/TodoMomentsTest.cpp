#include <gtest/gtest.h>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "todos/TodoGroups.h"
#include "todos/TodoNoteRecord.h"

// A record keeps its to-dos' moments in a small form. Every answer it gives must stay what the
// full millisecond values gave, in every time zone and for every date a marker accepts: the
// expected values below were taken from records that held them whole.
namespace {

// The same to-do lines in every zone; D is the zone's day of interest, the day "now" falls on.
const char *const lines[] = {
    "- [ ] a @today",
    "- [ ] b @evening",
    "- [ ] c @someday",
    "- [ ] d @when(D)",
    "- [ ] e @remind(D 17:59)",
    "- [ ] f @remind(D 18:00)",
    "- [ ] g @remind(D 23:59)",
    "- [ ] h @due(D)",
    "- [ ] i @due(D 02:30)",
    "- [ ] j @remind(D 00:00) @due(D 01:00)",
    "- [ ] k @when(D) @due(2026-12-24 07:15)",
    "- [ ] l @remind(0001-01-01 00:00)",
    "- [ ] m @due(9999-12-31 23:59)",
    "- [ ] n @when(1900-01-01)",
    "- [ ] o @when(1930-06-01) @due(3000-01-01)",
    "- [ ] p @remind(2100-02-28 18:30) @someday",
    "- [ ] q @every(day)",
    "- [x] r @remind(D 09:00)",
    "- [ ] s @remind(1969-12-31 23:59)",
    "- [ ] t @due(1901-12-13 20:45)",
    "- [ ] u @due(2038-01-19 03:14)",
    "- [ ] v parent @remind(2030-01-01 08:00)",
    "    - [ ] w child",
};
// Also the table's inner size. A row too many won't compile, but a missing one is silently filled
// with zeros.
constexpr int lineCount = int(std::size(lines));

struct Zone
{
    const char *name; // an IANA id, or a fixed offset in seconds
    // Written as yyyy-MM-dd, because it is both parsed as an ISO date and pasted into the markers
    // as it stands.
    const char *day; // D
};

// The clocks change on D in New York (spring forward) and Lord Howe (half an hour back); D does
// not exist in Apia, which skipped it; Amsterdam was 19 minutes 32 seconds ahead of UTC before
// 1937 and Kathmandu is 5:45; the fixed zone is ahead by a number of seconds no clock shows.
const Zone zones[] = {
    {"UTC", "2026-06-15"},          {"America/New_York", "2026-03-08"}, {"Australia/Lord_Howe", "2026-04-05"},
    {"Pacific/Apia", "2011-12-30"}, {"Europe/Amsterdam", "1930-06-01"}, {"Asia/Kathmandu", "2026-06-15"},
    {"19817", "2026-06-15"},
};
constexpr int zoneCount = int(std::size(zones));

QTimeZone zoneOf(const Zone &z)
{
    // toInt sets this only when the whole name is a number, so "America/New_York" falls through to
    // the lookup by id. "19817" becomes an offset of 5 hours, 30 minutes and 17 seconds.
    bool number = false;
    const int seconds = QByteArray(z.name).toInt(&number);
    return number ? QTimeZone(seconds) : QTimeZone(QByteArray(z.name));
}

// Taken from the record's own constant, so the table follows if that value changes.
constexpr qint64 none = TodoNoteRecord::noMoment;

// What a record says about one to-do line. The table and answersIn() fill it by position, so the
// order of the fields matters to both.
struct Answer
{
    // Milliseconds since the epoch of the reminder or, without one, the deadline: line j gives its
    // 00:00 reminder, not its 01:00 deadline. A lone @when sets no time, so line d has none.
    qint64 timeKey;
    // Local midnight of the day the to-do belongs to, in milliseconds. Line k takes it from @when
    // although its time key is the December deadline. A done to-do, line r, keeps its time key but
    // has no day.
    qint64 dayMs;
    // A sum of bits, as the rows show: @today 1, @evening 2, @someday 4, @when 8, @due 16. A
    // reminder gives 40, and 104 from 18:00 on, so line p with its 18:30 reminder and @someday has
    // 104 + 4 = 108.
    int marks;
    // The group's enum value as a number: 1 for @today, 2 for @evening, 3 for an upcoming day, 4
    // for @someday, 5 for a lone repeat and 0 for a done to-do.
    int group;
    // Zero unless the group is 3, and then the same as dayMs. Line s, a reminder in 1969, is in
    // the past for most zones but upcoming in Amsterdam, where now is in 1930.
    qint64 upcomingDay;
};

// clang-format off
const Answer expected[zoneCount][lineCount] = {
    { // UTC
        {none, none, 1, 1, 0LL},
        {none, none, 2, 2, 0LL},
        {none, none, 4, 4, 0LL},
        {none, 1781481600000LL, 8, 1, 0LL},
        {1781546340000LL, 1781481600000LL, 40, 1, 0LL},
        {1781546400000LL, 1781481600000LL, 104, 2, 0LL},
        {1781567940000LL, 1781481600000LL, 104, 2, 0LL},
        {1781481600000LL, 1781481600000LL, 16, 1, 0LL},
        {1781490600000LL, 1781481600000LL, 16, 3, 1781481600000LL},
        {1781481600000LL, 1781481600000LL, 56, 1, 0LL},
        {1798096500000LL, 1781481600000LL, 24, 1, 0LL},
        {-62135596800000LL, -62135596800000LL, 40, 1, 0LL},
        {253402300740000LL, 253402214400000LL, 16, 3, 253402214400000LL},
        {none, -2208988800000LL, 8, 1, 0LL},
        {32503680000000LL, -1249257600000LL, 24, 1, 0LL},
        {4107522600000LL, 4107456000000LL, 108, 3, 4107456000000LL},
        {none, none, 0, 5, 0LL},
        {1781514000000LL, none, 0, 0, 0LL},
        {-60000LL, -86400000LL, 104, 1, 0LL},
        {-2147483700000LL, -2147558400000LL, 16, 1, 0LL},
        {2147483640000LL, 2147472000000LL, 16, 3, 2147472000000LL},
        {1893484800000LL, 1893456000000LL, 40, 3, 1893456000000LL},
        {1893484800000LL, 1893456000000LL, 40, 3, 1893456000000LL},
    },
    { // America/New_York
        {none, none, 1, 1, 0LL},
        {none, none, 2, 2, 0LL},
        {none, none, 4, 4, 0LL},
        {none, 1772946000000LL, 8, 1, 0LL},
        {1773007140000LL, 1772946000000LL, 40, 1, 0LL},
        {1773007200000LL, 1772946000000LL, 104, 2, 0LL},
        {1773028740000LL, 1772946000000LL, 104, 2, 0LL},
        {1772946000000LL, 1772946000000LL, 16, 1, 0LL},
        {1772955000000LL, 1772946000000LL, 16, 3, 1772946000000LL},
        {1772946000000LL, 1772946000000LL, 56, 1, 0LL},
        {1798114500000LL, 1772946000000LL, 24, 1, 0LL},
        {-62135579038000LL, -62135579038000LL, 40, 1, 0LL},
        {253402318740000LL, 253402232400000LL, 16, 3, 253402232400000LL},
        {none, -2208970800000LL, 8, 1, 0LL},
        {32503698000000LL, -1249243200000LL, 24, 1, 0LL},
        {4107540600000LL, 4107474000000LL, 108, 3, 4107474000000LL},
        {none, none, 0, 5, 0LL},
        {1772974800000LL, none, 0, 0, 0LL},
        {17940000LL, -68400000LL, 104, 1, 0LL},
        {-2147465700000LL, -2147540400000LL, 16, 1, 0LL},
        {2147501640000LL, 2147490000000LL, 16, 3, 2147490000000LL},
        {1893502800000LL, 1893474000000LL, 40, 3, 1893474000000LL},
        {1893502800000LL, 1893474000000LL, 40, 3, 1893474000000LL},
    },
    { // Australia/Lord_Howe
        {none, none, 1, 1, 0LL},
        {none, none, 2, 2, 0LL},
        {none, none, 4, 4, 0LL},
        {none, 1775307600000LL, 8, 1, 0LL},
        {1775374140000LL, 1775307600000LL, 40, 1, 0LL},
        {1775374200000LL, 1775307600000LL, 104, 2, 0LL},
        {1775395740000LL, 1775307600000LL, 104, 2, 0LL},
        {1775307600000LL, 1775307600000LL, 16, 1, 0LL},
        {1775318400000LL, 1775307600000LL, 16, 3, 1775307600000LL},
        {1775307600000LL, 1775307600000LL, 56, 1, 0LL},
        {1798056900000LL, 1775307600000LL, 24, 1, 0LL},
        {-62135634980000LL, -62135634980000LL, 40, 1, 0LL},
        {253402261140000LL, 253402174800000LL, 16, 3, 253402174800000LL},
        {none, -2209024800000LL, 8, 1, 0LL},
        {32503640400000LL, -1249293600000LL, 24, 1, 0LL},
        {4107483000000LL, 4107416400000LL, 108, 3, 4107416400000LL},
        {none, none, 0, 5, 0LL},
        {1775341800000LL, none, 0, 0, 0LL},
        {-36060000LL, -122400000LL, 104, 1, 0LL},
        {-2147519700000LL, -2147594400000LL, 16, 1, 0LL},
        {2147444040000LL, 2147432400000LL, 16, 3, 2147432400000LL},
        {1893445200000LL, 1893416400000LL, 40, 3, 1893416400000LL},
        {1893445200000LL, 1893416400000LL, 40, 3, 1893416400000LL},
    },
    { // Pacific/Apia
        {none, none, 1, 1, 0LL},
        {none, none, 2, 2, 0LL},
        {none, none, 4, 4, 0LL},
        {none, 1325239200000LL, 8, 1, 0LL},
        {1325303940000LL, 1325239200000LL, 40, 1, 0LL},
        {1325304000000LL, 1325239200000LL, 104, 2, 0LL},
        {1325325540000LL, 1325239200000LL, 104, 2, 0LL},
        {1325239200000LL, 1325239200000LL, 16, 1, 0LL},
        {1325248200000LL, 1325239200000LL, 16, 3, 1325239200000LL},
        {1325239200000LL, 1325239200000LL, 56, 1, 0LL},
        {1798049700000LL, 1325239200000LL, 24, 1, 0LL},
        {-62135641984000LL, -62135641984000LL, 40, 1, 0LL},
        {253402253940000LL, 253402167600000LL, 16, 3, 253402167600000LL},
        {none, -2208947584000LL, 8, 1, 0LL},
        {32503633200000LL, -1249216200000LL, 24, 1, 0LL},
        {4107475800000LL, 4107409200000LL, 108, 3, 4107409200000LL},
        {none, none, 0, 5, 0LL},
        {1325271600000LL, none, 0, 0, 0LL},
        {39540000LL, -46800000LL, 104, 1, 0LL},
        {-2147442484000LL, -2147517184000LL, 16, 1, 0LL},
        {2147436840000LL, 2147425200000LL, 16, 3, 2147425200000LL},
        {1893438000000LL, 1893409200000LL, 40, 3, 1893409200000LL},
        {1893438000000LL, 1893409200000LL, 40, 3, 1893409200000LL},
    },
    { // Europe/Amsterdam
        {none, none, 1, 1, 0LL},
        {none, none, 2, 2, 0LL},
        {none, none, 4, 4, 0LL},
        {none, -1249262372000LL, 8, 1, 0LL},
        {-1249197632000LL, -1249262372000LL, 40, 1, 0LL},
        {-1249197572000LL, -1249262372000LL, 104, 2, 0LL},
        {-1249176032000LL, -1249262372000LL, 104, 2, 0LL},
        {-1249262372000LL, -1249262372000LL, 16, 1, 0LL},
        {-1249253372000LL, -1249262372000LL, 16, 3, -1249262372000LL},
        {-1249262372000LL, -1249262372000LL, 56, 1, 0LL},
        {1798092900000LL, -1249262372000LL, 24, 1, 0LL},
        {-62135597972000LL, -62135597972000LL, 40, 1, 0LL},
        {253402297140000LL, 253402210800000LL, 16, 3, 253402210800000LL},
        {none, -2208989972000LL, 8, 1, 0LL},
        {32503676400000LL, -1249262372000LL, 24, 1, 0LL},
        {4107519000000LL, 4107452400000LL, 108, 3, 4107452400000LL},
        {none, none, 0, 5, 0LL},
        {-1249229972000LL, none, 0, 0, 0LL},
        {-3660000LL, -90000000LL, 104, 3, -90000000LL},
        {-2147484872000LL, -2147559572000LL, 16, 1, 0LL},
        {2147480040000LL, 2147468400000LL, 16, 3, 2147468400000LL},
        {1893481200000LL, 1893452400000LL, 40, 3, 1893452400000LL},
        {1893481200000LL, 1893452400000LL, 40, 3, 1893452400000LL},
    },
    { // Asia/Kathmandu
        {none, none, 1, 1, 0LL},
        {none, none, 2, 2, 0LL},
        {none, none, 4, 4, 0LL},
        {none, 1781460900000LL, 8, 1, 0LL},
        {1781525640000LL, 1781460900000LL, 40, 1, 0LL},
        {1781525700000LL, 1781460900000LL, 104, 2, 0LL},
        {1781547240000LL, 1781460900000LL, 104, 2, 0LL},
        {1781460900000LL, 1781460900000LL, 16, 1, 0LL},
        {1781469900000LL, 1781460900000LL, 16, 3, 1781460900000LL},
        {1781460900000LL, 1781460900000LL, 56, 1, 0LL},
        {1798075800000LL, 1781460900000LL, 24, 1, 0LL},
        {-62135617276000LL, -62135617276000LL, 40, 1, 0LL},
        {253402280040000LL, 253402193700000LL, 16, 3, 253402193700000LL},
        {none, -2209009276000LL, 8, 1, 0LL},
        {32503659300000LL, -1249277400000LL, 24, 1, 0LL},
        {4107501900000LL, 4107435300000LL, 108, 3, 4107435300000LL},
        {none, none, 0, 5, 0LL},
        {1781493300000LL, none, 0, 0, 0LL},
        {-19860000LL, -106200000LL, 104, 1, 0LL},
        {-2147504176000LL, -2147578876000LL, 16, 1, 0LL},
        {2147462940000LL, 2147451300000LL, 16, 3, 2147451300000LL},
        {1893464100000LL, 1893435300000LL, 40, 3, 1893435300000LL},
        {1893464100000LL, 1893435300000LL, 40, 3, 1893435300000LL},
    },
    { // 19817
        {none, none, 1, 1, 0LL},
        {none, none, 2, 2, 0LL},
        {none, none, 4, 4, 0LL},
        {none, 1781461783000LL, 8, 1, 0LL},
        {1781526523000LL, 1781461783000LL, 40, 1, 0LL},
        {1781526583000LL, 1781461783000LL, 104, 2, 0LL},
        {1781548123000LL, 1781461783000LL, 104, 2, 0LL},
        {1781461783000LL, 1781461783000LL, 16, 1, 0LL},
        {1781470783000LL, 1781461783000LL, 16, 3, 1781461783000LL},
        {1781461783000LL, 1781461783000LL, 56, 1, 0LL},
        {1798076683000LL, 1781461783000LL, 24, 1, 0LL},
        {-62135616617000LL, -62135616617000LL, 40, 1, 0LL},
        {253402280923000LL, 253402194583000LL, 16, 3, 253402194583000LL},
        {none, -2209008617000LL, 8, 1, 0LL},
        {32503660183000LL, -1249277417000LL, 24, 1, 0LL},
        {4107502783000LL, 4107436183000LL, 108, 3, 4107436183000LL},
        {none, none, 0, 5, 0LL},
        {1781494183000LL, none, 0, 0, 0LL},
        {-19877000LL, -106217000LL, 104, 1, 0LL},
        {-2147503517000LL, -2147578217000LL, 16, 1, 0LL},
        {2147463823000LL, 2147452183000LL, 16, 3, 2147452183000LL},
        {1893464983000LL, 1893436183000LL, 40, 3, 1893436183000LL},
        {1893464983000LL, 1893436183000LL, 40, 3, 1893436183000LL},
    },
};
// clang-format on

struct Answers
{
    // One answer per to-do, in the order of the note's lines.
    std::vector<Answer> of;
};

// Puts the clock in the zone, writes the lines with its day filled in and asks the record about
// each to-do. It leaves the shared clock changed, so the caller must reset it.
Answers answersIn(const Zone &z)
{
    const QTimeZone zone = zoneOf(z);
    // Must come before the start of the day is computed and the note is read, since both turn
    // local dates into moments.
    Clock::setTimeZone(zone);
    // Ten in the morning of D, or the first moment after D where D was skipped.
    const QDate day = QDate::fromString(QString::fromLatin1(z.day), Qt::ISODate);
    // Adds ten hours of elapsed time: that is 11:00 on the New York clock, which skips an hour
    // that day, and 09:30 in Lord Howe, which repeats half an hour. Either way now stays before
    // the 17:59 and 18:00 reminders.
    Clock::setFixedNow(Calendar::startOfDay(day).addSecs(10 * 3600));
    QString text = QStringLiteral("# Moments\n");
    // Every capital D in a line is replaced, not just those inside markers, so the words of a
    // to-do must not contain one.
    for (const char *line : lines)
        text += QString::fromLatin1(line).replace(QLatin1Char('D'), QString::fromLatin1(z.day)) + QLatin1Char('\n');
    const Note note(QUuid::createUuid(), text, Clock::now(), std::nullopt);
    const TodoNoteRecord record(note);
    // Groups and upcoming days depend on what day it is, so they are asked for the clock's current
    // day; time keys and days come from the record itself.
    const auto facts = record.facts(TodoNoteRecord::Day::current());
    Answers out;
    for (int e = 0; e < int(record.entries.size()); ++e) {
        const qint64 upcoming = facts->upcomingDay(e);
        // The fields must keep the order of Answer. The marks and the group go in as plain numbers
        // so they can be compared with the table and printed.
        out.of.push_back(
            {record.timeKey(e), record.dayMs(e), record.entries[size_t(e)].marks, int(facts->group(e)), upcoming});
    }
    return out;
}

class TodoMoments : public ::testing::Test
{
protected:
    // Without this the zone and time set last would leak into whatever test runs next.
    void TearDown() override { Clock::reset(); }
};

TEST_F(TodoMoments, EveryAnswerIsTheFullValuesAnswer)
{
    // With this variable set the test prints rows in the table's own layout instead of comparing
    // them. They show what the code answers now, so pasting them in turns any change of behaviour
    // into the expected one. A missing moment prints as its number, not as the word none.
    const bool print = qEnvironmentVariableIsSet("TODO_MOMENTS_PRINT");
    for (int z = 0; z < zoneCount; ++z) {
        const Answers got = answersIn(zones[z]);
        // Checked first and fatal: a line that isn't read as a to-do would shift the rows after it
        // and let the loop below index past the end.
        ASSERT_EQ(int(got.of.size()), lineCount);
        if (print) {
            printf("    { // %s\n", zones[z].name);
            for (const Answer &a : got.of)
                printf("        {%lldLL, %lldLL, %d, %d, %lldLL},\n", (long long)a.timeKey, (long long)a.dayMs, a.marks,
                       a.group, (long long)a.upcomingDay);
            printf("    },\n");
            // A printing run therefore checks the number of answers and nothing else.
            continue;
        }
        for (int l = 0; l < lineCount; ++l) {
            const Answer &want = expected[z][l];
            const Answer &a = got.of[size_t(l)];
            // Names the zone and the line as written, with D not yet replaced, because the values
            // alone don't tell which row failed.
            SCOPED_TRACE(testing::Message() << zones[z].name << ": " << lines[l]);
            // Not fatal, so one run reports every field that differs. On New York's short day
            // 17:59 is 16 hours and 59 minutes after midnight; on Lord Howe's long one it is 18
            // hours and 29 minutes.
            EXPECT_EQ(a.timeKey, want.timeKey);
            EXPECT_EQ(a.dayMs, want.dayMs);
            EXPECT_EQ(a.marks, want.marks);
            // The same day can give different groups: line h, due on D without a time, is in
            // today, while line i, due at 02:30 on D, counts as upcoming even though that hour has
            // passed.
            EXPECT_EQ(a.group, want.group);
            EXPECT_EQ(a.upcomingDay, want.upcomingDay);
        }
    }
}

} // namespace

namespace {
// The lines of the items, in their order.
QList<int> momentRows(const QList<TodoItem> &items)
{
    QList<int> out;
    for (const TodoItem &i : items)
        out << i.task().line;
    return out;
}
} // namespace

// Moments minutes can't hold are sorted by their whole values: in Amsterdam in 1930 every moment
// is some seconds off the minute, and the far dates are past what minutes reach.
TEST_F(TodoMoments, ListsSortMomentsHeldWholeByTime)
{
    // Set before the time below and before the note is made, as both need Amsterdam's offset.
    Clock::setTimeZone(QTimeZone("Europe/Amsterdam"));
    // With summer time the offset is 1 hour, 19 minutes and 32 seconds, so ten o'clock is 08:40:28
    // in UTC.
    Clock::setFixedNow(Calendar::dateTime(QDate(1930, 6, 1), QTime(10, 0)));
    // Lines: late 0, early 1, noon 2, far 3, far but sooner 4, eleven 5, nine 6. Within each day
    // they are written out of time order, so a list that merely kept the order of the text would
    // fail.
    const QString text = QStringLiteral("- [ ] late @remind(1930-06-02 20:00)\n"
                                        "- [ ] early @remind(1930-06-02 08:00)\n"
                                        "- [ ] noon @due(1930-06-02 12:00)\n"
                                        "- [ ] far @remind(9999-01-01 10:00)\n"
                                        "- [ ] far but sooner @remind(9999-01-01 09:00)\n"
                                        "- [ ] eleven @remind(1930-06-01 11:00)\n"
                                        "- [ ] nine @remind(1930-06-01 09:00)\n");
    const Note note(QUuid::createUuid(), text, Clock::now(), std::nullopt);
    const TodoGroups groups(QList<Note>{note});
    // The reminder at nine has already passed at ten o'clock but stays in today, ahead of the one
    // at eleven.
    EXPECT_EQ(momentRows(groups.today()), QList<int>({6, 5})) << "nine, eleven";
    const auto upcoming = groups.upcoming();
    // One group for 2 June 1930 and one for 1 January 9999. Fatal, because both are indexed below.
    ASSERT_EQ(upcoming.size(), 2);
    // Reminders and deadlines share one order by time: the deadline at noon falls between the
    // reminders at 08:00 and 20:00.
    EXPECT_EQ(momentRows(upcoming[0].items), QList<int>({1, 2, 0})) << "early, noon, late";
    // These lie just an hour apart on the same far day, so the order comes out right only if the
    // time of day survives along with the date.
    EXPECT_EQ(momentRows(upcoming[1].items), QList<int>({4, 3})) << "far but sooner, far";
}
