#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "base/CommandBus.h"
#include "editor/EditorColumn.h"
#include "list/NoteCard.h"
#include "list/PermanentDelete.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"

using namespace std::chrono_literals;

namespace {
QUuid idAt(ContentView *view, int row)
{
    return view->panes().noteList->rows().at(row).noteID;
}

// Whether the list shows the row at `row` at least in part.
bool rowInView(ContentView *view, int row)
{
    QListView *list = view->panes().noteList->listView();
    return row >= 0 && list->viewport()->rect().intersects(list->visualRect(list->model()->index(row, 0)));
}

int rowOf(ContentView *view, const QUuid &id)
{
    return view->panes().noteList->indexOf(id.toString(QUuid::WithoutBraces).toUpper());
}

// A folder library of these folders, a note "Top" at its root and "Deep" in "Folder 2", shown.
void showFolderTree(WindowFixture &w, const QStringList &folders)
{
    w.feed.kind = LibraryFeed::Kind::folder;
    w.feed.folder = VellTest::homeRoot() + QStringLiteral("/Lib");
    w.feed.folders = folders;
    w.feed.add(QStringLiteral("Top"), 1);
    w.feed.add(QStringLiteral("Deep"), 2, QStringLiteral("Folder 2"));
    w.view = std::make_unique<ContentView>(&w.feed);
    w.view->resize(1260, 820);
    w.view->show();
    w.view->appear();
}
} // namespace

TEST(NoteList, ClicksSelectMarkAndExtend)
{
    WindowFixture w;
    w.open(12);
    ContentView *v = w.view.get();
    NoteListView *list = v->panes().noteList;

    clickRow(list, 3);
    EXPECT_EQ(v->state().selection, idAt(v, 3));
    EXPECT_TRUE(v->state().marked.isEmpty());

    // Ctrl-click marks both the selected note and the clicked one.
    clickRow(list, 5, Qt::ControlModifier);
    EXPECT_EQ(v->state().marked, (QSet<QUuid>{idAt(v, 3), idAt(v, 5)}));
    EXPECT_EQ(v->state().selection, idAt(v, 5));
    // Ctrl-clicking the selected marked note unmarks it and moves the selection to the other mark.
    clickRow(list, 5, Qt::ControlModifier);
    EXPECT_EQ(v->state().marked, QSet<QUuid>{idAt(v, 3)});
    EXPECT_EQ(v->state().selection, idAt(v, 3));

    // Shift-click marks the run between the selection and the clicked note, both included.
    clickRow(list, 1);
    clickRow(list, 6, Qt::ShiftModifier);
    EXPECT_EQ(v->state().marked.size(), 6);
    EXPECT_EQ(v->state().selection, idAt(v, 6));
    clickRow(list, 8, Qt::ShiftModifier);
    EXPECT_EQ(v->state().marked.size(), 3) << "the next run starts at the note clicked last";

    // Escape with two or more marks clears them; a plain click clears too.
    QTest::keyClick(list->listView(), Qt::Key_Escape);
    EXPECT_TRUE(v->state().marked.isEmpty());
    QTest::keyClick(list->listView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(v->state().marked.size(), 12);
}

TEST(NoteList, ArrowKeysStepAndTheEditorFollows)
{
    WindowFixture w;
    w.open(30);
    ContentView *v = w.view.get();
    QListView *view = v->panes().noteList->listView();
    view->setFocus();
    ASSERT_EQ(v->state().selection, idAt(v, 0));

    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(v->state().selection, idAt(v, 1)) << "a lone step selects at once";
    EXPECT_EQ(v->panes().editorColumn->noteID(), idAt(v, 1));
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(v->panes().noteList->keySelection().value_or(v->state().selection.value_or(QUuid())), idAt(v, 0))
        << "clamped at the first row";

    VellTest::spin(700ms);
    // Fast steps move the list at once and land the selection after the last one.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(v->panes().noteList->keySelection(), idAt(v, 12));
    EXPECT_NE(v->state().selection, idAt(v, 12));
    EXPECT_TRUE(VellTest::waitFor([&] { return v->state().selection == idAt(v, 12); }));
    EXPECT_TRUE(VellTest::waitFor([&] { return v->panes().editorColumn->noteID() == idAt(v, 12); }));

    // The selected row is scrolled into view.
    const QRect rect = view->visualRect(view->model()->index(12, 0));
    EXPECT_TRUE(view->viewport()->rect().contains(rect.center()));

    // Return commits and hands the keyboard to the editor.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(v->state().selection, idAt(v, 13));
}

TEST(NoteList, ScrollsTenThousandRowsWithoutLosingTheSelection)
{
    WindowFixture w;
    w.open(10000);
    ContentView *v = w.view.get();
    QListView *view = v->panes().noteList->listView();
    QScrollBar *bar = view->verticalScrollBar();
    // Rows are laid out in batches while the event loop is idle.
    EXPECT_TRUE(VellTest::waitFor([&] { return bar->maximum() > 10000 * 40; }, 20s)) << "every row is laid out";
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QModelIndex last = view->indexAt(QPoint(20, view->viewport()->height() - 20));
    EXPECT_EQ(last.row(), 9999);
    EXPECT_EQ(v->state().selection, idAt(v, 0));
}

// Rows are laid out at an estimate and measured as they come into view: wherever the list is
// scrolled, the rows on screen take their own heights, one after another, and measuring the rows
// that come in above doesn't move those already on screen.
TEST(NoteList, RowsOnScreenTakeTheirOwnHeights)
{
    WindowFixture w;
    const QString longText
        = QStringLiteral("a preview long enough to wrap onto a second line of the card ").repeated(4);
    for (int i = 0; i < 600; ++i)
        w.feed.add(QStringLiteral("Note %1").arg(i, 3, 10, QLatin1Char('0')), i).snippet = i % 3 == 0 ? QString()
            : i % 3 == 1 ? QStringLiteral("Short")
                         : longText;
    w.open(0);
    QListView *view = w.view->panes().noteList->listView();
    QScrollBar *bar = view->verticalScrollBar();
    const auto ownHeight = [&](int row) {
        NoteCard card;
        card.note = w.view->panes().noteList->rows().at(row).note();
        return card.height(view->viewport()->width() - 16) + 2;
    };
    const auto expectOwnHeightsOnScreen = [&](const char *where) {
        const QModelIndex top = view->indexAt(QPoint(20, 0));
        ASSERT_TRUE(top.isValid()) << where;
        int shown = 0;
        for (int row = top.row(); row < view->model()->rowCount(); ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, 0));
            if (rect.top() >= view->viewport()->height())
                break;
            ++shown;
            EXPECT_EQ(rect.height(), ownHeight(row)) << where << ", row " << row;
            if (row > top.row()) {
                EXPECT_EQ(rect.top(), view->visualRect(view->model()->index(row - 1, 0)).bottom() + 1) << where;
            }
        }
        EXPECT_GT(shown, 3) << where;
    };
    expectOwnHeightsOnScreen("at the top");
    for (const int part : {2, 1}) {
        bar->setValue(bar->maximum() / part);
        QApplication::processEvents();
        expectOwnHeightsOnScreen(part == 1 ? "at the end" : "in the middle");
    }
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(last).center())) << "the end reaches the last row";
    // Scrolling up brings unmeasured rows in above: the rows on screen move by the scroll alone.
    const int lastTop = view->visualRect(last).top();
    for (int step = 1; step <= 20; ++step) {
        bar->setValue(bar->value() - 300);
        QApplication::processEvents();
        ASSERT_EQ(view->visualRect(last).top(), lastTop + 300 * step) << "step " << step;
        if (view->visualRect(last).top() > view->viewport()->height())
            break;
    }
    expectOwnHeightsOnScreen("after scrolling up");
}

TEST(NoteList, FolderTreeListsSubfoldersFirstAndExpandsInPlace)
{
    WindowFixture w;
    showFolderTree(w, {QStringLiteral("Folder 10"), QStringLiteral("Folder 2"), QStringLiteral("Folder 2/Inner")});
    ContentView *v = w.view.get();
    NoteListView *list = v->panes().noteList;
    EXPECT_EQ(v->state().sidebar, SidebarItem::makeFolder(QString())) << "a folder library opens on its root";

    auto ids = [&] {
        QStringList out;
        for (const auto &r : list->rows())
            out << (r.isFolder ? r.id() : r.note().title) + QLatin1Char('@') + QString::number(r.depth);
        return out;
    };
    EXPECT_EQ(ids(), (QStringList{"folder:Folder 2@0", "folder:Folder 10@0", "Top@0"}));
    list->toggleExpanded(QStringLiteral("Folder 2"));
    EXPECT_EQ(ids(),
              (QStringList{"folder:Folder 2@0", "folder:Folder 2/Inner@1", "Deep@1", "folder:Folder 10@0", "Top@0"}));
    EXPECT_FALSE(list->showsDivider(int(list->rows().size()) - 1)) << "no divider under the last row";

    // Up from the first note highlights the folder row above it and leaves the note selection alone.
    const auto selected = v->state().selection;
    ASSERT_EQ(selected, w.feed.all.at(0).id);
    list->listView()->setFocus();
    list->handleKey(Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(list->highlightedFolder(), std::optional<QString>(QStringLiteral("Folder 10")));
    EXPECT_EQ(v->state().selection, selected);
    EXPECT_FALSE(list->isSelected(*selected)) << "a highlighted folder takes the selection's look";

    // Return opens the folder as the list.
    list->handleKey(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(v->state().sidebar, SidebarItem::makeFolder(QStringLiteral("Folder 10")));
    EXPECT_EQ(v->state().scope, std::optional<QString>(QStringLiteral("Folder 10")));
    // Ctrl+Up goes back to the enclosing folder with the folder left highlighted.
    list->handleKey(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(v->state().sidebar, SidebarItem::makeFolder(QString()));
    EXPECT_EQ(list->highlightedFolder(), std::optional<QString>(QStringLiteral("Folder 10")));
}

// A screen reader reads each row as the list shows it and opens or closes a folder row by its
// named action, as the chevron does.
TEST(NoteList, FolderRowsOfferExpandAndCollapseToScreenReaders)
{
    WindowFixture w;
    showFolderTree(w, {QStringLiteral("Folder 2"), QStringLiteral("Folder 2/Inner")});
    NoteListView *list = w.view->panes().noteList;
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list->listView());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::List);
    ASSERT_EQ(table->childCount(), 2);

    QAccessibleInterface *folder = table->child(0);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(table->indexOfChild(folder), 0);
    EXPECT_EQ(folder->text(QAccessible::Name), "Folder 2, folder");
    EXPECT_EQ(folder->text(QAccessible::Value), "Collapsed");
    EXPECT_TRUE(folder->state().expandable);
    EXPECT_FALSE(folder->state().expanded);
    QAccessibleActionInterface *actions = folder->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames().first(), "Expand");
    actions->doAction("Expand");
    EXPECT_TRUE(list->isExpanded(QStringLiteral("Folder 2")));
    EXPECT_EQ(table->childCount(), 4);
    EXPECT_EQ(folder->text(QAccessible::Value), "Expanded");
    EXPECT_TRUE(folder->state().expanded);
    EXPECT_EQ(actions->actionNames().first(), "Collapse");
    actions->doAction("Expand"); // not offered now: nothing happens
    EXPECT_TRUE(list->isExpanded(QStringLiteral("Folder 2")));
    actions->doAction("Collapse");
    EXPECT_FALSE(list->isExpanded(QStringLiteral("Folder 2")));
    EXPECT_EQ(table->childCount(), 2);

    // A note's row is named by its title and pressed to open it; it has nothing to expand.
    QAccessibleInterface *note = table->child(1);
    EXPECT_EQ(note->text(QAccessible::Name), "Top");
    EXPECT_FALSE(note->state().expandable);
    EXPECT_EQ(note->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_TRUE(note->state().selected);
    EXPECT_FALSE(table->child(2)) << "no row there";
}

TEST(ContentView, RemembersTheOpenNoteAndTheColumnWidths)
{
    QUuid chosen;
    {
        WindowFixture w;
        w.open(5);
        clickRow(w.view->panes().noteList, 3);
        chosen = *w.view->state().selection;
        w.view->panes().splitter->setSizes({260, 340, 660});
        emit w.view->panes().splitter->splitterMoved(260, 1);
        const QString chosenKey = chosen.toString(QUuid::WithoutBraces).toUpper();
        // Both are saved after a pause; a loaded machine may take longer than the pause.
        EXPECT_TRUE(VellTest::waitFor([&] {
            return Defaults::standard().stringValue(QStringLiteral("lastOpenNote")) == chosenKey
                && Defaults::standard().array(ContentView::columnWidthsKey()).has_value();
        }));

        // The same library in a new window: the note and the widths come back.
        ContentView again(&w.feed);
        again.resize(1260, 820);
        again.show();
        again.appear();
        EXPECT_EQ(again.state().selection, chosen);
        EXPECT_EQ(again.panes().splitter->sizes().mid(0, 2), (QList<int>{260, 340}));
    }
}

TEST(ContentView, LastOpenNoteFallsBackToTheFirstListed)
{
    WindowFixture w;
    NoteRow &trashed = w.feed.add(QStringLiteral("Gone"), 0);
    trashed.trashed = true;
    trashed.filePath = QStringLiteral("/lib/Gone.md");
    Defaults::standard().setString(QStringLiteral("lastOpenNote"), QStringLiteral("/lib/Gone.md"));
    w.open(3);
    EXPECT_EQ(w.view->state().selection, idAt(w.view.get(), 0)) << "a trashed note's path restores nothing";

    // An archived note named by its id is restored whatever its state.
    NoteRow &archived = w.feed.add(QStringLiteral("Old"), 9);
    archived.archived = true;
    Defaults::standard().setString(QStringLiteral("lastOpenNote"), archived.idString());
    ContentView again(&w.feed);
    again.appear();
    EXPECT_EQ(again.state().selection, archived.id);
}

TEST(ContentView, SidebarChoicesSetTheScopeAndKeepALiveSelection)
{
    WindowFixture w;
    w.feed.kind = LibraryFeed::Kind::folder;
    w.feed.folder = QStringLiteral("/lib");
    w.feed.folders = {QStringLiteral("Projects"), QStringLiteral("Projects/Alpha")};
    w.feed.add(QStringLiteral("Plan"), 1, QStringLiteral("Projects/Alpha")).tags = {QStringLiteral("work")};
    w.feed.add(QStringLiteral("Loose"), 2).tags = {QStringLiteral("home")};
    w.open(0);
    ContentView *v = w.view.get();

    v->setSidebar(SidebarItem::makeFolder(QStringLiteral("Projects")));
    EXPECT_EQ(v->state().scope, std::optional<QString>(QStringLiteral("Projects")));
    v->setSidebar(SidebarItem::makeTag(QStringLiteral("work")));
    EXPECT_EQ(v->state().scope, std::optional<QString>(QStringLiteral("Projects"))) << "a tag keeps the scope";
    EXPECT_EQ(v->panes().sidebarView->entries().at(0).title, QStringLiteral("Locations"));

    // Under a scope the Notes row selects the scope's folder.
    v->panes().sidebarView->activate(QStringLiteral("lib:notes"));
    EXPECT_EQ(v->state().sidebar, SidebarItem::makeFolder(QStringLiteral("Projects")));
    v->setSidebar(SidebarItem(SidebarItem::trash));
    EXPECT_EQ(v->state().scope, std::nullopt);

    // The selection survives a list that doesn't show it, as long as the note exists.
    v->setSidebar(SidebarItem(SidebarItem::notes));
    const QUuid plan = w.feed.all.at(0).id;
    v->setSelection(plan);
    v->setSidebar(SidebarItem::makeTag(QStringLiteral("home")));
    EXPECT_EQ(v->state().selection, plan);

    // Trashing the selected note elsewhere moves the selection to the first listed note.
    v->setSidebar(SidebarItem(SidebarItem::notes));
    w.feed.all[0].trashed = true;
    emit w.feed.notesChanged();
    EXPECT_EQ(v->state().selection, w.feed.all.at(1).id);
}

TEST(ContentView, OpeningAnotherLibraryStartsAtItsRoot)
{
    WindowFixture w;
    w.open(4);
    ContentView *v = w.view.get();
    v->setSidebar(SidebarItem(SidebarItem::trash));
    v->setSearch(QStringLiteral("Note"));

    w.feed.all.clear();
    w.feed.kind = LibraryFeed::Kind::folder;
    w.feed.folder = QStringLiteral("/work/Notes");
    w.feed.recents = {w.feed.folder};
    const QUuid first = w.feed.add(QStringLiteral("Fresh"), 0).id;
    emit w.feed.libraryChanged();

    EXPECT_EQ(v->state().sidebar, SidebarItem::makeFolder(QString()));
    EXPECT_EQ(v->state().search, QString());
    EXPECT_EQ(v->state().scope, std::nullopt);
    EXPECT_EQ(v->state().selection, first);
    EXPECT_EQ(v->panes().sidebarView->entries().at(2).icon, QStringLiteral("folder.fill"));
}

TEST(ContentView, LoadingOverlayCoversTheListOnlyWhenOpeningTakesAWhile)
{
    WindowFixture w;
    w.open(2);
    QLabel *label = nullptr;
    for (QLabel *l : w.view->panes().noteList->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("Opening folder…"))
            label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());
    const auto setLoading = [&](bool loading) {
        w.feed.loading = loading;
        emit w.feed.loadingChanged(loading);
    };

    // A launch snapshot lists the folder at once: the notice would only flash over its list.
    setLoading(true);
    EXPECT_FALSE(label->isVisible());
    VellTest::spin(100ms);
    setLoading(false);
    VellTest::spin(600ms);
    EXPECT_FALSE(label->isVisible());

    // A folder read from disk takes a while: over its empty list the notice comes, and goes with
    // the first notes listed.
    const QList<NoteRow> listed = w.feed.all;
    w.feed.all.clear();
    emit w.feed.notesChanged();
    setLoading(true);
    EXPECT_TRUE(VellTest::waitFor([&] { return label->isVisible(); }, 2s));
    w.feed.all = listed;
    emit w.feed.notesChanged();
    EXPECT_FALSE(label->isVisible());

    // Still reading the rest of a large folder, with its newest notes listed: no notice over them.
    VellTest::spin(600ms);
    EXPECT_FALSE(label->isVisible());
    setLoading(false);
    EXPECT_FALSE(label->isVisible());
}

TEST(NoteList, DeleteTrashesOrAsksBeforeDeletingForGood)
{
    WindowFixture w;
    w.feed.add(QStringLiteral("Binned"), 50).trashed = true;
    w.open(3);
    ContentView *v = w.view.get();
    NoteListView *list = v->panes().noteList;
    QList<PermanentDelete::Question> asked;
    bool answer = false;
    PermanentDelete::setPresenter([&](const PermanentDelete::Question &q) {
        asked.append(q);
        return answer;
    });

    // Two marked notes, one of them in the Trash: one question naming it; declining changes nothing.
    const QUuid binned = w.feed.all.at(0).id;
    const QUuid live = idAt(v, 0);
    list->setMarked({binned, live});
    emit list->markedRequested({binned, live});
    list->listView()->setFocus();
    QTest::keyClick(list->listView(), Qt::Key_Delete);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).message, QStringLiteral("Delete \u201CBinned\u201D permanently?"));
    EXPECT_TRUE(w.feed.deletions.isEmpty());

    answer = true;
    QTest::keyClick(list->listView(), Qt::Key_Backspace);
    EXPECT_EQ(w.feed.deletions.size(), 2);
    EXPECT_TRUE(w.feed.deletions.contains(QStringLiteral("delete:Binned")));
    EXPECT_TRUE(v->state().marked.isEmpty());

    // A lone selected note goes to the Trash without a question.
    asked.clear();
    w.feed.deletions.clear();
    clickRow(list, 0);
    const QString title = list->rows().at(0).note().title;
    QTest::keyClick(list->listView(), Qt::Key_Delete);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(w.feed.deletions, QStringList{QStringLiteral("trash:") + title});
    PermanentDelete::setPresenter({});
}

// The editor may show a note the list doesn't hold: the list's Delete key never reaches it.
TEST(NoteList, DeleteActsOnlyOnARowTheListShows)
{
    WindowFixture w;
    w.feed.add(QStringLiteral("Binned"), 50).trashed = true;
    w.open(3);
    NoteListView *list = w.view->panes().noteList;
    const QUuid hidden = w.feed.all.at(0).id; // in the Trash, not in the list on screen
    ASSERT_TRUE(std::none_of(list->rows().cbegin(), list->rows().cend(),
                             [&](const auto &row) { return row.noteID == hidden; }));
    list->setSelection(hidden);
    list->listView()->setFocus();
    QTest::keyClick(list->listView(), Qt::Key_Backspace);
    QTest::keyClick(list->listView(), Qt::Key_Delete);
    EXPECT_TRUE(w.feed.deletions.isEmpty());
}

TEST(PermanentDelete, Wording)
{
    struct Case
    {
        int count;
        std::optional<QString> title;
        QString message, button;
    } cases[] = {
        {1, QStringLiteral("Plans"), "Delete \u201CPlans\u201D permanently?", "Delete"},
        {1, std::nullopt, "Delete \u201Cthis note\u201D permanently?", "Delete"},
        {1, QString(), "Delete \u201C\u201D permanently?", "Delete"},
        {5, std::nullopt, "Delete 5 notes permanently?", "Delete 5 Notes"},
    };
    for (const Case &c : cases) {
        const auto q = PermanentDelete::question(c.count, c.title);
        EXPECT_EQ(q.message, c.message);
        EXPECT_EQ(q.deleteButton, c.button);
        EXPECT_EQ(q.informative, QStringLiteral("You can\u2019t undo this."));
    }
    bool asked = false;
    PermanentDelete::setPresenter([&](const PermanentDelete::Question &) { return asked = true; });
    EXPECT_FALSE(PermanentDelete::confirm(0, std::nullopt));
    EXPECT_FALSE(asked) << "nothing to delete, nothing asked";
    PermanentDelete::setPresenter({});
}

TEST(NoteList, ChangesKeepTheSelectedRowInView)
{
    WindowFixture w;
    w.open(3000);
    ContentView *v = w.view.get();
    const QUuid deep = idAt(v, 2500);
    v->setSelection(deep);
    auto selectedVisible = [&] {
        return rowInView(v, rowOf(v, deep));
    };
    EXPECT_TRUE(VellTest::waitFor(selectedVisible));

    // The same rows with new contents, then a new note on top: the selection stays where the user sees it.
    w.feed.all[2500].title = QStringLiteral("Renamed");
    emit w.feed.notesChanged();
    EXPECT_TRUE(VellTest::waitFor(selectedVisible));
    EXPECT_EQ(v->panes().noteList->rows().at(2500).note().title, QStringLiteral("Renamed"));
    w.feed.add(QStringLiteral("Brand new"), -5);
    emit w.feed.notesChanged();
    EXPECT_TRUE(VellTest::waitFor(selectedVisible));
}

// A search shows its first results, not the row of the note that happens to be open; the open
// note comes back into view when the search is cleared, and stepping follows the selection again.
TEST(NoteList, ASearchStartsAtItsFirstResults)
{
    WindowFixture w;
    w.open(3000);
    ContentView *v = w.view.get();
    QListView *view = v->panes().noteList->listView();
    const QUuid deep = idAt(v, 2500);
    const QString deepTitle = v->panes().noteList->rows().at(2500).note().title;
    v->setSelection(deep);
    auto rowShown = [&](int row) {
        return row >= 0 && view->viewport()->rect().intersects(view->visualRect(view->model()->index(row, 0)));
    };
    auto deepShown = [&] {
        return rowShown(v->panes().noteList->indexOf(deep.toString(QUuid::WithoutBraces).toUpper()));
    };
    ASSERT_TRUE(VellTest::waitFor(deepShown));

    v->setSearch(QStringLiteral("Note"));
    VellTest::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(v->state().selection, deep) << "the open note stays open";
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(rowInView(v, 0)) << "the first result is in view";
    EXPECT_FALSE(deepShown());

    // Typing on narrows the search; it still starts at the top.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    v->setSearch(QStringLiteral("Note 2"));
    VellTest::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    v->setSearch(QString());
    EXPECT_TRUE(VellTest::waitFor(deepShown)) << "back to the whole list, the open note is shown again";

    v->setSearch(deepTitle.left(7));
    VellTest::spin(std::chrono::milliseconds(200));
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_TRUE(VellTest::waitFor(deepShown)) << "a step from the open note follows it";
}
