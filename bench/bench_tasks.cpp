// Reading one to-do line full of markers, and rewriting its markers.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "notes/NoteTask.h"
#include "notes/TagParser.h"
#include "notes/TaskMarkers.h"

namespace {
// Times building a NoteTask from a line full of markers and from a plain one, a marker rewrite
// told to keep every value, and tag collection over a 50-line note. The input text is built before
// each timed loop, so the loops measure the calls and the release of their results. The marker
// line is shared by the parse and rewrite benchmarks.
const QString markerLine
    = QStringLiteral("@sam Ship the **release** notes #work/launch @today @evening @when(2025-03-07) "
                     "@remind(2025-03-06 09:15) @snoozed(2025-03-06 08:00) @due(2025-03-10) @every(mon, wed and fri) "
                     "@blocked(waiting for review)");
}

static void BM_NoteTaskParseMarkerHeavyLine(benchmark::State &state)
{
    for (auto _ : state) {
        NoteTask task(3, markerLine, false, 0);
        benchmark::DoNotOptimize(task);
    }
}
BENCHMARK(BM_NoteTaskParseMarkerHeavyLine);

static void BM_NoteTaskParsePlainLine(benchmark::State &state)
{
    const QString plain = QStringLiteral("Buy milk and bread on the way home");
    for (auto _ : state) {
        NoteTask task(3, plain, false, 0);
        benchmark::DoNotOptimize(task);
    }
}
BENCHMARK(BM_NoteTaskParsePlainLine);

static void BM_TaskMarkersApplyKeepAll(benchmark::State &state)
{
    using W = TaskMarkers::When;
    using S = TaskMarkers::Stamp;
    using R = TaskMarkers::Repeat;
    // The shared line has no check box, so the prefix makes it a whole Markdown to-do line.
    const QString line = QStringLiteral("- [ ] ") + markerLine;
    for (auto _ : state) {
        QString out = TaskMarkers::apply(line, W::keep(), S::keep(), S::keep(), R::keep(), S::keep());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TaskMarkersApplyKeepAll);

static void BM_TagParserTagsOfNote(benchmark::State &state)
{
    QString note;
    // Tags repeat: i % 7 gives tag0 to tag6, with tag0 on eight lines and the others on seven.
    // Every line also has a # inside a code span and one in a link target.
    for (int i = 0; i < 50; ++i)
        note += QStringLiteral("- [ ] Item %1 #tag%2 `code #x` see [link](#anchor) #big idea#\n").arg(i).arg(i % 7);
    for (auto _ : state) {
        QStringList tags = TagParser::tags(note);
        benchmark::DoNotOptimize(tags);
    }
}
BENCHMARK(BM_TagParserTagsOfNote);
