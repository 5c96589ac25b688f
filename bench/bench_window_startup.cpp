// What the user waits for with a 10,000-note folder: the real executable started with and without
// its launch snapshot (read from the timing lines it writes), and inside the full window a click on
// Notes or To-Dos in the sidebar and a key press in a 100 KB note, each until it is drawn.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "RealApp.h"
#include "base/StoreFeed.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "list/NoteListView.h"
#include "store/NoteStore.h"
#include "todopane/TodoListView.h"
#include "window/ContentView.h"

using namespace std::chrono_literals;
using VellBench::RealApp;

namespace {

const QString firstListLine = QStringLiteral("first note list paint since launch");
const QString indexedLine = QStringLiteral("first read indexed");

RealApp::Options options(const QString &home)
{
    RealApp::Options o;
    // TOBU_BENCH_APP names another build to time beside this one (the one before a change).
    o.executable = qEnvironmentVariable("TOBU_BENCH_APP", QStringLiteral(TOBU_APP_BINARY));
    o.folder = VellBench::generatedLibrary();
    o.home = home;
    return o;
}

void setMemoryCounters(benchmark::State &state, const RealApp::Memory &memory)
{
    state.counters["rss_MiB"] = double(memory.rssKiB) / 1024.0;
    state.counters["hwm_MiB"] = double(memory.hwmKiB) / 1024.0;
}

// A first start: no snapshot, no index, no settings but the folder. The list is timed by the
// application from its launch to its first painted row, and by this program from the start of
// the process; the index from the start of the process until the first read is in it.
void BM_RealFirstStartToListAndIndex(benchmark::State &state)
{
    VellBench::generatedLibrary();
    std::vector<double> appList, wallList, wallIndex;
    for (auto _ : state) {
        RealApp app(options(RealApp::freshHome(QStringLiteral("first-start"))));
        if (!app.start()) {
            state.SkipWithError(app.error().toUtf8().constData());
            return;
        }
        const auto listed = app.waitForLine(firstListLine, 60s);
        const double listedWall = app.elapsedMs();
        const auto indexed = app.waitForLine(indexedLine, 120s);
        const double indexedWall = app.elapsedMs();
        if (!listed || !indexed) {
            state.SkipWithError("no list or index line; console:");
            qWarning().noquote() << app.console();
            return;
        }
        appList.push_back(RealApp::number(*listed).value_or(0));
        wallList.push_back(listedWall);
        wallIndex.push_back(indexedWall);
        state.SetIterationTime(listedWall / 1000.0);
        setMemoryCounters(state, app.memory());
        app.stop();
    }
    state.counters["list_app_ms"] = VellBench::percentile(appList, 0.5);
    state.counters["list_wall_ms"] = VellBench::percentile(wallList, 0.5);
    state.counters["index_wall_ms"] = VellBench::percentile(wallIndex, 0.5);
}
BENCHMARK(BM_RealFirstStartToListAndIndex)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A start with a valid launch snapshot: a first start in the same home leaves the snapshot and the
// index behind (written when it quits), and each start after it is timed to its first painted list.
void BM_RealSnapshotStartToList(benchmark::State &state)
{
    VellBench::generatedLibrary();
    const QString home = RealApp::freshHome(QStringLiteral("snapshot-start"));
    {
        RealApp first(options(home));
        if (!first.start() || !first.waitForLine(indexedLine, 120s)) {
            state.SkipWithError("the first start did not index the folder");
            return;
        }
        first.stop();
    }
    std::vector<double> appList, wallList;
    for (auto _ : state) {
        RealApp app(options(home));
        if (!app.start()) {
            state.SkipWithError(app.error().toUtf8().constData());
            return;
        }
        const auto listed = app.waitForLine(firstListLine, 60s);
        const double listedWall = app.elapsedMs();
        if (!listed) {
            state.SkipWithError("no list line");
            qWarning().noquote() << app.console();
            return;
        }
        // The newest notes are listed before the whole snapshot is in: its console line follows.
        QElapsedTimer wait;
        wait.start();
        while (!app.console().contains(QStringLiteral("shown from the launch snapshot")) && wait.elapsed() < 20000)
            QThread::msleep(20);
        if (!app.console().contains(QStringLiteral("shown from the launch snapshot"))) {
            state.SkipWithError("the start did not use the launch snapshot");
            return;
        }
        appList.push_back(RealApp::number(*listed).value_or(0));
        wallList.push_back(listedWall);
        state.SetIterationTime(listedWall / 1000.0);
        // The rescan behind the snapshot reads nothing that changed; its end is the settled state.
        app.waitForLine(QStringLiteral("editor warm-up"), 20s);
        setMemoryCounters(state, app.memory());
        app.stop();
    }
    state.counters["list_app_ms"] = VellBench::percentile(appList, 0.5);
    state.counters["list_wall_ms"] = VellBench::percentile(wallList, 0.5);
}
BENCHMARK(BM_RealSnapshotStartToList)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- The built-in library beside a folder of the same notes ----

// Where the generated libraries of several sizes are kept between runs (VELL_MEMORY_LIBRARIES, as
// the memory benchmark's), else the benchmark's own home.
QString librariesRoot()
{
    const QString kept = qEnvironmentVariable("VELL_MEMORY_LIBRARIES");
    return kept.isEmpty() ? VellBench::homeRoot() : kept;
}

// One start to its first painted note list, in ms by the application's own clock; none when it
// never paints. `builtIn`: the built-in library's file is put in the home's data folder first.
std::optional<double> timedStart(const QString &home, const QString &folder, const QString &builtIn)
{
    RealApp::Options o;
    o.executable = qEnvironmentVariable("TOBU_BENCH_APP", QStringLiteral(TOBU_APP_BINARY));
    o.folder = folder;
    o.home = home;
    if (!builtIn.isEmpty() && !QFile::exists(home + QStringLiteral("/data/Orlamere/notes.json"))) {
        QDir().mkpath(home + QStringLiteral("/data/Orlamere"));
        QFile::copy(builtIn, home + QStringLiteral("/data/Orlamere/notes.json"));
    }
    RealApp app(o);
    if (!app.start())
        return std::nullopt;
    const auto listed = app.waitForLine(firstListLine, 300s);
    if (!listed)
        return std::nullopt;
    // The index of the library done and the launch snapshot written at quit: what a second start
    // finds, as a user's does.
    app.waitForLine(QStringLiteral("search index up to date"), 300s);
    app.stop(60s);
    return RealApp::number(*listed);
}

// A start of the built-in library and of a folder library of the same notes, one after the other
// in each round (which goes first alternates), to the first painted list. warm 0: a first start
// (no launch snapshot, no index); 1: the start after it in the same home. A folder library holds at
// most 10,000 notes: at 50,000 the folder's figure is of the 10,000 it lists.
void BM_RealBuiltInBesideFolderStart(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool warm = state.range(1) != 0;
    const QString folder
        = LibraryGenerator::generate(librariesRoot() + QStringLiteral("/Library-%1").arg(count), count);
    const QString file = LibraryGenerator::generateBuiltIn(
        librariesRoot() + QStringLiteral("/BuiltIn-%1/notes.json").arg(count), count);
    std::vector<double> builtInTimes, folderTimes, ratios;
    int round = 0;
    for (auto _ : state) {
        const auto start = [&](bool builtIn) -> std::optional<double> {
            const QString name = QStringLiteral("%1-%2").arg(builtIn ? "builtin" : "folder").arg(count);
            const QString home = RealApp::freshHome(name);
            std::optional<double> ms = timedStart(home, builtIn ? QString() : folder, builtIn ? file : QString());
            if (warm && ms)
                ms = timedStart(home, builtIn ? QString() : folder, builtIn ? file : QString());
            return ms;
        };
        const bool builtInFirst = round++ % 2 == 0;
        const std::optional<double> a = start(builtInFirst);
        const std::optional<double> b = start(!builtInFirst);
        const std::optional<double> builtIn = builtInFirst ? a : b, inFolder = builtInFirst ? b : a;
        if (!builtIn || !inFolder) {
            state.SkipWithError("a start never painted its list");
            return;
        }
        builtInTimes.push_back(*builtIn);
        folderTimes.push_back(*inFolder);
        ratios.push_back(*builtIn / *inFolder);
        state.SetIterationTime(*builtIn / 1000.0);
    }
    state.counters["builtin_ms"] = VellBench::percentile(builtInTimes, 0.5);
    state.counters["folder_ms"] = VellBench::percentile(folderTimes, 0.5);
    state.counters["ratio"] = VellBench::percentile(ratios, 0.5);
}
BENCHMARK(BM_RealBuiltInBesideFolderStart)
    ->ArgNames({"notes", "warm"})
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- The full window over the shared store ----

struct Window
{
    StoreFeed feed{NoteStore::shared()};
    ContentView view{&feed};
    Window()
    {
        view.resize(1260, 820);
        view.show();
        view.appear();
        settle(200);
    }
    // Lets the event loop run as it does between a user's actions.
    static void settle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// A click on Notes or To-Dos in the sidebar, until the middle column is drawn.
void BM_SidebarNotesAndTodosToPaint(benchmark::State &state)
{
    VellBench::openGeneratedLibrary();
    Window w;
    // The hidden to-do pane makes its list aside once the library is read, as it does while a
    // user looks at the window before clicking.
    QElapsedTimer preparing;
    preparing.start();
    while (!w.view.panes().todoList->hasPreparedList() && preparing.elapsed() < 30000)
        Window::settle(20);
    state.counters["todos_prepared_after_ms"] = double(preparing.elapsed());
    const SidebarItem items[]
        = {SidebarItem(SidebarItem::todo), SidebarItem(SidebarItem::notes), SidebarItem::makeFolder(QString())};
    std::vector<double> times, byItem[3], cpuByItem[3], cpuAfterByItem[3];
    int n = 0;
    QElapsedTimer timer;
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    for (auto _ : state) {
        const int which = n++ % 3;
        const SidebarItem item = items[which];
        const double cpuStart = cpuMs();
        timer.start();
        w.view.setSidebar(item);
        QApplication::processEvents();
        if (item == SidebarItem(SidebarItem::todo))
            w.view.window()->repaint();
        else
            w.view.panes().noteList->listView()->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpuPainted = cpuMs() - cpuStart;

        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        Window::settle(50);
        // The first click on each item aside: it makes what later clicks reuse.
        if (n > 3) {
            byItem[which].push_back(ms);
            // The main thread's CPU to the paint, and with what runs in the 50 ms after it.
            cpuByItem[which].push_back(cpuPainted);
            cpuAfterByItem[which].push_back(cpuMs() - cpuStart);
        }
    }
    state.counters["notes_cpu_p50_ms"] = VellBench::percentile(cpuByItem[1], 0.5);
    state.counters["notes_cpu_after_p50_ms"] = VellBench::percentile(cpuAfterByItem[1], 0.5);
    state.counters["notes_cpu_after_max_ms"] = VellBench::percentile(cpuAfterByItem[1], 1.0);
    state.counters["p50_ms"] = VellBench::percentile(times, 0.5);
    state.counters["max_ms"] = VellBench::percentile(times, 1.0);
    state.counters["first_todos_ms"] = times.at(0);
    state.counters["first_notes_ms"] = times.at(1);
    state.counters["first_folder_ms"] = times.at(2);
    // The second click on To-Dos: the pane now follows the open note's folder.
    state.counters["second_todos_ms"] = times.at(3);
    state.counters["todos_p50_ms"] = VellBench::percentile(byItem[0], 0.5);
    state.counters["notes_p50_ms"] = VellBench::percentile(byItem[1], 0.5);
    state.counters["folder_p50_ms"] = VellBench::percentile(byItem[2], 0.5);
}
BENCHMARK(BM_SidebarNotesAndTodosToPaint)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// A click on To-Dos right after notes changed behind the list the hidden pane made aside, as while
// the index is still finishing: the pane can't show that list as it stands. range(0) notes get a
// new to-do each time (past the collection's patch limit at 300).
void BM_TodosClickAfterChange(benchmark::State &state)
{
    NoteStore &store = VellBench::openGeneratedLibrary();
    Window w;
    const SidebarItem todos(SidebarItem::todo), notes(SidebarItem::notes);
    QList<QUuid> changed;
    for (const Note &note : store.notes()) {
        if (changed.size() == state.range(0))
            break;
        if (!note.tasks().isEmpty())
            changed.append(note.id());
    }
    QHash<QUuid, QString> base;
    for (const QUuid &id : changed)
        base.insert(id, store.note(id)->loadText(false).value_or(QString()));
    std::vector<double> times, cpu;
    int n = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        w.view.setSidebar(notes);
        QElapsedTimer preparing;
        preparing.start();
        Window::settle(50);
        while (!w.view.panes().todoList->hasPreparedList() && preparing.elapsed() < 30000)
            Window::settle(20);
        ++n;
        for (const QUuid &id : changed)
            store.updateText(id, base.value(id) + QStringLiteral("\n- [ ] fresh %1 @today\n").arg(n), false);
        QApplication::processEvents();
        state.ResumeTiming();
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        timer.start();
        w.view.setSidebar(todos);
        QApplication::processEvents();
        w.view.window()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        times.push_back(ms);
        cpu.push_back(double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
        state.SetIterationTime(ms / 1000.0);
    }
    for (const QUuid &id : changed)
        store.updateText(id, base.value(id), false);
    store.saveNow();
    state.counters["p50_ms"] = VellBench::percentile(times, 0.5);
    state.counters["max_ms"] = VellBench::percentile(times, 1.0);
    state.counters["cpu_p50_ms"] = VellBench::percentile(cpu, 0.5);
}
BENCHMARK(BM_TodosClickAfterChange)->Arg(1)->Arg(300)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// CPU time of the calling thread.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A 100 KB note of mixed Markdown.
QString bigNote()
{
    QString text = QStringLiteral("# Big note\n\n");
    int section = 0;
    while (text.size() < 100 * 1024) {
        ++section;
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text += QStringLiteral("Some **bold** and *italic* prose with `code`, a #tag and a [link](https://example.com) "
                               "that runs long enough to wrap across the editor column at its usual width.\n\n");
        text += QStringLiteral("- [ ] open task %1 @today\n- [x] done task\n- bullet item\n\n").arg(section);
    }
    return text;
}

// Key presses ten a second in a 100 KB note of the 10,000-note library, each timed from when it
// is due (a main thread busy with the store's announcement makes it wait) until it is drawn.
void BM_TypingIn100KBNoteInFullWindow(benchmark::State &state)
{
    NoteStore &store = VellBench::openGeneratedLibrary();
    // One of the library's own notes becomes the large one: a note added would be past the
    // folder's cap of 10,000 files.
    static std::optional<QUuid> id;
    if (!id) {
        id = store.notes().constFirst().id();
        store.updateText(*id, bigNote(), false);
        store.saveNow();
    }
    Window w;
    w.view.setSelection(*id);
    Window::settle(300);
    EditorView *editor = w.view.panes().editorColumn->pane()->editor();
    MarkdownTextView *text = editor->textView();
    text->setFocus();
    const qsizetype at = editor->text().indexOf(QStringLiteral("prose"), editor->text().size() / 2);
    text->setSelection({at, 0});
    Window::settle(300);

    std::vector<double> times, cpuTimes;
    QElapsedTimer clock;
    clock.start();
    double due = clock.nsecsElapsed() / 1e6;
    int n = 0;
    for (auto _ : state) {
        due += 100.0;
        const double now = clock.nsecsElapsed() / 1e6;
        if (due > now)
            Window::settle(int(due - now));
        const Qt::Key key = ++n % 8 == 0 ? Qt::Key_Backspace : Qt::Key_A;
        const QString typed = key == Qt::Key_A ? QStringLiteral("a") : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        const double cpuBefore = threadCpuMs();
        QApplication::sendEvent(text, &press);
        QApplication::sendEvent(text, &release);
        // The paint the key asked for is a posted request, as in the running application.
        QApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6 - due;
        times.push_back(ms);
        cpuTimes.push_back(threadCpuMs() - cpuBefore);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["p50_ms"] = VellBench::percentile(times, 0.5);
    state.counters["p95_ms"] = VellBench::percentile(times, 0.95);
    state.counters["max_ms"] = VellBench::percentile(times, 1.0);
    // The main thread's own work per key, which a loaded machine's waits for a core don't blur.
    state.counters["cpu_p50_ms"] = VellBench::percentile(cpuTimes, 0.5);
    state.counters["cpu_p95_ms"] = VellBench::percentile(cpuTimes, 0.95);
    store.saveNow();
}
BENCHMARK(BM_TypingIn100KBNoteInFullWindow)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
