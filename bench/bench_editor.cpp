// The editor as the user meets it: a key press in the real widget until the repaint is done, and
// opening a large note.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <benchmark/benchmark.h>

#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"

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

struct Editor
{
    EditorView view{EditorStyle::fromPreferences(ColorScheme::light)};
    Editor()
    {
        view.resize(900, 800);
        view.show();
        QApplication::processEvents();
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void keyPressToRepaint(benchmark::State &state, qsizetype bytes)
{
    Editor e;
    e.view.update(QUuid::createUuid(), sampleNote(bytes));
    e.view.textView()->setFocus();
    // Mid-note, in a prose line, so the restyle has text on both sides.
    const qsizetype at = e.view.text().indexOf(QStringLiteral("prose"), e.view.text().size() / 2);
    e.view.textView()->setSelection({at, 0});
    QApplication::processEvents();
    std::vector<double> times, keys;
    QElapsedTimer timer;
    int n = 0;
    for (auto _ : state) {
        const Qt::Key key = ++n % 8 == 0 ? Qt::Key_Backspace : Qt::Key_A;
        timer.start();
        const QString typed = key == Qt::Key_A ? QStringLiteral("a") : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QApplication::sendEvent(e.view.textView(), &press);
        QApplication::sendEvent(e.view.textView(), &release);
        const double keyMs = timer.nsecsElapsed() / 1e6;
        e.view.textView()->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        keys.push_back(keyMs);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["key_p50_ms"] = percentile(keys, 0.5);
}
void BM_KeyPressToRepaint100KB(benchmark::State &state)
{
    keyPressToRepaint(state, 100 * 1024);
}
void BM_KeyPressToRepaint1MB(benchmark::State &state)
{
    keyPressToRepaint(state, 1024 * 1024);
}
BENCHMARK(BM_KeyPressToRepaint1MB)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPressToRepaint100KB)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_OpenNote1MB(benchmark::State &state)
{
    Editor e;
    const QString text = sampleNote(1024 * 1024);
    for (auto _ : state) {
        e.view.update(QUuid::createUuid(), text);
        e.view.textView()->viewport()->repaint();
    }
}
BENCHMARK(BM_OpenNote1MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
