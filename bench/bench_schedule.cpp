// The schedule picker asks completion on every keystroke after "@": the trigger in the line, the
// preset catalogue, the typed reading and the ranking. Typed schedule texts are read on their own.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "reminders/ScheduleCompletion.h"

namespace {

// What the picker sees while "tomorrow at 5pm", "daily at 8:30", "due dec 3" and a name are typed.
QStringList keystrokes()
{
    QStringList out;
    for (const QString &typed : {QStringLiteral("tomorrow at 5pm"), QStringLiteral("daily at 8:30"),
                                 QStringLiteral("due dec 3"), QStringLiteral("comet")})
        for (qsizetype n = 0; n <= typed.size(); ++n)
            out << typed.left(n);
    return out;
}

const QStringList kNames = {"atlas", "beacon", "claude", "codex", "comet", "delta"};

void CompletionPerKeystroke(benchmark::State &state)
{
    const QStringList queries = keystrokes();
    const QDateTime now = QDateTime::currentDateTime();
    qsizetype shown = 0;
    for (auto _ : state) {
        for (const QString &q : queries) {
            const QString line = QStringLiteral("- [ ] @") + q;
            const auto trigger = ScheduleCompletion::trigger(line, line.size());
            shown += ScheduleCompletion::options(trigger ? trigger->query : q, now, 8, kNames).size();
        }
    }
    benchmark::DoNotOptimize(shown);
    state.SetItemsProcessed(state.iterations() * queries.size());
}
BENCHMARK(CompletionPerKeystroke)->Unit(benchmark::kMicrosecond);

void TypedScheduleText(benchmark::State &state)
{
    const QStringList texts
        = {"tomorrow at 5pm",    "daily at 8:30", "due dec 3",    "remind me fri 9am",
           "every mon, wed 7pm", "fri 9",         "start monday", "meeting with the group tomorrow"};
    const QDateTime now = QDateTime::currentDateTime();
    qsizetype found = 0;
    for (auto _ : state)
        for (const QString &t : texts)
            found += ScheduleCompletion::typedOptions(t, now).size();
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(TypedScheduleText)->Unit(benchmark::kMicrosecond);

} // namespace
