// The main window with a 10,000-note list: from nothing to the first painted list, and one scroll
// step of the list, painted. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "FakeFeed.h"
#include "LibraryGenerator.h"
#include "base/StoreFeed.h"
#include "list/NoteListView.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"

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

// The real path: the store opens a 10,000-note folder whose launch snapshot is on disk, then the
// window is built on it and its list painted.
void BM_OpenFolderToFirstPaintedList(benchmark::State &state)
{
    const QString root = LibraryGenerator::generate(VellBench::homeRoot() + QStringLiteral("/Library10k"), 10000);
    NoteStore &store = NoteStore::shared();
    // A first open writes the launch snapshot the measured opens start from.
    store.openFolder(root);
    while (store.isLoading() || store.isScanning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    store.saveNow();
    store.writeSnapshot(true);
    for (auto _ : state) {
        state.PauseTiming();
        store.switchToBuiltIn();
        while (store.isLoading() || store.isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
        store.openFolder(root);
        while (store.isLoading())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        StoreFeed feed(store);
        ContentView view(&feed);
        view.resize(1260, 820);
        view.show();
        view.appear();
        view.panes().noteList->listView()->viewport()->repaint();
        state.PauseTiming();
        if (view.panes().noteList->rows().isEmpty())
            state.SkipWithError("the list is empty");
        while (store.isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFolderToFirstPaintedList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The window alone: built on a store whose 10,000-note folder is already listed, to its first
// painted list.
void BM_WindowOnOpenStoreToFirstPaint(benchmark::State &state)
{
    const QString root = LibraryGenerator::generate(VellBench::homeRoot() + QStringLiteral("/Library10k"), 10000);
    NoteStore &store = NoteStore::shared();
    store.openFolder(root);
    while (store.isLoading() || store.isScanning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto _ : state) {
        StoreFeed feed(store);
        ContentView view(&feed);
        view.resize(1260, 820);
        view.show();
        view.appear();
        view.panes().noteList->listView()->viewport()->repaint();
        benchmark::DoNotOptimize(view.panes().noteList->rows().size());
    }
}
BENCHMARK(BM_WindowOnOpenStoreToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_StartToFirstPaintedList(benchmark::State &state)
{
    FakeFeed feed;
    fill(feed, 10000);
    for (auto _ : state) {
        ContentView view(&feed);
        view.resize(1260, 820);
        view.show();
        view.appear();
        view.panes().noteList->listView()->viewport()->repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.panes().noteList->rows().size());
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
    QListView *list = view.panes().noteList->listView();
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
