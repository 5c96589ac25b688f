/*
 * Checks the placement rules with one table of layers and anchors, comparing the centre that
 * cardPosition returns and, where there is an anchor, the verdict of isLarge.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "coach/CoachPlacement.h"

TEST(CoachPlacement, TheCardSitsBesideBelowAboveOrInsideItsAnchor)
{
    struct Row
    {
        const char *name;
        QSizeF layer;
        std::optional<QRectF> anchor;
        bool large;
        QPointF centre;
    };
    // The two 15 % rows bracket the limit: 400 × 300 is exactly 0.15 of the 1000 × 800 layer and
    // stays small, while one more unit of height gives 0.1505 and moves the card inside the
    // anchor.
    const Row rows[] = {
        {"no anchor: bottom centre", {1000, 800}, std::nullopt, false, {500, 697}},
        {"room on the right", {1000, 800}, QRectF(20, 100, 200, 30), false, {398, 115}},
        {"right, kept off the top", {1000, 800}, QRectF(20, 20, 200, 20), false, {398, 87}},
        {"no room on the right: below", {1000, 800}, QRectF(900, 300, 80, 40), false, {824, 431}},
        {"large anchor: inside its corner", {1000, 800}, QRectF(300, 0, 700, 800), true, {816, 705}},
        {"exactly 15 %: still small", {1000, 800}, QRectF(0, 0, 400, 300), false, {578, 150}},
        {"just over 15 %: large", {1000, 800}, QRectF(0, 0, 400, 301), true, {216, 206}},
        {"fits nowhere: bottom centre", {1000, 300}, QRectF(600, 100, 300, 60), false, {500, 197}},
        {"above when below is full", {1000, 800}, QRectF(900, 600, 80, 40), false, {824, 509}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // isLarge takes a plain rectangle, so the row without an anchor skips this check and its
        // large value is not read.
        if (row.anchor) {
            EXPECT_EQ(CoachPlacement::isLarge(*row.anchor, row.layer), row.large);
        }
        const QPointF at = CoachPlacement::cardPosition(row.anchor, row.layer);
        EXPECT_DOUBLE_EQ(at.x(), row.centre.x());
        EXPECT_DOUBLE_EQ(at.y(), row.centre.y());
    }
    // In a layer 300 wide the card is 32 narrower than the layer.
    EXPECT_DOUBLE_EQ(CoachPlacement::cardWidth({300, 500}), 268);
}
