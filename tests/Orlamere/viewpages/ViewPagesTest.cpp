// The views of agent views offscreen: the board's drops, filters and widths, a page's buttons and
// its narrow form, diagrams (those too large to lay out at once among them), the add field, the
// pinned strip's menu, the page view's loads, and views that fail the gate shown with why.
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "agents/boards/views/DSAdaptive.h"
#include "store/NoteStore.h"
#include "viewpages/BoardCardView.h"
#include "viewpages/DiagramView.h"
#include "viewpages/MarkdownBlock.h"
#include "viewpages/PinnedViews.h"
#include "viewpages/PluginBoardView.h"
#include "viewpages/PluginListView.h"
#include "viewpages/PluginPageView.h"
#include "viewpages/ViewLooks.h"
#include "viewpages/ViewPageView.h"

namespace {

using Board = PluginUI::Board;
using Card = PluginUI::Board::Card;

Board sampleBoard()
{
    Board b;
    Board::Column todo, doing, locked;
    todo.id = "todo";
    todo.title = "Todo";
    doing.id = "doing";
    doing.title = "Doing";
    locked.id = "locked";
    locked.title = "Locked";
    locked.accepts = false;
    b.columns = {todo, doing, locked};
    Card a, c;
    a.id = "a";
    a.title = "Alpha";
    a.column = "todo";
    a.assignee = "robin";
    c.id = "c";
    c.title = "Gamma";
    c.column = "doing";
    c.done = true;
    b.cards = {a, c};
    return b;
}

// Events handled and replaced widgets gone (views replace their content later, never under a
// running click).
void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The rows or tiles a lazy view has made and shows, by the prefix of their names.
QList<QWidget *> madeShown(QWidget *view, const QString &prefix)
{
    QList<QWidget *> made;
    for (QWidget *w : view->findChildren<QWidget *>())
        if (w->objectName().startsWith(prefix) && w->isVisibleTo(view))
            made.append(w);
    return made;
}

// A page that measures its width, holding `view`.
struct Page
{
    QWidget page;
    explicit Page(QWidget *view, int width)
    {
        DSAdaptive::apply(&page);
        auto *l = new QVBoxLayout(&page);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(view);
        page.resize(width, 600);
        page.show();
        settle();
    }
};

TEST(ViewPagesTest, BoardDropsFiltersAndWidths)
{
    QList<std::pair<QString, QString>> moves;
    auto *board = new PluginBoardView("Launch", sampleBoard(), WindowTheme(),
                                      [&](const Card &c, const QString &col) {
                                          moves.append({c.id, col});
                                      },
                                      {});
    Page page(board, 900);
    const Board::Column &doing = board->board().columns[1];
    const Board::Column &locked = board->board().columns[2];
    EXPECT_TRUE(board->drop({"a"}, doing));
    EXPECT_FALSE(board->drop({"c"}, doing)); // already there
    EXPECT_FALSE(board->drop({"a"}, locked)); // takes no cards
    EXPECT_FALSE(board->drop({"nothing"}, doing)); // no such card
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0], std::make_pair(QString("a"), QString("doing")));

    board->targetChanged(true, locked);
    EXPECT_FALSE(board->target());
    board->targetChanged(true, doing);
    EXPECT_EQ(board->target(), "doing");
    board->targetChanged(false, doing);
    EXPECT_FALSE(board->target());

    auto count = [&] {
        return board->findChild<QLabel *>("count")->text();
    };
    EXPECT_EQ(count(), "1 open");
    board->toggleAssignee("robin");
    settle();
    EXPECT_EQ(count(), "1 open");
    board->setSearch("  GAMMA ");
    settle();
    EXPECT_EQ(count(), "0 open");
    EXPECT_EQ(board->findChild<QWidget *>("column:todo")->width(), 290);

    page.page.resize(500, 600);
    settle();
    EXPECT_EQ(board->findChild<QWidget *>("column:todo")->width(), 444);
}

// A long board of cards of every kind: short and long titles, subtitles, facts, people and tags.
Board longBoard(int cards)
{
    Board b = sampleBoard();
    b.cards.clear();
    for (int i = 0; i < cards; ++i) {
        Card c;
        c.id = QString("card %1").arg(i);
        c.title = i % 7 == 0 ? QString("A much longer title that wraps over several lines of the card, number %1 of "
                                       "the board, and is cut after the third line of it")
                                   .arg(i)
                             : QString("To-do %1").arg(i);
        c.column = i % 3 == 2 ? "locked" : i % 3 == 1 ? "doing" : "todo";
        if (i % 2)
            c.subtitle = "Plan";
        if (i % 5 == 0)
            c.tags = QStringList{"launch"};
        if (i % 4 == 0)
            c.meta = QStringList{"today"};
        if (i % 6 == 0)
            c.assignee = "robin";
        if (i % 9 == 0)
            c.agents = QList<Board::AgentRef>{{"claude", std::nullopt, std::nullopt}};
        b.cards.append(c);
    }
    return b;
}

QList<BoardCardView *> cardsIn(QWidget *column)
{
    QList<BoardCardView *> made;
    for (BoardCardView *c : column->findChildren<BoardCardView *>())
        if (c->isVisibleTo(column))
            made.append(c);
    std::sort(made.begin(), made.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
    return made;
}

TEST(ViewPagesTest, BoardMakesTheCardsOnScreenAndRedrawsChangedColumns)
{
    auto *board = new PluginBoardView("Launch", longBoard(300), WindowTheme(), {}, {});
    Page page(board, 900);
    QWidget *todo = board->findChild<QWidget *>("column:todo");
    QWidget *locked = board->findChild<QWidget *>("column:locked");
    const QList<BoardCardView *> shown = cardsIn(todo);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LT(shown.size(), 40); // of 100
    EXPECT_EQ(shown.first()->objectName(), "card:card 0");
    // Every card as tall as its content at its width, 6 apart, none overlapping.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]->objectName().toStdString());
        EXPECT_EQ(shown[i]->height(), shown[i]->heightForWidth(shown[i]->width()));
        if (i > 0) {
            EXPECT_EQ(shown[i]->y(), shown[i - 1]->geometry().bottom() + 1 + 6);
        }
    }

    // Scrolling a column to its end makes its last cards.
    auto *scroll = qobject_cast<QScrollArea *>(todo->findChild<QWidget *>("cards")->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(todo->findChild<QWidget *>("card:card 297"));
    EXPECT_FALSE(todo->findChild<QWidget *>("card:card 0")); // far above, let go
    scroll->verticalScrollBar()->setValue(0);
    settle();

    // A move redraws the two columns it touches; the third keeps its cards.
    QPointer<BoardCardView> untouched = cardsIn(locked).first();
    Board moved = board->board();
    moved.cards[0].column = "doing";
    board->setBoard(moved);
    settle();
    EXPECT_EQ(cardsIn(locked).first(), untouched.data());
    EXPECT_EQ(cardsIn(board->findChild<QWidget *>("column:doing")).first()->objectName(), "card:card 0");
    EXPECT_EQ(cardsIn(todo).first()->objectName(), "card:card 3");
    EXPECT_EQ(board->findChild<QLabel *>("count")->text(), "300 open");

    // The filter too: a column left with nothing says so.
    board->setSearch("to-do 30");
    settle();
    EXPECT_EQ(board->findChild<QLabel *>("count")->text(), "1 open");
    EXPECT_EQ(locked->findChild<QLabel *>("empty")->text(), "Nothing here");
    EXPECT_EQ(cardsIn(locked).size(), 0);
    board->setSearch("");
    settle();
    EXPECT_FALSE(locked->findChild<QLabel *>("empty"));
    EXPECT_EQ(cardsIn(locked).first()->objectName(), "card:card 2");

    // Narrow, the page scrolls as a whole and still makes only what it shows.
    page.page.resize(500, 600);
    settle();
    todo = board->findChild<QWidget *>("column:todo");
    EXPECT_EQ(todo->width(), 444);
    EXPECT_LT(cardsIn(todo).size(), 40);
    auto *outer = board->findChild<QScrollArea *>();
    outer->verticalScrollBar()->setValue(outer->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(todo->findChild<QWidget *>("card:card 297"));
}

// A folder library of one note for agent views, with views over its to-dos.
struct ViewLibrary
{
    QString root = VellTest::homeRoot() + "/Library-" + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<NoteStore> store;

    explicit ViewLibrary(const QByteArray &plan)
    {
        QDir().mkpath(root);
        QFile file(root + "/Plan.md");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(plan) == plan.size());
        file.close();
        store = std::make_unique<NoteStore>(root + "-iso");
        store->openFolder(root);
        EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        AgentStore::set(store.get());
    }
    ~ViewLibrary() { AgentStore::set(nullptr); }

    void save(const QString &id, const QString &title, const QString &kind, const QString &groupBy)
    {
        ViewSpec view;
        view.schema = ViewSpec::schemaName;
        view.id = id;
        view.title = title;
        view.kind = kind;
        view.groupBy = groupBy;
        view.source = ViewSpec::Source();
        EXPECT_TRUE(AgentViews::save(view));
    }

    // A note "Linked" whose file links to one outside the library, which can be read here but
    // not changed; the outside file's path.
    QString linkOutside()
    {
        const QString outside = root + "-outside.md";
        VellTest::writeFile(outside, "# Linked\n- [ ] out there\n");
        EXPECT_TRUE(QFile::link(outside, root + "/Linked.md"));
        const qsizetype before = store->notes().size();
        store->rescan(true);
        EXPECT_TRUE(VellTest::waitFor([&] { return store->notes().size() == before + 1; }));
        return outside;
    }
};

TEST(ViewPagesTest, PageViewDrawsTheBoardOfTheViewItShows)
{
    ViewLibrary library("# Plan\n- [ ] @robin first\n- [ ] second\n");
    library.save("one", "One", "board", "state");
    library.save("two", "Two", "board", "assignee");

    auto *page = new PluginPageView({PluginPageView::views, "one", QString()}, WindowTheme(), {});
    Page holder(page, 900);
    auto board = [&] {
        settle();
        return page->findChild<PluginBoardView *>();
    };
    auto count = [&] {
        return board()->findChild<QLabel *>("count")->text();
    };
    EXPECT_EQ(board()->title(), "One");
    EXPECT_EQ(count(), "2 open");
    // A reload of the same view keeps the filter and the board.
    PluginBoardView *first = board();
    first->setSearch("first");
    page->load();
    EXPECT_EQ(board(), first);
    EXPECT_EQ(count(), "1 open");
    // Another view is another board: its own title and no filter of the last one.
    page->setRef({PluginPageView::views, "two", QString()});
    EXPECT_EQ(board()->title(), "Two");
    EXPECT_EQ(count(), "2 open");
    EXPECT_TRUE(board()->findChild<QWidget *>("column:robin"));
}

TEST(ViewPagesTest, TickingInAListKeepsItsPlace)
{
    QByteArray plan = "# Plan\n";
    for (int i = 0; i < 60; ++i)
        plan += "- [ ] to-do " + QByteArray::number(i) + "\n";
    ViewLibrary library(plan);
    library.save("list", "List", "list", "state");
    auto *page = new PluginPageView({PluginPageView::views, "list", QString()}, WindowTheme(), {});
    Page holder(page, 700);
    holder.page.resize(700, 400);
    settle();
    auto bar = [&] {
        settle();
        return page->findChild<PluginListView *>()->findChild<QScrollArea *>()->verticalScrollBar();
    };
    ASSERT_GT(bar()->maximum(), 600);
    bar()->setValue(600);
    settle();
    // A row in the middle of what the list shows.
    QWidget *viewport = page->findChild<PluginListView *>()->findChild<QScrollArea *>()->viewport();
    QToolButton *tick = nullptr;
    QString ticked;
    for (QLabel *title : page->findChild<PluginListView *>()->findChildren<QLabel *>("title"))
        if (title->isVisibleTo(viewport) && std::abs(title->mapTo(viewport, QPoint()).y() - 200) < 30) {
            tick = title->parentWidget()->findChild<QToolButton *>("tick");
            ticked = title->text();
        }
    ASSERT_TRUE(tick);
    tick->click();
    EXPECT_EQ(bar()->value(), 600);
    EXPECT_TRUE(VellTest::waitFor([&] {
        QFile file(library.root + "/Plan.md");
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("- [x] " + ticked.toUtf8() + "\n");
    }));
}

// Adding from a page's field keeps the focus there for the next to-do; Undo in the empty field
// takes the add back, and the page shows an undone or redone tick at once.
TEST(ViewPagesTest, AddsAndTicksOnAPageAreStepsTheFieldAndThePageUndo)
{
    ViewLibrary library("# Plan\n- [ ] first\n");
    QUndoStack undo;
    library.store->setUndoManager(&undo);
    ViewSpec view;
    view.schema = ViewSpec::schemaName;
    view.id = "page";
    view.title = "Page";
    view.kind = "page";
    view.groupBy = "state";
    ViewSpec::Block todos, add;
    todos.type = "todos";
    todos.source = ViewSpec::TodoQuery();
    todos.source->note = "Plan";
    add.type = "add";
    add.note = "Plan";
    view.blocks = QList<ViewSpec::Block>{todos, add};
    ASSERT_TRUE(AgentViews::save(view));
    auto *page = new PluginPageView({PluginPageView::views, "page", QString()}, WindowTheme(), {});
    Page holder(page, 700);
    holder.page.activateWindow();
    QApplication::setActiveWindow(&holder.page);
    auto text = [&] {
        return library.store->notes().first().loadText(false).value_or("?");
    };
    auto line = [&] {
        settle();
        return page->findChild<AddField *>()->field();
    };

    line()->setFocus();
    QTest::keyClicks(line(), "second");
    QTest::keyClick(line(), Qt::Key_Return);
    EXPECT_EQ(text(), "# Plan\n- [ ] first\n- [ ] second\n");
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), AgentViews::addStep);
    EXPECT_EQ(QApplication::focusWidget(), line()); // the new page's field
    QTest::keyClicks(line(), "x");
    QTest::keyClick(line(), Qt::Key_Z, Qt::ControlModifier); // what was typed first
    EXPECT_EQ(line()->text(), "");
    EXPECT_EQ(undo.index(), 1);
    QTest::keyClick(line(), Qt::Key_Z, Qt::ControlModifier); // then the add
    EXPECT_EQ(text(), "# Plan\n- [ ] first\n");

    auto row = [&](const QString &todo) {
        settle();
        return page->findChild<QWidget *>(
            "row:" + library.store->notes().first().id().toString(QUuid::WithoutBraces).toUpper() + "|" + todo);
    };
    ASSERT_TRUE(row("first"));
    row("first")->findChild<QToolButton *>("tick")->click();
    EXPECT_EQ(undo.undoText(), AgentViews::tickStep);
    EXPECT_EQ(row("first")->findChild<QToolButton *>("tick")->accessibleName(), "Untick");
    const int loads = page->loads();
    undo.undo();
    EXPECT_EQ(row("first")->findChild<QToolButton *>("tick")->accessibleName(), "Tick off");
    EXPECT_EQ(page->loads(), loads + 1);
    library.store->setUndoManager(nullptr);
}

// A move on a note the library can't change (its file links outside it) is told once: in the
// page's banner, with the store's reason, and with no alert of the store's beside it.
TEST(ViewPagesTest, ARefusedMoveIsToldInTheBannerAlone)
{
    ViewLibrary library("# Plan\n- [ ] first\n");
    QStringList presented;
    library.store->setErrorPresenter([&](const QString &message) { presented << message; });
    const QString outside = library.linkOutside();
    library.save("board", "Board", "board", "state");
    auto *page = new PluginPageView({PluginPageView::views, "board", QString()}, WindowTheme(), {});
    Page holder(page, 900);
    settle();
    auto *board = page->findChild<PluginBoardView *>();
    ASSERT_TRUE(board);
    const auto card = std::find_if(board->board().cards.cbegin(), board->board().cards.cend(),
                                   [](const Card &c) { return c.title == "out there"; });
    ASSERT_NE(card, board->board().cards.cend());
    EXPECT_TRUE(board->drop({card->id}, board->board().columns[1])); // to Working
    settle();
    VellTest::spin(std::chrono::milliseconds(50));

    const QString why = "\u201CLinked\u201D can't be changed. \u201CLinked.md\u201D is a link to a file outside the "
                        "library: it can be read here but not changed.";
    EXPECT_EQ(page->problem(), why);
    auto *banner = page->findChild<QLabel *>("banner");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), why);
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(VellTest::readFile(outside), "# Linked\n- [ ] out there\n");
}

// An add the note can't take (its file links outside the library) is told in the banner, and what
// was typed is back in its field on the page drawn to tell it. Whatever a field holds stays in it
// through reloads, also when the parts move: each text stays with the note its field adds to.
TEST(ViewPagesTest, ARefusedAddKeepsWhatWasTypedInItsField)
{
    ViewLibrary library("# Plan\n- [ ] first\n");
    QStringList presented;
    library.store->setErrorPresenter([&](const QString &message) { presented << message; });
    const QString outside = library.linkOutside();
    auto save = [](const QStringList &notes) {
        ViewSpec view;
        view.schema = ViewSpec::schemaName;
        view.id = "adds";
        view.title = "Adds";
        view.kind = "page";
        view.groupBy = "state";
        QList<ViewSpec::Block> blocks;
        for (const QString &note : notes) {
            ViewSpec::Block add;
            add.type = "add";
            add.note = note;
            blocks.append(add);
        }
        view.blocks = blocks;
        ASSERT_TRUE(AgentViews::save(view));
    };
    save({"Linked", "Plan"});
    auto *page = new PluginPageView({PluginPageView::views, "adds", QString()}, WindowTheme(), {});
    Page holder(page, 700);
    holder.page.activateWindow();
    QApplication::setActiveWindow(&holder.page);
    auto field = [&](int i) {
        settle();
        const QList<AddField *> fields = page->findChildren<AddField *>();
        return i < fields.size() ? fields[i]->field() : nullptr;
    };
    auto plan = [&] {
        return VellTest::readFile(library.root + "/Plan.md");
    };
    const QString why = "\u201CLinked\u201D can't be changed. \u201CLinked.md\u201D is a link to a file outside the "
                        "library: it can be read here but not changed.";

    ASSERT_TRUE(field(1));
    field(0)->setFocus();
    QTest::keyClicks(field(0), "call Pim");
    const int loads = page->loads();
    QTest::keyClick(field(0), Qt::Key_Return);
    EXPECT_GT(page->loads(), loads); // the banner's page is a new one
    EXPECT_EQ(page->problem(), why);
    EXPECT_EQ(field(0)->text(), "call Pim");
    EXPECT_EQ(QApplication::focusWidget(), field(0));
    EXPECT_EQ(VellTest::readFile(outside), "# Linked\n- [ ] out there\n");

    // The other field adds and empties; the refused text stays where it was.
    field(1)->setFocus();
    QTest::keyClicks(field(1), "second");
    QTest::keyClick(field(1), Qt::Key_Return);
    EXPECT_EQ(page->problem(), std::nullopt);
    EXPECT_TRUE(VellTest::waitFor([&] { return plan() == "# Plan\n- [ ] first\n- [ ] second\n"; }));
    EXPECT_EQ(field(1)->text(), "");
    EXPECT_EQ(field(0)->text(), "call Pim");

    // A reload mid-typing, and one that puts the parts the other way round.
    QTest::keyClicks(field(1), "thi");
    page->load();
    EXPECT_EQ(field(1)->text(), "thi");
    EXPECT_EQ(field(1)->cursorPosition(), 3);
    EXPECT_EQ(QApplication::focusWidget(), field(1));
    save({"Plan", "Linked"});
    EXPECT_EQ(field(0)->text(), "thi");
    EXPECT_EQ(field(1)->text(), "call Pim");
    EXPECT_EQ(QApplication::focusWidget(), field(0));
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(presented.isEmpty());
}

// The rows of a list made on screen, in rows of every kind: each as tall as its content at its
// width, 2 apart, wherever the list is scrolled to and at any width.
TEST(ViewPagesTest, ListMakesTheRowsOnScreenEachAsTallAsItsContent)
{
    Board board = longBoard(300);
    for (int i = 0; i < board.cards.size(); ++i) {
        Card &c = board.cards[i];
        if (i % 4 == 0)
            c.meta = QStringList{QString("May %1").arg(1 + i % 28)};
        if (i % 11 == 0)
            c.session = "s1";
        if (i % 13 == 0)
            c.agents = QList<Board::AgentRef>{{"claude", std::nullopt, std::nullopt},
                                              {"codex", QString("s2"), std::nullopt},
                                              {"gemini", std::nullopt, std::nullopt},
                                              {"opencode", std::nullopt, std::nullopt}};
    }
    auto *list = new PluginListView("Launch", board, WindowTheme(), {}, {});
    Page page(list, 700);
    auto *bar = list->findChild<QScrollArea *>()->verticalScrollBar();
    auto rows = [&] {
        return madeShown(list, "row:");
    };
    ASSERT_FALSE(rows().isEmpty());
    EXPECT_LT(rows().size(), 60); // of 300
    for (int width : {700, 460}) {
        page.page.resize(width, 600);
        settle();
        for (int at = 0; at <= bar->maximum(); at += 500) {
            bar->setValue(at);
            settle();
            QHash<QWidget *, QList<QWidget *>> bySection;
            for (QWidget *row : rows()) {
                SCOPED_TRACE(row->objectName().toStdString());
                EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
                bySection[row->parentWidget()].append(row);
            }
            for (QList<QWidget *> &section : bySection) {
                std::sort(section.begin(), section.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
                for (qsizetype i = 1; i < section.size(); ++i)
                    EXPECT_GE(section[i]->y(), section[i - 1]->geometry().bottom() + 1 + 2);
            }
        }
    }
    // At the end the last rows are made and the first ones let go.
    EXPECT_TRUE(list->findChild<QWidget *>("row:card 299"));
    EXPECT_FALSE(list->findChild<QWidget *>("row:card 0"));
}

// A summary of many columns makes the rows of tiles on screen: each tile as tall as it is, rows
// 12 apart, the last ones made when scrolled to, and an item still opens its card.
TEST(ViewPagesTest, SummaryMakesTheTilesOnScreen)
{
    Board board;
    for (int i = 0; i < 120; ++i) {
        Board::Column column;
        column.id = QString("c%1").arg(i);
        column.title = QString("Note %1").arg(i);
        board.columns.append(column);
        for (int k = 0; k < i % 5; ++k) {
            Card c;
            c.id = QString("c%1-%2").arg(i).arg(k);
            c.title = QString("To-do %1 of note %2").arg(k).arg(i);
            c.column = column.id;
            c.done = k == 3;
            if (i % 7 == 0)
                c.agents = QList<Board::AgentRef>{{"claude", std::nullopt, std::nullopt}};
            board.cards.append(c);
        }
    }
    QStringList opened;
    auto *summary = new PluginSummaryView("Notes", board, WindowTheme(), [&](const Card &c) { opened.append(c.id); });
    Page page(summary, 900);
    auto *bar = summary->findChild<QScrollArea *>()->verticalScrollBar();
    auto tiles = [&] {
        return madeShown(summary, "tile:");
    };
    ASSERT_FALSE(tiles().isEmpty());
    EXPECT_LT(tiles().size(), 60); // of 120
    for (int at = 0; at <= bar->maximum(); at += 400) {
        bar->setValue(at);
        settle();
        QMap<int, int> bottoms; // of each row of tiles, by its top in the summary
        for (QWidget *tile : tiles()) {
            SCOPED_TRACE(tile->objectName().toStdString());
            EXPECT_EQ(tile->height(),
                      tile->hasHeightForWidth() ? tile->heightForWidth(tile->width()) : tile->sizeHint().height());
            EXPECT_GE(tile->width(), 230);
            EXPECT_LE(tile->width(), 340);
            const int top = tile->mapTo(summary, QPoint()).y();
            bottoms[top] = std::max(bottoms.value(top, top), top + tile->height());
        }
        for (auto it = bottoms.begin(); std::next(it) != bottoms.end(); ++it)
            EXPECT_EQ(std::next(it).key(), it.value() + 12);
    }
    EXPECT_TRUE(summary->findChild<QWidget *>("tile:c119"));
    EXPECT_FALSE(summary->findChild<QWidget *>("tile:c0"));

    QWidget *tile = summary->findChild<QWidget *>("tile:c118"); // three open to-dos
    ASSERT_TRUE(tile);
    for (QLabel *item : tile->findChildren<QLabel *>())
        if (item->text().endsWith("To-do 1 of note 118"))
            QTest::mouseClick(item, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({"c118-1"}));
}

TEST(ViewPagesTest, ListRowsWrapLongTitlesInsideThePage)
{
    Board board = sampleBoard();
    board.cards[0].title = QString("A very long to-do title ").repeated(12);
    board.cards[0].subtitle = QString("A subtitle as long as it gets ").repeated(8);
    auto *list = new PluginListView("Launch", board, WindowTheme(), {}, {});
    Page page(list, 600);
    QWidget *row = list->findChild<QWidget *>("row:a");
    ASSERT_TRUE(row);
    EXPECT_LE(row->mapTo(list, QPoint(row->width(), 0)).x(), 600);
    auto *title = row->findChild<QLabel *>("title");
    EXPECT_GT(title->height(), 2 * title->fontMetrics().lineSpacing()); // wrapped, not cut
}

TEST(ViewPagesTest, PageButtonsSendOpenAndReport)
{
    ViewSpec view;
    view.id = "v";
    view.title = "Plan";
    view.createdBy = ViewSpec::Maker{"claude", std::nullopt};
    ViewSpec::Item ask, open, missing;
    ask.label = "Status";
    ask.action = "agent.ask";
    open.label = "Open";
    open.action = "note.open";
    missing.label = "Other view";
    missing.action = "view.open";
    missing.view = "no-such-view";
    PageContent content;
    content.parts = {PageContent::Actions{QString("Next"), {ask, open, missing}}};
    QList<std::optional<QString>> problems;
    ViewPageView::Callbacks callbacks;
    callbacks.onProblem = [&](const std::optional<QString> &p) {
        problems.append(p);
    };
    auto *page = new ViewPageView(view, content, WindowTheme(), callbacks);
    Page holder(page, 900);

    EXPECT_EQ(ViewPageView::buttonIcon(ask), "paperplane");
    EXPECT_EQ(page->buttonHelp(ask), "Tells claude (if it\u2019s listening)");
    page->perform(ask);
    EXPECT_EQ(page->sent(), "Status");
    EXPECT_EQ(page->buttonTitle(ask), "Sent to claude");
    page->perform(open);
    page->perform(missing);
    ASSERT_EQ(problems.size(), 3);
    EXPECT_EQ(problems[0], std::nullopt);
    EXPECT_EQ(problems[1], "No note \u201C\u201D.");
    EXPECT_EQ(problems[2], "That view isn\u2019t here any more.");
    // The mark survives a reload.
    page->setContent(view, content);
    EXPECT_EQ(page->buttonTitle(ask), "Sent to claude");
    view.createdBy.reset();
    page->setContent(view, content);
    EXPECT_EQ(page->buttonTitle(ask), "Sent to the agent");
}

// A note excerpt opens its note with a click anywhere on it, on its text too; a drag across the
// text selects it and opens nothing.
TEST(ViewPagesTest, NoteExcerptsOpenOnAClickOnTheirText)
{
    ViewSpec view;
    view.id = "v";
    view.title = "Plan";
    const QUuid note = QUuid::createUuid();
    PageContent content;
    content.parts
        = {PageContent::Note{QString("Guests"), note, 7, QString("- [ ] send the invitations\n\nsome words")}};
    QList<std::pair<QUuid, int>> opened;
    ViewPageView::Callbacks callbacks;
    callbacks.onOpen = [&](const QUuid &id, int line) {
        opened.append({id, line});
    };
    auto *page = new ViewPageView(view, content, WindowTheme(), callbacks);
    Page holder(page, 700);
    QLabel *words = nullptr;
    for (QLabel *l : page->findChild<QWidget *>("note")->findChildren<QLabel *>())
        if (l->text() == "some words")
            words = l;
    ASSERT_TRUE(words);
    QTest::mouseClick(words, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], std::make_pair(note, 7));
    QTest::mousePress(words, Qt::LeftButton, {}, QPoint(1, 4));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 4), words->mapToGlobal(QPointF(60, 4)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(words, &move);
    QTest::mouseRelease(words, Qt::LeftButton, {}, QPoint(60, 4));
    EXPECT_EQ(opened.size(), 1);
    // The surface's own margin opens once, not twice.
    QTest::mouseClick(page->findChild<QWidget *>("note"), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(opened.size(), 2);
}

TEST(ViewPagesTest, PageNarrowsBelowTheCompactWidth)
{
    ViewSpec view;
    view.title = "Plan";
    PageContent content;
    content.parts = {PageContent::Markdown{"text"}, PageContent::Problem{"trouble"}};
    auto *page = new ViewPageView(view, content, WindowTheme(), {});
    Page holder(page, 559);
    auto spacing = [&] {
        settle();
        return page->findChild<QWidget *>("column")->layout()->spacing();
    };
    EXPECT_EQ(spacing(), 16);
    holder.page.resize(560, 600);
    EXPECT_EQ(spacing(), 24);
}

TEST(ViewPagesTest, DiagramSizesTooltipsAndClicks)
{
    ViewSpec::Node a;
    a.id = "a";
    a.label = "A";
    a.note = "Plan";
    a.detail = "first";
    QStringList opened;
    DiagramView view(
        DiagramLayout({a}, {}, false), WindowTheme(), [&](const QString &n) { opened.append(n); }, 8);
    EXPECT_EQ(view.size(), QSize(198, 86 + 18)); // a detail makes the box 62 high
    EXPECT_EQ(DiagramView::toolTipOf(a), "Open Plan");
    a.note.reset();
    EXPECT_EQ(DiagramView::toolTipOf(a), "first");
    view.show();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, 2)); // the margin, no node
    EXPECT_EQ(opened, QStringList({"Plan"}));
    EXPECT_FALSE(DiagramView::shapeOf(QString("diamond"), QRectF(0, 0, 10, 10)).contains(QPointF(1, 1)));
    EXPECT_TRUE(DiagramView::shapeOf(QString("box"), QRectF(0, 0, 10, 10)).contains(QPointF(3, 3)));
}

// The field hands on what was typed, unchanged, and is empty after an add its owner took; a text
// the owner refused is back in it, and Undo there takes it back before any window step.
TEST(ViewPagesTest, AddFieldHandsOnWhatWasTyped)
{
    QStringList added;
    bool takes = true;
    AddField field(WindowTheme(), "New to-do", [&](const QString &t) {
        EXPECT_TRUE(field.adding());
        EXPECT_EQ(field.field()->text(), "");
        added.append(t);
        return takes;
    });
    field.submit();
    field.field()->setText("  call Pim ");
    field.submit();
    EXPECT_EQ(added, QStringList({"", "  call Pim "}));
    EXPECT_TRUE(field.field()->text().isEmpty());

    takes = false;
    field.field()->setText("  call Pim again");
    field.submit();
    EXPECT_EQ(added.last(), "  call Pim again");
    EXPECT_FALSE(field.adding());
    EXPECT_EQ(field.field()->text(), "  call Pim again");
    field.field()->undo();
    EXPECT_EQ(field.field()->text(), "");
}

TEST(ViewPagesTest, PinnedStripAndPageViewOfAMissingView)
{
    PinnedViews today("today", WindowTheme());
    EXPECT_EQ(today.unpinTitle(), "Unpin from Today");
    PinnedViews note(PinnedViews::targetOf(QUuid::createUuid()), WindowTheme());
    EXPECT_EQ(note.unpinTitle(), "Unpin from This Note");
    EXPECT_TRUE(today.views().isEmpty());
    today.toggleCollapsed("x");
    EXPECT_TRUE(today.isCollapsed("x"));
    today.load();
    EXPECT_TRUE(today.isCollapsed("x")); // kept across loads

    PluginPageView page(PluginUI::PageRef{PluginPageView::views, "gone", QString()}, WindowTheme(), {});
    EXPECT_EQ(page.title(), "View");
    EXPECT_EQ(page.kind(), "board");
    // Once the views are read, it is known to be gone.
    ASSERT_TRUE(VellTest::waitFor([&] { return page.findChild<QLabel *>("message"); }));
    EXPECT_EQ(page.findChild<QLabel *>("message")->text(), "This view was deleted.");

    // A burst of agent events loads once, after the quiet time.
    const int before = page.loads();
    for (int i = 0; i < 10; ++i)
        page.scheduleReload();
    EXPECT_EQ(page.loads(), before);
    QTest::qWait(PluginPageView::reloadDelayMs + 200);
    EXPECT_EQ(page.loads(), before + 1);

    page.report(QString("Couldn\u2019t move it."));
    EXPECT_EQ(page.problem(), "Couldn\u2019t move it.");
    page.report(std::nullopt);
    EXPECT_FALSE(page.problem());
}

// A chain of `count` nodes as a diagram block.
ViewSpec::Block chainBlock(int count)
{
    ViewSpec::Block block;
    block.type = "diagram";
    block.nodes = QList<ViewSpec::Node>();
    block.edges = QList<ViewSpec::Edge>();
    for (int i = 0; i < count; ++i) {
        ViewSpec::Node n;
        n.id = QString("n%1").arg(i);
        n.label = n.id;
        block.nodes->append(n);
        if (i > 0)
            block.edges->append({QString("n%1").arg(i - 1), n.id, std::nullopt, std::nullopt});
    }
    block.direction = "down";
    return block;
}

ViewSpec pageOf(const QString &id, const QString &title, const QList<ViewSpec::Block> &blocks)
{
    ViewSpec view;
    view.schema = ViewSpec::schemaName;
    view.id = id;
    view.title = title;
    view.kind = "page";
    view.groupBy = "state";
    view.blocks = blocks;
    return view;
}

// Views that fail the gate, as a file from elsewhere leaves them: pinned, listed and opened, each
// shows the validator's sentence where it would be drawn, and nothing of it is laid out.
TEST(ViewPagesTest, AViewThatFailsTheGateShowsWhyWhereItWouldBeDrawn)
{
    ViewLibrary library("# Plan\n- [ ] first\n");
    ViewSpec view = pageOf("long", "Long edges", {chainBlock(3000)});
    view.pinnedTo = QStringList{"today"};
    const QString folder = AgentViews::folderURL();
    QDir().mkpath(folder);
    QFile file(folder + "/long.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(view.toJson()).toJson());
    file.close();

    PinnedViews today("today", WindowTheme());
    today.show();
    ASSERT_TRUE(VellTest::waitFor([&] { return today.views().size() == 1; }));
    settle();
    const QString sentence = "blocks[0]: a diagram needs nodes (1 to 40)";
    auto *why = today.findChild<QLabel *>("problem");
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->text().startsWith("Can\u2019t be shown: " + sentence)) << why->text().toStdString();
    EXPECT_FALSE(today.views().first().view.blocks);

    auto *page = new PluginPageView({PluginPageView::views, "long", QString()}, WindowTheme(), {});
    Page holder(page, 900);
    settle();
    EXPECT_EQ(page->title(), "Long edges");
    auto *message = page->findChild<QLabel *>("message");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().startsWith(sentence));
    EXPECT_FALSE(page->findChild<DiagramView *>());
}

// A diagram larger than a view may hold (one made in code, past the gate) is laid out in the
// background and drawn when its plan comes; the page is there before it.
TEST(ViewPagesTest, ALargeDiagramIsDrawnWhenItsPlanComes)
{
    ViewSpec view = pageOf("chain", "Chain", {chainBlock(20000)});
    const PageContent content = AgentViews::content(view);
    const auto &part = std::get<PageContent::Diagram>(content.parts.first());
    ASSERT_TRUE(part.pending);
    EXPECT_TRUE(part.layout.placed().isEmpty());
    // The largest a view may hold is laid out at once.
    view.blocks = QList<ViewSpec::Block>{chainBlock(40)};
    EXPECT_FALSE(std::get<PageContent::Diagram>(AgentViews::content(view).parts.first()).pending);

    auto *page = new ViewPageView(view, content, WindowTheme(), {});
    Page holder(page, 900);
    EXPECT_TRUE(page->findChild<QWidget *>("diagramPending"));
    EXPECT_FALSE(page->findChild<DiagramView *>());
    ASSERT_TRUE(VellTest::waitFor([&] { return page->findChild<DiagramView *>("diagram"); }));
    EXPECT_EQ(page->findChild<DiagramView *>("diagram")->height(), int(20000 * 108 - 64 + 26 + 16));
    settle();
    EXPECT_FALSE(page->findChild<QWidget *>("diagramPending"));
    // A page given other content before its plan came never shows the old diagram.
    view.blocks = QList<ViewSpec::Block>{chainBlock(20000)};
    page->setContent(view, AgentViews::content(view));
    page->setContent(view, PageContent{});
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(page->findChild<DiagramView *>("diagram"));
}

TEST(ViewPagesTest, MarkdownRowsAreDrawn)
{
    MarkdownBlock block("# Title\nbody\n\n- [x] done\n```\ncode\n```", WindowTheme());
    EXPECT_EQ(block.layout()->count(), 5); // heading, paragraph, spacer, task, code line
}

} // namespace

// A raised surface's shadow is blurred below the card, wider and darker while the pointer is over
// it; a flat surface has none.
TEST(ViewPagesTest, ARaisedSurfacesShadowBlursAndDeepensOnHover)
{
    QWidget back;
    back.setAutoFillBackground(true);
    QPalette p = back.palette();
    p.setColor(QPalette::Window, Qt::white);
    back.setPalette(p);
    back.resize(200, 120);
    WindowTheme theme;
    theme.editorBG = Qt::white;
    theme.separator = Qt::white;
    auto *raised = new DSSurface(theme, 12, true, &back);
    raised->setGeometry(20, 20, 70, 40);
    auto *flat = new DSSurface(theme, 12, false, &back);
    flat->setGeometry(110, 20, 70, 40);
    back.show();
    settle();
    // How dark the background is at a row below each card's bottom edge (y 59), mid-card.
    const auto shade = [&](int x, int below) {
        const QImage image = back.grab().toImage();
        return 255 - qGray(image.pixel(x, 59 + below));
    };
    EXPECT_GT(shade(55, 1), 0);
    EXPECT_EQ(shade(55, 4), 0);
    EXPECT_EQ(shade(145, 1), 0);

    QPointF inside(10, 10);
    QEnterEvent enter(inside, inside, raised->mapToGlobal(inside));
    QApplication::sendEvent(raised, &enter);
    ASSERT_TRUE(raised->hovered());
    settle();
    EXPECT_GT(shade(55, 4), 0);
    const int hovered = shade(55, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(raised, &leave);
    settle();
    EXPECT_LT(shade(55, 1), hovered);
    EXPECT_EQ(shade(55, 4), 0);
}
