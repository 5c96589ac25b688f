#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>

#include "StoreWindow.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/KeyLayer.h"
#include "list/NoteListView.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"
#include "store/ResidentBodies.h"
#include "store/StoreDelays.h"
#include "theme/Prefs.h"
#include "ui/SwipeMonitor.h"
#include "viewpages/PluginPageView.h"
#include "viewpages/ShownPage.h"

TEST(Reactions, TheLastOpenNoteIsRestored)
{
    struct Row
    {
        const char *name;
        bool byPath; // "lastOpenNote" names the second note by id, or a path no live note has
        bool archive;
    };
    const Row rows[] = {{"an archived note by id", false, true},
                        {"a plain note by id", false, false},
                        {"a path that names no live note", true, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreWindow w;
        const QList<QUuid> ids = w.openBuiltIn({"# First", "# Second"});
        if (row.archive)
            w.store.toggleArchive(ids.at(1));
        Defaults::standard().setString("lastOpenNote",
                                       row.byPath ? QStringLiteral("/nowhere/Second.md")
                                                  : ids.at(1).toString(QUuid::WithoutBraces).toUpper());
        w.show();
        ASSERT_TRUE(w.view->state().selection);
        EXPECT_EQ(*w.view->state().selection, row.byPath ? w.view->notes().first().id : ids.at(1));
    }
}

TEST(Reactions, TheLastOpenFileIsRestoredOnlyWhileItLives)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/A.md", "# A\n");
    VellTest::writeFile(root + "/B.md", "# B\n");
    Defaults::standard().setString("lastOpenNote", root + "/B.md");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    EXPECT_EQ(w.selected()->title(), "B");
    // Selecting remembers the file after a pause; the id form is for notes without one.
    w.view->setSelection(w.store.noteTitled("A")->id());
    EXPECT_TRUE(VellTest::waitFor([&] { return Defaults::standard().stringValue("lastOpenNote") == root + "/A.md"; }));

    // A window closed straight after a selection still leaves it remembered.
    {
        ContentView second(&w.feed);
        second.setSelection(w.store.noteTitled("B")->id());
    }
    EXPECT_EQ(Defaults::standard().stringValue("lastOpenNote"), root + "/B.md");
}

// A note made and left empty goes when the user leaves it; typed text, even not yet published,
// keeps it, and so does another window showing it.
TEST(Reactions, AnEmptyNewNoteGoesWhenLeft)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Old.md", "");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    ASSERT_TRUE(w.store.noteTitled("Old")) << "an empty file is titled by its name";
    const QUuid old = w.store.noteTitled("Old")->id();

    w.send("new");
    const QUuid empty = *w.view->state().selection;
    const QString emptyFile = *w.store.note(empty)->fileURL();
    w.view->setSelection(old);
    EXPECT_FALSE(w.store.note(empty));
    EXPECT_FALSE(QFileInfo::exists(emptyFile));

    w.send("new");
    const QUuid typed = *w.view->state().selection;
    // Typing in the editor: the store holds the text while its publication waits for a pause.
    KeyLayer::focusedEditor()->insertPlainText("Groceries");
    w.view->setSelection(old);
    ASSERT_TRUE(w.store.note(typed));
    EXPECT_EQ(textOf(w.store, typed), "# Groceries");

    w.send("new");
    const QUuid shownElsewhere = *w.view->state().selection;
    w.store.residentBodies().keep(shownElsewhere); // a note window shows it too
    w.view->setSelection(old);
    EXPECT_TRUE(w.store.note(shownElsewhere));
    w.store.residentBodies().release(shownElsewhere);

    // A note from before this session is never deleted this way, empty or not.
    w.view->setSelection(typed);
    EXPECT_TRUE(w.store.note(old));
}

TEST(Reactions, TagsThatOpenAsToDos)
{
    StoreWindow w;
    w.openBuiltIn({"# A\n#work\n- [ ] call", "# B\n#home"});
    w.show();
    w.view->setSidebar(SidebarItem::makeTag("work"));
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    EXPECT_EQ(w.view->state().todoTag, "work");
    const auto stored = [] {
        QStringList out;
        for (const QJsonValue &v : Defaults::standard().array("tagShowsTodos").value_or(QJsonArray()))
            out << v.toString();
        return out;
    };
    EXPECT_EQ(stored(), QStringList{"work"});
    w.view->setSidebar(SidebarItem(SidebarItem::notes));
    // Chosen again, the tag opens its to-dos at once.
    w.view->setSidebar(SidebarItem::makeTag("work"));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::todo));
    EXPECT_EQ(w.view->state().todoTag, "work");
    // Chosen while the pane shows it, the tag shows its notes and is forgotten.
    w.view->setSidebar(SidebarItem::makeTag("work"));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeTag("work"));
    EXPECT_TRUE(stored().isEmpty());

    // The memory itself: one copy, the latest last; every copy goes; sub-tags stand alone.
    Defaults::standard().setStringList("tagShowsTodos", {"a", "b/c", "a", "b"});
    ContentView::setTagShowsTodos("b", true);
    EXPECT_EQ(stored(), (QStringList{"a", "b/c", "a", "b"}));
    ContentView::setTagShowsTodos("a", true);
    EXPECT_EQ(stored(), (QStringList{"b/c", "b", "a"}));
    ContentView::setTagShowsTodos("b", false);
    EXPECT_EQ(stored(), (QStringList{"b/c", "a"}));
    ContentView::setTagShowsTodos("zzz", false);
    EXPECT_EQ(stored(), (QStringList{"b/c", "a"}));
}

TEST(Reactions, TrashedOrRestoredNotesLeaveTheListThatNoLongerShowsThem)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B"});
    w.show();
    w.view->setSelection(ids.at(1));
    w.store.trash(ids.at(1));
    w.settle();
    EXPECT_EQ(w.view->state().selection, w.view->notes().first().id);
    w.view->setSidebar(SidebarItem(SidebarItem::trash));
    w.view->setSelection(ids.at(1));
    w.store.restore(ids.at(1));
    w.settle();
    EXPECT_NE(w.view->state().selection, ids.at(1));
    // Any other change keeps the selection.
    w.view->setSidebar(SidebarItem(SidebarItem::notes));
    w.view->setSelection(ids.at(0));
    w.store.togglePin(ids.at(0));
    w.settle();
    EXPECT_EQ(w.view->state().selection, ids.at(0));
}

TEST(Reactions, OtherNotificationsShowCreateAndRevealNotes)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Work/Plan.md", "# Plan\none\ntwo\nthree\n");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    CommandBus &bus = CommandBus::shared();
    const QUuid plan = w.store.noteTitled("Plan")->id();

    w.view->setSearch("zzz");
    emit bus.vellSelectNote(plan);
    w.settle();
    EXPECT_EQ(w.view->state().selection, plan);
    EXPECT_EQ(w.view->state().search, "");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work"));

    emit bus.vellNewNoteWithText("# Moved out\nbody");
    w.settle();
    EXPECT_EQ(w.selected()->folderPath(), "Work") << "a folder shown keeps the new note";
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    emit bus.vellNewNoteWithText("# Loose\nbody");
    w.settle();
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::notes));
    EXPECT_EQ(w.selected()->folderPath(), "");

    emit bus.vellOpenNoteTitled("  plan  ");
    w.settle();
    EXPECT_EQ(w.view->state().selection, plan);
    emit bus.vellOpenNoteTitled("Brand New");
    w.settle();
    EXPECT_EQ(w.selected()->title(), "Brand New");
    EXPECT_TRUE(KeyLayer::focusedEditor());

    w.view->setSidebar(SidebarItem(SidebarItem::recent));
    const auto caretLine = [&] {
        return w.view->panes().editorColumn->pane()->editor()->textView()->textCursor().blockNumber();
    };
    emit bus.vellRevealTask(QVariantMap{{"id", QVariant::fromValue(plan)}, {"line", 3}});
    w.settle();
    EXPECT_EQ(w.view->state().selection, plan);
    EXPECT_TRUE(VellTest::waitFor([&] { return caretLine() == 3; }));
    emit bus.vellRevealTask(QVariantMap{{"id", plan.toString()}, {"line", 1}});
    VellTest::spin(std::chrono::milliseconds(150));
    EXPECT_EQ(caretLine(), 3) << "an id given as text is no note id";
}

TEST(Reactions, PlaceHistoryWalksBackAndForth)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B", "# C", "# D"});
    w.show();
    for (const QUuid &id : {ids.at(0), ids.at(1), ids.at(2)}) {
        w.view->setSelection(id);
        w.settle();
    }
    w.send("back");
    w.send("back");
    EXPECT_EQ(w.view->state().selection, ids.at(0));
    w.send("forward");
    EXPECT_EQ(w.view->state().selection, ids.at(1));
    w.view->setSelection(ids.at(3));
    w.settle();
    w.send("forward");
    EXPECT_EQ(w.beeps, 1) << "a new place clears the way forward";

    // A place whose note went is skipped and dropped.
    w.view->setSelection(ids.at(2));
    w.settle();
    w.store.deletePermanently(ids.at(3));
    w.settle();
    w.send("back");
    EXPECT_EQ(w.view->state().selection, ids.at(1));

    // A library switch starts a new history.
    const QString root = testFolder();
    VellTest::writeFile(root + "/X.md", "# X\n");
    w.openFolder(root);
    w.settle();
    EXPECT_TRUE(w.view->state().nav.back().isEmpty());
    const int beeps = w.beeps;
    w.send("back");
    EXPECT_EQ(w.beeps, beeps + 1);
}

TEST(Reactions, PlaceHistoryRefinesAListEnteredAndKeepsTwoHundredPlaces)
{
    // A list entered with no note, then a note chosen in it: one step, not two.
    PlaceHistory entered;
    const Place notes{SidebarItem(SidebarItem::notes), QUuid::createUuid()};
    entered.visit(notes);
    entered.visit(Place{SidebarItem(SidebarItem::recent), std::nullopt});
    entered.visit(Place{SidebarItem(SidebarItem::recent), QUuid::createUuid()});
    EXPECT_EQ(entered.back().size(), 1);
    EXPECT_EQ(entered.goBack([](const Place &) { return true; }), notes);
    EXPECT_EQ(entered.forward().size(), 1);

    PlaceHistory history;
    for (int i = 0; i < 250; ++i)
        history.visit(Place{SidebarItem::makeTag(QString::number(i)), std::nullopt});
    EXPECT_EQ(history.back().size(), PlaceHistory::limit);
    int steps = 0;
    while (history.goBack([](const Place &) { return true; }))
        ++steps;
    EXPECT_EQ(steps, 200);
    EXPECT_EQ(history.current()->list, SidebarItem::makeTag("49"));
}

TEST(Reactions, FocusCyclesThroughTheColumnsAndEscapeLeavesTheEditor)
{
    StoreWindow w;
    w.openBuiltIn({"# A\ntext"});
    w.show();
    EXPECT_EQ(w.view->currentColumn(), 1);
    w.press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w.view->currentColumn(), 2);
    EXPECT_TRUE(KeyLayer::focusedEditor());
    w.press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w.view->currentColumn(), 0);
    EXPECT_TRUE(w.view->panes().sidebarView->listView()->hasFocus()) << "the sidebar takes the keyboard";
    w.press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.view->currentColumn(), 2);
    w.press(Qt::Key_Escape);
    EXPECT_EQ(w.view->currentColumn(), 1);
    EXPECT_TRUE(w.view->panes().noteList->listView()->hasFocus());

    // Sidebar from the editor alone brings every column back.
    w.send("layout3");
    w.send("focusSidebar");
    EXPECT_EQ(w.view->state().columns, ContentView::Columns::all);
    EXPECT_EQ(w.view->currentColumn(), 0);
    w.send("layout3");
    w.send("focusList");
    EXPECT_EQ(w.view->state().columns, ContentView::Columns::doubleColumn);
    EXPECT_EQ(w.view->currentColumn(), 1);
}

TEST(Reactions, AnEmptyListHasNoEditorToCycleTo)
{
    StoreWindow w;
    w.openBuiltIn({});
    w.show();
    w.view->setSidebar(SidebarItem(SidebarItem::trash));
    w.send("focusList");
    w.send("focusNext");
    EXPECT_EQ(w.view->currentColumn(), 0);
    w.send("focusPrev");
    EXPECT_EQ(w.view->currentColumn(), 1);
    w.send("focusEditor");
    EXPECT_FALSE(KeyLayer::focusedEditor());
}

TEST(Reactions, NextAndPreviousStepThroughTheList)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B", "# C"});
    w.show();
    const QList<NoteRow> list = w.view->notes();
    w.view->setSelection(std::nullopt);
    w.send("next");
    EXPECT_EQ(w.view->state().selection, list.first().id);
    w.view->setSelection(std::nullopt);
    w.send("prev");
    EXPECT_EQ(w.view->state().selection, list.last().id);
    w.send("next");
    EXPECT_EQ(w.view->state().selection, list.last().id) << "the last note stays";
    EXPECT_EQ(w.store.notes().size(), ids.size());
}

// Under a search the keys step through what the list shows, in its order, from the middle too.
TEST(Reactions, NextAndPreviousFollowTheSearchedList)
{
    StoreWindow w;
    w.openBuiltIn({"# Plum jam", "# Pear", "# Plum cake", "# Apple", "# Plum tart"});
    w.show();
    w.view->setSearch("plum");
    QList<QUuid> shown;
    for (const NoteListView::Row &r : w.view->panes().noteList->rows())
        shown << r.note().id;
    ASSERT_EQ(shown.size(), 3);
    w.view->setSelection(shown.at(1));
    w.send("next");
    EXPECT_EQ(w.view->state().selection, shown.at(2));
    w.send("prev");
    w.send("prev");
    EXPECT_EQ(w.view->state().selection, shown.at(0));
    w.send("prev");
    EXPECT_EQ(w.view->state().selection, shown.at(0)) << "the first note stays";
    EXPECT_EQ(w.view->state().search, "plum");
    w.send("focusList");
    w.send("focusNext");
    EXPECT_EQ(w.view->currentColumn(), 2) << "a listed note to edit";
}

// Typing's held-back announcement is followed on the turn after the key that ended the hold: once
// typing pauses, the list (its rows and their order, by date and by title) and the sidebar (its
// tags and counts) are what a window opened afresh over the same notes shows.
TEST(Reactions, APauseInTypingShowsWhatAFreshWindowShows)
{
    const auto listed = [](const ContentView &view) {
        QStringList out;
        for (const NoteListView::Row &r : view.panes().noteList->rows()) {
            const NoteRow n = r.note();
            out << n.title + u'|' + n.snippet + u'|' + n.tags.join(u',');
        }
        return out;
    };
    const auto sidebar = [](const ContentView &view) {
        QStringList out;
        for (const SidebarView::Entry &e : view.panes().sidebarView->entries())
            out << e.title + u'|' + (e.count ? QString::number(*e.count) : QString());
        return out;
    };
    // The note typed in moves: to the top by date, from first to last by title.
    const std::pair<QString, int> cases[] = {{QStringLiteral("modified"), 2}, {QStringLiteral("title"), 0}};
    for (const auto &[sort, typed] : cases) {
        SCOPED_TRACE(sort.toStdString());
        Defaults::standard().setString(Prefs::sort, sort);
        StoreWindow w;
        const QList<QUuid> ids = w.openBuiltIn({"# Apple\n\nred", "# Banana\n\nyellow #fruit", "# Cherry\n\ndark"});
        w.show();
        w.view->setSelection(ids[typed]);
        w.settle();
        const QStringList before = listed(*w.view);
        w.send("focusEditor");
        MarkdownTextView *editor = KeyLayer::focusedEditor();
        ASSERT_TRUE(editor);
        QTextCursor at = editor->textCursor();
        at.setPosition(2);
        editor->setTextCursor(at);
        w.type("Zebra ");
        at.movePosition(QTextCursor::End);
        editor->setTextCursor(at);
        w.type(" #fruit");
        ASSERT_TRUE(textOf(w.store, ids[typed]).startsWith(QStringLiteral("# Zebra ")));
        ASSERT_TRUE(textOf(w.store, ids[typed]).endsWith(QStringLiteral(" #fruit")));

        // The pause: the held-back announcement, then the turn it is followed on.
        QTest::qWait(int(StoreDelay::typingHold.count()) + 200);
        w.settle();
        ContentView fresh(&w.feed);
        fresh.resize(1260, 820);
        fresh.show();
        fresh.appear();
        fresh.setSelection(ids[typed]);
        StoreWindow::settle();
        EXPECT_NE(listed(*w.view), before);
        EXPECT_EQ(listed(*w.view), listed(fresh));
        EXPECT_EQ(sidebar(*w.view), sidebar(fresh));
    }
    Defaults::standard().remove(Prefs::sort);
}

// The editor keeps its note's text loaded only while it is on screen, and says which note is under
// the pointer: a swipe over an article there opens the reader instead of folding the columns.
TEST(Reactions, TheEditorHoldsItsNoteWhileShownAndTellsTheNoteUnderThePointer)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# Plain", "# Read later\n#article"});
    w.show();
    w.view->setSelection(ids[0]);
    w.settle();
    EditorColumn *column = w.view->panes().editorColumn;
    EXPECT_EQ(w.store.residentBodies().holds(ids[0]), 1);
    w.window.hide();
    EXPECT_EQ(w.store.residentBodies().holds(ids[0]), 0) << "a hidden editor holds nothing";
    w.show();
    EXPECT_EQ(w.store.residentBodies().holds(ids[0]), 1);
    w.view->setSelection(ids[1]);
    w.settle();
    EXPECT_EQ(w.store.residentBodies().holds(ids[0]), 0);
    EXPECT_EQ(w.store.residentBodies().holds(ids[1]), 1);

    SwipeMonitor &swipes = SwipeMonitor::shared();
    QList<std::pair<ContentView::HandOff, std::optional<QUuid>>> handOffs;
    QObject::connect(w.view, &ContentView::handOff, [&](ContentView::HandOff what, const std::optional<QUuid> &note) {
        handOffs.append({what, note});
    });
    const auto enter = [&] {
        QEnterEvent event(QPointF(20, 20), QPointF(20, 20), column->mapToGlobal(QPointF(20, 20)));
        QApplication::sendEvent(column, &event);
    };
    const auto leave = [&] {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(column, &event);
    };
    enter();
    EXPECT_EQ(swipes.hoveredEditorNoteID, ids[1]);
    w.send("layout1");
    w.send("swipeHide");
    ASSERT_EQ(handOffs.size(), 1);
    EXPECT_EQ(handOffs.first(), std::pair(ContentView::HandOff::reader, std::optional<QUuid>(ids[1])));
    EXPECT_EQ(w.view->state().columns, ContentView::Columns::all) << "the columns stay";
    // Another note opened under the resting pointer is the one under it.
    w.view->setSelection(ids[0]);
    w.settle();
    EXPECT_EQ(swipes.hoveredEditorNoteID, ids[0]);
    leave();
    EXPECT_FALSE(swipes.hoveredEditorNoteID);
    w.send("swipeHide");
    EXPECT_EQ(w.view->state().columns, ContentView::Columns::doubleColumn);
}

// A page covers the list and the editor, from the sidebar's edge to the window's, and follows the
// sidebar as it is resized or hidden; the prompts still open over it.
TEST(Reactions, APageCoversTheListAndTheEditorButNotTheSidebar)
{
    StoreWindow w;
    w.openBuiltIn({"# Plan"});
    w.show();
    const ContentView::Panes &panes = w.view->panes();
    ShownPage::shared().setPage(ShownPage::view("nothing-here"));
    w.settle();
    auto *page = w.view->findChild<PluginPageView *>();
    ASSERT_TRUE(page);
    const auto sidebarEdge = [&] {
        return panes.sidebarView->mapTo(w.view, QPoint(panes.sidebarView->width(), 0)).x();
    };
    const auto covers = [&](int left) {
        EXPECT_EQ(page->geometry(), QRect(left, 0, w.view->width() - left, w.view->height()));
    };
    EXPECT_GT(sidebarEdge(), 100);
    covers(panes.noteList->mapTo(w.view, QPoint()).x());
    EXPECT_LE(page->x() - sidebarEdge(), panes.splitter->handleWidth());

    QList<int> sizes = panes.splitter->sizes();
    sizes[0] += 40;
    sizes[2] -= 40;
    panes.splitter->setSizes(sizes);
    w.settle();
    covers(panes.noteList->mapTo(w.view, QPoint()).x());

    w.send("layout2");
    w.settle();
    ASSERT_FALSE(panes.sidebarView->isVisible());
    covers(0);
    w.send("layout1");
    w.settle();
    covers(panes.noteList->mapTo(w.view, QPoint()).x());

    const QPointer<PluginPageView> shown(page);
    ShownPage::shared().setPage(std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
}

// The library rows' "Show in Files" asks the application to show the open library.
TEST(Reactions, TheLibraryRowsShowTheLibraryInFiles)
{
    StoreWindow w;
    w.openFolder(testFolder());
    w.show();
    QSignalSpy handOffs(w.view, &ContentView::handOff);
    const std::unique_ptr<QMenu> menu = w.view->panes().sidebarView->contextMenu(QStringLiteral("lib:notes"));
    ASSERT_TRUE(menu);
    QAction *reveal = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Show in Files"))
            reveal = a;
    ASSERT_TRUE(reveal);
    ASSERT_TRUE(reveal->isEnabled());
    reveal->trigger();
    ASSERT_EQ(handOffs.size(), 1);
    EXPECT_EQ(handOffs.first().at(0).value<ContentView::HandOff>(), ContentView::HandOff::revealLibrary);
}
