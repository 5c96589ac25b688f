// A key press in a 50 MB note shown in the full window, each timed from the press until the viewport
// is drawn again: what the window, the editor and the store do per key must follow the edit, not the
// note's size. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "BenchSupport.h"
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
    // Resident MiB once the store read the note, and once the window showed without it.
    double storeMiB = 0, windowMiB = 0;

    bool open(const QString &name)
    {
        const QString root = VellBench::homeRoot() + QStringLiteral("/") + name;
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        {
            QFile file(root + QStringLiteral("/Large.md"));
            // VELL_LARGE_NOTE_MB makes a smaller note, for profilers too slow for the full one.
            const qsizetype megabytes = qEnvironmentVariableIntValue("VELL_LARGE_NOTE_MB") > 0
                ? qEnvironmentVariableIntValue("VELL_LARGE_NOTE_MB")
                : 50;
            const QByteArray bytes = largeNote(megabytes * 1024 * 1024).toUtf8();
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
        view->show();
        view->appear();
        settle(200);
        windowMiB = residentMiB().first;
        QElapsedTimer openTimer;
        openTimer.start();
        view->setSelection(id);
        while (view->panes().editorColumn->noteID() != id)
            QApplication::processEvents();
        editor = view->panes().editorColumn->pane()->editor();
        text = editor->textView();
        text->viewport()->repaint();
        openMs = double(openTimer.nsecsElapsed()) / 1e6;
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

// Resident memory while the 50 MB note stays open and idle: the styling and layout done in idle
// slices must keep what they build near the view, so memory stays a small multiple of the note.
// Ends once the idle work is done and a few seconds passed, or after three minutes.
void BM_IdleMemoryOf50MBNoteInFullWindow(benchmark::State &state)
{
    for (auto _ : state) {
        LargeWindow window;
        if (!window.open(QStringLiteral("LargeNoteMemory"))) {
            state.SkipWithError("the note could not be written");
            return;
        }
        const double opened = residentMiB().first;
        QElapsedTimer clock;
        clock.start();
        double at60 = -1, quietSince = -1;
        while (clock.elapsed() < 180000) {
            settle(1000);
            const double seconds = clock.elapsed() / 1000.0;
            if (at60 < 0 && seconds >= 60)
                at60 = residentMiB().first;
            // Scrolls to the middle once, as a reader would, so idle work meets a moved view.
            if (seconds >= 10 && seconds < 11)
                window.text->verticalScrollBar()->setValue(window.text->verticalScrollBar()->maximum() / 2);
            const bool idle = !window.text->textLayout()->hasPendingLayout();
            if (!idle)
                quietSince = -1;
            else if (quietSince < 0)
                quietSince = seconds;
            else if (seconds - quietSince >= 5)
                break;
        }
        const auto [rss, hwm] = residentMiB();
        state.counters["note_MiB"] = window.noteMiB;
        state.counters["open_ms"] = window.openMs;
        state.counters["rss_store_MiB"] = window.storeMiB;
        state.counters["rss_window_MiB"] = window.windowMiB;
        state.counters["rss_opened_MiB"] = opened;
        state.counters["rss_60s_MiB"] = at60;
        state.counters["rss_end_MiB"] = rss;
        state.counters["peak_MiB"] = hwm;
        state.counters["idle_s"] = clock.elapsed() / 1000.0;
        state.counters["peak_x_note"] = hwm / window.noteMiB;
    }
}
BENCHMARK(BM_IdleMemoryOf50MBNoteInFullWindow)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
