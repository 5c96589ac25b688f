/*
 * Checks how a caret or a selection becomes the label of a link, and how that label is then
 * written as Markdown. Most range cases go through `label`, which shows the range found as text;
 * the later ones cover the multiline test, plain titles, escaping and the finished link.
 */
#include "markdown/SelectionLink.h"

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
    // Each caret position counts, both ends included, even inside the list mark or the trailing
    // markers: the first line has 38 characters and is tried 39 times.
    for (const auto &[line, expected] : cases)
        for (qsizetype at = 0; at <= line.size(); ++at)
            EXPECT_EQ(label(line, at), expected) << line.toStdString() << " at " << at;
}

TEST(SelectionLink, SelectionWithinOneLine)
{
    const QString todo = "- [ ] Buy milk @today";
    // The selection is "milk @today", and the marker at its end is trimmed. A list mark at the
    // start of a selection stays, as the next check shows.
    EXPECT_EQ(label(todo, todo.indexOf("milk"), 11), "milk");
    EXPECT_EQ(label("- [ ] Buy milk", 0, 3), "- [");

    const QString two = "first line\nsecond";
    // Eleven characters take in the line feed, which is dropped; a twelfth reaches the second
    // line, and there is no label.
    EXPECT_EQ(label(two, 0, 11), "first line");
    EXPECT_EQ(label(two, 0, 10), "first line");
    EXPECT_EQ(label(two, 0, 12), "<nil>");
    // The text has 17 characters: a caret at 20 is refused, one at 17 still belongs to the last
    // line.
    EXPECT_EQ(label(two, 20, 0), "<nil>");
    EXPECT_EQ(label(two, Ranges::notFound, 0), "<nil>");
    EXPECT_EQ(label(two, two.size(), 0), "second");
}

TEST(SelectionLink, Multiline)
{
    EXPECT_FALSE(SelectionLink::isMultiline("a\n", {0, 2}));
    EXPECT_TRUE(SelectionLink::isMultiline("a\nb", {0, 3}));
    // A range running past the end is refused, not cut to the text.
    EXPECT_FALSE(SelectionLink::isMultiline("a\nb", {0, 9}));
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
    // Brackets already escaped are left alone, so escaping twice changes nothing.
    EXPECT_EQ(SelectionLink::escapedLabel("a \\[b\\]"), "a \\[b\\]");
    EXPECT_EQ(SelectionLink::markdown("a [b]", "any", QStringLiteral("x")), "[a \\[b\\]](x)");
    // Without an address the result is a wiki link, and a label that equals the note's name once
    // trimmed needs no alias.
    EXPECT_EQ(SelectionLink::markdown(" Note ", "Note", std::nullopt), "[[Note]]");
    EXPECT_EQ(SelectionLink::markdown("see it", "Note", std::nullopt), "[[Note|see it]]");
    // The blank put between the brackets keeps the label from closing the link early.
    EXPECT_EQ(SelectionLink::markdown("x]]y", "Note", std::nullopt), "[[Note|x] ]y]]");
}
