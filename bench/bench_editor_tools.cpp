// The editor's tools as the user meets them: a letter typed into the find bar of a large note,
// spell checking a note as it opens and as keys are pressed, and the first diagram picture.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "diagrams/MermaidRenderer.h"
#include "editor/EditorView.h"
#include "editor/FindBar.h"
#include "editor/MarkdownTextView.h"
#include "editor/SpellChecker.h"

namespace {

// Prose of about `bytes` characters, a misspelt word in every paragraph, numbered so lines differ.
QString prose(qsizetype bytes)
{
    QString text = QStringLiteral("# Long note\n\n");
    for (int n = 1; text.size() < bytes; ++n)
        text += QStringLiteral("## Part %1\n\nThe quick brown fox jumps over the lazy dog while the recieved "
                               "letters wait on the table, and everybody agrees that section %1 reads well enough "
                               "to keep going until the end of the paragraph.\n\n- [ ] a task to finish %1\n\n")
                    .arg(n);
    return text;
}

EditorStyle styleWithSpelling(bool on)
{
    EditorStyle style = EditorStyle::fromPreferences(ColorScheme::light);
    style.spellcheck = on;
    return style;
}

void BM_FindBarKeystroke1MB(benchmark::State &state)
{
    QWidget window;
    auto *view = new EditorView(styleWithSpelling(false), &window);
    auto *bar = new FindBar(&window);
    window.resize(900, 800);
    view->resize(900, 800);
    window.show();
    view->update(QUuid::createUuid(), prose(1024 * 1024));
    bar->showFor(view);
    QApplication::processEvents();
    const QString word = QStringLiteral("section 12");
    std::vector<double> times;
    QElapsedTimer timer;
    int n = 0;
    for (auto _ : state) {
        // Type the query a letter at a time, then start again.
        const int length = 1 + n++ % int(word.size());
        timer.start();
        bar->field()->setText(word.left(length));
        view->textView()->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = VellBench::percentile(times, 0.5);
    state.counters["p95_ms"] = VellBench::percentile(times, 0.95);
    state.counters["matches"] = double(bar->matches().size());
}
BENCHMARK(BM_FindBarKeystroke1MB)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Opening a 100 KB note and painting it, with and without spell checking; every iteration opens a
// text never seen, so the lines on screen are checked anew (the word answers stay cached, as they
// do in a session).
void openNote(benchmark::State &state, bool spelling)
{
    EditorView view(styleWithSpelling(spelling));
    view.resize(900, 800);
    view.show();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        const QString text = prose(100 * 1024).replace(QStringLiteral("Part"), QStringLiteral("Part %1.").arg(++n));
        QElapsedTimer timer;
        timer.start();
        view.update(QUuid::createUuid(), text);
        view.textView()->viewport()->repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
void BM_OpenNote100KBSpelling(benchmark::State &state)
{
    openNote(state, true);
}
void BM_OpenNote100KBNoSpelling(benchmark::State &state)
{
    openNote(state, false);
}
BENCHMARK(BM_OpenNote100KBSpelling)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenNote100KBNoSpelling)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Checking every word of a 100 KB note with a fresh checker: what a check of the whole note would
// cost; the view checks only the lines on screen.
void BM_SpellCheckWhole100KBCold(benchmark::State &state)
{
    const QString text = prose(100 * 1024);
    for (auto _ : state) {
        SpellChecker checker(SpellChecker::dictionaryFor(QStringLiteral("en_US")), QString());
        benchmark::DoNotOptimize(checker.misspelled(text).size());
    }
}
BENCHMARK(BM_SpellCheckWhole100KBCold)->Iterations(5)->Unit(benchmark::kMillisecond);

void keystroke(benchmark::State &state, bool spelling)
{
    EditorView view(styleWithSpelling(spelling));
    view.resize(900, 800);
    view.show();
    view.update(QUuid::createUuid(), prose(100 * 1024));
    view.textView()->setFocus();
    const qsizetype at = view.text().indexOf(QStringLiteral("lazy"), view.text().size() / 2);
    view.textView()->setSelection({at, 0});
    QApplication::processEvents();
    std::vector<double> times;
    QElapsedTimer timer;
    int n = 0;
    for (auto _ : state) {
        const Qt::Key key = ++n % 2 == 0 ? Qt::Key_Backspace : Qt::Key_A;
        const QString typed = key == Qt::Key_A ? QStringLiteral("a") : QString();
        timer.start();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QApplication::sendEvent(view.textView(), &press);
        view.textView()->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = VellBench::percentile(times, 0.5);
    state.counters["p95_ms"] = VellBench::percentile(times, 0.95);
}
void BM_Keystroke100KBSpelling(benchmark::State &state)
{
    keystroke(state, true);
}
void BM_Keystroke100KBNoSpelling(benchmark::State &state)
{
    keystroke(state, false);
}
BENCHMARK(BM_Keystroke100KBSpelling)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke100KBNoSpelling)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The first picture: the web engine's start and the page's load, then one diagram after another
// once the page is there.
void BM_DiagramFirstPicture(benchmark::State &state)
{
    const EditorStyle style = EditorStyle::fromPreferences(ColorScheme::light);
    for (auto _ : state) {
        MermaidRenderer renderer;
        QElapsedTimer timer;
        timer.start();
        const auto wait = [&](const QString &source) {
            renderer.render(source, style);
            while (!renderer.render(source, style) && !renderer.isFailed(source))
                QTest::qWait(1);
            return timer.nsecsElapsed() / 1e6;
        };
        const double first = wait(QStringLiteral("graph TD\nA[Start] --> B[Done]\n"));
        timer.restart();
        const double next = wait(QStringLiteral("graph LR\nC[One] --> D[Two] --> E[Three]\n"));
        state.SetIterationTime(first / 1000);
        state.counters["with_engine_load_ms"] = first;
        state.counters["after_load_ms"] = next;
    }
}
BENCHMARK(BM_DiagramFirstPicture)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
