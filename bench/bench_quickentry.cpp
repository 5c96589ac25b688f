// Quick entry runs on every keystroke of the to-do preview: the date-phrase pass over one typed
// line, the whole quick-entry rewrite, and the detector over a long paragraph.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "notes/TaskMarkers.h"
#include "platform/DatePhraseDetector.h"

namespace {

// Both per-line benchmarks go through these six lines once per iteration, so their iteration time
// covers all six and only the items rate is per line.
const QStringList kLines = {
    "Call the bank tomorrow at 10",
    "Water plants every monday",
    "Read the report tonight",
    "Standup every weekday at 9:30",
    "Buy milk and bread for the weekend trip with the kids",
    "Dentist on March 12",
};

void DetectorOneLine(benchmark::State &state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        for (const QString &line : kLines)
            found += DatePhraseDetector::matches(line).size();
    }
    // Summing the sizes and handing over the total keeps the compiler from dropping calls whose
    // results nothing else reads.
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kLines.size());
}
BENCHMARK(DetectorOneLine);

void QuickEntryOneLine(benchmark::State &state)
{
    qsizetype length = 0;
    for (auto _ : state) {
        for (const QString &line : kLines)
            length += TaskMarkers::parseQuickEntry(line).size();
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * kLines.size());
}
BENCHMARK(QuickEntryOneLine);

void DetectorFiveKilobytes(benchmark::State &state)
{
    QString text;
    // The sentence has 77 characters, so the loop stops after 65 copies, at 5,005 characters.
    while (text.size() < 5000)
        text += "We meet next friday at 5pm to plan the trip; bring 3 maps and 12 sandwiches. ";
    qsizetype found = 0;
    for (auto _ : state)
        found += DatePhraseDetector::matches(text).size();
    benchmark::DoNotOptimize(found);
    // QString holds UTF-16, two bytes for each of these characters, so one pass over the text
    // counts as 10,010 bytes.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(DetectorFiveKilobytes);

} // namespace
