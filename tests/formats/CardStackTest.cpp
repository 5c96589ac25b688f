// The placement of a lazily filled card list: tops, the full height, and which rows a span shows,
// checked against a plain scan of every row.
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "formats/CardStack.h"

namespace {

TEST(CardStackTest, PlacesRowsAndPadding)
{
    // Three heights, a gap of 6 between rows and 8 below the last: the tops are 0, 40 + 6 = 46 and
    // 46 + 60 + 6 = 112. No gap follows the last row, and an empty stack still has its padding.
    const CardStack stack({40, 60, 20}, 6, 8);
    EXPECT_EQ(stack.top(0), 0);
    EXPECT_EQ(stack.top(1), 46);
    EXPECT_EQ(stack.top(2), 112);
    EXPECT_EQ(stack.totalHeight(), 112 + 20 + 8);
    EXPECT_EQ(CardStack({}, 6, 8).totalHeight(), 8);
}

TEST(CardStackTest, RowsInASpan)
{
    const CardStack stack({40, 60, 20}, 6, 8); // rows at 0–40, 46–106, 112–132
    struct Row
    {
        const char *name;
        int from, to;
        std::pair<qsizetype, qsizetype> rows;
    };
    // A row belongs to the span when its top is less than to and its bottom greater than from, so
    // touching an edge doesn't count: 41 to 46 misses the row starting at 46. Finding no row gives
    // {0, 0}, not an empty range at the place searched.
    const Row rows[] = {
        {"everything", -100, 1000, {0, 3}},
        {"the first row's top edge", 0, 1, {0, 1}},
        {"a gap between rows", 41, 45, {0, 0}},
        {"ending where a row starts", 41, 46, {0, 0}},
        {"starting where a row ends", 40, 46, {0, 0}},
        {"inside the middle row", 50, 60, {1, 2}},
        {"across two rows", 100, 115, {1, 3}},
        {"below every row", 133, 500, {0, 0}},
        {"an empty span", 50, 50, {0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stack.rowsIn(row.from, row.to), row.rows);
    }
    EXPECT_EQ(CardStack({}, 6, 8).rowsIn(0, 100), std::make_pair(qsizetype(0), qsizetype(0)));
}

// The binary search finds exactly the rows a scan of every row finds.
TEST(CardStackTest, SpansAgreeWithAScan)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        QList<int> heights;
        for (int i = random.bounded(0, 30); i > 0; --i)
            heights.append(random.bounded(1, 120));
        const CardStack stack(heights, random.bounded(0, 12), 8);
        const int from = random.bounded(-50, stack.totalHeight() + 50);
        // At least 1 long, because the scan below would count a row around an empty span, where
        // rowsIn answers {0, 0}.
        const int to = from + random.bounded(1, 400);
        qsizetype first = -1, end = -1;
        for (qsizetype i = 0; i < stack.count(); ++i)
            if (stack.top(i) < to && stack.top(i) + stack.height(i) > from) {
                if (first < 0)
                    first = i;
                end = i + 1;
            }
        // The rows hit are contiguous, so the first hit and one past the last describe them; no
        // hit takes the same {0, 0} as rowsIn.
        const auto expected = first < 0 ? std::pair<qsizetype, qsizetype>{0, 0} : std::pair{first, end};
        ASSERT_EQ(stack.rowsIn(from, to), expected) << "round " << round;
    }
}

} // namespace
