// The desktop shell: a second start handing a 10,000-note folder to the running copy, measured
// from the second start's connect to the window listing that folder, painted; and opening the
// settings window. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QtConcurrent>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "desktop/InstanceChannel.h"
#include "list/NoteListView.h"
#include "settings/SettingsWindow.h"
#include "store/NoteStore.h"
#include "window/AppDelegate.h"
#include "window/ContentView.h"
#include "window/StoreFeed.h"

namespace {

void settle(NoteStore &store)
{
    while (store.isLoading() || store.isScanning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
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
               || view.noteList()->rows().isEmpty())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        view.noteList()->listView()->viewport()->repaint();
        state.PauseTiming();
        if (answer.result().outcome != InstanceClient::Outcome::handedOver)
            state.SkipWithError("the hand-over failed");
        settle(store);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SecondStartHandsAFolderToTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first opening: the window and its five tabs are made, laid out and painted.
void BM_OpenSettingsWindow(benchmark::State &state)
{
    for (auto _ : state) {
        auto *window = new SettingsWindow;
        window->show();
        window->repaint();
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening it again: the kept window comes to the front.
void BM_ReopenSettingsWindow(benchmark::State &state)
{
    SettingsWindow::showShared()->close();
    for (auto _ : state) {
        SettingsWindow *window = SettingsWindow::showShared();
        window->repaint();
        state.PauseTiming();
        window->close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReopenSettingsWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
