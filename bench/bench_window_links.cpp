// Links between notes: the inline link picker's ranking per keystroke over 10,000 notes, and a
// Ctrl-click on a note link until the linked note shows in the editor, in the window on the
// generated 10,000-note folder. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "base/StoreFeed.h"
#include "editor/EditorColumn.h"
#include "editor/MarkdownTextView.h"
#include "editor/TextLinkPicker.h"
#include "linkpanels/LinkPicker.h"
#include "links/LinkCandidates.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"

namespace {

// How long this thread has waited, runnable, for a CPU (the kernel's scheduler statistics, in
// nanoseconds; 0 where they are not kept). Wall time beyond CPU time is this wait or sleeping.
double runQueueWaitNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toDouble() : 0;
}

// The full window over the generated library, shown.
struct Window
{
    StoreFeed feed;
    ContentView view{&feed};
    explicit Window(NoteStore &store) : feed(store)
    {
        view.resize(1260, 820);
        view.show();
        view.appear();
    }
};

// Each keystroke of "[[note 12 bud" asks for the ten candidates once.
void BM_LinkPickerRankingPerKeystroke10k(benchmark::State &state)
{
    NoteStore &store = VellBench::openGeneratedLibrary();
    const QString typed = QStringLiteral("note 12 bud");
    const QUuid own = store.notes().first().id();
    qsizetype keystrokes = 0;
    const double waitedBefore = runQueueWaitNs();
    for (auto _ : state) {
        for (qsizetype n = 0; n <= typed.size(); ++n) {
            benchmark::DoNotOptimize(
                LinkCandidates::candidates(store.notes(), typed.left(n), own, LinkCandidates::pickerLimit));
            ++keystrokes;
        }
    }
    state.counters["per keystroke (ms)"]
        = benchmark::Counter(double(keystrokes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["waiting for a CPU per keystroke (ms)"]
        = (runQueueWaitNs() - waitedBefore) / 1e6 / double(keystrokes);
    state.counters["notes"] = double(store.notes().size());
}
BENCHMARK(BM_LinkPickerRankingPerKeystroke10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worst keystroke: one letter, which nearly every title matches.
void BM_LinkPickerRankingOneLetter10k(benchmark::State &state)
{
    NoteStore &store = VellBench::openGeneratedLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            LinkCandidates::candidates(store.notes(), QStringLiteral("e"), std::nullopt, LinkCandidates::pickerLimit));
}
BENCHMARK(BM_LinkPickerRankingOneLetter10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// One typed letter after "[[" in the editor of the full window to the picker's rows painted: the
// text view's insertion, the trigger, the ranking, the panel fitted to its rows and both painted.
// Deleting the typed query again between rounds is not timed.
void BM_LinkPickerKeystrokeToPaint10k(benchmark::State &state)
{
    NoteStore &store = VellBench::openGeneratedLibrary();
    Window window(store);
    ContentView &view = window.view;
    QApplication::setActiveWindow(&view);
    const Note note
        = store.createNamed(QStringLiteral("Picking"), store.notes()[10].folderPath(), QStringLiteral("# Picking\n\n"));
    QApplication::processEvents();
    view.setSelection(note.id());
    QElapsedTimer opening;
    opening.start();
    while (view.panes().editorColumn->noteID() != note.id() && opening.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    auto *text = view.panes().editorColumn->findChild<MarkdownTextView *>();
    text->setFocus();
    text->setSelection({text->plainText().size(), 0});
    QApplication::processEvents();
    QTest::keyClicks(text, QStringLiteral("[["));
    QApplication::processEvents();
    if (!text->linkPart().isVisible()) {
        state.SkipWithError("typing [[ opened no picker");
        return;
    }
    const QString typed = QStringLiteral("note 12 bud");
    qsizetype at = 0, keystrokes = 0;
    double waited = 0;
    for (auto _ : state) {
        if (at == typed.size()) {
            state.PauseTiming();
            for (qsizetype i = 0; i < at; ++i)
                QTest::keyClick(text, Qt::Key_Backspace);
            QApplication::processEvents();
            at = 0;
            state.ResumeTiming();
        }
        const double before = runQueueWaitNs();
        QTest::keyClick(text, typed.at(at++).toLatin1());
        QApplication::processEvents();
        text->linkPicker().panel()->repaint();
        text->viewport()->repaint();
        waited += runQueueWaitNs() - before;
        ++keystrokes;
    }
    state.counters["waiting for a CPU per keystroke (ms)"] = waited / 1e6 / double(std::max<qsizetype>(keystrokes, 1));
    state.counters["rows"] = double(text->linkPicker().model()->rowCount());
    text->linkPart().hide();
    store.deletePermanently(note.id());
}
BENCHMARK(BM_LinkPickerKeystrokeToPaint10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(44);

// A Ctrl-click on a wiki link in the shown note until the linked note is in the editor. The
// clock runs only once the link is drawn as one (the editor styles links after it shows a note);
// a click that opens nothing ends the run with an error instead of waiting for ever.
void BM_FollowLinkToNoteInEditor10k(benchmark::State &state)
{
    NoteStore &store = VellBench::openGeneratedLibrary();
    Window window(store);
    ContentView &view = window.view;
    QApplication::processEvents();
    const Note from = *store.noteTitled(store.notes()[10].title());
    const Note to = store.notes()[5000];
    const QString linking = QStringLiteral("# Links\n\n[[") + to.title() + QStringLiteral("]]\n");
    const Note links = store.createNamed(QStringLiteral("Links"), from.folderPath(), linking);
    const auto waitFor = [](const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 10000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    };
    for (auto _ : state) {
        state.PauseTiming();
        view.setSelection(links.id());
        auto *text = view.panes().editorColumn->findChild<MarkdownTextView *>();
        const int inLink = int(linking.indexOf(QStringLiteral("[[")) + 4);
        const bool drawn = waitFor([&] {
            if (view.panes().editorColumn->noteID() != links.id() || text->document()->characterCount() < inLink + 2)
                return false;
            QTextCursor c(text->document());
            c.setPosition(inLink);
            return c.charFormat().isAnchor();
        });
        if (!drawn) {
            state.SkipWithError("the link was never drawn as a link");
            break;
        }
        QTextCursor c(text->document());
        c.setPosition(inLink);
        const QPoint at = text->cursorRect(c).center();
        state.ResumeTiming();
        QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        if (!waitFor([&] { return view.panes().editorColumn->noteID() == to.id(); })) {
            state.SkipWithError("the click didn't open the linked note");
            break;
        }
        text->viewport()->repaint();
    }
    store.deletePermanently(links.id());
}
BENCHMARK(BM_FollowLinkToNoteInEditor10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
