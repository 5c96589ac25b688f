#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>
#include <optional>

#include "StoreWindow.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "base/CountsReveal.h"
#include "list/NoteCard.h"
#include "list/NoteListHeader.h"
#include "list/PermanentDelete.h"
#include "list/TextRanking.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"
#include "search/SearchIndex.h"
#include "store/NoteSearch.h"
#include "theme/Prefs.h"

namespace {
NoteListHeader *headerOf(ContentView *view)
{
    return view->panes().noteList->header();
}

// A window over `store`, at the application's size, with the library's notes chosen.
struct ShownWindow
{
    StoreFeed feed;
    QMainWindow window;
    ContentView *view;
    explicit ShownWindow(NoteStore &store) : feed(store), view(new ContentView(&feed, &window))
    {
        window.setCentralWidget(view);
        window.resize(1260, 820);
        window.show();
        view->appear();
        view->setSidebar(SidebarItem(SidebarItem::notes));
        StoreWindow::settle();
    }
};

QStringList headerMenuTitles(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}
} // namespace

// Title, enclosing folders, count text and scope line for each kind of sidebar choice.
TEST(NoteListHeader, TitlesMenusAndScopeFollowTheSidebar)
{
    WindowFixture w;
    w.feed.kind = LibraryFeed::Kind::folder;
    w.feed.folder = QStringLiteral("/home/u/Lib");
    w.feed.folders = {"a", "a/b", "a/b/c", "Projects"};
    w.open(3);
    ContentView *v = w.view.get();
    NoteListHeader *h = headerOf(v);

    struct Row
    {
        const char *name;
        SidebarItem item;
        QString title;
        QStringList enclosing; // "title=path"
        bool renames;
    };
    const Row rows[] = {
        {"root", SidebarItem::makeFolder(""), "Lib", {}, false},
        {"top folder", SidebarItem::makeFolder("Projects"), "Projects", {"Lib="}, true},
        {"nested", SidebarItem::makeFolder("a/b/c"), "c", {"b=a/b", "a=a", "Lib="}, true},
        {"tag", SidebarItem::makeTag("ideas"), "#ideas", {}, false},
        {"notes", SidebarItem(SidebarItem::notes), "Notes", {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        v->setSidebar(row.item);
        EXPECT_EQ(h->listTitle(), row.title);
        QStringList enclosing;
        for (const auto &[title, path] : h->enclosingFolders())
            enclosing << title + u'=' + path;
        EXPECT_EQ(enclosing, row.enclosing);
        EXPECT_EQ(h->currentFolderPath().has_value(), row.renames);
        h->beginRename();
        EXPECT_EQ(h->isRenaming(), row.renames);
        h->cancelRename();
    }

    // The enclosing-folder menu opens the folder it names.
    v->setSidebar(SidebarItem::makeFolder("a/b/c"));
    std::unique_ptr<QMenu> menu(h->buildEnclosingMenu(nullptr));
    EXPECT_EQ(headerMenuTitles(menu.get()), (QStringList{"b", "a", "Lib"}));
    menu->actions().at(1)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(v->state().sidebar, SidebarItem::makeFolder("a"));

    // Counts while Ctrl is held, then the scope part for a tag shown inside a scope.
    v->setSidebar(SidebarItem::makeFolder("a"));
    CountsReveal::shared().setShows(true);
    EXPECT_EQ(h->scopeLine()->text(), QStringLiteral("0 notes \u00B7 1 folder"));
    CountsReveal::shared().setShows(false);
    v->setSidebar(SidebarItem::makeTag("none"));
    EXPECT_EQ(h->scopeLine()->text(), QStringLiteral("in a")) << "the scope stays when a tag is chosen";
    EXPECT_FALSE(h->scopeLine()->text().isEmpty());
    sendCommand(QStringLiteral("clearScope"));
    QApplication::processEvents();
    EXPECT_EQ(h->scopeLine()->text(), QString());
}

TEST(NoteListHeader, EmptyListMessages)
{
    WindowFixture w;
    w.feed.kind = LibraryFeed::Kind::folder;
    w.feed.folder = QStringLiteral("/home/u/Lib");
    w.feed.folders = {"Empty"};
    w.open(2);
    ContentView *v = w.view.get();
    NoteListView *list = v->panes().noteList;

    v->setSidebar(SidebarItem::makeFolder("Empty"));
    EXPECT_EQ(list->emptyListMessage(), QStringLiteral("Empty folder"));
    v->setSearch(QStringLiteral("nothing like this"));
    EXPECT_EQ(list->emptyListMessage(), QStringLiteral("No results"));
    EXPECT_EQ(list->emptyListSymbol(), QStringLiteral("magnifyingglass"));
    v->setSearch(QString());
    v->setSidebar(SidebarItem(SidebarItem::trash));
    EXPECT_EQ(list->emptyListMessage(), QStringLiteral("Trash is empty"));
    EXPECT_FALSE(list->header()->emptyTrashButton()->isEnabled());
    EXPECT_FALSE(list->header()->newButton()->isVisible());
}

// Typing in the search field ranks the list through the store's search, and the cards show where
// the words were found.
TEST(NoteListHeader, TypedSearchRanksTheListWithExcerpts)
{
    StoreWindow w;
    w.openBuiltIn({"# Explanation\nnothing here", "# Groceries\nbuy a plan for the garden and some seeds",
                   "# Plan\nfirst", "# Planning notes\nsecond"});
    w.show();
    QLineEdit *field = headerOf(w.view)->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("plan"));
    w.settle();
    EXPECT_EQ(w.view->state().search, QStringLiteral("plan"));
    EXPECT_EQ(w.view->state().listFocus, ListFocus::search);
    // Name scores first (equal, begins with, contains), then the note that has the word in its text.
    const QStringList titles = w.titles();
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles.mid(0, 3), (QStringList{"Plan", "Planning notes", "Explanation"}));
    EXPECT_EQ(titles.at(3), QStringLiteral("Groceries"));

    // Escape clears the text, a second Escape gives the keyboard to the rows.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    w.settle();
    EXPECT_EQ(w.view->state().search, QString());
    EXPECT_EQ(w.titles().size(), 4);
    QTest::keyClick(field, Qt::Key_Escape);
    w.settle();
    EXPECT_TRUE(w.view->panes().noteList->listView()->hasFocus());
}

// The Empty Trash question counts what it deletes: every note in the Trash, not the notes a search
// leaves in the list.
TEST(NoteListHeader, EmptyTrashCountsAndDeletesTheWholeTrash)
{
    StoreWindow w;
    const auto ids = w.openBuiltIn({"# Apple pie", "# Apple tart", "# Bread", "# Cheese", "# Dates", "# Kept"});
    for (int i = 0; i < 5; ++i)
        w.store.trash(ids.at(i));
    w.show();
    w.view->setSidebar(SidebarItem(SidebarItem::trash));
    w.view->setSearch(QStringLiteral("Apple"));
    w.settle();
    ASSERT_EQ(w.titles().size(), 2);
    NoteListHeader *h = headerOf(w.view);
    EXPECT_TRUE(h->emptyTrashButton()->isEnabled());

    QStringList asked;
    PermanentDelete::setPresenter([&](const PermanentDelete::Question &q) {
        asked << q.message + u'|' + q.informative + u'|' + q.deleteButton;
        return !asked.isEmpty() && asked.size() > 1; // no the first time, yes the second
    });
    h->emptyTrashButton()->click();
    EXPECT_EQ(asked, QStringList{"Permanently delete 5 notes?|This can't be undone.|Empty Trash"});
    EXPECT_EQ(w.store.count(SidebarItem(SidebarItem::trash), std::nullopt), 5) << "declining deletes nothing";
    h->emptyTrashButton()->click();
    w.settle();
    PermanentDelete::setPresenter({});
    EXPECT_EQ(w.store.count(SidebarItem(SidebarItem::trash), std::nullopt), 0);
    EXPECT_TRUE(w.store.note(ids.at(5)).has_value());
    EXPECT_FALSE(h->emptyTrashButton()->isEnabled());
}

// In-place rename of the shown folder, the sort menu and the new-note control in a folder library.
TEST(NoteListHeader, RenameSortAndNewNote)
{
    StoreWindow w;
    const QString root = testFolder();
    VellTest::writeFile(root + "/Work/Beta.md", "# Beta\n");
    VellTest::writeFile(root + "/Work/Alpha.md", "# Alpha\n");
    w.openFolder(root);
    w.show();
    w.send(QStringLiteral("openFolder:Work"));
    NoteListHeader *h = headerOf(w.view);
    EXPECT_EQ(h->titleText()->text(), QStringLiteral("Work"));

    QTest::mouseDClick(h->titleRow(), Qt::LeftButton);
    ASSERT_TRUE(h->isRenaming());
    EXPECT_EQ(h->renameField()->text(), QStringLiteral("Work"));
    QTest::keyClick(h->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(h->isRenaming());
    EXPECT_TRUE(QFileInfo::exists(root + "/Work")) << "Escape sends nothing";

    h->beginRename();
    h->renameField()->setText(QStringLiteral("Jobs"));
    QTest::keyClick(h->renameField(), Qt::Key_Return);
    w.settle();
    EXPECT_TRUE(VellTest::waitFor([&] { return QFileInfo::exists(root + "/Jobs/Alpha.md"); }));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Jobs"));

    // Sorting by title writes the preference and orders the list.
    QAction *byTitle = nullptr;
    for (QAction *a : h->sortButton()->menu()->actions())
        if (a->text() == QStringLiteral("Title"))
            byTitle = a;
    ASSERT_NE(byTitle, nullptr);
    byTitle->trigger();
    w.settle();
    EXPECT_EQ(Defaults::standard().stringValue(Prefs::sort), QStringLiteral("title"));
    EXPECT_EQ(w.titles(), (QStringList{"Alpha", "Beta"}));
    Defaults::standard().remove(Prefs::sort);

    // The new-note button makes a note in the shown folder; its menu offers a folder too.
    h->newButton()->click();
    w.settle();
    ASSERT_TRUE(w.selected());
    EXPECT_EQ(w.selected()->folderPath(), QStringLiteral("Jobs"));
    EXPECT_EQ(headerMenuTitles(h->newButton()->menu()), (QStringList{"New Note", "New Folder…"}));
}

// A search's cards show each note as the list does outside a search: its own snippet, or its file
// preview on the file-name card, with the Markdown marks taken away. The index's excerpt of the
// same note, raw Markdown, is kept for the command bar and drawn on no card.
TEST(NoteListHeader, SearchCardsShowTheNotesOwnPreviews)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Plum jam.md",
                        "# Plum jam\n## Shopping\n- [ ] plums\n- [ ] sugar\n\nBoil the **plums** with the sugar.\n");
    VellTest::writeFile(root + "/Tea.md", "# Tea\n> a cup with *sugar* and `lemon`\n");
    VellTest::writeFile(root + "/Other.md", "# Other\nnothing of the kind\n");
    auto index = SearchIndex::openInMemory().value();
    NoteStore store(testFolder("iso"), index.get());
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); }));
    store.flushIndexUpdate();
    SerialQueue::searchIndex().waitUntilIdle();
    ShownWindow opened(store);
    ContentView *view = opened.view;
    NoteListView *list = view->panes().noteList;
    const auto unshown = qScopeGuard([] { Defaults::standard().remove(Prefs::fileNames); });

    for (const bool fileNames : {true, false}) {
        SCOPED_TRACE(fileNames ? "file-name cards" : "regular cards");
        Defaults::standard().setBool(Prefs::fileNames, fileNames);
        QLineEdit *field = headerOf(view)->searchField();
        field->clear();
        StoreWindow::settle();
        const QStringList outside = [&] {
            QStringList out;
            for (int i = 0; i < list->rows().size(); ++i)
                out << list->cardOf(i).note.title + " | " + list->cardOf(i).note.snippet + " | "
                        + list->cardOf(i).note.filePreview;
            return out;
        }();
        ASSERT_EQ(outside.size(), 3);

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("sugar"));
        ASSERT_TRUE(VellTest::waitFor([&] { return list->shownSearch() == "sugar" && !list->textPending(); }));
        ASSERT_TRUE(VellTest::waitFor([&] { return !list->excerptsPending(); }));
        StoreWindow::settle();
        ASSERT_EQ(list->rows().size(), 2);
        for (int i = 0; i < list->rows().size(); ++i) {
            const NoteCard card = list->cardOf(i);
            SCOPED_TRACE(card.note.title.toStdString());
            const std::optional<Note> note = store.note(card.note.id);
            ASSERT_TRUE(note);
            EXPECT_EQ(card.usesFileNameLayout(), fileNames);
            EXPECT_EQ(card.note.snippet, note->snippet());
            EXPECT_EQ(card.note.filePreview, note->filePreview());
            EXPECT_TRUE(outside.contains(card.note.title + " | " + card.note.snippet + " | " + card.note.filePreview))
                << "the same card as outside the search";
            const QString shown = fileNames ? card.note.filePreview : card.note.snippet;
            EXPECT_TRUE(shown.contains("sugar")) << shown.toStdString();
            for (const char *mark : {"#", "[ ]", "**", "`", ">"})
                EXPECT_FALSE(shown.contains(mark)) << mark << " in " << shown.toStdString();
            // The index did find the words and made its excerpt, for the command bar.
            const std::optional<QString> excerpt = store.textSearch().snippet(card.note.id);
            ASSERT_TRUE(excerpt);
            EXPECT_TRUE(excerpt->contains("sugar")) << excerpt->toStdString();
            EXPECT_NE(*excerpt, shown);
        }
    }
}

// Ctrl+Shift+F takes the keyboard to the list's search field from anywhere in the main window,
// with what was typed before selected, and shows the list when only the editor was shown.
TEST(NoteListHeader, KeyFocusesTheSearchField)
{
    StoreWindow w;
    w.openBuiltIn({"# A", "# B"});
    w.show();
    QLineEdit *field = headerOf(w.view)->searchField();
    field->setText(QStringLiteral("old"));
    sendCommand(QStringLiteral("layout3"));
    sendCommand(QStringLiteral("focusEditor"));
    QCoreApplication::processEvents();
    QTest::keyClick(w.window.windowHandle(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(VellTest::waitFor([&] { return field->hasFocus(); }));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->selectedText(), QStringLiteral("old"));
}

// Typing shows the name matches at once while the index ranks the text on a thread of its own;
// the notes found by full text join later. A keystroke that arrives before them is what the list
// ends with: the same rows and order as a store of the same folder answers without waiting.
TEST(NoteListHeader, TypedSearchRowsJoiningLateEqualTheDirectAnswer)
{
    const QString root = testFolder();
    int age = 0;
    const auto write = [&](const QString &name, const QString &text) {
        VellTest::writeFile(root + '/' + name, text.toUtf8());
        QFile file(root + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * ++age), QFileDevice::FileModificationTime));
    };
    write("Harbour plan.md", "# Harbour plan\nthe boats come in at dawn");
    write("Trip.md", "# Trip\nwe walked along the harbour to the budget hotel");
    write("Costs.md", "# Costs\nharbour fees and the budget for the harbour wall");
    write("Harbour budget.md", "# Harbour budget\nnumbers only");
    write("Other.md", "# Other\nnothing of the kind");
    for (int i = 0; i < 12; ++i)
        write(QStringLiteral("Log %1.md").arg(i),
              QStringLiteral("# Log %1\nharbour %2 and a budget line\n").arg(i).arg(QString("word ").repeated(i)));
    auto index = SearchIndex::openInMemory().value();
    NoteStore store(testFolder("iso"), index.get());
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); }));
    SerialQueue::searchIndex().waitUntilIdle();
    ShownWindow opened(store);
    ContentView *view = opened.view;
    NoteListView *list = view->panes().noteList;
    const auto shown = [&] {
        QStringList out;
        for (const NoteListView::Row &r : list->rows())
            out << r.note().title;
        return out;
    };

    QLineEdit *field = headerOf(view)->searchField();
    field->setFocus();
    // Name matches first, as when the index takes longer to rank than the list waits for it. The
    // ranking is held until both words are typed: done in between, it would be listed at once.
    NoteListView::setRankingWait(0);
    struct HeldRanking
    {
        HeldRanking() { TextRanking::holdWork(true); }
        ~HeldRanking() { TextRanking::holdWork(false); }
        HeldRanking(const HeldRanking &) = delete;
        HeldRanking &operator=(const HeldRanking &) = delete;
    };
    std::optional<HeldRanking> held(std::in_place);
    QTest::keyClicks(field, QStringLiteral("harbour"));
    ASSERT_TRUE(list->textPending());
    EXPECT_EQ(shown(), (QStringList{"Harbour plan", "Harbour budget"}));
    // The next keystroke comes before the rows of "harbour" have joined.
    QTest::keyClicks(field, QStringLiteral(" bu"));
    ASSERT_TRUE(list->textPending());
    EXPECT_EQ(shown(), QStringList{"Harbour budget"});
    held.reset();
    ASSERT_TRUE(VellTest::waitFor([&] { return !list->textPending(); }));
    ASSERT_TRUE(VellTest::waitFor([&] { return !list->excerptsPending(); }));
    StoreWindow::settle();

    // The same folder in a store of its own, answered at once.
    auto otherIndex = SearchIndex::openInMemory().value();
    NoteStore other(testFolder("other"), otherIndex.get());
    other.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !other.isLoading() && !other.isScanning(); }));
    SerialQueue::searchIndex().waitUntilIdle();
    StoreFeed otherFeed(other);
    QStringList direct;
    for (const NoteRow &r :
         otherFeed.filtered(SidebarItem(SidebarItem::notes), "harbour bu", SortOrder::modified, std::nullopt))
        direct << r.title;
    ASSERT_EQ(direct.size(), 15);
    EXPECT_EQ(shown(), direct);
    EXPECT_TRUE(store.textSearch().madeSnippets().contains(list->rows().at(1).noteID))
        << "the store keeps the excerpts of the notes found by text";
    EXPECT_EQ(view->state().search, QStringLiteral("harbour bu"));

    // The index changes (another library's note) and the list is asked again for the same text
    // (here by another sort order): it shows the full answer at once rather than the name matches.
    ASSERT_TRUE(index->update("elsewhere", QList<SearchIndex::Doc>{{"k", "1", "Elsewhere", "a word"}}));
    ASSERT_TRUE(store.textSearch().waitsForIndex("harbour bu"));
    Defaults::standard().setString(Prefs::sort, QStringLiteral("title"));
    EXPECT_FALSE(list->textPending());
    EXPECT_EQ(list->rows().size(), 15);
    Defaults::standard().remove(Prefs::sort);

    // A ranking that comes within the wait: the list goes straight from the earlier answer to the
    // full one, drawing no list of name matches between, and the excerpts of its first rows, made
    // afterwards, change no row.
    NoteListView::setRankingWait(60000);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("h")); // one letter: names alone, at once
    StoreWindow::settle();
    const QStringList before = shown();
    QSignalSpy reset(list->listView()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(list->listView()->model(), &QAbstractItemModel::dataChanged);
    QTest::keyClicks(field, QStringLiteral("arbour"));
    EXPECT_EQ(shown(), before) << "nothing listed before the ranking";
    QStringList whole;
    for (const NoteRow &r :
         otherFeed.filtered(SidebarItem(SidebarItem::notes), "harbour", SortOrder::modified, std::nullopt))
        whole << r.title;
    ASSERT_TRUE(VellTest::waitFor([&] { return list->rows().size() == whole.size() && !list->excerptsPending(); }));
    StoreWindow::settle();
    EXPECT_FALSE(list->textPending());
    EXPECT_EQ(shown(), whole);
    EXPECT_EQ(reset.size(), 1) << "one list drawn";
    EXPECT_TRUE(changed.isEmpty()) << "a row changed as the excerpts came";
    NoteListView::setRankingWait(-1);
}
