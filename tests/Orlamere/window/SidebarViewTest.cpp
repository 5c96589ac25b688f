/*
 * Checks which rows a SidebarView makes from a library feed and what clicks, keys and activation
 * on them lead to. Some tests fill a FakeFeed, build the view over it and look its entries up by
 * id, with signal spies catching the selections it asks for. Two others use a WindowFixture, where
 * a click goes from the list's viewport through the view into the window's state. The last puts
 * the view beside a text field to follow the keyboard focus. The feed is filled before the view is
 * built or the window opened.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "base/CountsReveal.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"

namespace {
// Headers are written with their title, so one list comparison covers the sections, the rows and
// their order. The position in this list also serves as the row number in the list's model.
QStringList ids(const SidebarView &s)
{
    QStringList out;
    for (const auto &e : s.entries())
        out << (e.header ? QStringLiteral("## ") + e.title : e.id);
    return out;
}
// The pointer leads into the list that entries() gives, so look the row up again after a change
// instead of keeping it. Headers are passed over, and nullptr means there is no such row.
const SidebarView::Entry *entry(const SidebarView &s, const QString &id)
{
    for (const auto &e : s.entries())
        if (!e.header && e.id == id)
            return &e;
    return nullptr;
}
} // namespace

TEST(SidebarView, SectionsOfTheBuiltInLibrary)
{
    FakeFeed feed;
    feed.recents = {QStringLiteral("/home/u/Notes")};
    feed.add(QStringLiteral("a")).tags = {QStringLiteral("work/plans")};
    NoteRow &b = feed.add(QStringLiteral("b"));
    // Three to-dos with one done leave two open, which is the number the To-Dos row must show.
    b.todoTotal = 3;
    b.todoDone = 1;
    feed.add(QStringLiteral("c")).trashed = true;
    SidebarView sidebar(&feed);

    // The only tag carried is work/plans, yet the row shown is work: the parent gets a row of its
    // own and hides the nested tag while closed.
    EXPECT_EQ(ids(sidebar),
              (QStringList{"## Locations", "loc:builtin", "loc:/home/u/Notes", "## Library", "lib:notes", "lib:todo",
                           "lib:recent", "lib:reading", "lib:archive", "lib:trash", "## Tags", "tag:work"}));
    EXPECT_EQ(entry(sidebar, "loc:builtin")->title, QStringLiteral("On This Computer"));
    EXPECT_TRUE(entry(sidebar, "loc:builtin")->selected);
    // The third note is in the trash and doesn't count.
    EXPECT_EQ(entry(sidebar, "lib:notes")->count, 2);
    EXPECT_EQ(entry(sidebar, "lib:todo")->count, 2) << "To-Dos counts open to-dos, not notes";
    // No value is not the same as zero: the trash holds a note here and still shows no number.
    EXPECT_EQ(entry(sidebar, "lib:trash")->count, std::nullopt);
    EXPECT_EQ(entry(sidebar, "lib:archive")->count, std::nullopt);
    EXPECT_EQ(entry(sidebar, "loc:/home/u/Notes")->icon, QStringLiteral("folder"));

    // A collapsed tag hides its children; opening it shows them one level deeper.
    EXPECT_EQ(entry(sidebar, "tag:work")->disclosure, std::optional(false));
    // The entries are read directly afterwards, so the toggle has to bring them up to date before
    // it returns.
    sidebar.toggleExpanded(QStringLiteral("tag:work"));
    ASSERT_NE(entry(sidebar, "tag:work/plans"), nullptr);
    EXPECT_EQ(entry(sidebar, "tag:work/plans")->depth, 1);

    // Activating a row is observed as a request with the item as its argument.
    QSignalSpy chosen(&sidebar, &SidebarView::selectionRequested);
    sidebar.activate(QStringLiteral("tag:work/plans"));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<SidebarItem>(), SidebarItem::makeTag(QStringLiteral("work/plans")));
}

TEST(SidebarView, LocationsOfAFolderLibrary)
{
    FakeFeed feed;
    feed.kind = LibraryFeed::Kind::folder;
    feed.folder = QStringLiteral("/home/u/Notes");
    feed.recents = {QStringLiteral("/home/u/Notes"), QStringLiteral("/home/u/Work")};
    feed.hasBuiltInNotes = false;
    SidebarView sidebar(&feed);
    // A folder item with an empty path stands for the root of the open library.
    sidebar.setSelection(SidebarItem::makeFolder(QString()));

    EXPECT_EQ(entry(sidebar, "loc:builtin"), nullptr) << "an empty built-in library shows only while open";
    EXPECT_EQ(entry(sidebar, "loc:/home/u/Notes")->icon, QStringLiteral("folder.fill"));
    EXPECT_TRUE(entry(sidebar, "loc:/home/u/Notes")->selected);
    EXPECT_EQ(entry(sidebar, "loc:/home/u/Work")->icon, QStringLiteral("folder"));
    // The root has a location row to point at. A folder inside the library has none, so its lookup
    // gives no id.
    EXPECT_EQ(sidebar.entryID(SidebarItem::makeFolder(QString())), std::optional<QString>("loc:/home/u/Notes"));
    EXPECT_EQ(sidebar.entryID(SidebarItem::makeFolder(QStringLiteral("sub"))), std::nullopt);
    EXPECT_EQ(ids(sidebar).mid(3, 5),
              (QStringList{"## Library", "lib:notes", "lib:todo", "lib:recent", "lib:reading"}));

    // The open folder's row shows the whole library; another folder's row opens that library.
    QSignalSpy chosen(&sidebar, &SidebarView::selectionRequested);
    // Another selection comes first, so that activating the open folder's row is a real change
    // back to the root.
    sidebar.setSelection(SidebarItem::makeTag(QStringLiteral("x")));
    sidebar.activate(QStringLiteral("loc:/home/u/Notes"));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<SidebarItem>(), SidebarItem::makeFolder(QString()));
    // The other folder's row acts on the feed itself: it changes the feed's folder and announces
    // the new library once.
    QSignalSpy switched(&feed, &LibraryFeed::libraryChanged);
    sidebar.activate(QStringLiteral("loc:/home/u/Work"));
    EXPECT_EQ(switched.size(), 1);
    EXPECT_EQ(feed.folder, QStringLiteral("/home/u/Work"));
}

TEST(SidebarView, ScopeNamesTheHeadersAndPinnedTagsFollowIt)
{
    FakeFeed feed;
    feed.add(QStringLiteral("a"), 0, QStringLiteral("Projects/2025")).tags = {QStringLiteral("ideas")};
    feed.add(QStringLiteral("b"), 0, QStringLiteral("Other")).tags = {QStringLiteral("home")};
    // Written before the view is built, so the pins are there when it first makes its rows.
    Defaults::standard().setString(QStringLiteral("pinnedTags"), QStringLiteral("home\nideas\n"));
    SidebarView sidebar(&feed);
    EXPECT_TRUE(ids(sidebar).contains(QStringLiteral("pin:home")));

    sidebar.setScope(QStringLiteral("Projects/2025"));
    // The headers name the last part of the path: Projects/2025 gives 2025.
    EXPECT_TRUE(ids(sidebar).contains(QStringLiteral("## Library · 2025")));
    EXPECT_TRUE(ids(sidebar).contains(QStringLiteral("## Tags in 2025")));
    EXPECT_FALSE(ids(sidebar).contains(QStringLiteral("pin:home"))) << "its notes lie outside the scope";
    EXPECT_TRUE(ids(sidebar).contains(QStringLiteral("pin:ideas")));
    // The scope hides a pin without unpinning it; the saved list must stay as it was, or narrowing
    // the view would lose pins.
    EXPECT_EQ(Defaults::standard().stringValue(QStringLiteral("pinnedTags")), QStringLiteral("home\nideas\n"));
}

TEST(SidebarView, ClickingARowChoosesItAndTheTriangleOnlyOpens)
{
    WindowFixture w;
    w.feed.add(QStringLiteral("t")).tags = {QStringLiteral("a/b")};
    w.open(3);
    SidebarView *sidebar = w.view->panes().sidebarView;
    QListView *list = sidebar->listView();
    const int todoRow = int(ids(*sidebar).indexOf(QStringLiteral("lib:todo")));
    // visualRect() answers in the viewport's coordinates, so the click has to go to the viewport,
    // not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(todoRow, 0)).center());
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::todo));

    const int tagRow = int(ids(*sidebar).indexOf(QStringLiteral("tag:a")));
    const QRect rect = list->visualRect(list->model()->index(tagRow, 0));
    // The triangle is aimed at from the row's right edge, 10 + 4 + 8 = 22 pixels to the left and
    // 14 below the top. If the row's layout changes, this point has to change with it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10 - 4 - 8, rect.top() + 14));
    EXPECT_TRUE(sidebar->isExpanded(QStringLiteral("tag:a")));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::todo)) << "the triangle doesn't choose the tag";
}

TEST(SidebarView, ClearScopeButtonShowsTheWholeLibraryAgain)
{
    WindowFixture w;
    w.feed.kind = LibraryFeed::Kind::folder;
    w.feed.folder = QStringLiteral("/lib");
    w.feed.folders = {QStringLiteral("Projects"), QStringLiteral("Projects/2025")};
    w.feed.add(QStringLiteral("Plan"), 1, QStringLiteral("Projects/2025"));
    w.open(0);
    w.view->setSidebar(SidebarItem::makeFolder(QStringLiteral("Projects/2025")));
    SidebarView *sidebar = w.view->panes().sidebarView;
    const int row = int(ids(*sidebar).indexOf(QStringLiteral("## Library · 2025")));
    // A missing header gives -1, which must not reach at() below.
    ASSERT_GE(row, 0);
    EXPECT_EQ(sidebar->entries().at(row).toolTip, QStringLiteral("Show everything, not just 2025"));

    QListView *list = sidebar->listView();
    // headerButtonRect() expects the header's area without its side margins, so the row's
    // rectangle is narrowed by 10 pixels at each end. With the full width the computed button
    // would not lie where the click is taken.
    const QRectF header = QRectF(list->visualRect(list->model()->index(row, 0))).adjusted(10, 0, -10, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      SidebarView::headerButtonRect(header, false).center().toPoint());
    EXPECT_EQ(w.view->state().scope, std::nullopt);
    EXPECT_TRUE(ids(*sidebar).contains(QStringLiteral("## Library")));
}

// The column takes the keyboard by itself wherever it is placed, as the list and the editor do:
// Tab from the control before it, or a click on a row.
TEST(SidebarView, ATabOrAClickGivesItTheKeyboard)
{
    // Declared before the host, so the feed outlives the sidebar that the host deletes with its
    // children.
    FakeFeed feed;
    feed.add(QStringLiteral("A"));
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    // Tab follows the order in which the widgets are made, so the field has to come before the
    // sidebar.
    auto *field = new QLineEdit(&host);
    auto *sidebar = new SidebarView(&feed, &host);
    column->addWidget(field);
    column->addWidget(sidebar);
    host.resize(260, 600);
    host.show();
    // A widget has the focus only in an active window; without this, hasFocus() could stay false
    // whatever the keys do.
    QApplication::setActiveWindow(&host);
    QListView *list = sidebar->listView();

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus()) << "Tab reaches the sidebar";
    EXPECT_TRUE(sidebar->keyboardCursor()) << "arriving by key shows the cursor";

    // The focus goes back to the field, or the check after the click would pass on what Tab left
    // behind.
    field->setFocus();
    const int row = int(ids(*sidebar).indexOf(QStringLiteral("lib:recent")));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    EXPECT_TRUE(list->hasFocus()) << "a click on a row takes the keyboard too";
    EXPECT_FALSE(sidebar->keyboardCursor()) << "the pointer hides the cursor";
}
