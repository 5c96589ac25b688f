// The sync database with a generated library of 10,000 notes: writing the rows, reading them
// back, and a prefix search over them, beside the SQLite command-line tool importing the same rows;
// then whole sync passes of that library through the in-memory loopback server.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <functional>

#include "BenchSupport.h"
#include "SyncLibrary.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/LoopbackTransport.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"

namespace {

constexpr int kNotes = 10000;

// The rows of the generated library, as the sync database stores them.
const QList<StoredNote> &rows()
{
    static const QList<StoredNote> notes = SyncLibrary::notes(kNotes);
    return notes;
}

// An empty, migrated database file, made once and copied for each run.
QString emptyDatabase()
{
    static const QString path = [] {
        const QString p = VellBench::homeRoot() + "/empty-sync.sqlite";
        (void)LocalStore::open(p);
        return p;
    }();
    return path;
}

QString freshCopy()
{
    static int n = 0;
    const QString path = VellBench::homeRoot() + QStringLiteral("/sync-%1.sqlite").arg(++n);
    QFile::copy(emptyDatabase(), path);
    return path;
}

Result<void> insertAll(LocalStore &store)
{
    return store.writer()->write([](Database &db) -> Result<void> {
        for (const StoredNote &n : rows())
            if (auto r = Records::insert(db, n); !r)
                return r;
        return {};
    });
}

// Runs that each write a whole database are timed once per repetition, by the clock.
void wholeRuns(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

void removeDatabase(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// Times `work` on a new, empty database file for each run, the opening included.
void onFreshDatabase(benchmark::State &state, const std::function<void(LocalStore &store)> &work)
{
    (void)rows();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshCopy();
        state.ResumeTiming();
        auto store = LocalStore::open(path).value();
        work(*store);
        state.PauseTiming();
        store.reset();
        removeDatabase(path);
        state.ResumeTiming();
    }
}

// One write, as the sync engine applies a fetched batch; then everything read back.
void BM_InsertRowsInOneWriteAndReadBack(benchmark::State &state)
{
    onFreshDatabase(state, [&state](LocalStore &store) {
        if (const auto written = insertAll(store); !written)
            state.SkipWithError(written.error().toStdString().c_str());
        benchmark::DoNotOptimize(store.allNotes().value().size());
        benchmark::DoNotOptimize(store.listRows(true).value().size());
    });
}
BENCHMARK(BM_InsertRowsInOneWriteAndReadBack)->Apply(wholeRuns);

// Each note made on its own, as the user makes notes: a write and its commit per note.
void BM_CreateNotesOneByOne(benchmark::State &state)
{
    onFreshDatabase(state, [&state](LocalStore &store) {
        for (const StoredNote &n : rows())
            if (!store.createNote(n.body, n.relPath, n.id, n.createdAt, n.modifiedAt))
                state.SkipWithError("a note couldn't be made");
    });
}
BENCHMARK(BM_CreateNotesOneByOne)->Apply(wholeRuns)->Repetitions(3);

// The baseline: the SQLite tool imports the same rows into the same schema (its full-text
// triggers included) in one run, and reads them back.
void BM_SqliteToolImportAndReadBack(benchmark::State &state)
{
    const QString tool = QStandardPaths::findExecutable("sqlite3");
    if (tool.isEmpty()) {
        state.SkipWithError("the sqlite3 tool is missing (scripts/install-deps installs it)");
        return;
    }
    const QString csv = VellBench::homeRoot() + "/rows.csv";
    {
        QFile file(csv);
        (void)file.open(QIODevice::WriteOnly);
        const auto quoted = [](QString text) {
            return '"' + text.replace('"', "\"\"") + '"';
        };
        for (const StoredNote &n : rows()) {
            const QStringList fields{quoted(SqlRow::uuidText(n.id)),
                                     quoted(n.relPath),
                                     quoted(n.title),
                                     quoted(n.preview),
                                     quoted(n.body),
                                     QString::number(SqlRow::seconds(n.createdAt), 'f', 3),
                                     QString::number(SqlRow::seconds(n.modifiedAt), 'f', 3),
                                     quoted(n.contentHash),
                                     "0",
                                     "0",
                                     "",
                                     "",
                                     "",
                                     "1",
                                     "",
                                     ""};
            file.write(fields.join(',').toUtf8() + '\n');
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshCopy();
        state.ResumeTiming();
        QProcess p;
        p.start(tool, {"-batch", path});
        p.write(QStringLiteral(".import --csv %1 note\n"
                               "SELECT count(*), sum(length(body)) FROM note;\n"
                               "SELECT count(*) FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id;\n")
                    .arg(csv)
                    .toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().toStdString().c_str());
        benchmark::DoNotOptimize(p.readAllStandardOutput());
        state.PauseTiming();
        removeDatabase(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SqliteToolImportAndReadBack)->Apply(wholeRuns);

// Prefix searches over the 10,000 notes: a common word, two words, a rare prefix, nothing found.
void BM_PrefixSearch10k(benchmark::State &state)
{
    static const std::shared_ptr<LocalStore> store = [] {
        auto s = LocalStore::open(freshCopy()).value();
        (void)insertAll(*s);
        return s;
    }();
    static const QStringList queries{"garden", "plan meet", "invo", "recipe tom"};
    const QString query = queries[state.range(0)];
    state.SetLabel(query.toStdString());
    qsizetype found = 0;
    for (auto _ : state) {
        auto hits = store->search(query, 50);
        if (!hits)
            state.SkipWithError(hits.error().toStdString().c_str());
        found = hits.value().size();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_PrefixSearch10k)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Sync passes through the loopback ----

constexpr int kBatch = 250;

// A device of the library: its own database file, attachment folder and engine.
struct Device
{
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<LoopbackTransport> transport;
    std::unique_ptr<SyncEngine> engine;

    Device(const std::shared_ptr<LoopbackServer> &server, const QString &path)
    {
        store = LocalStore::open(path).value();
        transport = std::make_shared<LoopbackTransport>(server, "alice", kBatch, 400);
        const QString files = path + ".files";
        QDir().mkpath(files);
        engine = std::make_unique<SyncEngine>(store, transport, "Bench", kBatch, files);
    }
};

// The first pass of a device whose 10,000 notes the server has never seen: fetching nothing,
// then sending every note, 250 a chunk, and recording each answer.
void BM_SyncFirstPassOf10kNotes(benchmark::State &state)
{
    (void)rows();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshCopy();
        auto device = std::make_unique<Device>(std::make_shared<LoopbackServer>(), path);
        if (!insertAll(*device->store))
            state.SkipWithError("the library couldn't be written");
        state.ResumeTiming();
        if (const auto failed = device->engine->sync())
            state.SkipWithError(failed->description().toStdString().c_str());
        state.PauseTiming();
        state.counters["sent"] = double(device->engine->status().sent);
        device.reset();
        removeDatabase(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncFirstPassOf10kNotes)->Apply(wholeRuns)->Repetitions(3);

// A device with the whole library in step with the server, made once.
Device &syncedDevice()
{
    static const std::shared_ptr<LoopbackServer> server = std::make_shared<LoopbackServer>();
    static Device device = [] {
        Device d(server, freshCopy());
        (void)insertAll(*d.store);
        // The first pass sends everything; the second takes back what it sent.
        (void)d.engine->sync();
        (void)d.engine->sync();
        return d;
    }();
    return device;
}

// A pass when nothing changed anywhere: one fetch, the upkeep, and nothing to send.
void BM_SyncPassWithNothingToDo(benchmark::State &state)
{
    Device &device = syncedDevice();
    for (auto _ : state) {
        if (const auto failed = device.engine->sync())
            state.SkipWithError(failed->description().toStdString().c_str());
    }
    state.counters["pending"] = double(device.engine->status().pending);
}
BENCHMARK(BM_SyncPassWithNothingToDo)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another device edited 1,000 of the notes: the pass fetches them in pages and applies each.
void BM_SyncPassApplying1000RemoteChanges(benchmark::State &state)
{
    Device &device = syncedDevice();
    LoopbackTransport other(device.transport->server(), "alice", 1000, 1000);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QList<SyncRecord> edits;
        for (int i = 0; i < 1000; ++i) {
            const StoredNote &n = rows()[(round * 1000 + i) % kNotes];
            auto record = other.record(SyncRecordName::note(n.id), QString());
            if (!record)
                continue;
            record->set("body", SyncValue::string(n.body + QStringLiteral("\nEdited in round %1.\n").arg(round)));
            record->set("modifiedAt", SyncValue::date(QDateTime::currentDateTimeUtc()));
            edits << *record;
        }
        if (edits.size() != 1000 || !other.send(edits, {}).ok())
            state.SkipWithError("the other device couldn't send its edits");
        state.ResumeTiming();
        if (const auto failed = device.engine->sync())
            state.SkipWithError(failed->description().toStdString().c_str());
        state.PauseTiming();
        state.counters["received"] = double(device.engine->status().received);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncPassApplying1000RemoteChanges)->Apply(wholeRuns)->Repetitions(5);

} // namespace
