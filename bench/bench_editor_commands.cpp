// The editor's keyboard commands in large notes: moving through a long table (no text change), and
// commands that rewrite lines, each with the restyle that follows every edit.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"

namespace {

struct Editor
{
    EditorView view{EditorStyle::fromPreferences(ColorScheme::light)};
    // Showing the view, loading the text under a fresh id and running the event loop once happen
    // here, so the work they queue is not left for the first timed iteration.
    explicit Editor(const QString &text)
    {
        view.resize(900, 800);
        view.show();
        view.update(QUuid::createUuid(), text);
        view.textView()->setFocus();
        QApplication::processEvents();
    }
};

QString proseLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("- [ ] task %1 with **some** words to style\n").arg(i);
    return text;
}

void BM_TabThroughTable2000Rows(benchmark::State &state)
{
    QString text = proseLines(500) + QStringLiteral("\n| Name | Amount | Note |\n| --- | ---: | --- |\n");
    // The escaped pipe keeps `a \| b` a single cell, so each row still has the header's three
    // columns.
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("| item %1 | %2 | a \\| b |\n").arg(i).arg(i * 3);
    Editor e(text);
    MarkdownTextView *tv = e.view.textView();
    const qsizetype header = text.indexOf(QStringLiteral("| Name"));
    for (auto _ : state) {
        state.PauseTiming();
        // Two past the header's start skips "| " and puts the caret on the N of Name. The caret
        // must be inside the table, since the result of tableAtCaret is dereferenced unchecked
        // below.
        tv->setSelection({header + 2, 0});
        state.ResumeTiming();
        const auto table = tv->tableAtCaret();
        tv->moveToCell(*table, true);
    }
}
BENCHMARK(BM_TabThroughTable2000Rows)->Unit(benchmark::kMillisecond);

void BM_MoveLineDownIn3000Lines(benchmark::State &state)
{
    Editor e(proseLines(3000));
    MarkdownTextView *tv = e.view.textView();
    tv->setSelection({0, 0});
    for (auto _ : state)
        tv->perform(QStringLiteral("qMoveDown:"));
}
// A fixed 100 moves, one line each from the top, stay well short of the 3,000th line.
BENCHMARK(BM_MoveLineDownIn3000Lines)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ToggleDone500SelectedLines(benchmark::State &state)
{
    const QString text = proseLines(500);
    Editor e(text);
    MarkdownTextView *tv = e.view.textView();
    for (auto _ : state) {
        // The length is that of the starting text, so this spans the whole note only while
        // toggling keeps its length.
        tv->setSelection({0, text.size()});
        tv->perform(QStringLiteral("qToggleDone:"));
    }
}
BENCHMARK(BM_ToggleDone500SelectedLines)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
