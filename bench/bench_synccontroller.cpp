// Two computers of one account on a throwaway sync server, each with its own sync controller,
// sync database and settings: how long a setting changed on one takes to show on the other, and,
// in the same run, how long a note's edit takes. Both go the whole way the application's do: the
// row waits for the controller's delayed pass, the server's notification wakes the other side,
// its pass fetches and applies, and the settings observation writes the value.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>

#include "ThrowawayServer.h"
#include "platform/MemoryKeyStore.h"
#include "platform/VolatileDefaults.h"
#include "sync/LocalStore.h"
#include "sync/SyncController.h"

namespace {

constexpr int kRounds = 12;

ThrowawayServer &server()
{
    static ThrowawayServer s;
    return s;
}

struct Computer
{
    VolatileDefaults defaults;
    std::unique_ptr<SyncController> sync;
};

struct Pair
{
    QTemporaryDir folder;
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    Computer a;
    Computer b;

    explicit Pair(const QString &db)
    {
        const SyncServerAddress address = server().address(db, QStringLiteral("alice"));
        keys->put(SyncServerAddress::keyStoreService, address.keyStoreAccount(), false,
                  server().password(QStringLiteral("alice")));
        int n = 0;
        for (Computer *c : {&a, &b}) {
            c->sync = std::make_unique<SyncController>(
                folder.filePath(QString::number(++n) + QStringLiteral(".sqlite")), c->defaults);
            c->sync->setTransportFactory([address, keys = keys](std::shared_ptr<LocalStore> store) {
                return std::make_shared<PostgresTransport>(store, address, keys.get());
            });
            c->sync->setEnabled(true);
        }
    }
};

// Spins the event loop until the condition holds; the seconds it took, or a negative number.
double until(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return clock.nsecsElapsed() / 1e9;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_SettingAndNoteReachTheOtherComputer(benchmark::State &state)
{
    if (!server().failure().isEmpty()) {
        state.SkipWithError(("the PostgreSQL server couldn't start: " + server().failure()).toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const auto db = server().makeDatabase();
        if (!db) {
            state.SkipWithError(db.error().toStdString().c_str());
            return;
        }
        std::vector<double> settings;
        std::vector<double> notes;
        {
            Pair pair(*db);
            if (until([&] { return pair.a.sync->lastSynced() && pair.b.sync->lastSynced(); }) < 0) {
                state.SkipWithError("the first passes didn't end");
                return;
            }
            const QUuid id = QUuid::createUuid();
            (void)pair.a.sync->store()->createNote(QStringLiteral("# Bench\n"), std::nullopt, id,
                                                   QDateTime::currentDateTimeUtc());
            until([&] { return pair.b.sync->store()->body(id).value().has_value(); });
            for (int i = 0; i < kRounds; ++i) {
                const QString theme = QStringLiteral("theme-") + QString::number(i);
                pair.a.defaults.setString(QStringLiteral("theme"), theme);
                settings.push_back(
                    until([&] { return pair.b.defaults.stringValue(QStringLiteral("theme")) == theme; }));
                const QString body = QStringLiteral("# Bench\n\nround ") + QString::number(i) + u'\n';
                (void)pair.a.sync->store()->updateBody(id, body, QDateTime::currentDateTimeUtc(), 0);
                notes.push_back(until([&] { return pair.b.sync->store()->body(id).value() == body; }));
            }
            pair.a.sync->waitForSync();
            pair.b.sync->waitForSync();
        }
        server().dropDatabase(*db);
        if (std::ranges::any_of(settings, [](double s) { return s < 0; })
            || std::ranges::any_of(notes, [](double s) { return s < 0; })) {
            state.SkipWithError("a change never arrived");
            return;
        }
        state.counters["setting_p50_s"] = percentile(settings, 0.5);
        state.counters["setting_p95_s"] = percentile(settings, 0.95);
        state.counters["note_p50_s"] = percentile(notes, 0.5);
        state.counters["note_p95_s"] = percentile(notes, 0.95);
        state.SetIterationTime(percentile(settings, 0.5));
    }
}
BENCHMARK(BM_SettingAndNoteReachTheOtherComputer)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
