/*
 * Drives the sidebar with key presses and a mouse click, and checks the cursor, the selection and
 * which column has the keyboard. The cursor is separate from the selection: arrows move the
 * cursor, while Return, Right on an open tag or a click chooses a row. The window must be shown
 * and column 0 focused before the keys are pressed, since the sidebar ignores arrows while the
 * list has the keyboard.
 */
#include <gtest/gtest.h>

#include "SidebarSupport.h"
#include "keyboard/KeyRouter.h"

TEST(SidebarKeys, ArrowsWalkTheRowsAndRightOrReturnOpens)
{
    StoreWindow w;
    // The two tags make one parent row, work, with the child work/plans, which the cursor can
    // reach once the parent is open.
    w.openBuiltIn({"# A\n#work", "# B\n#work/plans"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    w.view->focusColumn(0);
    w.settle();
    ASSERT_EQ(w.view->state().listFocus, ListFocus::sidebar);
    EXPECT_EQ(sb->cursor(), QStringLiteral("lib:notes")) << "the cursor starts on the selection";
    EXPECT_TRUE(sb->keyboardCursorShown());

    // The cursor and focus are what must hold after the key is pressed.
    struct Step
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString cursor;
        ListFocus focus;
    };
    // The steps run on from one another, so their order matters. With the tag closed the walk has
    // eight stops: the location, six library rows and tag:work. Section headers are not stops.
    const Step steps[] = {
        {"up", Qt::Key_Up, {}, "loc:builtin", ListFocus::sidebar},
        {"up on the first row stays", Qt::Key_Up, {}, "loc:builtin", ListFocus::sidebar},
        {"shift-down is not the sidebar's", Qt::Key_Down, Qt::ShiftModifier, "loc:builtin", ListFocus::sidebar},
        {"down", Qt::Key_Down, {}, "lib:notes", ListFocus::sidebar},
        {"down", Qt::Key_Down, {}, "lib:todo", ListFocus::sidebar},
        {"down", Qt::Key_Down, {}, "lib:recent", ListFocus::sidebar},
        {"down", Qt::Key_Down, {}, "lib:reading", ListFocus::sidebar},
        {"down", Qt::Key_Down, {}, "lib:archive", ListFocus::sidebar},
        {"down", Qt::Key_Down, {}, "lib:trash", ListFocus::sidebar},
        {"down to the last row", Qt::Key_Down, {}, "tag:work", ListFocus::sidebar},
        {"down on the last row stays", Qt::Key_Down, {}, "tag:work", ListFocus::sidebar},
        {"right opens a closed tag and keeps the keyboard", Qt::Key_Right, {}, "tag:work", ListFocus::sidebar},
        {"down into the child", Qt::Key_Down, {}, "tag:work/plans", ListFocus::sidebar},
        {"left on a child does nothing", Qt::Key_Left, {}, "tag:work/plans", ListFocus::sidebar},
        {"up", Qt::Key_Up, {}, "tag:work", ListFocus::sidebar},
        {"left closes the open parent", Qt::Key_Left, {}, "tag:work", ListFocus::sidebar},
        {"right opens it again", Qt::Key_Right, {}, "tag:work", ListFocus::sidebar},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        w.press(step.key, step.mods);
        EXPECT_EQ(sb->cursor(), step.cursor);
        EXPECT_EQ(w.view->state().listFocus, step.focus);
        EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::notes)) << "walking selects nothing";
    }
    // The last step left the tag open, which the next Right depends on: on a closed tag it would
    // merely open it.
    EXPECT_TRUE(sb->isExpanded("tag:work"));

    // Right on an open tag chooses it and hands the keyboard to the list.
    w.press(Qt::Key_Right);
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeTag("work"));
    EXPECT_EQ(w.view->state().listFocus, ListFocus::list);
    EXPECT_FALSE(sb->keyboardCursorShown());

    // With the list holding the keyboard the sidebar leaves the arrows alone.
    w.press(Qt::Key_Up);
    EXPECT_EQ(sb->cursor(), QStringLiteral("tag:work"));

    // Back in the sidebar, Return on a library row chooses it.
    w.view->focusColumn(0);
    w.settle();
    EXPECT_EQ(sb->cursor(), QStringLiteral("tag:work"));
    for (int i = 0; i < 5; ++i)
        w.press(Qt::Key_Up);
    EXPECT_EQ(sb->cursor(), QStringLiteral("lib:todo"));
    w.press(Qt::Key_Return);
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::todo));
    EXPECT_EQ(w.view->state().listFocus, ListFocus::list);
}

TEST(SidebarKeys, AClickHidesTheRingAndMovesTheCursor)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    w.view->focusColumn(0);
    w.settle();
    ASSERT_TRUE(sb->keyboardCursorShown());

    QListView *list = sb->listView();
    // The ids include the section headers, so a position in them is also the row in the list's
    // model.
    const int row = int(sidebarIDs(*sb).indexOf("lib:recent"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    w.settle();
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::recent));
    EXPECT_EQ(sb->cursor(), QStringLiteral("lib:recent"));
    EXPECT_FALSE(sb->keyboardCursorShown());
    // A key brings the ring back and walks on from the clicked row, from recent to reading.
    w.press(Qt::Key_Down);
    EXPECT_EQ(sb->cursor(), QStringLiteral("lib:reading"));
    EXPECT_TRUE(sb->keyboardCursorShown());

    // A selection without a row of its own leaves the cursor where it was; one that went away
    // starts the next walk at the top.
    w.view->setSidebar(SidebarItem::makeFolder("nowhere"));
    EXPECT_EQ(sb->cursor(), QStringLiteral("lib:reading"));
    // No row has this id, so Down lands on the first row, not on the one after it.
    sb->setCursor(QStringLiteral("tag:gone"));
    w.press(Qt::Key_Down);
    EXPECT_EQ(sb->cursor(), QStringLiteral("loc:builtin"));
}
