/*
 * Checks how a line and the deeper lines below it are moved or re-indented as one block. Whole
 * line lists go through move() and shift(), where an empty optional means the request is refused.
 * The result of edit() is applied to the text, so its range and replacement have to agree with the
 * expected outcome. The last test covers the mapping of offsets to lines, drop positions and list
 * markers.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/TaskMove.h"

namespace {
using P = TaskMove::Position;
}

TEST(TaskMove, BlocksAndWidths)
{
    const QStringList lines = {"a", "  b", "", "  c", "", "d"};
    EXPECT_EQ(TaskMove::block(lines, 0), (TaskMove::Block{0, 4}));
    EXPECT_EQ(TaskMove::block(lines, 5), (TaskMove::Block{5, 6}));
    // An index outside the list gives an empty block at that same index, not a clamped one.
    EXPECT_EQ(TaskMove::block(lines, 6), (TaskMove::Block{6, 6}));
    EXPECT_EQ(TaskMove::block(lines, -1), (TaskMove::Block{-1, -1}));
    // A tab is deeper than three spaces.
    EXPECT_EQ(TaskMove::block({"   a", "\tb", "   c"}, 0), (TaskMove::Block{0, 2}));
    // A tab adds four columns wherever it stands, so a space and a tab make 5 rather than stopping
    // at column 4.
    EXPECT_EQ(TaskMove::width(QString("\t  x")), 6);
    EXPECT_EQ(indentWidth(QString("")), 0);
    EXPECT_EQ(indentWidth(QString("x  ")), 0);
    EXPECT_EQ(indentWidth(QString(" \t")), 5);
}

TEST(TaskMove, Moves)
{
    struct Case
    {
        QStringList lines;
        int from, to;
        P position;
        std::optional<QStringList> result;
        // Index of the moved line in the result; refused cases leave it out because it isn't
        // compared for them.
        int line = 0;
    };
    // Dropping inside takes the indentation of a list item already there, two spaces for "  - c",
    // and otherwise a tab, as for "\tc" next to the plain "  b". A target within the moved block
    // and an index outside the list are refused. Moving "x" before "y" changes nothing, yet still
    // gives a result.
    const QList<Case> cases = {
        {{"a", "  b", "c"}, 0, 2, P::after, QStringList{"c", "a", "  b"}, 1},
        {{"a", "  b", "c"}, 2, 0, P::inside, QStringList{"a", "  b", "\tc"}, 2},
        {{"- a", "  - b", "- c"}, 2, 0, P::inside, QStringList{"- a", "  - b", "  - c"}, 2},
        {{"- a", "- b", "  - b1", "- c"}, 1, 0, P::before, QStringList{"- b", "  - b1", "- a", "- c"}, 0},
        {{"a", "  b", "c"}, 0, 1, P::before, std::nullopt},
        {{"a", "  b", "c"}, 0, 1, P::after, std::nullopt},
        {{"a", "  b", "c"}, 0, 0, P::inside, std::nullopt},
        {{"a", "b"}, 0, 2, P::after, std::nullopt},
        {{"a", "b"}, -1, 1, P::after, std::nullopt},
        {{"x", "y"}, 0, 1, P::before, QStringList{"x", "y"}, 0},
        // Four spaces shallower, relative depth kept; a tab-indented child gets exactly the prefix.
        {{"top", "    - a", "      - a1"}, 1, 0, P::before, QStringList{"- a", "  - a1", "top"}, 0},
        {{"top", "  - a", "    - a1", "\t- a2"}, 1, 0, P::before, QStringList{"- a", "  - a1", "- a2", "top"}, 0},
        // Trailing blank lines of the moved block are dropped; blank lines inside it stay.
        {{"- a", "  - a1", "", "  - a2", "- b"}, 0, 4, P::after, QStringList{"- b", "- a", "  - a1", "", "  - a2"}, 1},
        {{"- a", "- b", "", "- c"}, 3, 0, P::after, QStringList{"- a", "- c", "- b", ""}, 1},
    };
    for (const auto &c : cases) {
        const auto moved = TaskMove::move(c.lines, c.from, c.to, c.position);
        SCOPED_TRACE(c.lines.join("|").toStdString());
        // Ends the test if only one side has a value, since both are dereferenced below.
        ASSERT_EQ(moved.has_value(), c.result.has_value());
        if (moved) {
            EXPECT_EQ(moved->lines, *c.result);
            EXPECT_EQ(moved->line, c.line);
        }
    }
}

TEST(TaskMove, Shifts)
{
    struct Case
    {
        QStringList lines;
        int line, by;
        std::optional<QStringList> result;
    };
    // Only the sign of the step counts: 5 nests by one level, 0 and -1 both take one level out.
    // Nesting needs a sibling above, so the first line, a line after a blank and a first child are
    // refused. In the second case "- b" takes the two spaces of "  - x", and its child moves along
    // to four.
    const QList<Case> cases = {
        {{"- a", "- b"}, 1, 1, QStringList{"- a", "\t- b"}},
        {{"- a", "  - x", "- b", "  - b1"}, 2, 5, QStringList{"- a", "  - x", "  - b", "    - b1"}},
        {{"- a", "- b"}, 0, 1, std::nullopt},
        {{"- a", "", "- b"}, 2, 1, std::nullopt},
        {{"- a", "  - b", "    - c"}, 1, 1, std::nullopt},
        {{"- a", "\t- b", "\t\t- c"}, 1, 0, QStringList{"- a", "- b", "\t- c"}},
        {{"- a", "  - x", "    - b"}, 2, -1, QStringList{"- a", "  - x", "  - b"}},
        {{"- a", "- b"}, 1, 0, std::nullopt},
        {{"- a"}, 1, 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.join("|").toStdString());
        EXPECT_EQ(TaskMove::shift(c.lines, c.line, c.by), c.result);
    }
}

TEST(TaskMove, EditIsTheSmallestReplacement)
{
    const QString text = "- a\n  - a1\n- b\n- c";
    const auto e = TaskMove::edit(text, 3, 0, P::before);
    ASSERT_TRUE(e);
    QString after = text;
    after.replace(e->range.location, e->range.length, e->replacement);
    EXPECT_EQ(after, "- c\n- a\n  - a1\n- b");
    EXPECT_EQ(e->movedLineStart, 0);
    EXPECT_EQ(e->range.location, 2); // "- " is shared

    const auto moved = TaskMove::edit(text, 0, 3, P::after);
    ASSERT_TRUE(moved);
    after = text;
    after.replace(moved->range.location, moved->range.length, moved->replacement);
    EXPECT_EQ(after, "- b\n- c\n- a\n  - a1");
    // Counted in the text after the edit: "- b" and "- c" take four characters each with their
    // breaks, so "- a" starts at 8.
    EXPECT_EQ(moved->movedLineStart, 8);

    const auto same = TaskMove::edit("x\ny", 0, 1, P::before);
    ASSERT_TRUE(same);
    // The shared prefix uses up all three characters, which leaves an empty range at the end.
    EXPECT_EQ(same->range, (TextRange{3, 0}));
    EXPECT_EQ(same->replacement, "");
    EXPECT_FALSE(TaskMove::edit("x\ny", 0, 0, P::after));
}

TEST(TaskMove, OffsetsLinesAndDrops)
{
    const QString text = "ab\ncd\n";
    EXPECT_EQ(TaskMove::lineIndex(text, 0), 0);
    EXPECT_EQ(TaskMove::lineIndex(text, 3), 1);
    // An offset past the end counts as the end, here the empty line after the last break.
    EXPECT_EQ(TaskMove::lineIndex(text, 99), 2);
    EXPECT_EQ(TaskMove::lineRange(text, 1), (TextRange{3, 2}));
    EXPECT_EQ(TaskMove::lineRange(text, 2), (TextRange{6, 0}));
    EXPECT_EQ(TaskMove::lineRange(text, 5), (TextRange{6, 0}));
    // Ranges count UTF-16 units: two for the emoji, one each for "x" and the break, so "y" starts
    // at 4.
    EXPECT_EQ(TaskMove::lineRange(QString::fromUtf8("😀x\ny"), 1), (TextRange{4, 1}));

    // With true, 0.3 to 0.7 means inside, both ends included; with false the split is at 0.5,
    // which itself counts as after.
    EXPECT_EQ(TaskMove::position(0.3, true), P::inside);
    EXPECT_EQ(TaskMove::position(0.7, true), P::inside);
    EXPECT_EQ(TaskMove::position(0.29, true), P::before);
    EXPECT_EQ(TaskMove::position(0.71, true), P::after);
    EXPECT_EQ(TaskMove::position(0.5, false), P::after);
    EXPECT_EQ(TaskMove::position(0.49, false), P::before);

    for (const char *yes : {"- x", "  12) x", "* [ ] x", "+ y", "\t3. z"})
        EXPECT_TRUE(TaskMove::isListLine(yes)) << yes;
    for (const char *no : {"-x", "1.x", "#tag", "", "a - b"})
        EXPECT_FALSE(TaskMove::isListLine(no)) << no;
}
