// Restyling while typing: one keystroke in a 100 KB and a 1 MB note (restyle plus document update,
// with the editor's layout placing the edited block again), the same with Qt's standard document
// layout and with no layout at all, the highlighter's full pass alone, and loading a
// 1 MB note into the engine.
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

#include "BenchSupport.h"
#include "markdown/MarkdownDocument.h"
#include "markdown/MarkdownLayout.h"
#include "markdown/MarkdownTokenizer.h"
#include "notes/MarkdownGrammar.h"
#include "platform/Pattern.h"

namespace {

// A realistic note of about `bytes` characters: headings, prose with inline markup, lists and to-dos,
// tables, code blocks and 50 image lines spread through it.
QString note(qsizetype bytes)
{
    const QString section = QStringLiteral(
        "## Section %1\n\nSome prose with **bold**, _italic_, `code`, a [link](https://example.org/%1) and "
        "[[Note %1]] #project/alpha plus https://example.org/page.\n"
        "- [ ] Write the report @today @due(2025-03-01) #work\n- [x] Send the draft @ana\n"
        "  - nested bullet with ==highlight== and ~~strike~~\n1. first step\n2. second step\n"
        "> a quoted line of text\n\n"
        "| Name | Qty | Note |\n|:---|---:|:---:|\n| Apples | 3 | `fresh` |\n| Pears | 5 | **ripe** |\n\n"
        "```\nlet x = %1; // # not a heading\n```\n\n");
    QString text;
    int i = 0;
    while (text.size() < bytes)
        text += section.arg(i++);
    // 50 image lines, evenly spread at line starts.
    QStringList lines = text.split('\n');
    for (int k = 0; k < 50; ++k)
        lines.insert(qsizetype(lines.size()) * k / 50, QStringLiteral("![figure %1](assets/figure-%1.png)").arg(k));
    return lines.join('\n');
}

EditorStyle benchStyle()
{
    return EditorStyle{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, true};
}

TextRange paragraphAt(const QString &text, qsizetype position)
{
    qsizetype a = position, b = position;
    while (a > 0 && text[a - 1] != '\n')
        --a;
    while (b < text.size() && text[b] != '\n')
        ++b;
    return {a, qMin<qsizetype>(b + 1, text.size()) - a};
}

// A document layout that lays out nothing: what the engine costs before Qt's standard layout
// re-positions every block after the edited one.
class IdleLayout : public QAbstractTextDocumentLayout
{
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter *, const PaintContext &) override { }
    int hitTest(const QPointF &, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame *) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock &) const override { return {}; }
    void documentChanged(int, int, int) override { }
};

enum class Layout { editor, qtStandard, idle };

void keystroke(benchmark::State &state, qsizetype bytes, bool laidOut, Layout kind = Layout::editor)
{
    QTextDocument doc;
    MarkdownLayout *editorLayout = nullptr;
    if (kind == Layout::idle)
        doc.setDocumentLayout(new IdleLayout(&doc));
    else if (kind == Layout::editor)
        doc.setDocumentLayout(editorLayout = new MarkdownLayout(&doc));
    MarkdownHighlighter h(benchStyle());
    h.noteFile = QStringLiteral("/notes/Bench.md");
    h.imageSize = [](const QUrl &) {
        return std::optional<QSizeF>(QSizeF(1200, 800));
    };
    MarkdownDocument md(&doc, &h);
    if (laidOut)
        doc.setTextWidth(720);
    md.load(note(bytes));
    if (editorLayout)
        editorLayout->layoutAll();
    else if (laidOut)
        doc.documentLayout()->documentSize();
    // Type in the middle of a prose line, alternately adding and removing a character.
    const qsizetype at = md.text().indexOf(QStringLiteral("Some prose"), md.text().size() / 2) + 5;
    std::vector<double> ms, restyleMs;
    bool insert = true;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QTextCursor cursor(&doc);
        cursor.setPosition(int(at));
        if (insert) {
            cursor.insertText(QStringLiteral("x"));
        } else {
            cursor.setPosition(int(at) + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        insert = !insert;
        const qint64 edited = timer.nsecsElapsed();
        md.restyle(paragraphAt(md.text(), at));
        // What the editor does next: place the caret's block, which lays it out again.
        if (editorLayout)
            editorLayout->blockBoundingRect(doc.findBlock(int(at)));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        restyleMs.push_back((timer.nsecsElapsed() - edited) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    std::sort(restyleMs.begin(), restyleMs.end());
    state.counters["restyle_p50_ms"] = restyleMs[restyleMs.size() / 2];
    state.counters["windowed"] = md.lastWrites().windowed;
}

// The editor's own layout, every block laid out before typing starts.
void BM_Keystroke100KB(benchmark::State &state)
{
    keystroke(state, 100 * 1024, true);
}
void BM_Keystroke1MB(benchmark::State &state)
{
    keystroke(state, 1024 * 1024, true);
}
// Qt's standard document layout, for comparison.
void BM_Keystroke100KBQtLayout(benchmark::State &state)
{
    keystroke(state, 100 * 1024, true, Layout::qtStandard);
}
void BM_Keystroke1MBQtLayout(benchmark::State &state)
{
    keystroke(state, 1024 * 1024, true, Layout::qtStandard);
}

void BM_Keystroke100KBEngineOnly(benchmark::State &state)
{
    keystroke(state, 100 * 1024, false, Layout::idle);
}
void BM_Keystroke1MBEngineOnly(benchmark::State &state)
{
    keystroke(state, 1024 * 1024, false, Layout::idle);
}

void highlightOnly(benchmark::State &state, qsizetype bytes)
{
    MarkdownHighlighter h(benchStyle());
    h.imageSize = [](const QUrl &) {
        return std::optional<QSizeF>(QSizeF(1200, 800));
    };
    h.noteFile = QStringLiteral("/notes/Bench.md");
    StyledText storage(note(bytes));
    for (auto _ : state)
        benchmark::DoNotOptimize(h.highlight(storage, {Ranges::notFound, 0}));
}

void BM_Highlight100KB(benchmark::State &state)
{
    highlightOnly(state, 100 * 1024);
}
void BM_Highlight1MB(benchmark::State &state)
{
    highlightOnly(state, 1024 * 1024);
}

void BM_Load1MB(benchmark::State &state)
{
    const QString text = note(1024 * 1024);
    for (auto _ : state) {
        QTextDocument doc;
        doc.setDocumentLayout(new MarkdownLayout(&doc));
        doc.setTextWidth(720);
        MarkdownHighlighter h(benchStyle());
        MarkdownDocument md(&doc, &h);
        md.load(text);
        benchmark::DoNotOptimize(md.decorations().size());
    }
}

// One line of emphasis openers and no closer ("*a *a *a …", as a pasted log may hold): the
// tokenizer stays linear in the line's length. Beside it, the italic pattern matched over the line
// alone, as the tokenizer once searched it: quadratic, so only on the shorter line.
QString openersLine(qsizetype characters)
{
    QString line;
    while (line.size() < characters)
        line += QStringLiteral("*a ");
    return line;
}

void BM_TokenizeLineOfOpeners(benchmark::State &state)
{
    const QString line = openersLine(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownTokenizer::tokenize(line).tokens.size());
}

void BM_ItalicPatternOverLineOfOpeners(benchmark::State &state)
{
    const QString line = openersLine(state.range(0));
    const QRegularExpression italic
        = compilePattern(QString(MarkdownGrammar::italic), QRegularExpression::MultilineOption);
    for (auto _ : state) {
        int found = 0;
        for (auto it = italic.globalMatch(line); it.hasNext(); it.next())
            ++found;
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_Keystroke100KB)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_Keystroke1MB)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_Keystroke100KBQtLayout)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_Keystroke1MBQtLayout)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Keystroke100KBEngineOnly)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_Keystroke1MBEngineOnly)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Highlight100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Highlight1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TokenizeLineOfOpeners)->Arg(30 * 1000)->Arg(300 * 1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItalicPatternOverLineOfOpeners)->Arg(30 * 1000)->Unit(benchmark::kMillisecond)->Iterations(1);
