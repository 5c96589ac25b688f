// Folder watcher delivery for a burst of writes, and reading a settings key.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>
#include <chrono>

#include "BenchSupport.h"
#include "platform/Defaults.h"
#include "platform/FolderWatcher.h"

static void BM_FolderWatcherBurst1000(benchmark::State &state)
{
    const QString root = VellBench::homeRoot() + "/watched";
    QDir().mkpath(root + "/sub");
    int calls = 0;
    auto watcher = FolderWatcher::create(root, 0.4, [&] { ++calls; });
    int round = 0;
    for (auto _ : state) {
        // Time from the start of the burst until the first delivery reaches the main thread.
        const int before = calls;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            QFile f(QString("%1/sub/f%2.md").arg(root).arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray::number(round));
        }
        while (calls == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const std::chrono::duration<double> first = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(first.count());
        // Let the gathered second call land so that rounds don't overlap.
        QDeadlineTimer quiet(900);
        while (!quiet.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.counters["calls_per_burst"] = calls - before;
        ++round;
    }
}
BENCHMARK(BM_FolderWatcherBurst1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_DefaultsRead(benchmark::State &state)
{
    Defaults d(VellBench::homeRoot() + "/config/bench-settings.json");
    for (int i = 0; i < 200; ++i)
        d.setDouble(QString("key%1").arg(i), i);
    const QString key = QStringLiteral("key117");
    for (auto _ : state)
        benchmark::DoNotOptimize(d.doubleValue(key, 16));
}
BENCHMARK(BM_DefaultsRead);
