// A key press in a 50 MB note shown in the full window, each timed from the press until the viewport
// is drawn again: what the window, the editor and the store do per key must follow the edit, not the
// note's size. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>

#include "BenchSupport.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"
#include "window/StoreFeed.h"

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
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

void BM_KeystrokeIn50MBNoteInFullWindow(benchmark::State &state)
{
    const QString root = VellBench::homeRoot() + QStringLiteral("/LargeNoteWindow");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    {
        QFile file(root + QStringLiteral("/Large.md"));
        if (!file.open(QIODevice::WriteOnly) || file.write(largeNote(50 * 1024 * 1024).toUtf8()) < 0) {
            state.SkipWithError("the note could not be written");
            return;
        }
    }
    NoteStore store(VellBench::homeRoot() + QStringLiteral("/largeWindowIso"));
    store.openFolder(root);
    while (store.isLoading() || store.isScanning())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const QUuid id = store.notes().at(0).id();
    StoreFeed feed(store);
    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    settle(200);
    QElapsedTimer openTimer;
    openTimer.start();
    view.setSelection(id);
    while (view.editorColumn()->noteID() != id)
        QApplication::processEvents();
    EditorView *editor = view.editorColumn()->pane()->editor();
    MarkdownTextView *text = editor->textView();
    text->viewport()->repaint();
    state.counters["open_ms"] = double(openTimer.nsecsElapsed()) / 1e6;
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
    store.flushTyping();
    store.saveNow();
}
BENCHMARK(BM_KeystrokeIn50MBNoteInFullWindow)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
