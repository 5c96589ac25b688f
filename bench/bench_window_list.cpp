// The note list over generated libraries with their full-text index: one keystroke in the header's
// search field to the repainted list beside ripgrep's run over the same files, and (over 10,000
// notes) marking every note with Ctrl+A then opening the marked-notes menu. Run with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "store/FolderScan.h"
#include "store/NoteSearch.h"
#include "store/NoteStore.h"
#include "theme/Motion.h"
#include "window/ContentView.h"

namespace {

// The window over a generated library of `count` notes (VellBench::generatedStore).
struct Window
{
    NoteStore &store;
    StoreFeed feed{store};
    QMainWindow window;
    ContentView *view;
    // The same notes as files, for ripgrep.
    QString files;

    explicit Window(int notes) : store(VellBench::generatedStore(notes)), files(VellBench::generatedFolder(notes))
    {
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

Window &window(int count = 10000)
{
    static QHash<int, Window *> made;
    if (!made.contains(count))
        made.insert(count, new Window(count));
    return *made.value(count);
}

// ripgrep's whole run over the library's files for the typed text, as a user's search of the
// folder would run it: the files that hold it, in any case. Milliseconds from the start of the
// process until it has ended.
double ripgrepMs(const QString &folder, const QString &text)
{
    const QByteArray typed = text.toUtf8(), where = QFile::encodeName(folder);
    char *args[] = {const_cast<char *>("rg"),
                    const_cast<char *>("--files-with-matches"),
                    const_cast<char *>("--ignore-case"),
                    const_cast<char *>("--fixed-strings"),
                    const_cast<char *>("--"),
                    const_cast<char *>(typed.constData()),
                    const_cast<char *>(where.constData()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "rg", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Whether a widget was painted since `armed`, with `ready` holding at the paint: what the event
// loop drew need not be drawn again to be on the screen.
struct PaintWatch : QObject
{
    std::function<bool()> ready = [] {
        return true;
    };
    bool painted = false;
    void arm(std::function<bool()> when)
    {
        ready = std::move(when);
        painted = false;
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && ready())
            painted = true;
        return false;
    }
};

// Until the list shows the ranked answer of the typed text, then until the excerpts of its first
// rows are in.
void waitForRankedRows(Window &w, const QString &typed)
{
    NoteListView *list = w.view->panes().noteList;
    while (list->shownSearch() != typed || list->textPending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    w.settle();
}
void waitForExcerpts(Window &w)
{
    while (w.view->panes().noteList->excerptsPending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    w.settle();
}

// Each iteration is one typed letter of a query: ripgrep's run over the same files for the text
// typed so far, then the keystroke to the list painted with the ranked answer (the excerpts of the
// first rows join the rows they belong to afterwards: `excerpts_ms` is until they are painted).
// Both sides alternate key by key in this one process, and the ratio is taken key by key.
// "meeting budget" is the worst case: every generated note holds both words, so each letter ranks
// and lists them all; "Note 4217" narrows to a handful once the number is typed. Every word is
// typed as for the first time: the store's kept lists and the index's kept rankings are dropped
// before it, as an edit drops them.
void searchBesideRipgrep(benchmark::State &state, const QString &query)
{
    Window &w = window(int(state.range(0)));
    if (ripgrepMs(w.files, QStringLiteral("x")) < 0) {
        state.SkipWithError("ripgrep (rg) isn't installed: scripts/install-deps installs it");
        return;
    }
    NoteListView *list = w.view->panes().noteList;
    QLineEdit *field = list->header()->searchField();
    int at = 0;
    PaintWatch listPainted, fieldPainted;
    int repainted = 0; // keys whose ranked list the event loop hadn't drawn, drawn here
    list->listView()->viewport()->installEventFilter(&listPainted);
    field->installEventFilter(&fieldPainted);
    const auto unwatch = qScopeGuard([&] {
        list->listView()->viewport()->removeEventFilter(&listPainted);
        field->removeEventFilter(&fieldPainted);
    });
    std::vector<double> ours, rg, ratios, excerpts, cpu;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (at == query.size()) {
            field->clear();
            VellBench::forgetKeptAnswers(w.store);
            VellBench::forgetIndexRankings(w.store);
            w.settle();
            at = 0;
        }
        const QString typed = query.left(at + 1);
        const double anchor = ripgrepMs(w.files, typed);
        listPainted.arm([&] { return list->shownSearch() == typed && !list->textPending(); });
        fieldPainted.arm([&] { return field->text() == typed; });
        const double start = mainThreadCpuMs();
        timer.start();
        QTest::keyClick(field, query.at(at++).toLatin1());
        w.settle();
        waitForRankedRows(w, typed);
        // What a keystroke leaves to draw: the list with the ranked answer and the field, unless
        // the event loop above drew them already (with whatever else asked for a paint meanwhile).
        if (!listPainted.painted) {
            list->listView()->viewport()->repaint();
            ++repainted;
        }
        if (!fieldPainted.painted)
            field->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        cpu.push_back(mainThreadCpuMs() - start);
        waitForExcerpts(w);
        list->listView()->viewport()->repaint();
        excerpts.push_back(double(timer.nsecsElapsed()) / 1e6);
        ours.push_back(ms);
        rg.push_back(anchor);
        ratios.push_back(ms / anchor);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["rows"] = double(w.view->panes().noteList->rows().size());
    state.counters["ours_p50_ms"] = VellBench::percentile(ours, 0.5);
    state.counters["ours_p95_ms"] = VellBench::percentile(ours, 0.95);
    state.counters["rg_p50_ms"] = VellBench::percentile(rg, 0.5);
    state.counters["ratio_p50"] = VellBench::percentile(ratios, 0.5);
    state.counters["ratio_p95"] = VellBench::percentile(ratios, 0.95);
    state.counters["excerpts_p50_ms"] = VellBench::percentile(excerpts, 0.5);
    state.counters["main_cpu_p50_ms"] = VellBench::percentile(cpu, 0.5);
    state.counters["list_drawn_here"] = repainted;
    field->clear();
    w.settle();
}
void BM_SearchKeystrokeBesideRipgrep_AllMatch(benchmark::State &state)
{
    searchBesideRipgrep(state, QStringLiteral("meeting budget"));
}
void BM_SearchKeystrokeBesideRipgrep_Narrowing(benchmark::State &state)
{
    searchBesideRipgrep(state, QStringLiteral("Note 4217"));
}
BENCHMARK(BM_SearchKeystrokeBesideRipgrep_AllMatch)
    ->ArgName("notes")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(42);
BENCHMARK(BM_SearchKeystrokeBesideRipgrep_Narrowing)
    ->ArgName("notes")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(36);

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
