// Resident memory of the real application on generated folders of 1,000, 10,000 and 50,000 notes:
// VmRSS and VmHWM from /proc after the first list is painted, after the search index is up to date
// and after 30 s idle, each also as a multiple of the library's size on disk, and the resident
// split into private memory (heap, allocator slack, stacks) and mapped files (libraries, fonts).
// A cold start has no launch snapshot and no index yet; a warm start follows it in the same home,
// as the next launch would.
//
// VELL_MEMORY_LIBRARIES names a folder to keep the generated libraries in between runs (50,000
// notes take a while to write); without it they go to the benchmark's private home.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "RealApp.h"

namespace {

constexpr int kIdleSeconds = 30;

// What the notes' files take: the sum of their sizes, as a user's file manager counts them.
qint64 librarySize(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator it(root, {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += it.nextFileInfo().size();
    return bytes;
}

QString librariesRoot()
{
    const QString kept = qEnvironmentVariable("VELL_MEMORY_LIBRARIES");
    return kept.isEmpty() ? VellBench::homeRoot() : kept;
}

} // namespace

// Args: number of notes, 0 for a cold start (no snapshot, no index) or 1 for the warm start after it.
static void BM_ResidentMemory(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool warm = state.range(1) != 0;
    const QString folder
        = LibraryGenerator::generate(librariesRoot() + QStringLiteral("/Library-%1").arg(count), count);
    const double diskMB = double(librarySize(folder)) / (1024.0 * 1024.0);
    const QString home = warm ? VellBench::homeRoot() + QStringLiteral("/app-%1").arg(count)
                              : VellBench::RealApp::freshHome(QStringLiteral("app-%1").arg(count));
    for (auto _ : state) {
        // TOBU_BENCH_APP names another build to measure beside this one (the one before a change).
        VellBench::RealApp app(
            {qEnvironmentVariable("TOBU_BENCH_APP", QStringLiteral(ORLAMERE_BINARY)), folder, home, {}, {}});
        if (!app.start()) {
            state.SkipWithError(app.error().toStdString().c_str());
            return;
        }
        const auto record = [&](const char *when) {
            const VellBench::RealApp::Memory m = app.memory();
            const double rssMB = m.rssKiB / 1024.0, hwmMB = m.hwmKiB / 1024.0;
            state.counters[std::string(when) + "_rss_MB"] = rssMB;
            state.counters[std::string(when) + "_hwm_MB"] = hwmMB;
            state.counters[std::string(when) + "_rss_x"] = rssMB / diskMB;
            state.counters[std::string(when) + "_hwm_x"] = hwmMB / diskMB;
            state.counters[std::string(when) + "_anon_MB"] = m.anonKiB / 1024.0;
            state.counters[std::string(when) + "_file_MB"] = m.fileKiB / 1024.0;
        };
        if (!app.waitForLine(QStringLiteral("first note list paint since launch"), std::chrono::minutes(10))) {
            state.SkipWithError("no first list paint");
            return;
        }
        record("1paint");
        if (!app.waitForLine(QStringLiteral("search index up to date"), std::chrono::minutes(10))) {
            state.SkipWithError("the index was never up to date");
            return;
        }
        record("2index");
        QThread::sleep(kIdleSeconds);
        record("3idle");
        app.stop();
    }
    state.counters["disk_MB"] = diskMB;
}
BENCHMARK(BM_ResidentMemory)
    ->ArgNames({"notes", "warm"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
