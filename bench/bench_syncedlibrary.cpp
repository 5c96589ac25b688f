// The synced library in the note store and the mirrored folder: opening 10,000 synced notes to a
// published list beside opening the same library as a folder (no launch snapshot), and an
// outside edit of a mirrored file reaching the other computer's file.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "SyncLibrary.h"
#include "store/LibrarySnapshot.h"
#include "store/NoteStore.h"
#include "sync/FolderMirror.h"
#include "sync/LoopbackServer.h"
#include "sync/LoopbackTransport.h"
#include "sync/SyncEngine.h"
#include "sync/SyncedLibraryRows.h"

namespace {

constexpr int kNotes = 10000;

bool spinUntil(const std::function<bool()> &done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

std::shared_ptr<LocalStore> syncedLibrary()
{
    static std::shared_ptr<LocalStore> store = [] {
        auto made = LocalStore::open(VellBench::homeRoot() + "/synced/Synced.sqlite");
        std::shared_ptr<LocalStore> s = made.value();
        if (s->noteCount().value() == 0) {
            const QList<StoredNote> notes = SyncLibrary::notes(kNotes);
            static_cast<void>(s->writer()->write([&](Database &db) -> Result<void> {
                for (const StoredNote &n : notes)
                    if (Result<void> done = Records::insert(db, n); !done)
                        return done;
                return {};
            }));
        }
        return s;
    }();
    return store;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace

// From openSynced to every note in the published list.
static void BM_OpenSyncedLibrary(benchmark::State &state)
{
    const std::shared_ptr<LocalStore> db = syncedLibrary();
    NoteStore store(VellBench::homeRoot() + "/synced-iso");
    for (auto _ : state) {
        state.PauseTiming();
        store.switchToBuiltIn();
        state.ResumeTiming();
        SyncedLibraryRows::open(store, db);
        state.PauseTiming();
        if (store.notes().size() != kNotes)
            state.SkipWithError("not every note was listed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSyncedLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same number of notes opened as a folder library, without a launch snapshot: the baseline.
static void BM_OpenFolderLibraryWithoutSnapshot(benchmark::State &state)
{
    const QString root = LibraryGenerator::generate(VellBench::homeRoot() + "/Library", kNotes);
    NoteStore store(VellBench::homeRoot() + "/folder-iso");
    for (auto _ : state) {
        state.PauseTiming();
        store.switchToBuiltIn();
        QFile::remove(LibrarySnapshot::fileURL(root));
        state.ResumeTiming();
        store.openFolder(root);
        spinUntil([&] { return !store.isLoading() && store.notes().size() >= kNotes; });
        state.PauseTiming();
        if (store.notes().size() != kNotes)
            state.SkipWithError("not every note was listed");
        spinUntil([&] { return !store.isScanning(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFolderLibraryWithoutSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

// An edit written into a mirrored file on one computer, until the other computer's file holds it:
// the import, both sync passes (loopback server) and the export. Reports p50 and p95.
static void BM_MirroredEditReachesOtherDevice(benchmark::State &state)
{
    auto server = std::make_shared<LoopbackServer>();
    struct Side
    {
        QString folder;
        std::shared_ptr<LocalStore> db;
        std::unique_ptr<SyncEngine> engine;
        std::shared_ptr<FolderMirror> mirror;
    };
    const auto side = [&](const QString &name) {
        Side s;
        s.folder = VellBench::homeRoot() + "/mirror-" + name;
        QDir(s.folder).removeRecursively();
        QDir().mkpath(s.folder);
        s.db = LocalStore::inMemory().value();
        s.engine = std::make_unique<SyncEngine>(s.db, std::make_shared<LoopbackTransport>(server, "alice", 250, 100),
                                                name, 250, std::nullopt);
        s.mirror = std::make_shared<FolderMirror>(s.folder, s.db, name, FolderMirror::DeleteMode::remove);
        return s;
    };
    Side laptop = side("laptop"), desk = side("desk");
    // A mirrored folder of 1,000 notes on both sides.
    for (const StoredNote &n : SyncLibrary::notes(1000))
        static_cast<void>(laptop.db->createNote(n.body, n.relPath, n.id, n.createdAt));
    static_cast<void>(laptop.mirror->exportChanges());
    static_cast<void>(laptop.engine->sync());
    static_cast<void>(desk.engine->sync());
    static_cast<void>(desk.mirror->exportChanges());
    const QString rel = SyncLibrary::notes(1).first().relPath;
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        const QByteArray text = "# Edited\n\nround " + QByteArray::number(++round) + "\n";
        QElapsedTimer clock;
        clock.start();
        QFile f(laptop.folder + '/' + rel);
        static_cast<void>(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        static_cast<void>(laptop.mirror->importChanges());
        static_cast<void>(laptop.engine->sync());
        static_cast<void>(desk.engine->sync());
        static_cast<void>(desk.mirror->exportChanges());
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        QFile back(desk.folder + '/' + rel);
        if (!back.open(QIODevice::ReadOnly) || back.readAll() != text)
            state.SkipWithError("the edit did not arrive");
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
}
BENCHMARK(BM_MirroredEditReachesOtherDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
