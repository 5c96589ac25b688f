// Resident memory of the real application on generated libraries of 1,000, 10,000 and 50,000 notes,
// a folder of Markdown files and the built-in library of the same notes: VmRSS and VmHWM from /proc
// after the first list is painted, after the search index is up to date and after 30 s idle, and
// the resident split into private memory (heap, allocator slack, stacks) and mapped files
// (libraries, fonts). Beside each, in the same round, the same application on a library of 5 notes
// of the same kind: what the library costs is the difference, given per note and as a multiple of
// the bytes the library reads (a folder lists at most 10,000 files: at 50,000 the multiple is of
// the files it lists, found by the same walk). A cold start has no launch snapshot and no index
// yet; a warm start follows it in the same home, as the next launch would.
//
// VELL_MEMORY_LIBRARIES names a folder to keep the generated libraries in between runs (50,000
// notes take a while to write); without it they go to the benchmark's private home.
#include <QDir>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "RealApp.h"
#include "store/FolderScan.h"

namespace {

constexpr int kIdleSeconds = 30;
constexpr int kAnchorNotes = 5;

QString librariesRoot()
{
    const QString kept = qEnvironmentVariable("VELL_MEMORY_LIBRARIES");
    return kept.isEmpty() ? VellBench::homeRoot() : kept;
}

// A library of `count` notes of one kind: the folder, or the built-in library's file.
struct Library
{
    bool builtIn = false;
    QString path;
    // What the application reads of it: the files the folder scan lists (their sizes summed, as
    // a file manager counts them), or the built-in library's one file; and how many notes that is.
    double readMB = 0;
    qsizetype notes = 0;
};

Library library(int count, bool builtIn)
{
    Library out;
    out.builtIn = builtIn;
    if (builtIn) {
        out.path = LibraryGenerator::generateBuiltIn(
            librariesRoot() + QStringLiteral("/BuiltIn-%1/notes.json").arg(count), count);
        out.readMB = double(QFileInfo(out.path).size()) / (1024.0 * 1024.0);
        out.notes = count;
        return out;
    }
    out.path = LibraryGenerator::generate(librariesRoot() + QStringLiteral("/Library-%1").arg(count), count);
    qint64 bytes = 0;
    const FolderScan::ScanResult listed = FolderScan::scanTree(out.path);
    for (const FolderScan::FileInfo &file : listed.files)
        bytes += file.size;
    out.readMB = double(bytes) / (1024.0 * 1024.0);
    out.notes = listed.files.size();
    return out;
}

struct Sample
{
    VellBench::RealApp::Memory painted, indexed, idle;
};

// One start in `home` (a first start when `fresh`), sampled at the three moments.
std::optional<Sample> run(const Library &lib, const QString &home, QString &error)
{
    VellBench::RealApp::Options o;
    // TOBU_BENCH_APP names another build to measure beside this one (the one before a change).
    o.executable = qEnvironmentVariable("TOBU_BENCH_APP", QStringLiteral(ORLAMERE_BINARY));
    o.home = home;
    if (lib.builtIn) {
        const QString file = home + QStringLiteral("/data/Orlamere/notes.json");
        if (!QFile::exists(file)) {
            QDir().mkpath(QFileInfo(file).path());
            QFile::copy(lib.path, file);
        }
    } else {
        o.folder = lib.path;
    }
    VellBench::RealApp app(o);
    if (!app.start()) {
        error = app.error();
        return std::nullopt;
    }
    Sample s;
    if (!app.waitForLine(QStringLiteral("first note list paint since launch"), std::chrono::minutes(10))) {
        error = QStringLiteral("no first list paint");
        return std::nullopt;
    }
    s.painted = app.memory();
    if (!app.waitForLine(QStringLiteral("search index up to date"), std::chrono::minutes(10))) {
        error = QStringLiteral("the index was never up to date");
        return std::nullopt;
    }
    s.indexed = app.memory();
    QThread::sleep(kIdleSeconds);
    s.idle = app.memory();
    app.stop(std::chrono::seconds(60));
    return s;
}

// A cold start, and for `warm` the start after it in the same home.
std::optional<Sample> measured(const Library &lib, const QString &name, bool warm, QString &error)
{
    const QString home = VellBench::RealApp::freshHome(name);
    std::optional<Sample> s = run(lib, home, error);
    if (s && warm)
        s = run(lib, home, error);
    return s;
}

} // namespace

// Args: number of notes, 0 for a cold start (no snapshot, no index) or 1 for the warm start after
// it, 0 for a folder library or 1 for the built-in library.
static void BM_ResidentMemory(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool warm = state.range(1) != 0;
    const bool builtIn = state.range(2) != 0;
    const Library lib = library(count, builtIn);
    const Library anchor = library(kAnchorNotes, builtIn);
    const QString kind = builtIn ? QStringLiteral("builtin") : QStringLiteral("folder");
    for (auto _ : state) {
        QString error;
        // The anchor first: what the application takes with next to no library, in this round.
        const std::optional<Sample> base = measured(anchor, kind + QStringLiteral("-anchor"), warm, error);
        const std::optional<Sample> s
            = base ? measured(lib, kind + QStringLiteral("-%1").arg(count), warm, error) : std::nullopt;
        if (!s) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        const auto record
            = [&](const char *when, const VellBench::RealApp::Memory &m, const VellBench::RealApp::Memory &b) {
                  const double rssMB = m.rssKiB / 1024.0, hwmMB = m.hwmKiB / 1024.0;
                  state.counters[std::string(when) + "_rss_MB"] = rssMB;
                  state.counters[std::string(when) + "_hwm_MB"] = hwmMB;
                  state.counters[std::string(when) + "_anon_MB"] = m.anonKiB / 1024.0;
                  state.counters[std::string(when) + "_file_MB"] = m.fileKiB / 1024.0;
                  // What the library costs: beyond the application on five notes.
                  const double libraryMB = (m.rssKiB - b.rssKiB) / 1024.0;
                  state.counters[std::string(when) + "_library_MB"] = libraryMB;
                  state.counters[std::string(when) + "_library_x"] = libraryMB / lib.readMB;
                  state.counters[std::string(when) + "_KiB_per_note"] = (m.rssKiB - b.rssKiB) / double(lib.notes);
              };
        record("1paint", s->painted, base->painted);
        record("2index", s->indexed, base->indexed);
        record("3idle", s->idle, base->idle);
        state.counters["anchor_idle_rss_MB"] = base->idle.rssKiB / 1024.0;
    }
    state.counters["read_MB"] = lib.readMB;
    state.counters["notes_read"] = double(lib.notes);
}
BENCHMARK(BM_ResidentMemory)
    ->ArgNames({"notes", "warm", "builtin"})
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
