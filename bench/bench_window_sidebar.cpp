// The sidebar of a 10,000-note folder with 500 tags: rebuilt after one note's tags change, as the
// window does when the store announces the change; and a click on To-Dos in a window just opened
// on the generated 10,000-note library. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchSupport.h"
#include "base/StoreFeed.h"
#include "platform/Defaults.h"
#include "platform/Workers.h"
#include "sidebar/SidebarView.h"
#include "store/NoteStore.h"
#include "todopane/TodoListView.h"
#include "todos/TodoGroups.h"
#include "window/ContentView.h"

namespace {

// 10,000 short notes in 100 folders; note i carries "#topic<i % 500>" and, for every third note,
// a nested tag, so the tree has 500 top-level tags.
QString generate(const QString &root)
{
    if (QFile::exists(root + "/.generated"))
        return root;
    for (int f = 0; f < 100; ++f)
        QDir().mkpath(QStringLiteral("%1/Folder %2").arg(root).arg(f));
    for (int i = 0; i < 10000; ++i) {
        QFile file(QStringLiteral("%1/Folder %2/Note %3.md").arg(root).arg(i % 100).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        QString text = QStringLiteral("# Note %1\n\nSome words about the plan.\n\n#topic%2").arg(i).arg(i % 500);
        if (i % 3 == 0)
            text += QStringLiteral(" #topic%1/part%2").arg(i % 500).arg(i % 7);
        text += QStringLiteral("\n- [ ] one thing\n");
        file.write(text.toUtf8());
    }
    QFile marker(root + "/.generated");
    marker.open(QIODevice::WriteOnly);
    return root;
}

// The generated folder open in the store, with three pinned tags.
NoteStore &openedStore()
{
    NoteStore &store = NoteStore::shared();
    store.openFolder(generate(VellBench::homeRoot() + QStringLiteral("/Sidebar10k")));
    while (store.isLoading() || store.isScanning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    Defaults::standard().setString(QStringLiteral("pinnedTags"), QStringLiteral("topic1\ntopic2\ntopic3"));
    return store;
}

// The sidebar showing the opened store, one tag expanded.
struct OpenSidebar
{
    NoteStore &store = openedStore();
    StoreFeed feed{store};
    SidebarView sidebar{&feed};

    OpenSidebar()
    {
        sidebar.resize(240, 820);
        sidebar.show();
        sidebar.toggleExpanded(QStringLiteral("tag:topic0"));
        QApplication::processEvents();
    }
};

void BM_SidebarRebuildAfterOneNotesTagsChange(benchmark::State &state)
{
    OpenSidebar open;
    NoteStore &store = open.store;
    SidebarView &sidebar = open.sidebar;
    const QUuid id = store.noteTitled(QStringLiteral("Note 42"))->id();
    const QString base = store.note(id)->loadText(false).value_or(QString());
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new tag each time, so the store's tag tree and counts are read afresh.
        store.updateText(id, base + QStringLiteral(" #fresh%1").arg(n++ % 2), false);
        state.ResumeTiming();
        sidebar.reload();
        sidebar.listView()->viewport()->repaint();
    }
    if (sidebar.entries().size() < 500)
        state.SkipWithError("the tag tree is missing");
}
BENCHMARK(BM_SidebarRebuildAfterOneNotesTagsChange)->Unit(benchmark::kMillisecond);

// The same rebuild with nothing changed: the store answers from its caches, so this is the
// sidebar's own share (rows, model, paint).
void BM_SidebarRebuildUnchanged(benchmark::State &state)
{
    OpenSidebar open;
    NoteStore &store = open.store;
    SidebarView &sidebar = open.sidebar;
    for (auto _ : state) {
        sidebar.reload();
        sidebar.listView()->viewport()->repaint();
    }
}
BENCHMARK(BM_SidebarRebuildUnchanged)->Unit(benchmark::kMillisecond);

// A click on To-Dos while the hidden pane of a window just opened still makes its list of the
// generated 10,000-note library aside (as a click within a second of the library being read),
// until the pane is drawn. range(0): milliseconds from the start of that list to the click.
void BM_TodosClickWhileTheListIsMadeAside(benchmark::State &state)
{
    NoteStore &store = VellBench::openGeneratedLibrary();
    std::vector<double> times;
    const auto settle = [](qint64 ms) {
        QElapsedTimer waited;
        waited.start();
        do
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        while (waited.elapsed() < ms);
    };
    for (auto _ : state) {
        // The lists of the window before are gone: this pane makes its list from nothing.
        TodoGroups::pool().waitForDone();
        StoreFeed feed(store);
        auto view = std::make_unique<ContentView>(&feed);
        view->resize(1260, 820);
        view->show();
        view->appear();
        QElapsedTimer waiting;
        waiting.start();
        while (!view->panes().todoList->isPreparing() && waiting.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        settle(state.range(0));
        QElapsedTimer timer;
        timer.start();
        view->setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        view->window()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        view.reset();
    }
    state.counters["p50_ms"] = VellBench::percentile(times, 0.5);
    state.counters["max_ms"] = VellBench::percentile(times, 1.0);
}
BENCHMARK(BM_TodosClickWhileTheListIsMadeAside)
    ->Arg(0)
    ->Arg(150)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
