// Calendar text cut into lines for libical: the same calendars as libical's own string reader
// makes, with work in proportion to the text however long its lines are.
#include <QDir>
#include <gtest/gtest.h>
#include <libical/ical.h>

#include "TestSupport.h"
#include "reminderimport/CalendarLines.h"
#include "reminderimport/RemindersReader.h"

namespace {

// The calendar as libical writes it back, or "(none)".
std::string written(icalcomponent *c)
{
    if (!c)
        return "(none)";
    char *text = icalcomponent_as_ical_string_r(c);
    std::string out(text);
    free(text);
    icalcomponent_free(c);
    return out;
}

QByteArray task(const QByteArray &summaryLine, const QByteArray &end = "\r\n")
{
    return "BEGIN:VCALENDAR" + end + "VERSION:2.0" + end + "BEGIN:VTODO" + end + "UID:one" + end + summaryLine + end
        + "END:VTODO" + end + "END:VCALENDAR" + end;
}

} // namespace

TEST(CalendarLines, CutsTextAsLibicalsStringReaderDoes)
{
    const QByteArray longWord(300, 'w');
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"CRLF", task("SUMMARY:Buy milk")},
        {"LF", task("SUMMARY:Buy milk", "\n")},
        {"CR alone", task("SUMMARY:Buy milk", "\r")},
        {"CR alone until a late LF", task("SUMMARY:Buy milk", "\r") + "\n"},
        {"folded", task("SUMMARY:Buy\r\n  milk\r\n\tand bread")},
        {"line longer than a read", task("SUMMARY:" + longWord)},
        {"folded long lines", task("SUMMARY:" + longWord + "\r\n " + longWord + "\r\n " + longWord)},
        {"byte-order mark", "\xEF\xBB\xBF" + task("SUMMARY:Buy milk")},
        {"no final line end", task("SUMMARY:Buy milk").chopped(2)},
        {"NUL ends the text", task("SUMMARY:Buy milk") + QByteArray("\0BEGIN:VTODO\r\n", 14)},
        {"NUL inside a line", task(QByteArray("SUMMARY:Buy\0 milk", 17))},
        {"two calendars", task("SUMMARY:One") + task("SUMMARY:Two")},
        {"empty", QByteArray()},
        {"blank lines", "\r\n\r\n\n"},
        {"no calendar", "not a calendar at all"},
        {"unclosed", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = c.text; // libical's reader needs the terminating NUL QByteArray keeps
        EXPECT_EQ(written(CalendarLines(text).parse()), written(icalparser_parse_string(text.constData())));
    }
}

// A summary of 4 MB on one unfolded line: libical's own reader looks for the line's end again for
// every 80 bytes, some 100,000 times through megabytes. Each byte is looked at about once here.
TEST(CalendarLines, ALongUnfoldedLineIsCutInWorkInProportionToItsLength)
{
    const qsizetype length = 4 * 1024 * 1024;
    const QByteArray text = task("SUMMARY:" + QByteArray(length, 'a'));
    CalendarLines lines(text);
    icalcomponent *root = lines.parse();
    ASSERT_NE(root, nullptr);
    icalcomponent *todo = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT);
    ASSERT_NE(todo, nullptr);
    EXPECT_EQ(qsizetype(strlen(icalcomponent_get_summary(todo))), length);
    icalcomponent_free(root);
    EXPECT_LE(lines.scanned(), 2 * text.size());

    // And the reader reads it whole.
    const QString path = VellTest::homeRoot() + "/long.ics";
    VellTest::writeFile(path, text);
    const RemindersReader::Reading reading = RemindersReader::read(path, std::nullopt, true);
    ASSERT_EQ(reading.lists.size(), 1);
    ASSERT_EQ(reading.lists[0].sections.size(), 1);
    ASSERT_EQ(reading.lists[0].sections[0].reminders.size(), 1);
    EXPECT_EQ(reading.lists[0].sections[0].reminders[0].title.size(), length);
}
