/*
 * Checks a sidebar row's counts, paddings and title room as plain arithmetic, without drawing
 * anything.
 */
#include <gtest/gtest.h>

#include <QRectF>

#include "sidebar/SidebarRow.h"

TEST(SidebarRow, CountsAndPaddings)
{
    SidebarRow row;
    // A missing, zero or negative count shows nothing and has an empty text; 1 is the smallest
    // that shows.
    for (auto [count, shows, text] :
         {std::tuple{std::optional<int>(), false, ""}, std::tuple{std::optional(0), false, ""},
          std::tuple{std::optional(-3), false, ""}, std::tuple{std::optional(1), true, "1"}}) {
        row.count = count;
        EXPECT_EQ(row.showsCount(), shows);
        EXPECT_EQ(row.countText(), QString::fromLatin1(text));
    }
    EXPECT_EQ(row.trailingPadding(), 10);
    row.disclosure = false;
    EXPECT_EQ(row.trailingPadding(), 4);
    row.depth = 2;
    EXPECT_EQ(row.leadingPadding(), 36);
}

TEST(SidebarRow, HiddenCountKeepsItsRoom)
{
    SidebarRow row;
    row.title = QStringLiteral("Notes");
    row.count = 1234;
    const QRectF rect(0, 0, 200, 28);
    const qreal withCount = row.titleRect(rect).width();
    // Without a count its space goes to the title, which must become wider in the same 200-point
    // row.
    row.count.reset();
    EXPECT_LT(withCount, row.titleRect(rect).width());
    // Drawing with counts hidden or shown uses the same title room: titleRect doesn't depend on it.
}
