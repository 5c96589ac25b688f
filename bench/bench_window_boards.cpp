// Boards on screen: drawing a board of 500 cards and a list page of 500 rows, dropping one card on
// another column and ticking a row of a list page until the note holds the change and the page is
// drawn again, beside a click in the To-Dos pane over the same library. Run with
// QT_QPA_PLATFORM=offscreen.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "agents/boards/views/DSAdaptive.h"
#include "base/StoreFeed.h"
#include "store/NoteStore.h"
#include "todopane/TodoListView.h"
#include "viewpages/PluginBoardView.h"
#include "viewpages/PluginListView.h"
#include "viewpages/PluginPageView.h"
#include "window/ContentView.h"

namespace {

PluginUI::Board boardOf(int cards)
{
    PluginUI::Board board;
    for (const char *id : {"todo", "in_progress", "needs_you", "done"}) {
        PluginUI::Board::Column c;
        c.id = id;
        c.title = id;
        board.columns.append(c);
    }
    for (int i = 0; i < cards; ++i) {
        PluginUI::Board::Card card;
        card.id = QStringLiteral("card %1").arg(i);
        card.title = QStringLiteral("A to-do of the board, number %1").arg(i);
        card.subtitle = QStringLiteral("Note %1").arg(i % 20);
        card.column = board.columns[i % 4].id;
        if (i % 3 == 0)
            card.assignee = QStringLiteral("robin");
        if (i % 5 == 0)
            card.tags = QStringList{QStringLiteral("launch")};
        if (i % 4 == 1)
            card.meta = QStringList{QStringLiteral("May %1").arg(1 + i % 28)};
        if (i % 7 == 0)
            card.title += QStringLiteral(", with a title long enough to wrap over a second line of the list page");
        board.cards.append(card);
    }
    return board;
}

// A measuring page as the window gives one, 1200 points wide.
struct Page
{
    QWidget page;
    Page()
    {
        DSAdaptive::apply(&page);
        new QVBoxLayout(&page);
        page.resize(1200, 800);
        page.show();
    }
};

void BM_DrawBoardOf500Cards(benchmark::State &state)
{
    const PluginUI::Board board = boardOf(500);
    Page page;
    for (auto _ : state) {
        auto *view = new PluginBoardView(QStringLiteral("Launch"), board, WindowTheme(), {}, {});
        page.page.layout()->addWidget(view);
        QApplication::processEvents();
        delete view;
    }
}
BENCHMARK(BM_DrawBoardOf500Cards)->Unit(benchmark::kMillisecond);

// The same 500 cards as a list page: its sections and rows drawn in a window-sized page.
void BM_DrawListOf500Rows(benchmark::State &state)
{
    const PluginUI::Board board = boardOf(500);
    Page page;
    for (auto _ : state) {
        auto *view = new PluginListView(QStringLiteral("Launch"), board, WindowTheme(), {}, {});
        page.page.layout()->addWidget(view);
        QApplication::processEvents();
        delete view;
    }
}
BENCHMARK(BM_DrawListOf500Rows)->Unit(benchmark::kMillisecond);

// A note of 500 to-dos in a library of its own, and a board view over it, made once for the
// benchmarks below.
struct BoardLibrary
{
    NoteStore *store = nullptr;
    bool ready = false;

    static BoardLibrary &shared()
    {
        static BoardLibrary library;
        return library;
    }

private:
    BoardLibrary()
    {
        const QString root = VellBench::homeRoot() + QStringLiteral("/boards-move");
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        QString text = QStringLiteral("# Board\n");
        for (int i = 0; i < 500; ++i)
            text += QStringLiteral("- [ ] to-do number %1\n").arg(i);
        QFile file(root + QStringLiteral("/Board.md"));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return;
        file.close();
        store = new NoteStore(VellBench::homeRoot() + QStringLiteral("/boards-move-iso"));
        store->openFolder(root);
        while (store->isLoading() || store->isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        AgentStore::set(store);
        ViewSpec view;
        view.schema = ViewSpec::schemaName;
        view.id = QStringLiteral("board");
        view.title = QStringLiteral("Board");
        view.kind = QStringLiteral("board");
        view.groupBy = QStringLiteral("state");
        view.source = ViewSpec::Source();
        view.source->todos.note = QStringLiteral("Board");
        view.source->todos.includeDone = true;
        ViewSpec list = view;
        list.id = QStringLiteral("list");
        list.title = QStringLiteral("List");
        list.kind = QStringLiteral("list");
        ready = AgentViews::save(view) && AgentViews::save(list);
    }
};

// A drop of one card on another column, as a drag ends, until the note is saved and the page has
// reloaded and drawn the board again.
void BM_MoveCardAndRedraw(benchmark::State &state)
{
    BoardLibrary &library = BoardLibrary::shared();
    if (!library.ready) {
        state.SkipWithError("couldn't make the board's library");
        return;
    }
    Page page;
    auto *view = new PluginPageView(PluginUI::PageRef{PluginPageView::views, QStringLiteral("board"), QString()},
                                    WindowTheme(), {});
    page.page.layout()->addWidget(view);
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        auto *board = view->findChild<PluginBoardView *>();
        const PluginUI::Board::Card card = board->board().cards[i % board->board().cards.size()];
        const QString to
            = card.column == QStringLiteral("in_progress") ? QStringLiteral("todo") : QStringLiteral("in_progress");
        const auto column = std::find_if(board->board().columns.begin(), board->board().columns.end(),
                                         [&](const PluginUI::Board::Column &c) { return c.id == to; });
        if (!board->drop({card.id}, *column) || view->problem()) {
            state.SkipWithError("the move failed");
            break;
        }
        QApplication::processEvents();
        ++i;
    }
    delete view;
}
BENCHMARK(BM_MoveCardAndRedraw)->Unit(benchmark::kMillisecond);

// A click on a row's tick box of a list page (the board's cap of 300 to-dos), until the note is
// saved and the page has reloaded and drawn the list again.
void BM_TickListRowAndRedraw(benchmark::State &state)
{
    BoardLibrary &library = BoardLibrary::shared();
    if (!library.ready) {
        state.SkipWithError("couldn't make the board's library");
        return;
    }
    Page page;
    auto *view = new PluginPageView(PluginUI::PageRef{PluginPageView::views, QStringLiteral("list"), QString()},
                                    WindowTheme(), {});
    page.page.layout()->addWidget(view);
    QApplication::processEvents();
    for (auto _ : state) {
        auto *box = view->findChild<QAbstractButton *>(QStringLiteral("tick"));
        if (!box) {
            state.SkipWithError("the list shows no tick box");
            break;
        }
        box->click();
        if (view->problem()) {
            state.SkipWithError("the tick failed");
            break;
        }
        QApplication::processEvents();
        // The list it replaced goes, as it would between two clicks of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete view;
}
BENCHMARK(BM_TickListRowAndRedraw)->Unit(benchmark::kMillisecond);

// Beside it: a click on a to-do's box in the To-Dos pane over the same library, to the row
// drawn ticked.
void BM_TodoPaneClick(benchmark::State &state)
{
    BoardLibrary &library = BoardLibrary::shared();
    if (!library.ready) {
        state.SkipWithError("couldn't make the board's library");
        return;
    }
    StoreFeed feed(*library.store);
    ContentView window(&feed);
    window.resize(1260, 820);
    window.show();
    window.appear();
    window.setSidebar(SidebarItem(SidebarItem::todo));
    QApplication::processEvents();
    TodoListView *pane = window.panes().todoList;
    auto *list = static_cast<QAbstractScrollArea *>(pane->listWidget());
    int row = 0;
    while (row < pane->rows().size() && pane->rows()[row].kind != TodoListView::Row::Kind::todo)
        ++row;
    if (row == pane->rows().size()) {
        state.SkipWithError("the pane shows no to-do");
        return;
    }
    for (auto _ : state) {
        pane->toggle(pane->rows()[row].item());
        QApplication::processEvents();
        list->viewport()->repaint();
    }
}
BENCHMARK(BM_TodoPaneClick)->Unit(benchmark::kMillisecond);

} // namespace
