// Resident memory of the real application on generated libraries of 1,000, 10,000 and 50,000 notes,
// a folder of Markdown files (kept in subfolders, or all at its root) and the built-in library of
// the same notes: VmRSS and VmHWM from /proc after the first list is painted, after the search
// index is up to date and after 30 s idle, and
// the resident split into private memory (heap, allocator slack, stacks) and mapped files
// (libraries, fonts). Beside each, in the same round, the same application on a library of 5 notes
// of the same kind: what the library costs is the difference, given per note and as a multiple of
// the bytes the library reads (a folder lists at most 10,000 files: at 50,000 the multiple is of
// the files it lists, found by the same walk). A cold start has no launch snapshot and no index
// yet; a warm start follows it in the same home, as the next launch would.
//
// VELL_MEMORY_LIBRARIES names a folder to keep the generated libraries in between runs (50,000
// notes take a while to write); without it they go to the benchmark's private home.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <list>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "RealApp.h"
#include "platform/HeapRelease.h"
#include "platform/Workers.h"
#include "store/FolderScan.h"

namespace {

constexpr int kIdleSeconds = 30;
constexpr int kAnchorNotes = 5;

QString librariesRoot()
{
    const QString kept = qEnvironmentVariable("VELL_MEMORY_LIBRARIES");
    return kept.isEmpty() ? VellBench::homeRoot() : kept;
}

// The kinds of library measured. A folder kept in subfolders opens at its root, whose list shows
// none of its notes; the built-in library's list shows them all, and with them their dates, whose
// formatting takes the locale's date data (a few megabytes, the same for any library whose list
// shows dates). The flat folder holds the same notes with the built-in library's dates at its
// root, so that its list shows what the built-in library's shows.
enum class Kind { folder = 0, builtIn = 1, flatFolder = 2 };

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::folder: return QStringLiteral("folder");
    case Kind::builtIn: return QStringLiteral("builtin");
    case Kind::flatFolder: return QStringLiteral("flat");
    }
    return {};
}

// The notes generateBuiltIn() writes, with its dates, as files at the folder's root.
QString generateFlat(const QString &root, int count)
{
    const QString done = root + QStringLiteral("/.generated-flat");
    if (QFile::exists(done))
        return root;
    QDir().mkpath(root);
    QRandomGenerator random(20261216);
    const QDateTime base(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/Note %2.md").arg(root).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        file.write(LibraryGenerator::noteText(i, random).toUtf8());
        file.flush(); // else closing writes the file again, after its date was set
        file.setFileTime(base.addSecs(-30 * i), QFileDevice::FileModificationTime);
    }
    QFile marker(done);
    marker.open(QIODevice::WriteOnly);
    return root;
}

// A library of `count` notes of one kind: a folder, or the built-in library's file.
struct Library
{
    bool builtIn = false;
    QString path;
    // What the application reads of it: the files the folder scan lists (their sizes summed, as
    // a file manager counts them), or the built-in library's one file; and how many notes that is.
    double readMB = 0;
    qsizetype notes = 0;
};

Library library(int count, Kind kind)
{
    Library out;
    out.builtIn = kind == Kind::builtIn;
    if (out.builtIn) {
        out.path = LibraryGenerator::generateBuiltIn(
            librariesRoot() + QStringLiteral("/BuiltIn-%1/notes.json").arg(count), count);
        out.readMB = double(QFileInfo(out.path).size()) / (1024.0 * 1024.0);
        out.notes = count;
        return out;
    }
    out.path = kind == Kind::flatFolder
        ? generateFlat(librariesRoot() + QStringLiteral("/Flat-%1").arg(count), count)
        : LibraryGenerator::generate(librariesRoot() + QStringLiteral("/Library-%1").arg(count), count);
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
// it, and the kind of library: 0 a folder kept in subfolders, 1 the built-in library, 2 a flat
// folder of the same notes and dates as the built-in library.
static void BM_ResidentMemory(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool warm = state.range(1) != 0;
    const Kind libraryKind = Kind(state.range(2));
    const Library lib = library(count, libraryKind);
    const Library anchor = library(kAnchorNotes, libraryKind);
    const QString kind = kindName(libraryKind);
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
    ->ArgNames({"notes", "warm", "library"})
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

namespace {

using Clock = std::chrono::steady_clock;

// The main thread's frees: the longest, and how many took over a millisecond, of those that
// overlapped a release and of the others (waiting on a reader's own allocations, or taken off the
// core).
struct FreeWaits
{
    struct One
    {
        std::int64_t beginNs, ns;
    };
    std::vector<One> round;
    double longestDuringUs = 0, longestOtherUs = 0;
    int overMsDuring = 0, overMsOther = 0, during = 0, frees = 0;
    void add(Clock::time_point begin, Clock::time_point end)
    {
        round.push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(begin.time_since_epoch()).count(),
                         std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count()});
    }
    void endRound(HeapRelease::Span release)
    {
        for (const One &f : round) {
            const double us = f.ns / 1000.0;
            const bool overlaps = f.beginNs < release.endNs && f.beginNs + f.ns > release.beginNs;
            (overlaps ? longestDuringUs : longestOtherUs) = std::max(overlaps ? longestDuringUs : longestOtherUs, us);
            (overlaps ? overMsDuring : overMsOther) += us > 1000 ? 1 : 0;
            during += overlaps ? 1 : 0;
            ++frees;
        }
        round.clear();
    }
};

// A large read as a reading thread makes one: every note's text and its lines, of which the
// library keeps one text in four; the rest is freed, leaving free room all through the arena.
std::vector<QString> largeRead(int notes)
{
    QRandomGenerator random(20261228);
    std::vector<QString> texts;
    std::vector<QStringList> lines;
    texts.reserve(size_t(notes));
    lines.reserve(size_t(notes));
    for (int i = 0; i < notes; ++i) {
        texts.push_back(LibraryGenerator::noteText(i, random));
        lines.push_back(texts.back().split(QLatin1Char('\n')));
    }
    std::vector<QString> kept;
    for (size_t i = 0; i < texts.size(); i += 4)
        kept.push_back(texts[i]);
    return kept;
}

} // namespace

// The main thread's longest wait in free() while the heap's free pages go back after a large read
// on a reading thread. The user types while the library comes in: a key every 50 ms whose work
// frees blocks the reading thread made before its read (the main thread drops notes and texts
// that readers made: they go back to the reader's arena, under its lock) and some of its own; a
// second after the read's result came the user pauses for a second, then types on. Args: the
// release as it was (0: at once on the reading thread, after the read) or through
// HeapRelease::returnFreed (1); and how many busy threads share the cores (0, or enough to load
// them as a busy machine does: a thread that holds an arena's lock is then taken off its core).
static void BM_MainThreadFreeWaitDuringRelease(benchmark::State &state)
{
    HeapRelease::limitArenas(); // as the application does first
    const bool deferred = state.range(0) != 0;
    const int busy = int(state.range(1));
    constexpr int kNotes = 10000;
    constexpr int kHanded = 8000;
    std::atomic<bool> stopBusy{false};
    std::list<WorkerThread> busyThreads;
    for (int i = 0; i < busy; ++i)
        busyThreads.emplace_back(QStringLiteral("busy"), [&stopBusy] {
            volatile std::uint64_t n = 0;
            while (!stopBusy.load(std::memory_order_relaxed))
                n = n + 1;
        });
    QObject context;
    FreeWaits waits;
    std::uint64_t releasesSeen = 0;
    double releaseMs = 0;
    for (auto _ : state) {
        const std::uint64_t releasesBefore = HeapRelease::releases();
        std::vector<void *> handed(kHanded, nullptr);
        std::atomic<int> handedReady{0};
        int handedFreed = 0;
        bool arrived = false;
        QElapsedTimer sinceArrived;
        QEventLoop loop;
        QSemaphore read;
        const bool started = Workers::general().start([&, deferred] {
            for (int i = 0; i < kHanded; ++i)
                handed[size_t(i)] = std::malloc(size_t(1536 + 37 * (i % 300)));
            handedReady.store(kHanded, std::memory_order_release);
            std::vector<QString> kept = largeRead(kNotes);
            if (deferred)
                HeapRelease::returnFreed();
            else
                HeapRelease::returnFreedNow();
            auto result = std::make_shared<std::vector<QString>>(std::move(kept));
            Workers::post(&context, [&arrived, &sinceArrived, result] {
                result->clear();
                arrived = true;
                sinceArrived.start();
            });
            read.release();
        });
        if (!started) {
            state.SkipWithError("the pool refused the read");
            break;
        }
        QObject keyTarget;
        QTimer frame;
        QObject::connect(&frame, &QTimer::timeout, &loop, [&] {
            if (arrived && sinceArrived.elapsed() >= 1000 && sinceArrived.elapsed() < 2000)
                return; // the pause
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(&keyTarget, &key);
            const int ready = handedReady.load(std::memory_order_acquire);
            for (int i = 0; i < 16 && handedFreed < ready; ++i, ++handedFreed) {
                const auto t0 = Clock::now();
                std::free(handed[size_t(handedFreed)]);
                waits.add(t0, Clock::now());
            }
            std::vector<void *> own;
            own.reserve(16);
            for (int i = 0; i < 16; ++i)
                own.push_back(std::malloc(size_t(2048 + 997 * i)));
            for (void *block : own) {
                const auto t0 = Clock::now();
                std::free(block);
                waits.add(t0, Clock::now());
            }
        });
        frame.start(50);
        // Until the release has run and the user has typed on after the pause.
        QElapsedTimer since;
        since.start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            const bool released = HeapRelease::releases() > releasesBefore;
            if ((arrived && released && sinceArrived.elapsed() > 2500) || since.elapsed() > 60000)
                loop.quit();
        });
        watch.start(50);
        loop.exec();
        read.acquire();
        for (; handedFreed < kHanded; ++handedFreed)
            std::free(handed[size_t(handedFreed)]);
        releasesSeen += HeapRelease::releases() - releasesBefore;
        const HeapRelease::Span release = HeapRelease::lastRelease();
        waits.endRound(release);
        releaseMs = std::max(releaseMs, (release.endNs - release.beginNs) / 1e6);
    }
    stopBusy = true;
    busyThreads.clear();
    state.counters["during_release_longest_free_us"] = waits.longestDuringUs;
    state.counters["during_release_frees_over_1ms"] = waits.overMsDuring;
    state.counters["during_release_frees"] = waits.during;
    state.counters["other_longest_free_us"] = waits.longestOtherUs;
    state.counters["other_frees_over_1ms"] = waits.overMsOther;
    state.counters["frees"] = waits.frees;
    state.counters["releases"] = double(releasesSeen);
    state.counters["longest_release_ms"] = releaseMs;
}
BENCHMARK(BM_MainThreadFreeWaitDuringRelease)
    ->ArgNames({"deferred", "busy"})
    ->ArgsProduct({{0, 1}, {0, 12}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
