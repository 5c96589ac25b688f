// The main window with a 10,000-note list: from nothing to the first painted list, and one scroll
// step of the list, painted. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "ContentView.h"
#include "FakeFeed.h"
#include "NoteListView.h"

namespace {

void fill(FakeFeed &feed, int count)
{
    for (int i = 0; i < count; ++i) {
        NoteRow &n = feed.add(QStringLiteral("Meeting notes %1").arg(i), i * 7);
        n.snippet = QStringLiteral("Agenda, decisions and the to-dos that came out of the meeting, with a line long "
                                   "enough to wrap in the list column (%1).")
                        .arg(i);
        if (i % 3 == 0)
            n.tags = {QStringLiteral("work"), QStringLiteral("meetings")};
        if (i % 4 == 0) {
            n.todoTotal = 5;
            n.todoDone = i % 5;
        }
    }
}

void BM_StartToFirstPaintedList(benchmark::State &state)
{
    FakeFeed feed;
    fill(feed, 10000);
    for (auto _ : state) {
        ContentView view(&feed);
        view.resize(1260, 820);
        view.show();
        view.appear();
        view.noteList()->listView()->viewport()->repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.noteList()->rows().size());
    }
}
BENCHMARK(BM_StartToFirstPaintedList)->Unit(benchmark::kMillisecond);

void BM_ScrollStepPainted(benchmark::State &state)
{
    FakeFeed feed;
    fill(feed, 10000);
    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    QApplication::processEvents();
    QListView *list = view.noteList()->listView();
    // Lay every row out first, as the batched layout does in the idle time after the first paint.
    while (list->verticalScrollBar()->maximum() < 10000 * 40)
        QApplication::processEvents();
    QScrollBar *bar = list->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 120) % bar->maximum());
        list->viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollStepPainted)->Unit(benchmark::kMillisecond);

} // namespace
