// The desktop shell: a second start handing a 10,000-note folder to the running copy, measured
// from the second start's connect to the window listing that folder, painted; and opening the
// settings window. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtConcurrent>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "base/StoreFeed.h"
#include "desktop/InstanceChannel.h"
#include "list/NoteListView.h"
#include "platform/HeapRelease.h"
#include "platform/SerialQueue.h"
#include "platform/Workers.h"
#include "settings/AppearanceTab.h"
#include "settings/EditorTab.h"
#include "settings/PluginSettingsPage.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutsView.h"
#include "settings/SyncSettingsView.h"
#include "store/NoteStore.h"
#include "todos/TodoGroups.h"
#include "window/AppDelegate.h"
#include "window/ContentView.h"

namespace {

void settle(NoteStore &store)
{
    while (store.isLoading() || store.isScanning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A case that opened the 10,000-note folder leaves work running for seconds after it returns: its
// index and snapshot writes, its to-do lists, and the heap release they ask for. The cases after it
// wait for that work, or they are timed beside it (their first runs, which set the iteration count,
// most of all).
void quiet(NoteStore &store)
{
    settle(store);
    store.saveNow(); // a snapshot waiting for its timer is written now
    store.flushIndexUpdate();
    TodoGroups::pool().waitForDone();
    SerialQueue::searchIndex().waitUntilIdle();
    SerialQueue::snapshot().waitUntilIdle();
    // A release starts once its quiet time is over and the event loop is about to wait.
    QEventLoop idle;
    QTimer::singleShot(HeapRelease::quietMs + 50, &idle, &QEventLoop::quit);
    idle.exec();
    Workers::general().waitForDone();
    QApplication::processEvents();
}

void BM_SecondStartHandsAFolderToTheWindow(benchmark::State &state)
{
    const QString root = LibraryGenerator::generate(VellBench::homeRoot() + QStringLiteral("/Library10k"), 10000);
    NoteStore &store = NoteStore::shared();
    // A first open writes the launch snapshot that later opens start from, as in daily use.
    store.openFolder(root);
    settle(store);
    store.saveNow();
    store.writeSnapshot(true);

    AppDelegate delegate;
    delegate.setStore(&store);
    StoreFeed feed(store);
    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    InstanceServer server(VellBench::homeRoot() + QStringLiteral("/runtime/instance.sock"));
    if (!server.listen()) {
        state.SkipWithError(server.errorString().toStdString().c_str());
        return;
    }
    server.setHandler([&](const LaunchRequest &request) { return delegate.handOver(request); });
    LaunchRequest request;
    request.items = {root};

    for (auto _ : state) {
        state.PauseTiming();
        store.switchToBuiltIn();
        settle(store);
        QApplication::processEvents();
        state.ResumeTiming();
        QFuture<InstanceClient::Answer> answer
            = QtConcurrent::run([&] { return InstanceClient::handOver(request, server.socketPath()); });
        while (!answer.isFinished() || store.isLoading() || store.library().kind() != NoteStore::Library::folder
               || view.panes().noteList->rows().isEmpty())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        view.panes().noteList->listView()->viewport()->repaint();
        state.PauseTiming();
        if (answer.result().outcome != InstanceClient::Outcome::handedOver)
            state.SkipWithError("the hand-over failed");
        settle(store);
        state.ResumeTiming();
    }
    // The cases after this one run on the built-in library, as they do when run alone: an open
    // folder is scanned again every half minute, 10,000 files each time, beside whatever is timed.
    store.switchToBuiltIn();
    settle(store);
}
BENCHMARK(BM_SecondStartHandsAFolderToTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first opening: the window and its five tabs are made, laid out and painted.
void BM_OpenSettingsWindow(benchmark::State &state)
{
    quiet(NoteStore::shared());
    for (auto _ : state) {
        auto *window = new SettingsWindow(NoteStore::shared());
        window->show();
        window->repaint();
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each tab alone, made and painted at its size: where the first opening's time goes.
void BM_SettingsTab(benchmark::State &state)
{
    const int index = int(state.range(0));
    quiet(NoteStore::shared());
    for (auto _ : state) {
        QWidget *tab = nullptr;
        switch (index) {
        case 0: tab = new AppearanceTab; break;
        case 1: tab = new EditorTab; break;
        case 2: tab = new SyncSettingsView(SyncService::shared(), NoteStore::shared()); break;
        case 3: tab = new ShortcutsView; break;
        default: tab = new PluginSettingsPage; break;
        }
        tab->resize(SettingsWindow::tabSize(index));
        tab->show();
        tab->repaint();
        state.PauseTiming();
        delete tab;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsTab)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second start that names nothing new: connect, one line each way, and the running copy's
// answer (its handler does nothing), without the window's work.
void BM_HandOverRoundTrip(benchmark::State &state)
{
    InstanceServer server(VellBench::homeRoot() + QStringLiteral("/runtime/roundtrip.sock"));
    if (!server.listen()) {
        state.SkipWithError(server.errorString().toStdString().c_str());
        return;
    }
    server.setHandler([](const LaunchRequest &) { return QStringList(); });
    quiet(NoteStore::shared());
    LaunchRequest request;
    request.items = {VellBench::homeRoot()};
    for (auto _ : state) {
        QFuture<InstanceClient::Answer> answer
            = QtConcurrent::run([&] { return InstanceClient::handOver(request, server.socketPath()); });
        while (!answer.isFinished())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (answer.result().outcome != InstanceClient::Outcome::handedOver)
            state.SkipWithError("the hand-over failed");
    }
}
BENCHMARK(BM_HandOverRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opening it again: the kept window comes to the front.
void BM_ReopenSettingsWindow(benchmark::State &state)
{
    SettingsWindow::showShared(NoteStore::shared())->close();
    quiet(NoteStore::shared());
    for (auto _ : state) {
        SettingsWindow *window = SettingsWindow::showShared(NoteStore::shared());
        window->repaint();
        state.PauseTiming();
        window->close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReopenSettingsWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
