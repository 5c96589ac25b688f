// The sync server on this machine (a throwaway PostgreSQL cluster): a first sync of a generated
// 10,000-note library (a whole engine pass, and the transport's share of it), beside psql's \copy
// loading the same bytes; a save on one device heard through the server's notification and
// fetched on another; a pass and a fetch with nothing to do.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "SyncLibrary.h"
#include "ThrowawayServer.h"
#include "platform/MemoryKeyStore.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PostgresTransport.h"
#include "sync/PostgresWire.h"
#include "sync/SealedFields.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncEngine.h"

namespace {

constexpr int kNotes = 10000;

ThrowawayServer &server()
{
    static ThrowawayServer s;
    return s;
}

// The library's notes as the sync engine sends them.
const QList<SyncRecord> &records()
{
    static const QList<SyncRecord> out = [] {
        QList<SyncRecord> list;
        for (const StoredNote &n : SyncLibrary::notes(kNotes))
            list.append(SyncEngine::noteRecord(n, {}, QStringLiteral("Bench")));
        return list;
    }();
    return out;
}

// A database of its own, and a transport of an account on it.
struct Device
{
    QString database;
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    std::unique_ptr<PostgresTransport> transport;

    Device(const QString &db, const QString &account) : database(db)
    {
        const SyncServerAddress address = server().address(db, account);
        keys->put(SyncServerAddress::keyStoreService, address.keyStoreAccount(), false, server().password(account));
        transport = std::make_unique<PostgresTransport>(nullptr, address, keys.get());
    }
};

bool serverRuns(benchmark::State &state)
{
    if (!server().failure().isEmpty()) {
        state.SkipWithError(("the PostgreSQL server couldn't start: " + server().failure()).toStdString().c_str());
        return false;
    }
    return true;
}

// Sends every record, a batch at a time, as a first sync does; false when anything failed.
bool sendAll(PostgresTransport &t)
{
    const QList<SyncRecord> &all = records();
    for (qsizetype i = 0; i < all.size(); i += t.maxBatchSize()) {
        const auto sent = t.send(all.mid(i, t.maxBatchSize()), {});
        if (!sent.ok() || !sent->failed.isEmpty())
            return false;
    }
    return true;
}

void wholeRuns(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
}

// A new, empty database for each run; only the sending is timed.
void BM_FirstSyncOf10kNotes(benchmark::State &state)
{
    if (!serverRuns(state))
        return;
    (void)records();
    for (auto _ : state) {
        const auto db = server().makeDatabase();
        if (!db) {
            state.SkipWithError(db.error().toStdString().c_str());
            return;
        }
        Device device(*db, "alice");
        QElapsedTimer clock;
        clock.start();
        const bool ok = sendAll(*device.transport);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        device.transport.reset();
        server().dropDatabase(*db);
        if (!ok) {
            state.SkipWithError("a batch failed");
            return;
        }
    }
}
BENCHMARK(BM_FirstSyncOf10kNotes)->Apply(wholeRuns);

// A device of its own: a sync database holding the library, marked for upload, and an engine
// that syncs it with the server as alice.
struct EngineDevice
{
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    std::unique_ptr<SyncEngine> engine;
    QString failure;

    explicit EngineDevice(const QString &database)
    {
        static int n = 0;
        const QString path = VellBench::homeRoot() + QStringLiteral("/engine-%1.sqlite").arg(++n);
        auto opened = LocalStore::open(path);
        if (!opened) {
            failure = opened.error();
            return;
        }
        store = opened.value();
        const auto written = store->writer()->write([](Database &db) -> Result<void> {
            for (const StoredNote &note : SyncLibrary::notes(kNotes))
                if (auto r = Records::insert(db, note); !r)
                    return r;
            return {};
        });
        if (!written) {
            failure = written.error();
            return;
        }
        const SyncServerAddress address = server().address(database, "alice");
        keys->put(SyncServerAddress::keyStoreService, address.keyStoreAccount(), false, server().password("alice"));
        auto transport = std::make_shared<PostgresTransport>(store, address, keys.get());
        const QString files = path + ".files";
        QDir().mkpath(files);
        engine = std::make_unique<SyncEngine>(store, transport, "Bench", PostgresTransport::batchSize, files);
    }
};

// The first pass of a device whose 10,000 notes the server has never seen: a fetch of nothing,
// then every note sent, 250 a chunk, with each answer recorded. Only the pass is timed.
void BM_EngineFirstPassOf10kNotes(benchmark::State &state)
{
    if (!serverRuns(state))
        return;
    for (auto _ : state) {
        const auto db = server().makeDatabase();
        if (!db) {
            state.SkipWithError(db.error().toStdString().c_str());
            return;
        }
        auto device = std::make_unique<EngineDevice>(*db);
        if (!device->failure.isEmpty()) {
            state.SkipWithError(device->failure.toStdString().c_str());
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const auto failed = device->engine->sync();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["sent"] = double(device->engine->status().sent);
        device.reset();
        server().dropDatabase(*db);
        if (failed) {
            state.SkipWithError(failed->description().toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_EngineFirstPassOf10kNotes)->Apply(wholeRuns);

// The baseline: the same bytes (each record's name, type and fields as sent) loaded by psql's
// \copy into a table of that shape, with a key on the name, on a new database for each run.
void BM_PsqlCopySameBytes(benchmark::State &state)
{
    if (!serverRuns(state))
        return;
    const QString file = VellBench::homeRoot() + "/records.csv";
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("couldn't write the records");
            return;
        }
        const auto quoted = [](QString text) {
            return '"' + text.replace('"', "\"\"") + '"';
        };
        for (const SyncRecord &r : records()) {
            const QString fields
                = QString::fromUtf8(QJsonDocument(PostgresWire::fields(r.fields)).toJson(QJsonDocument::Compact));
            out.write((quoted(r.name) + u',' + quoted(r.type) + u',' + quoted(fields) + u'\n').toUtf8());
        }
    }
    // psql reads the file as this process's user; the server never sees the path.
    const QString psql = SyncServerCluster::programFolder() + "/psql";
    const SyncServerCluster::Setup &setup = server().cluster().setup();
    for (auto _ : state) {
        const auto db = server().makeDatabase();
        if (!db) {
            state.SkipWithError(db.error().toStdString().c_str());
            return;
        }
        const QStringList connection = {"-X", "-q",
                                        "-v", "ON_ERROR_STOP=1",
                                        "-h", setup.socketFolder,
                                        "-p", QString::number(setup.port),
                                        "-U", SyncServerCluster::adminRole,
                                        "-d", *db};
        QProcess make;
        make.start(psql,
                   connection
                       + QStringList{"-c", "CREATE TABLE copied (name text PRIMARY KEY, type text, fields jsonb)"});
        make.waitForFinished(-1);
        QElapsedTimer clock;
        clock.start();
        QProcess copy;
        copy.start(psql, connection + QStringList{"-c", "\\copy copied FROM '" + file + "' WITH (FORMAT csv)"});
        copy.waitForFinished(-1);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        server().dropDatabase(*db);
        if (make.exitCode() != 0 || copy.exitCode() != 0) {
            state.SkipWithError((make.readAllStandardError() + copy.readAllStandardError()).constData());
            return;
        }
    }
}
BENCHMARK(BM_PsqlCopySameBytes)->Apply(wholeRuns);

// The client's share of a first sync's sealing: every note's fields in their sealed wire form.
void BM_SealFieldsOf10kNotes(benchmark::State &state)
{
    const QList<SyncRecord> &all = records();
    const QByteArray key = SyncCrypto::randomKey();
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (const SyncRecord &r : all)
            bytes += SealedFields::wireJson(r, QStringLiteral("VellZone|alice"), 1, key).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SealFieldsOf10kNotes)->Unit(benchmark::kMillisecond);

// The same records in their plain wire form, the floor the sealing adds to.
void BM_PlainFieldsOf10kNotes(benchmark::State &state)
{
    const QList<SyncRecord> &all = records();
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (const SyncRecord &r : all)
            bytes += QJsonDocument(PostgresWire::fields(r.fields)).toJson(QJsonDocument::Compact).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PlainFieldsOf10kNotes)->Unit(benchmark::kMillisecond);

// One database with the library in it, for the two cases below.
struct Library
{
    QString database;
    std::unique_ptr<Device> writer;
    std::unique_ptr<Device> reader;
    std::optional<QByteArray> token;
    QString failure;

    Library()
    {
        const auto db = server().makeDatabase();
        if (!db) {
            failure = db.error();
            return;
        }
        database = *db;
        writer = std::make_unique<Device>(database, "alice");
        reader = std::make_unique<Device>(database, "alice");
        if (!sendAll(*writer->transport)) {
            failure = "the library couldn't be sent";
            return;
        }
        // The other device of the account, given the recovery key the first one made.
        const auto recovery = writer->transport->takeMadeRecoveryText();
        if (!recovery || reader->transport->useRecoveryKey(*recovery)) {
            failure = "the other device couldn't take the recovery key";
            return;
        }
        for (;;) {
            const auto page = reader->transport->fetchChanges(token);
            if (!page.ok()) {
                failure = page.error().description();
                return;
            }
            token = page->token;
            if (!page->moreComing)
                break;
        }
    }
};

// The library, or none with the benchmark skipped.
Library *library(benchmark::State &state)
{
    if (!serverRuns(state))
        return nullptr;
    static Library l;
    if (!l.failure.isEmpty()) {
        state.SkipWithError(l.failure.toStdString().c_str());
        return nullptr;
    }
    return &l;
}

// A save on one device of an account until the other device, told by the server's notification,
// has fetched it: the transport's share of a change showing on the other device.
void BM_SaveHeardAndFetchedOnAnotherDevice(benchmark::State &state)
{
    Library *found = library(state);
    if (!found)
        return;
    Library &lib = *found;
    PostgresTransport &reader = *lib.reader->transport;
    bool heard = false;
    reader.onEvent = [&](PostgresTransport::Event e) {
        heard = heard || e == PostgresTransport::Event::remoteChangesAvailable;
    };
    reader.startListening();
    QElapsedTimer wait;
    wait.start();
    while (!reader.isListening() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::vector<double> samples;
    // A note of its own, new at the first save and edited at every later one.
    SyncRecord edited = records().first();
    edited.name = QStringLiteral("Note:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::optional<QString> tag;
    int i = 0;
    for (auto _ : state) {
        edited.set("text", SyncValue::string(QStringLiteral("edit %1").arg(++i)));
        edited.changeTag = tag;
        heard = false;
        QElapsedTimer clock;
        clock.start();
        const auto sent = lib.writer->transport->send({edited}, {});
        if (!sent.ok() || sent->saved.size() != 1) {
            state.SkipWithError("the save failed");
            break;
        }
        tag = sent->saved.first().changeTag;
        while (!heard && clock.elapsed() < 70000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        bool fetched = false;
        while (!fetched) {
            const auto page = reader.fetchChanges(lib.token);
            if (!page.ok())
                break;
            lib.token = page->token;
            for (const SyncRecord &r : page->changed)
                fetched = fetched || r.changeTag == tag;
            if (!page->moreComing)
                break;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
        if (!heard || !fetched) {
            state.SkipWithError("the other device didn't get the change");
            break;
        }
    }
    reader.stopListening();
    reader.onEvent = nullptr;
    if (!samples.empty()) {
        state.counters["p50_ms"] = VellBench::percentile(samples, 0.5);
        state.counters["p95_ms"] = VellBench::percentile(samples, 0.95);
    }
}
BENCHMARK(BM_SaveHeardAndFetchedOnAnotherDevice)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// A fetch that finds nothing new, in an account whose zone holds the 10,000 notes.
void BM_FetchWithNothingNew(benchmark::State &state)
{
    Library *found = library(state);
    if (!found)
        return;
    Library &lib = *found;
    for (auto _ : state) {
        const auto page = lib.reader->transport->fetchChanges(lib.token);
        if (!page.ok() || !page->changed.isEmpty()) {
            state.SkipWithError("the fetch failed or found something");
            break;
        }
        lib.token = page->token;
    }
}
BENCHMARK(BM_FetchWithNothingNew)->Unit(benchmark::kMillisecond);

// A pass of a device in step with the server, when nothing changed anywhere: one fetch, the
// upkeep, and nothing to send.
void BM_EnginePassWithNothingToDo(benchmark::State &state)
{
    if (!serverRuns(state))
        return;
    static const QString database = server().makeDatabase().valueOr(QString());
    static EngineDevice device(database);
    static const std::optional<SyncError> synced = [] {
        if (!device.engine)
            return std::optional(SyncError::other(device.failure));
        // The first pass sends everything; the second takes back what it sent.
        if (auto failed = device.engine->sync())
            return failed;
        return device.engine->sync();
    }();
    if (synced) {
        state.SkipWithError(synced->description().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        if (const auto failed = device.engine->sync()) {
            state.SkipWithError(failed->description().toStdString().c_str());
            break;
        }
    }
    state.counters["pending"] = double(device.engine->status().pending);
}
BENCHMARK(BM_EnginePassWithNothingToDo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
