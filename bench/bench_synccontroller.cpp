// Two computers of one account on a throwaway sync server, each with its own sync controller,
// sync database and settings: how long a setting changed on one takes to show on the other, and,
// in the same run, how long a note's edit takes. Both go the whole way the application's do: the
// row waits for the controller's delayed pass, the server's notification wakes the other side,
// its pass fetches and applies, and the settings observation writes the value. Measured twice:
// both computers in this process, and each in a process and home of its own.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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
constexpr int kProcessRounds = 20;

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

// A computer in a process of its own (the sync_computer program), talked to a line at a time.
class ComputerProcess
{
public:
    ComputerProcess(const QString &home, const QJsonObject &config)
    {
        QDir().mkpath(home + QStringLiteral("/config"));
        QDir().mkpath(home + QStringLiteral("/data"));
        QDir().mkpath(home + QStringLiteral("/cache"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SYNC_COMPUTER_BINARY), QStringList());
        // The password goes through the pipe, never on the command line.
        send(QJsonDocument(config).toJson(QJsonDocument::Compact));
    }
    ~ComputerProcess()
    {
        send("quit");
        if (!m_process.waitForFinished(60000))
            m_process.kill();
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    // The next answer it gives (the sync log it writes on the same output is passed over), or an
    // empty one after the timeout.
    QByteArray answer(int timeoutMs = 70000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                for (const char *word : {"ready", "saved ", "seen ", "error"})
                    if (line.startsWith(word))
                        return line;
            }
            if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(100);
        }
    }
    // The monotonic nanoseconds of an answer that begins with `word`; none for any other.
    std::optional<qint64> stamp(const QByteArray &word)
    {
        const QByteArray line = answer();
        if (!line.startsWith(word + ' ')) {
            m_last = line;
            return std::nullopt;
        }
        return line.mid(word.size() + 1).toLongLong();
    }
    const QByteArray &lastProblem() const { return m_last; }

private:
    QProcess m_process;
    QByteArray m_last;
};

void BM_SettingAndNoteReachTheOtherProcess(benchmark::State &state)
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
        const SyncServerAddress address = server().address(*db, QStringLiteral("alice"));
        const QJsonObject config{{"host", address.host},
                                 {"port", address.port},
                                 {"database", address.database},
                                 {"account", address.account},
                                 {"password", QString::fromUtf8(server().password(QStringLiteral("alice")))}};
        std::vector<double> settings;
        std::vector<double> notes;
        QString failure;
        {
            QTemporaryDir homes;
            ComputerProcess a(homes.filePath(QStringLiteral("a")), config);
            ComputerProcess b(homes.filePath(QStringLiteral("b")), config);
            const QByteArray readyA = a.answer();
            const QByteArray readyB = b.answer();
            if (readyA != "ready" || readyB != "ready")
                failure = QStringLiteral("a computer didn't start: ") + QString::fromUtf8(readyA + " / " + readyB);
            // The time from the save on one to the moment the other holds it; negative when lost.
            const auto travel = [&](const QByteArray &save, const QByteArray &expect) {
                b.send(expect);
                a.send(save);
                const auto saved = a.stamp("saved");
                const auto seen = b.stamp("seen");
                if (!saved || !seen) {
                    failure = QString::fromUtf8("lost: " + a.lastProblem() + " / " + b.lastProblem());
                    return -1.0;
                }
                return double(*seen - *saved) / 1e9;
            };
            const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
            if (failure.isEmpty())
                travel("note " + id + " # Bench\\n", "expect-note " + id + " # Bench\\n");
            for (int i = 0; i < kProcessRounds && failure.isEmpty(); ++i) {
                const QByteArray theme = "theme-" + QByteArray::number(i);
                settings.push_back(travel("setting theme " + theme, "expect-setting theme " + theme));
                const QByteArray body = "# Bench\\n\\nround " + QByteArray::number(i) + "\\n";
                notes.push_back(travel("note " + id + ' ' + body, "expect-note " + id + ' ' + body));
            }
        }
        server().dropDatabase(*db);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        state.counters["setting_p50_s"] = percentile(settings, 0.5);
        state.counters["setting_p95_s"] = percentile(settings, 0.95);
        state.counters["note_p50_s"] = percentile(notes, 0.5);
        state.counters["note_p95_s"] = percentile(notes, 0.95);
        state.SetIterationTime(percentile(notes, 0.5));
    }
}
BENCHMARK(BM_SettingAndNoteReachTheOtherProcess)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
