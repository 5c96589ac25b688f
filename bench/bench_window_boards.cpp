// Boards on screen: drawing a board of 500 cards, and moving one card to another column until
// the note holds the change and the board is drawn again. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "agents/AgentStore.h"
#include "agents/AgentViews.h"
#include "agents/views/DSAdaptive.h"
#include "store/NoteStore.h"
#include "viewpages/PluginBoardView.h"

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

void BM_MoveCardAndRedraw(benchmark::State &state)
{
    const QString root = VellBench::homeRoot() + QStringLiteral("/boards-move");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    QString text = QStringLiteral("# Board\n");
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("- [ ] to-do number %1\n").arg(i);
    QFile file(root + QStringLiteral("/Board.md"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        state.SkipWithError("couldn't write the note");
        return;
    }
    file.close();
    NoteStore store(VellBench::homeRoot() + QStringLiteral("/boards-move-iso"));
    store.openFolder(root);
    while (store.isLoading())
        QApplication::processEvents();
    AgentStore::set(&store);
    ViewSpec::TodoQuery query;
    query.note = QStringLiteral("Board");
    query.includeDone = true;
    Page page;
    auto *view = new PluginBoardView(QStringLiteral("Board"), *AgentViews::board(query, QStringLiteral("state")),
                                     WindowTheme(), {}, {});
    page.page.layout()->addWidget(view);
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        const PluginUI::Board::Card card = view->board().cards[i % view->board().cards.size()];
        const QString to
            = card.column == QStringLiteral("in_progress") ? QStringLiteral("todo") : QStringLiteral("in_progress");
        if (AgentViews::move(card, to, QStringLiteral("state"))) {
            state.SkipWithError("the move failed");
            break;
        }
        view->setBoard(*AgentViews::board(query, QStringLiteral("state")));
        QApplication::processEvents();
        ++i;
    }
    delete view;
    AgentStore::set(nullptr);
}
BENCHMARK(BM_MoveCardAndRedraw)->Unit(benchmark::kMillisecond);

} // namespace
