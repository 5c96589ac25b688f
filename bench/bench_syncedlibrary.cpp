// The synced library in the note store and the mirrored folder: opening 10,000 synced notes to a
// published list beside opening the same library as a folder (no launch snapshot), and an
// outside edit of a mirrored file reaching the other computer's file: the mirror and the engine
// alone on the loopback server, and the whole way the application goes on a real sync server.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "SyncLibrary.h"
#include "ThrowawayServer.h"
#include "platform/MemoryKeyStore.h"
#include "platform/VolatileDefaults.h"
#include "store/LibrarySnapshot.h"
#include "store/NoteStore.h"
#include "sync/FolderMirror.h"
#include "sync/LoopbackServer.h"
#include "sync/LoopbackTransport.h"
#include "sync/SyncController.h"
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

// The same edit the whole way the application takes it, on a real PostgreSQL sync server: the
// folder watcher's latency, the import, the controller's delayed pass, the server's notification
// to the other computer, its pass and its mirror's export, until its file holds the edit. Two
// computers of one account in this process, 200 notes in each mirrored folder. Reports p50 and
// p95 in seconds.
static void BM_MirroredEditReachesOtherComputerThroughTheServer(benchmark::State &state)
{
    static ThrowawayServer server;
    if (!server.failure().isEmpty()) {
        state.SkipWithError(("the PostgreSQL server couldn't start: " + server.failure()).toStdString().c_str());
        return;
    }
    const auto until = [](const std::function<bool()> &done, int ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return -1.0;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        return double(clock.nsecsElapsed()) / 1e9;
    };
    for (auto _ : state) {
        const auto database = server.makeDatabase();
        if (!database) {
            state.SkipWithError(database.error().toStdString().c_str());
            return;
        }
        QTemporaryDir dir;
        const SyncServerAddress address = server.address(*database, QStringLiteral("alice"));
        auto keys = std::make_shared<MemoryKeyStore>();
        keys->put(SyncServerAddress::keyStoreService, address.keyStoreAccount(), false,
                  server.password(QStringLiteral("alice")));
        const QString laptopFolder = dir.filePath(QStringLiteral("laptop")),
                      deskFolder = dir.filePath(QStringLiteral("desk"));
        QDir().mkpath(deskFolder);
        const QList<StoredNote> notes = SyncLibrary::notes(200);
        for (const StoredNote &n : notes) {
            QDir().mkpath(QFileInfo(laptopFolder + u'/' + n.relPath).absolutePath());
            QFile f(laptopFolder + u'/' + n.relPath);
            static_cast<void>(f.open(QIODevice::WriteOnly));
            f.write(n.body.toUtf8());
        }
        std::vector<double> times;
        {
            VolatileDefaults laptopDefaults, deskDefaults;
            SyncController laptop(dir.filePath(QStringLiteral("laptop.sqlite")), laptopDefaults);
            SyncController desk(dir.filePath(QStringLiteral("desk.sqlite")), deskDefaults);
            for (SyncController *c : {&laptop, &desk})
                c->setTransportFactory([address, keys](std::shared_ptr<LocalStore> store) {
                    return std::make_shared<PostgresTransport>(store, address, keys.get());
                });
            laptop.setMirroredFolder(laptopFolder);
            desk.setMirroredFolder(deskFolder);
            laptop.setEnabled(true);
            desk.setEnabled(true);
            const QString rel = notes.first().relPath;
            if (until([&] {
                    return laptop.mirror() && desk.mirror()
                        && QFileInfo::exists(deskFolder + u'/' + notes.last().relPath)
                        && QFileInfo::exists(deskFolder + u'/' + rel);
                })
                < 0) {
                state.SkipWithError("the folders were never mirrored");
                return;
            }
            for (int round = 0; round < 20; ++round) {
                const QByteArray text = "# Edited\n\nround " + QByteArray::number(round) + "\n";
                QFile f(laptopFolder + u'/' + rel);
                static_cast<void>(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(text);
                f.close();
                const double took = until([&] {
                    QFile back(deskFolder + u'/' + rel);
                    return back.open(QIODevice::ReadOnly) && back.readAll() == text;
                });
                if (took < 0) {
                    state.SkipWithError("the edit did not arrive");
                    return;
                }
                times.push_back(took);
                // Quiet between rounds, as between two edits of a user's.
                until([] { return false; }, 300);
            }
            laptop.waitForSync();
            desk.waitForSync();
        }
        server.dropDatabase(*database);
        state.counters["p50_s"] = percentile(times, 0.50);
        state.counters["p95_s"] = percentile(times, 0.95);
        state.SetIterationTime(percentile(times, 0.50));
    }
}
BENCHMARK(BM_MirroredEditReachesOtherComputerThroughTheServer)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
