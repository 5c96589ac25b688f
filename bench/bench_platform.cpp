// Folder watcher delivery for a burst of writes, and reading a settings key.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/Defaults.h"
#include "platform/FolderWatcher.h"

// Measures how soon a folder watcher's callback runs once a second thread starts writing 1,000
// small files and, separately, what one settings lookup costs. The callback collects timestamps in
// a vector while the main thread pumps the Qt event loop, and the writer notes its own start and
// end. These times are compared only after the join, so the writer's two are read without a race.
static void BM_FolderWatcherBurst1000(benchmark::State &state)
{
    const QString root = VellBench::homeRoot() + "/watched";
    QDir().mkpath(root + "/sub");
    std::vector<std::chrono::steady_clock::time_point> deliveries;
    auto watcher = FolderWatcher::create(root, 0.4, [&] { deliveries.push_back(std::chrono::steady_clock::now()); });
    int round = 0;
    double lastCallAfterBurst = 0;
    for (auto _ : state) {
        // A second thread writes while the main thread delivers, as an outside editor would.
        deliveries.clear();
        std::atomic<bool> done = false;
        std::chrono::steady_clock::time_point start, finished;
        std::thread writer([&] {
            start = std::chrono::steady_clock::now();
            for (int i = 0; i < 1000; ++i) {
                QFile f(QString("%1/sub/f%2.md").arg(root).arg(i));
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray::number(round));
            }
            finished = std::chrono::steady_clock::now();
            done = true;
        });
        // The loop below runs the full 1.5 s whatever arrives, which is why the iteration time is
        // set by hand: wall time would mostly show this wait.
        QDeadlineTimer quiet(1500);
        while (!quiet.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        writer.join();
        const std::chrono::duration<double> first = deliveries.front() - start;
        state.SetIterationTime(first.count());
        // Negative when the last callback came before the writer finished. The counter is
        // overwritten each round, so it reports the final one.
        lastCallAfterBurst = std::chrono::duration<double, std::milli>(deliveries.back() - finished).count();
        state.counters["calls_per_burst"] = double(deliveries.size());
        state.counters["last_call_ms_after_burst"] = lastCallAfterBurst;
        ++round;
    }
}
BENCHMARK(BM_FolderWatcherBurst1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_DefaultsRead(benchmark::State &state)
{
    Defaults d(VellBench::homeRoot() + "/config/bench-settings.json");
    for (int i = 0; i < 200; ++i)
        d.setDouble(QString("key%1").arg(i), i);
    // Built before the loop so that making the string isn't timed; the setup above stored 117
    // under this key.
    const QString key = QStringLiteral("key117");
    for (auto _ : state)
        benchmark::DoNotOptimize(d.doubleValue(key, 16));
}
BENCHMARK(BM_DefaultsRead);
