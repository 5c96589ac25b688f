#include "markdown/SelectionLink.h"
#include "platform/IcuPattern.h"

#include <QRandomGenerator>

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The label picked for a caret or selection, or "<nil>".
QString label(const QString &text, qsizetype location, qsizetype length = 0)
{
    const auto r = SelectionLink::linkRange(text, {location, length});
    return r ? text.mid(r->location, r->length) : QStringLiteral("<nil>");
}

} // namespace

TEST(SelectionLink, CaretTakesTheItem)
{
    const QList<std::pair<QString, QString>> cases = {
        {"- [ ] Buy milk @today @due(2025-01-02)", "Buy milk"},
        {"## Plans for May", "Plans for May"},
        {"   # x", "x"},
        {"1. First", "First"},
        {"> quoted words", "quoted words"},
        {"Buy milk@home", "Buy milk@home"},
        {"", "<nil>"},
        {"- [ ] ", "<nil>"},
        // Lines end at a carriage return or a line feed only: markers followed by any other
        // character, a line or paragraph separator among them, are not at the end of the line.
        {"- [ ] a @today\u2028", "a @today\u2028"},
        {"- [ ] a @today\u2029", "a @today\u2029"},
        {"- [ ] a @today\u0085", "a @today\u0085"},
        {"- [ ] a @today\u000b", "a @today\u000b"},
        {"- [ ] a @today\u000c", "a @today\u000c"},
    };
    for (const auto &[line, expected] : cases)
        for (qsizetype at = 0; at <= line.size(); ++at)
            EXPECT_EQ(label(line, at), expected) << line.toStdString() << " at " << at;
}

TEST(SelectionLink, SelectionWithinOneLine)
{
    const QString todo = "- [ ] Buy milk @today";
    EXPECT_EQ(label(todo, todo.indexOf("milk"), 11), "milk");
    EXPECT_EQ(label("- [ ] Buy milk", 0, 3), "- [");

    const QString two = "first line\nsecond";
    EXPECT_EQ(label(two, 0, 11), "first line");
    EXPECT_EQ(label(two, 0, 10), "first line");
    EXPECT_EQ(label(two, 0, 12), "<nil>");
    EXPECT_EQ(label(two, 20, 0), "<nil>");
    EXPECT_EQ(label(two, Ranges::notFound, 0), "<nil>");
    EXPECT_EQ(label(two, two.size(), 0), "second");
}

TEST(SelectionLink, Multiline)
{
    EXPECT_FALSE(SelectionLink::isMultiline("a\n", {0, 2}));
    EXPECT_TRUE(SelectionLink::isMultiline("a\nb", {0, 3}));
    EXPECT_FALSE(SelectionLink::isMultiline("a\nb", {0, 9}));
    // Only blanks and line breaks are trimmed: a separator or a no-break space at an end is text.
    EXPECT_TRUE(SelectionLink::isMultiline(QStringLiteral("\u2029\na"), {0, 3}));
    EXPECT_TRUE(SelectionLink::isMultiline(QStringLiteral("a\n\u00a0"), {0, 3}));
}

TEST(SelectionLink, TitlesAndMarkdown)
{
    const QList<std::pair<QString, QString>> titles = {
        {"[[Target|Shown]] and **bold** text", "Shown and bold text"},
        {"[[Target]]", "Target"},
        {"[label](addr)", "label"},
        {"snake_case and _x_", "snake_case and x"},
        {"a  \tb", "a b"},
        {"`code` ~~gone~~ ==hi==", "code gone hi"},
    };
    for (const auto &[in, out] : titles)
        EXPECT_EQ(SelectionLink::title(in), out) << in.toStdString();

    EXPECT_EQ(SelectionLink::escapedLabel("a [b]"), "a \\[b\\]");
    EXPECT_EQ(SelectionLink::escapedLabel("a \\[b\\]"), "a \\[b\\]");
    EXPECT_EQ(SelectionLink::markdown("a [b]", "any", QStringLiteral("x")), "[a \\[b\\]](x)");
    EXPECT_EQ(SelectionLink::markdown(" Note ", "Note", std::nullopt), "[[Note]]");
    EXPECT_EQ(SelectionLink::markdown("see it", "Note", std::nullopt), "[[Note|see it]]");
    EXPECT_EQ(SelectionLink::markdown("x]]y", "Note", std::nullopt), "[[Note|x] ]y]]");
}

namespace {

// The label's range as the rules say it, written apart from the code: lines broken only at CR and
// LF, each pattern run by ICU, and a pattern's "$" the end of its line.
std::optional<TextRange> referenceRange(const QString &text, TextRange selection)
{
    static const IcuPattern listPrefix(
        u"^([ \\t]*)(?:([-*+])[ \\t]+(\\[[ xX]\\][ \\t]+)?|(\\d+)\\.[ \\t]+|(>)[ \\t]?)");
    static const IcuPattern headingPrefix(u"^[ \\t]{0,3}#{1,6}[ \\t]+");
    static const IcuPattern trailingMarkers(u"(?:[ \\t]+@[\\p{L}\\p{N}_\\-]+(?:\\([^)\\n]*\\))?)+[ \\t]*\\z");
    const auto isBreak = [](QChar c) {
        return c == u'\r' || c == u'\n';
    };
    const auto isBlank = [](QChar c) {
        return c == u' ' || c == u'\t';
    };

    if (selection.location == Ranges::notFound || selection.location < 0 || selection.location > text.size()
        || selection.length < 0 || selection.location + selection.length > text.size())
        return std::nullopt;
    while (selection.length > 0 && isBreak(text[selection.location + selection.length - 1]))
        --selection.length;
    qsizetype start = selection.location;
    while (start > 0 && !isBreak(text[start - 1]))
        --start;
    qsizetype end = selection.location;
    while (end < text.size() && !isBreak(text[end]))
        ++end;
    if (end < selection.location + selection.length)
        return std::nullopt;
    const QStringView line = QStringView(text).mid(start, end - start);

    qsizetype from = 0;
    QList<IcuPattern::Match> prefix = listPrefix.matches(line);
    if (prefix.isEmpty())
        prefix = headingPrefix.matches(line);
    if (!prefix.isEmpty())
        from = prefix.first().range().end();
    qsizetype to = line.size();
    const QList<IcuPattern::Match> markers = trailingMarkers.matches(line.mid(from));
    if (!markers.isEmpty())
        to = from + markers.first().range().location;

    qsizetype a = start + from, b = start + std::max(from, to);
    if (selection.length > 0) {
        const qsizetype cutA = std::max(a, selection.location);
        const qsizetype cutB = std::min(b, selection.location + selection.length);
        if (cutB > cutA) {
            a = cutA;
            b = cutB;
        } else {
            a = selection.location;
            b = selection.location + selection.length;
        }
    }
    if (a >= b)
        return std::nullopt;
    while (a < b && isBlank(text[a]))
        ++a;
    while (b > a && isBlank(text[b - 1]))
        --b;
    if (a == b)
        return std::nullopt;
    return TextRange{a, b - a};
}

bool referenceMultiline(const QString &text, TextRange selection)
{
    if (selection.location == Ranges::notFound || selection.location < 0 || selection.length < 0
        || selection.location + selection.length > text.size())
        return false;
    QStringView s = QStringView(text).mid(selection.location, selection.length);
    const auto trimmed = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    };
    while (!s.isEmpty() && trimmed(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && trimmed(s.back()))
        s.chop(1);
    return s.contains(u'\n');
}

QString shown(const QString &text)
{
    QString out;
    for (QChar c : text)
        out += c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c.unicode() > 0x7e
            ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
            : QString(c);
    return out;
}

} // namespace

// Random texts of bullets, boxes, headings, markers, blanks and every kind of line end, each caret
// and selection answered as the rules answer it.
TEST(SelectionLink, RandomTextsAnswerAsTheRules)
{
    const QStringList pieces = {
        "- ",         "* ",
        "+ ",         "1. ",
        "> ",         "# ",
        "## ",        "   ",
        "[ ] ",       "[x] ",
        "[X]",        "@",
        "@today",     " @due(",
        "2025-01",    ")",
        "(",          " ",
        "\t",         "\r",
        "\n",         "\r\n",
        "a",          "Buy milk",
        "é",          "_",
        "-",          "x",
        "[",          "]",
        "\u2028",     "\u2029",
        "\u0085",     "\u000b",
        "\u000c",     "\u00a0",
        "\u3000",     "#",
        "9",          "@a(b\r",
        "c)",         "\U0001D49C",
        "\U0001F600", "\u0301",
        "\u0663",     "@\u00e9t\u00e9",
        "\u200b",     "\ufeff",
        "a\r",        "@x\r\n",
        "###### ",    "####### ",
        "    # ",     "-\t",
        "1.\t",       ">\t",
        "@x)",
    };
    QRandomGenerator rng(3109);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int n = int(rng.bounded(1, 12));
        for (int i = 0; i < n; ++i)
            text += pieces[int(rng.bounded(pieces.size()))];
        for (int k = 0; k < 6; ++k) {
            const qsizetype location = rng.bounded(int(text.size()) + 1);
            const qsizetype length = k == 0 ? 0 : rng.bounded(int(text.size() - location) + 1);
            const TextRange selection{location, length};
            const auto want = referenceRange(text, selection);
            const auto got = SelectionLink::linkRange(text, selection);
            ASSERT_EQ(got.has_value(), want.has_value())
                << shown(text).toStdString() << " at " << location << "+" << length;
            if (want) {
                ASSERT_EQ(got->location, want->location)
                    << shown(text).toStdString() << " at " << location << "+" << length;
                ASSERT_EQ(got->length, want->length)
                    << shown(text).toStdString() << " at " << location << "+" << length;
            }
            ASSERT_EQ(SelectionLink::isMultiline(text, selection), referenceMultiline(text, selection))
                << shown(text).toStdString() << " at " << location << "+" << length;
        }
    }
}
