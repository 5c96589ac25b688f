// The note list over a folder of 10,000 notes with its full-text index: one keystroke in the
// header's search field to the repainted list, and marking every note with Ctrl+A then opening
// the marked-notes menu. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <benchmark/benchmark.h>
#include <ctime>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "base/StoreFeed.h"
#include "list/NoteListHeader.h"
#include "list/NoteListView.h"
#include "list/RowAnimation.h"
#include "platform/CorePerf.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"
#include "search/SearchIndex.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"
#include "theme/Motion.h"
#include "window/ContentView.h"

namespace {

struct Window
{
    std::shared_ptr<SearchIndex> index = SearchIndex::openInMemory().value();
    NoteStore store{VellBench::homeRoot() + QStringLiteral("/store"), index.get()};
    StoreFeed feed{store};
    QMainWindow window;
    ContentView *view;

    Window()
    {
        QDir().mkpath(VellBench::homeRoot() + QStringLiteral("/store"));
        const QString root = LibraryGenerator::generate(VellBench::homeRoot() + QStringLiteral("/Library10000"), 10000);
        store.setErrorPresenter([](const QString &) {});
        store.openFolder(root);
        while (store.isLoading() || store.isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        SerialQueue::searchIndex().waitUntilIdle();
        view = new ContentView(&feed, &window);
        window.setCentralWidget(view);
        window.resize(1260, 820);
        window.show();
        QApplication::setActiveWindow(&window);
        view->appear();
        view->setSidebar(SidebarItem(SidebarItem::notes));
        settle();
        if (qEnvironmentVariableIsSet("BENCH_SEARCH_LOG"))
            CorePerf::setLog([](const QString &line) { fprintf(stderr, "%s\n", qPrintable(line)); });
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
};

// The main thread's CPU time in milliseconds: what a keystroke keeps the window busy for, without
// the waits for the index's threads.
double mainThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Window &window()
{
    static Window *w = new Window;
    return *w;
}

// Whether the list still waits for the notes found by full text (a list that shows every search
// at once never does).
template<class List>
bool textPending(const List *list)
{
    if constexpr (requires { list->textPending(); })
        return list->textPending();
    else
        return false;
}

// Until the notes found by full text have joined the name matches shown at once.
void waitForRankedRows(Window &w)
{
    while (textPending(w.view->panes().noteList))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    w.settle();
}

// Each iteration is one typed letter of a query (the list after each letter is a new search).
// "meeting budget" is the worst case: every generated note holds both words, so each letter ranks
// and lists all 10,000; "invoice 4217" narrows to a handful once the number is typed.
// `firstPaint`: timed to the list painted at once (the name matches); the rows found by full text
// join after the timing. Otherwise timed to the full list painted.
void searchKeystrokes(benchmark::State &state, const QString &query, bool firstPaint = false)
{
    Window &w = window();
    QLineEdit *field = w.view->panes().noteList->header()->searchField();
    int at = 0;
    double cpu = 0, cpuFull = 0;
    for (auto _ : state) {
        if (at == query.size()) {
            state.PauseTiming();
            field->clear();
            // Typed again as the first time: the store's kept lists and the index's kept rankings
            // are dropped, as an edit does.
            VellBench::forgetKeptAnswers(w.store);
            VellBench::forgetIndexRankings(w.store);
            w.settle();
            at = 0;
            state.ResumeTiming();
        }
        const double start = mainThreadCpuMs();
        QTest::keyClick(field, query.at(at++).toLatin1());
        w.settle();
        if (!firstPaint)
            waitForRankedRows(w);
        w.window.repaint();
        cpu += mainThreadCpuMs() - start;
        if (firstPaint) {
            state.PauseTiming();
            waitForRankedRows(w);
            w.window.repaint();
            state.ResumeTiming();
        }
        cpuFull += mainThreadCpuMs() - start;
    }
    state.counters["rows"] = double(w.view->panes().noteList->rows().size());
    // Per keystroke: to the list timed, and to the full list painted.
    state.counters["main_cpu_ms"] = cpu / double(state.iterations());
    state.counters["main_cpu_full_ms"] = cpuFull / double(state.iterations());
    field->clear();
    w.settle();
}
void BM_SearchKeystrokeToPaint_AllMatch(benchmark::State &state)
{
    searchKeystrokes(state, QStringLiteral("meeting budget"));
}
void BM_SearchKeystrokeToPaint_Narrowing(benchmark::State &state)
{
    searchKeystrokes(state, QStringLiteral("Note 4217"));
}
void BM_SearchKeystrokeToFirstPaint_AllMatch(benchmark::State &state)
{
    searchKeystrokes(state, QStringLiteral("meeting budget"), true);
}
void BM_SearchKeystrokeToFirstPaint_Narrowing(benchmark::State &state)
{
    searchKeystrokes(state, QStringLiteral("Note 4217"), true);
}
BENCHMARK(BM_SearchKeystrokeToPaint_AllMatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(42);
BENCHMARK(BM_SearchKeystrokeToPaint_Narrowing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(36);
BENCHMARK(BM_SearchKeystrokeToFirstPaint_AllMatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(42);
BENCHMARK(BM_SearchKeystrokeToFirstPaint_Narrowing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(36);

// Ctrl+A over every note of the library, the window repainted, then the marked-notes menu built.
void BM_MarkAllAndMenu(benchmark::State &state)
{
    Window &w = window();
    QListView *list = w.view->panes().noteList->listView();
    w.view->panes().noteList->header()->searchField()->clear();
    w.settle();
    for (auto _ : state) {
        state.PauseTiming();
        w.view->setMarked({});
        list->setFocus();
        w.settle();
        state.ResumeTiming();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        w.settle();
        w.window.repaint();
        std::unique_ptr<QMenu> menu(w.view->panes().noteList->contextMenu(0, nullptr));
        benchmark::DoNotOptimize(menu->actions().size());
    }
    state.counters["marked"] = double(w.view->state().marked.size());
}
BENCHMARK(BM_MarkAllAndMenu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

namespace {
// The parts of one keystroke: the store's ranked search alone, and the rows the window makes of it.
void BM_StoreSearchOnly(benchmark::State &state)
{
    Window &w = window();
    const QString query = QStringLiteral("meeting budget");
    int at = 1;
    if (qEnvironmentVariableIsSet("BENCH_SEARCH_LOG"))
        CorePerf::setLog([](const QString &line) { fprintf(stderr, "%s\n", qPrintable(line)); });
    for (auto _ : state) {
        const QList<Note> found = w.store.textSearch().search(query.left(at), w.store.notes());
        benchmark::DoNotOptimize(found.size());
        at = at % query.size() + 1;
    }
}
BENCHMARK(BM_StoreSearchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(42);

void BM_FeedRowsOnly(benchmark::State &state)
{
    Window &w = window();
    const QList<Note> all = w.store.notes();
    for (auto _ : state) {
        QList<NoteRow> rows;
        rows.reserve(all.size());
        for (const Note &n : all)
            rows.append(w.feed.row(n));
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_FeedRowsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
} // namespace

namespace {
// One note leaves the list of 10,000 notes and comes back, to the repainted list: with the rows'
// spring (which records the rows as drawn before it starts; its frames come later from the timer)
// and with reduced motion, which redraws at once.
void BM_OneRowChangeToPaint(benchmark::State &state)
{
    Window &w = window();
    w.view->panes().noteList->header()->searchField()->clear();
    w.settle();
    NoteListView *list = w.view->panes().noteList;
    const SidebarItem notes(SidebarItem::notes);
    const QList<NoteRow> all = w.feed.filtered(notes, QString(), SortOrder::modified, std::nullopt);
    QList<NoteRow> fewer = all;
    fewer.removeAt(1);
    const bool spring = state.range(0) != 0;
    Defaults::standard().setBool(Motion::reduceMotionKey, !spring);
    list->setNotes(all, notes, QString(), QStringLiteral("modified"));
    w.settle();
    bool back = false;
    int animated = 0;
    for (auto _ : state) {
        list->setNotes(back ? all : fewer, notes, QString(), QStringLiteral("modified"));
        list->listView()->viewport()->repaint();
        animated += list->rowAnimation().isRunning();
        back = !back;
    }
    state.counters["animated"] = animated;
    Defaults::standard().setBool(Motion::reduceMotionKey, false);
}
BENCHMARK(BM_OneRowChangeToPaint)
    ->ArgName("spring")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
} // namespace
