// A key press in a 50 MB note shown in the full window, each timed from the press until the viewport
// is drawn again: what the window, the editor and the store do per key must follow the edit, not the
// note's size. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "BenchSupport.h"
#include "PlainFloor.h"
#include "base/StoreFeed.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownLayout.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double processCpuS()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Resident memory now and at most, in MiB, from /proc/self/status.
std::pair<double, double> residentMiB()
{
    std::ifstream status("/proc/self/status");
    double rss = -1, hwm = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::stod(line.substr(6)) / 1024;
        else if (line.rfind("VmHWM:", 0) == 0)
            hwm = std::stod(line.substr(6)) / 1024;
    }
    return {rss, hwm};
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// About `bytes` characters of notes: headings, prose with inline markup and to-dos. No tags: the
// store's first read of a 50 MB note full of them takes minutes, which is not what is measured here.
QString largeNote(qsizetype bytes)
{
    QString text = QStringLiteral("# Large\n\n");
    text.reserve(bytes + 512);
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1\n\nSome **bold** and *italic* prose with `code`, long enough to wrap "
                               "once across the editor column at its usual width.\n\n- [ ] open task %1\n- [x] done "
                               "task\n\n")
                    .arg(section);
    }
    return text;
}

// VELL_LARGE_NOTE_MB makes a smaller note, for profilers too slow for the full one.
qsizetype noteBytes()
{
    const int megabytes = qEnvironmentVariableIntValue("VELL_LARGE_NOTE_MB");
    return qsizetype(megabytes > 0 ? megabytes : 50) * 1024 * 1024;
}

// The 50 MB note written to a folder of its own, opened by a store and shown in the full window.
struct LargeWindow
{
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<StoreFeed> feed;
    std::unique_ptr<ContentView> view;
    QUuid id;
    EditorView *editor = nullptr;
    MarkdownTextView *text = nullptr;
    double openMs = 0;
    double noteMiB = 0;
    // Resident MiB once the store read the note, and once the window showed it.
    double storeMiB = 0, windowMiB = 0;
    // The CPU time of the process and of the main thread, in seconds, when the window was shown,
    // and of the process once the note was on screen.
    double cpuAtShow = 0, mainCpuAtShow = 0, cpuAtOpened = 0;

    bool open(const QString &name)
    {
        const QString root = VellBench::homeRoot() + QStringLiteral("/") + name;
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        {
            QFile file(root + QStringLiteral("/Large.md"));
            const QByteArray bytes = largeNote(noteBytes()).toUtf8();
            noteMiB = double(bytes.size()) / (1024 * 1024);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0)
                return false;
        }
        store = std::make_unique<NoteStore>(VellBench::homeRoot() + QStringLiteral("/") + name + QStringLiteral("Iso"));
        store->openFolder(root);
        while (store->isLoading() || store->isScanning())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        id = store->notes().at(0).id();
        storeMiB = residentMiB().first;
        feed = std::make_unique<StoreFeed>(*store);
        view = std::make_unique<ContentView>(feed.get());
        view->resize(1260, 820);
        // The window shows the folder's one note as it appears: the open is timed from here to the
        // note's first painted screen.
        cpuAtShow = processCpuS();
        mainCpuAtShow = threadCpuMs() / 1000;
        QElapsedTimer openTimer;
        openTimer.start();
        view->show();
        view->appear();
        view->setSelection(id);
        while (view->panes().editorColumn->noteID() != id)
            QApplication::processEvents();
        editor = view->panes().editorColumn->pane()->editor();
        text = editor->textView();
        text->viewport()->repaint();
        openMs = double(openTimer.nsecsElapsed()) / 1e6;
        cpuAtOpened = processCpuS();
        settle(200);
        windowMiB = residentMiB().first;
        return true;
    }

    ~LargeWindow()
    {
        if (store) {
            store->flushTyping();
            store->saveNow();
        }
        view.reset();
        feed.reset();
        store.reset();
    }
};

void BM_KeystrokeIn50MBNoteInFullWindow(benchmark::State &state)
{
    LargeWindow window;
    if (!window.open(QStringLiteral("LargeNoteWindow"))) {
        state.SkipWithError("the note could not be written");
        return;
    }
    EditorView *editor = window.editor;
    MarkdownTextView *text = window.text;
    state.counters["open_ms"] = window.openMs;
    text->setFocus();
    const qsizetype at = editor->text().indexOf(QStringLiteral("prose"), editor->text().size() / 2);
    text->setSelection({at, 0});
    settle(500);

    std::vector<double> times, cpuTimes, deferredCpu;
    QElapsedTimer timer;
    int n = 0;
    for (auto _ : state) {
        const Qt::Key key = ++n % 8 == 0 ? Qt::Key_Backspace : Qt::Key_A;
        const QString typed = key == Qt::Key_A ? QStringLiteral("a") : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        const double cpuBefore = threadCpuMs();
        timer.start();
        QApplication::sendEvent(text, &press);
        QApplication::sendEvent(text, &release);
        text->viewport()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        cpuTimes.push_back(threadCpuMs() - cpuBefore);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // The pause between keys: the event loop's queued work, counted apart.
        const double cpuDeferred = threadCpuMs();
        QApplication::processEvents();
        deferredCpu.push_back(threadCpuMs() - cpuDeferred);
    }
    state.counters["p50_ms"] = VellBench::percentile(times, 0.5);
    state.counters["p95_ms"] = VellBench::percentile(times, 0.95);
    state.counters["cpu_p50_ms"] = VellBench::percentile(cpuTimes, 0.5);
    state.counters["cpu_p95_ms"] = VellBench::percentile(cpuTimes, 0.95);
    state.counters["queued_cpu_p95_ms"] = VellBench::percentile(deferredCpu, 0.95);
}
BENCHMARK(BM_KeystrokeIn50MBNoteInFullWindow)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// A pause in typing in the 50 MB note: the store's held-back announcement reaches the window, whose
// views read the typed note, and the debounced save writes it. Each runs on the main thread, where
// a key pressed meanwhile waits for it: neither may make a pass over the note's fields. The first
// two pauses after the note opens copy its text whole (the store and the last save still hold the
// copies there are); later ones write the keys into a copy no one holds any more.
void BM_TypingPauseIn50MBNoteInFullWindow(benchmark::State &state)
{
    LargeWindow window;
    if (!window.open(QStringLiteral("LargeNotePause"))) {
        state.SkipWithError("the note could not be written");
        return;
    }
    EditorView *editor = window.editor;
    MarkdownTextView *text = window.text;
    text->setFocus();
    const qsizetype at = editor->text().indexOf(QStringLiteral("prose"), editor->text().size() / 2);
    text->setSelection({at, 0});
    settle(500);

    std::vector<double> announce, save, taken;
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int k = 0; k < 10; ++k) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(text, &press);
            QApplication::sendEvent(text, &release);
            QApplication::processEvents();
        }
        // The announcement and what the views do on it.
        timer.start();
        window.store->flushTyping();
        const double announced = double(timer.nsecsElapsed()) / 1e6;
        announce.push_back(announced);
        // The save a pause makes: what blocks the main thread. The write itself goes on aside.
        timer.start();
        window.store->saveAfterPause();
        save.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Once the write is done aside, taking its result in (and the snapshot) is the rest of the
        // save on the main thread.
        QThread::msleep(2000);
        timer.start();
        window.store->saveNow();
        taken.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(announced / 1000.0);
        // The fields derived aside come back meanwhile.
        settle(1500);
    }
    state.counters["announce_p50_ms"] = VellBench::percentile(announce, 0.5);
    state.counters["announce_max_ms"] = VellBench::percentile(announce, 1.0);
    state.counters["announce_min_ms"] = VellBench::percentile(announce, 0.0);
    state.counters["save_p50_ms"] = VellBench::percentile(save, 0.5);
    state.counters["save_max_ms"] = VellBench::percentile(save, 1.0);
    state.counters["result_p50_ms"] = VellBench::percentile(taken, 0.5);
    state.counters["result_max_ms"] = VellBench::percentile(taken, 1.0);
}
BENCHMARK(BM_TypingPauseIn50MBNoteInFullWindow)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// What a process does with the 50 MB note once it is open, until it goes quiet. Each side runs in a
// process of its own, so the peak is its own and not an earlier benchmark's: the floor (a plain
// QPlainTextEdit with the floor's highlighter, given the note read from its file), the same edit
// without a highlighter ("plain"), and ours (the note opened by a store and shown in the full
// window). The idle work of either side must keep what it builds near the view, so memory stays a
// small multiple of the floor's, and must end: the CPU spent from the open until the process goes
// quiet is counted, all threads. A reader scrolls to the middle once, 10 s in. Ends once the
// process used under 2% of a core for 5 s, or after five minutes.
struct IdleFigures
{
    double openMs = 0, noteMiB = 0;
    double storeMiB = 0, windowMiB = 0, openedMiB = 0, at60MiB = -1, endMiB = 0, peakMiB = 0;
    // CPU of all threads from the open (and from the note on screen) until quiet.
    double cpuS = 0, mainCpuS = 0, idleS = 0, afterOpenCpuS = 0;
};

// Waits until the process is quiet, scrolling `view` to the middle once on the way.
void untilQuiet(IdleFigures &f, QAbstractScrollArea *view, double cpuAtOpen, double mainAtOpen, double cpuAtOpened)
{
    QElapsedTimer clock;
    clock.start();
    double quietSince = -1, cpuAtQuiet = 0, mainAtQuiet = 0;
    double lastCpu = processCpuS(), lastSeconds = 0;
    bool scrolled = false;
    while (clock.elapsed() < 300000) {
        settle(1000);
        const double seconds = clock.elapsed() / 1000.0;
        const double cpu = processCpuS();
        const bool quiet = cpu - lastCpu < 0.02 * (seconds - lastSeconds);
        if (f.at60MiB < 0 && seconds >= 60)
            f.at60MiB = residentMiB().first;
        if (!scrolled && seconds >= 10) {
            scrolled = true;
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
            quietSince = -1;
        } else if (!quiet || !scrolled) {
            quietSince = -1;
        } else if (quietSince < 0) {
            quietSince = lastSeconds;
            cpuAtQuiet = lastCpu;
            mainAtQuiet = threadCpuMs() / 1000;
        } else if (seconds - quietSince >= 5) {
            break;
        }
        lastCpu = processCpuS();
        lastSeconds = clock.elapsed() / 1000.0;
    }
    if (quietSince < 0) {
        cpuAtQuiet = processCpuS();
        mainAtQuiet = threadCpuMs() / 1000;
    }
    f.cpuS = cpuAtQuiet - cpuAtOpen;
    f.afterOpenCpuS = cpuAtQuiet - cpuAtOpened;
    f.mainCpuS = mainAtQuiet - mainAtOpen;
    f.idleS = quietSince < 0 ? clock.elapsed() / 1000.0 : quietSince;
    const auto [rss, hwm] = residentMiB();
    f.endMiB = rss;
    f.peakMiB = hwm;
}

// `highlighted` false: the floor's QPlainTextEdit alone, without its highlighter.
IdleFigures idleFloor(bool highlighted)
{
    IdleFigures f;
    const QString path = VellBench::homeRoot() + QStringLiteral("/Floor.md");
    {
        QFile file(path);
        const QByteArray bytes = largeNote(noteBytes()).toUtf8();
        f.noteMiB = double(bytes.size()) / (1024 * 1024);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0)
            return f;
    }
    Floor floor;
    if (!highlighted)
        floor.highlighter.setDocument(nullptr);
    floor.edit.resize(900, 760);
    f.windowMiB = residentMiB().first;
    const double cpu = processCpuS(), main = threadCpuMs() / 1000;
    QElapsedTimer timer;
    timer.start();
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return f;
        floor.open(QString::fromUtf8(file.readAll()));
    }
    f.openMs = double(timer.nsecsElapsed()) / 1e6;
    f.openedMiB = residentMiB().first;
    untilQuiet(f, &floor.edit, cpu, main, processCpuS());
    return f;
}

IdleFigures idleWindow()
{
    IdleFigures f;
    LargeWindow window;
    if (!window.open(QStringLiteral("LargeNoteMemory")))
        return f;
    f.noteMiB = window.noteMiB;
    f.openMs = window.openMs;
    f.storeMiB = window.storeMiB;
    f.windowMiB = window.windowMiB;
    f.openedMiB = residentMiB().first;
    untilQuiet(f, window.text, window.cpuAtShow, window.mainCpuAtShow, window.cpuAtOpened);
    return f;
}

// The figures in the order a side writes them and the benchmark reads them back.
QList<double *> fieldsOf(IdleFigures &f)
{
    return {&f.openMs, &f.noteMiB, &f.storeMiB, &f.windowMiB, &f.openedMiB, &f.at60MiB,
            &f.endMiB, &f.peakMiB, &f.cpuS,     &f.mainCpuS,  &f.idleS,     &f.afterOpenCpuS};
}

// In the process started for one side: measures it and writes the figures to the file named.
void BM_IdleSide(benchmark::State &state)
{
    const QByteArray side = qgetenv("VELL_IDLE_SIDE");
    IdleFigures f;
    for (auto _ : state)
        f = side == "floor" ? idleFloor(true) : side == "plain" ? idleFloor(false) : idleWindow();
    QFile out(qEnvironmentVariable("VELL_IDLE_REPORT"));
    if (!out.open(QIODevice::WriteOnly))
        return;
    QStringList values;
    for (const double *field : fieldsOf(f))
        values << QString::number(*field, 'g', 12);
    out.write(values.join(QLatin1Char(' ')).toUtf8());
}
const bool sideRegistered = qEnvironmentVariableIsSet("VELL_IDLE_SIDE")
    && benchmark::RegisterBenchmark("BM_IdleSide", BM_IdleSide)->Iterations(1)->Unit(benchmark::kSecond);

std::optional<IdleFigures> runSide(const char *side)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("figures"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELL_IDLE_SIDE"), QString::fromLatin1(side));
    env.insert(QStringLiteral("VELL_IDLE_REPORT"), report);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_filter=^BM_IdleSide/")});
    if (!process.waitForFinished(15 * 60 * 1000))
        return std::nullopt;
    QFile in(report);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList values = QString::fromUtf8(in.readAll()).split(QLatin1Char(' '));
    IdleFigures f;
    const QList<double *> fields = fieldsOf(f);
    if (values.size() != fields.size())
        return std::nullopt;
    for (qsizetype i = 0; i < fields.size(); ++i)
        *fields[i] = values[i].toDouble();
    return f;
}

void BM_IdleMemoryOf50MBNoteInFullWindow(benchmark::State &state)
{
    for (auto _ : state) {
        const auto plain = runSide("plain");
        const auto floor = runSide("floor");
        const auto ours = runSide("window");
        if (!plain || !floor || !ours) {
            state.SkipWithError("a side did not report");
            return;
        }
        state.counters["note_MiB"] = ours->noteMiB;
        state.counters["floor_open_ms"] = floor->openMs;
        state.counters["floor_peak_MiB"] = floor->peakMiB;
        state.counters["floor_end_MiB"] = floor->endMiB;
        state.counters["floor_cpu_s"] = floor->cpuS;
        state.counters["floor_after_open_cpu_s"] = floor->afterOpenCpuS;
        state.counters["floor_idle_s"] = floor->idleS;
        state.counters["plain_peak_MiB"] = plain->peakMiB;
        state.counters["plain_cpu_s"] = plain->cpuS;
        state.counters["open_ms"] = ours->openMs;
        state.counters["rss_store_MiB"] = ours->storeMiB;
        state.counters["rss_window_MiB"] = ours->windowMiB;
        state.counters["rss_opened_MiB"] = ours->openedMiB;
        state.counters["rss_60s_MiB"] = ours->at60MiB;
        state.counters["rss_end_MiB"] = ours->endMiB;
        state.counters["peak_MiB"] = ours->peakMiB;
        state.counters["peak_x_floor"] = floor->peakMiB > 0 ? ours->peakMiB / floor->peakMiB : 0;
        state.counters["peak_x_plain"] = plain->peakMiB > 0 ? ours->peakMiB / plain->peakMiB : 0;
        state.counters["peak_x_note"] = ours->peakMiB / ours->noteMiB;
        state.counters["cpu_s"] = ours->cpuS;
        state.counters["after_open_cpu_s"] = ours->afterOpenCpuS;
        state.counters["main_cpu_s"] = ours->mainCpuS;
        state.counters["idle_s"] = ours->idleS;
    }
}
BENCHMARK(BM_IdleMemoryOf50MBNoteInFullWindow)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
