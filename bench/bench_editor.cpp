// The editor as the user meets it, beside the floor plain Qt sets on the same machine in the same run:
// a QPlainTextEdit with a QSyntaxHighlighter of six regular-expression rules, given the same notes and
// the same key presses through the same event path. Each case reports floor, ours and the ratio, since
// absolute times move from machine to machine and ratios in one run do not.
//
// Cases: opening a note to its first painted screen; a key press to the repainted screen (p95); and
// both again with the note in the full window over a 10,000-note library (p95 and p50), the floor
// then in a window of the same size at the place and size of our text view. Run with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "PlainFloor.h"
#include "base/StoreFeed.h"
#include "editor/EditorColumn.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"

namespace {

// A note of mixed Markdown of about `bytes` characters: headings, prose with inline markup, lists,
// to-dos, a quote, a code block and a table every few sections.
QString sampleNote(qsizetype bytes)
{
    QString text = QStringLiteral("# Big note\n\n");
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text += QStringLiteral("Some **bold** and *italic* prose with `code`, a #tag and a [link](https://example.com) "
                               "that runs long enough to wrap across the editor column at its usual width.\n\n");
        text += QStringLiteral("- [ ] open task %1\n- [x] done task\n- bullet item\n1. numbered\n\n").arg(section);
        if (section % 5 == 0)
            text += QStringLiteral("> a quoted line\n\n```\nlet x = %1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n")
                        .arg(section);
    }
    return text;
}

constexpr qsizetype kb5 = 5 * 1024, kb100 = 100 * 1024, mb1 = 1024 * 1024;

struct Editor
{
    EditorView view{EditorStyle::fromPreferences(ColorScheme::light)};
    Editor()
    {
        view.resize(900, 800);
        view.show();
        QApplication::processEvents();
    }
    void open(const QString &text)
    {
        view.update(QUuid::createUuid(), text);
        view.textView()->viewport()->repaint();
    }
    QWidget *keyTarget() { return view.textView(); }
    QWidget *viewport() { return view.textView()->viewport(); }
    void placeCaret(qsizetype at) { view.textView()->setSelection({at, 0}); }
};

// The full window over the generated 10,000-note library, with one note of the measured size in it.
// The measured notes are the library's own, their texts replaced and put back: a note added would be
// past the folder's cap of 10,000 files, and a rescan may then leave it out of the library, which a
// benchmark waiting for it to show would wait for forever.
struct Window
{
    NoteStore &store;
    StoreFeed feed;
    ContentView view;
    QHash<QUuid, QString> replaced;
    Window() : store(VellBench::openGeneratedLibrary()), feed(store), view(&feed)
    {
        view.resize(1260, 820);
        view.show();
        view.appear();
        QApplication::processEvents();
    }
    ~Window()
    {
        for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
            store.updateText(it.key(), it.value(), false);
        store.saveNow();
    }
    MarkdownTextView *text() const { return view.panes().editorColumn->findChild<MarkdownTextView *>(); }
    // Gives one of the library's notes `text` without showing it.
    QUuid add(const QString &text)
    {
        const Note &note = store.notes().at(replaced.size());
        replaced.insert(note.id(), note.loadText(false).value_or(QString()));
        store.updateText(note.id(), text, false);
        return note.id();
    }
    // Selects the note in the list until its text is on the editor's painted screen; false when it
    // never shows.
    bool show(const QUuid &id)
    {
        view.setSelection(id);
        QElapsedTimer waited;
        waited.start();
        while (view.panes().editorColumn->noteID() != id) {
            if (waited.elapsed() > 30000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        text()->viewport()->repaint();
        return true;
    }
    QWidget *keyTarget() { return text(); }
    QWidget *viewport() { return text()->viewport(); }
    void placeCaret(qsizetype at) { text()->setSelection({at, 0}); }
};

// Mid-note, in a prose line, so the restyle has text on both sides.
qsizetype typingPlace(const QString &text)
{
    return text.indexOf(QStringLiteral("prose"), text.size() / 2);
}

// One key press at the caret timed from the press to the repainted viewport. Kept out of line so a
// profile can count each side's keys alone (callgrind's --toggle-collect on it).
template<typename Target>
[[gnu::noinline]] double pressAndPaint(Target &target, Qt::Key key)
{
    const QString typed = key == Qt::Key_A ? QStringLiteral("a") : QString();
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
    QApplication::sendEvent(target.keyTarget(), &press);
    QApplication::sendEvent(target.keyTarget(), &release);
    target.viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// A run of keys: seven letters then a Backspace, each timed, with what a pause between keys hands
// the event loop (idle layout, deferred work) run untimed after it.
constexpr int keysInARun = 8;

template<typename Target>
void typeRun(Target &target, std::vector<double> &times)
{
    target.keyTarget()->setFocus();
    QApplication::processEvents();
    for (int n = 1; n <= keysInARun; ++n) {
        times.push_back(pressAndPaint(target, n == keysInARun ? Qt::Key_Backspace : Qt::Key_A));
        QApplication::processEvents();
    }
}

// `presses` keys on each side, a run on the floor then a run on ours and so on, each side at its
// own caret in its own text: the machine's load drifts over a case's seconds, and typing all of one
// side's keys before the other's gave each side a different load to be measured under.
template<typename FloorSide, typename OurSide>
void typeAlternately(FloorSide &floor, OurSide &ours, int presses, std::vector<double> &floorTimes,
                     std::vector<double> &ourTimes)
{
    floorTimes.clear();
    ourTimes.clear();
    for (int done = 0; done < presses; done += keysInARun) {
        typeRun(floor, floorTimes);
        typeRun(ours, ourTimes);
    }
}

void report(benchmark::State &state, const char *name, double floor, double ours)
{
    state.counters[std::string(name) + "_floor_ms"] = floor;
    state.counters[std::string(name) + "_ours_ms"] = ours;
    state.counters[std::string(name) + "_ratio"] = floor > 0 ? ours / floor : 0;
}

// Each figure on the three note sizes, once: ours and the floor are timed inside the same run.
void againstTheFloor(benchmark::internal::Benchmark *b)
{
    b->Arg(kb5)->Arg(kb100)->Arg(mb1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

// Opening a note to its first painted screen, the floor and ours alternately, median of `rounds`.
void BM_OpenToFirstPaint(benchmark::State &state)
{
    const QString text = sampleNote(state.range(0));
    const int rounds = state.range(0) >= mb1 ? 5 : 15;
    Floor floor;
    Editor ours;
    std::vector<double> floorTimes, ourTimes;
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            timer.start();
            floor.open(text);
            floorTimes.push_back(timer.nsecsElapsed() / 1e6);
            timer.start();
            ours.open(text);
            ourTimes.push_back(timer.nsecsElapsed() / 1e6);
            // The idle slices the open leaves run between opens, untimed.
            QApplication::processEvents();
        }
        state.SetIterationTime(VellBench::percentile(ourTimes, 0.5) / 1000);
    }
    report(state, "open", VellBench::percentile(floorTimes, 0.5), VellBench::percentile(ourTimes, 0.5));
}
BENCHMARK(BM_OpenToFirstPaint)->Apply(againstTheFloor);

// A key press to the repainted screen, p95 and p50, the floor and ours on the same note and keys,
// typed in turns.
void BM_KeyPressToRepaint(benchmark::State &state)
{
    const QString text = sampleNote(state.range(0));
    const int presses = state.range(0) >= mb1 ? 200 : 400;
    Floor floor;
    Editor ours;
    std::vector<double> floorTimes, ourTimes;
    for (auto _ : state) {
        floor.open(text);
        floor.placeCaret(typingPlace(text));
        ours.open(text);
        ours.placeCaret(typingPlace(text));
        typeAlternately(floor, ours, presses, floorTimes, ourTimes);
        state.SetIterationTime(VellBench::percentile(ourTimes, 0.95) / 1000);
    }
    report(state, "p95", VellBench::percentile(floorTimes, 0.95), VellBench::percentile(ourTimes, 0.95));
    report(state, "p50", VellBench::percentile(floorTimes, 0.5), VellBench::percentile(ourTimes, 0.5));
}
BENCHMARK(BM_KeyPressToRepaint)->Apply(againstTheFloor);

// The same two figures with the note in the full window over a 10,000-note library: selecting it
// in the list to its first painted screen, then typing in it (the store takes every key).
void BM_WindowWith10kNotes(benchmark::State &state)
{
    const QString text = sampleNote(state.range(0));
    // The store takes every key of the large note with work linear in its size: fewer keys there.
    const int rounds = state.range(0) >= mb1 ? 3 : 10;
    const int presses = state.range(0) >= mb1 ? 40 : 200;
    // The floor stands where our text view stands, as large, in a window as large as ours: painting
    // the same pixels into a larger window's image costs more per pixel (its rows span more memory
    // pages), and a floor in a smaller window measured the window's size, not the editor.
    QWidget floorWindow;
    Floor floor;
    Window window;
    const QUuid other = window.add(QStringLiteral("# Other\n\nA short note to switch away to.\n"));
    const QUuid measured = window.add(text);
    if (!window.show(other)) {
        state.SkipWithError("the other note never showed");
        return;
    }
    floor.placeLike(floorWindow, *window.text());
    std::vector<double> floorOpen, ourOpen, floorKeys, ourKeys;
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            timer.start();
            floor.open(text);
            floorOpen.push_back(timer.nsecsElapsed() / 1e6);
            if (!window.show(other)) {
                state.SkipWithError("the other note never showed");
                return;
            }
            QApplication::processEvents();
            timer.start();
            if (!window.show(measured)) {
                state.SkipWithError("the measured note never showed");
                return;
            }
            ourOpen.push_back(timer.nsecsElapsed() / 1e6);
            QApplication::processEvents();
        }
        floor.placeCaret(typingPlace(text));
        window.placeCaret(typingPlace(text));
        typeAlternately(floor, window, presses, floorKeys, ourKeys);
        state.SetIterationTime(VellBench::percentile(ourKeys, 0.95) / 1000);
    }
    report(state, "open", VellBench::percentile(floorOpen, 0.5), VellBench::percentile(ourOpen, 0.5));
    // The first selection of the note in the process, where loading fonts shows.
    state.counters["open_first_ms"] = ourOpen.front();
    report(state, "p95", VellBench::percentile(floorKeys, 0.95), VellBench::percentile(ourKeys, 0.95));
    report(state, "p50", VellBench::percentile(floorKeys, 0.5), VellBench::percentile(ourKeys, 0.5));
}
BENCHMARK(BM_WindowWith10kNotes)->Apply(againstTheFloor);

} // namespace
