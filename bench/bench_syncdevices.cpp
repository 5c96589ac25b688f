// Many devices on one sync server on this machine (throwaway PostgreSQL clusters of its own):
// 10, 100 and 1,000 simulated devices, ten to an account, each holding its connections as the
// product does and speaking the product's transport. Devices share threads: their listeners live
// on a few event loops, their fetches run on a pool. For each count:
//   - a change's time to reach the account's other devices: from the save until each of the
//     other nine has heard of it and fetched it (p50, p95 over every device and change);
//   - the server's processor time per change (every process of the server, and the relay's
//     thread), after what the devices wrote while connecting was vacuumed;
//   - what an idle device costs the server: the processor time of the devices' sessions and the
//     relay per device and minute, over a window of 105 s (so every wait on a bell is
//     renewed once), and their memory per device (PSS);
//   - the server's memory (PSS of the postmaster and all its processes) with every device
//     connected, and the number of connections a device holds.
// Three designs, in one run:
//   today-as-made  today's design: a connection for calls and one that LISTENs on the account's
//                  channel, on the schema before bells, on a server made as before (PostgreSQL's
//                  100 connections); devices that can't connect are counted
//   today-sized    the same devices on a server with room for their connections
//   now            one connection a device, waiting on the account's bell, with the relay; the
//                  server as init makes it
// BENCH_IDLE_SECONDS sets the idle window (105 by default), BENCH_CHANGES the changes (40).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <libpq-fe.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"
#include "ThrowawayServer.h"
#include "platform/EventLoopThread.h"
#include "platform/MemoryKeyStore.h"
#include "platform/Workers.h"
#include "sync/PostgresChangeListener.h"
#include "sync/PostgresTransport.h"
#include "syncserver/SyncServerAccounts.h"
#include "syncserver/SyncServerRelay.h"

namespace {

constexpr int kDevicesPerAccount = 10;
// Changes measured at each count (BENCH_CHANGES), one at a time, a moment apart: long enough for
// every device to be waiting again (a listener rests a while after its bell rang and after a
// pass), as a device is when someone changes a note on another.
int changes()
{
    const int n = qEnvironmentVariableIntValue("BENCH_CHANGES");
    return n > 0 ? n : 40;
}
constexpr auto kBetweenChanges = PostgresChangeListener::restAfterRing + PostgresChangeListener::restBeforeWatching
    + std::chrono::milliseconds(250);
constexpr int kLoops = 8;
// A plan the server keeps for a session is made after a statement's fifth run.
constexpr int kWarmRounds = 6;

enum Design { todayAsMade = 0, todaySized = 1, now = 2 };

const char *designName(int d)
{
    return d == todayAsMade ? "today-as-made" : d == todaySized ? "today-sized" : "now";
}

int idleSeconds()
{
    const int s = qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS");
    return s > 0 ? s : 105;
}

// ---- The server's processes, as /proc shows them ----

struct ServerUse
{
    double cpuMs = 0; // processor time of the postmaster and its backends, those gone included
    double pssMb = 0;
    // Of the sessions that are the devices' (and the relay's): what an idle device costs.
    double sessionsCpuMs = 0;
    double sessionsPssMb = 0;
};

ServerUse serverUse(pid_t postmaster)
{
    ServerUse use;
    const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, parent, ... utime (14th field), stime, cutime, cstime.
        const QList<QByteArray> f = line.mid(close + 2).split(' ');
        if (f.size() < 15)
            continue;
        const pid_t parent = f[1].toInt();
        if (pid != postmaster && parent != postmaster)
            continue;
        // Sessions are named by PostgreSQL in their command line: "postgres: ACCOUNT DATABASE ...".
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray title = cmd.open(QIODevice::ReadOnly) ? cmd.readAll() : QByteArray();
        const bool session = title.startsWith("postgres: dev-a") || title.startsWith("postgres: tobu_admin");
        // A live process's time in nanoseconds; what the postmaster reaped, in ticks.
        double cpu = 0;
        QFile sched(QStringLiteral("/proc/%1/schedstat").arg(pid));
        if (sched.open(QIODevice::ReadOnly))
            cpu = sched.readAll().split(' ').value(0).toDouble() / 1e6;
        else
            cpu = (f[11].toDouble() + f[12].toDouble()) * tick;
        if (pid == postmaster)
            cpu += (f[13].toDouble() + f[14].toDouble()) * tick;
        double pss = 0;
        QFile smaps(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (smaps.open(QIODevice::ReadOnly))
            for (const QByteArray &l : smaps.readAll().split('\n'))
                if (l.startsWith("Pss:"))
                    pss += l.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
        use.cpuMs += cpu;
        use.pssMb += pss;
        if (session) {
            use.sessionsCpuMs += cpu;
            use.sessionsPssMb += pss;
        }
    }
    return use;
}

pid_t postmasterOf(ThrowawayServer &server)
{
    QFile pidFile(server.cluster().dataFolder() + QStringLiteral("/postmaster.pid"));
    return pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readLine().trimmed().toInt()) : 0;
}

// ---- Today's listener: a connection of its own that LISTENs on the account's channel ----

class TodayListener : public QObject
{
public:
    std::function<void()> heard;

    bool open(const SyncServerAddress &address, const QByteArray &password)
    {
        PgError error;
        m_conn = PgConnection::open(address.connectionParams(password), &error);
        if (!m_conn)
            return false;
        const PgResult channel = m_conn->exec("SELECT tobu.listen_channel()");
        if (!channel.ok()
            || !m_conn->exec(("LISTEN " + m_conn->quoteIdentifier(channel.raw(0, 0).toByteArray())).constData()).ok())
            return false;
        PQsetnonblocking(m_conn->handle(), 1);
        return true;
    }
    // On the loop that drives it.
    void watch()
    {
        m_read = std::make_unique<QSocketNotifier>(PQsocket(m_conn->handle()), QSocketNotifier::Read);
        connect(m_read.get(), &QSocketNotifier::activated, this, [this] {
            PQconsumeInput(m_conn->handle());
            int n = 0;
            while (PGnotify *note = PQnotifies(m_conn->handle())) {
                ++n;
                PQfreemem(note);
            }
            if (n > 0 && heard)
                heard();
        });
    }

private:
    std::unique_ptr<PgConnection> m_conn;
    std::unique_ptr<QSocketNotifier> m_read;
};

// ---- Devices ----

struct Probe
{
    std::mutex lock;
    std::condition_variable arrived;
    QString name; // the note of the change under way
    int account = -1;
    int writer = -1;
    QElapsedTimer since;
    std::vector<double> samples; // ms, one per other device of the account
    int reached = 0;
};

struct Device
{
    int index = 0;
    int account = 0;
    std::unique_ptr<PostgresTransport> transport;
    TodayListener *today = nullptr; // on its loop
    std::optional<QByteArray> token;
    std::mutex lock;
    bool fetching = false;
    bool again = false;
    QString lastSeen;
};

class Fleet
{
public:
    Fleet(ThrowawayServer &server, const QString &database, int design, int devices, MemoryKeyStore &keys,
          const QStringList &accounts, const QHash<QString, QByteArray> &passwords)
        : m_server(server)
        , m_database(database)
        , m_design(design)
        , m_accounts(accounts)
        , m_passwords(passwords)
        , m_pool(QStringLiteral("bench devices"), 32)
    {
        for (int i = 0; i < kLoops; ++i)
            m_loops.push_back(std::make_unique<EventLoopThread>(QStringLiteral("bench loop %1").arg(i)));
        for (int i = 0; i < devices; ++i) {
            auto d = std::make_unique<Device>();
            d->index = i;
            d->account = i / kDevicesPerAccount;
            d->transport = std::make_unique<PostgresTransport>(
                nullptr, server.address(database, accounts.at(d->account)), &keys);
            Device *raw = d.get();
            d->transport->onEvent = [this, raw](PostgresTransport::Event e) {
                if (e == PostgresTransport::Event::remoteChangesAvailable)
                    heard(*raw);
            };
            m_devices.push_back(std::move(d));
        }
    }

    ~Fleet()
    {
        m_stopping = true;
        m_pool.waitForDone();
        for (auto &d : m_devices) {
            d->transport->stopListening();
            if (d->today)
                m_loops[size_t(d->index % kLoops)]->runAndWait([t = d->today] { delete t; });
        }
        m_devices.clear();
    }

    // Every device connects and listens as its design does; answers how many could.
    int connectAll()
    {
        std::atomic<int> held = 0;
        m_pool.blockingMap(m_devices, [&](std::unique_ptr<Device> &d) {
            // A first fetch opens the calls' connection, as a device's first pass does. A device
            // that has synced for a while has the server's plans for its calls made: a few
            // saves and fetches make them.
            const auto first = d->transport->fetchChanges(std::nullopt);
            if (!first.ok())
                return;
            d->token = first->token;
            std::optional<QString> tag;
            for (int round = 0; round < kWarmRounds; ++round) {
                SyncRecord warm(QStringLiteral("Note:warm-%1").arg(d->index), QStringLiteral("Note"), {}, tag,
                                std::nullopt, QString());
                warm.set(QStringLiteral("text"), SyncValue::string(QString::number(round)));
                const auto sent = d->transport->send({warm}, {});
                if (!sent.ok() || sent->saved.size() != 1)
                    return;
                tag = sent->saved.first().changeTag;
                const auto fetched = d->transport->fetchChanges(d->token);
                if (!fetched.ok())
                    return;
                d->token = fetched->token;
            }
            if (m_design == now) {
                ++held;
                return;
            }
            auto *listener = new TodayListener;
            listener->heard = [this, raw = d.get()] {
                heard(*raw);
            };
            const QString &account = m_accounts.at(d->account);
            if (!listener->open(m_server.address(m_database, account), m_passwords.value(account))) {
                delete listener;
                return;
            }
            EventLoopThread &loop = *m_loops[size_t(d->index % kLoops)];
            listener->moveToThread(loop.context()->thread());
            loop.runAndWait([&] { listener->watch(); });
            d->today = listener;
            ++held;
        });
        if (m_design == now) {
            for (auto &d : m_devices)
                d->transport->startListening(m_loops[size_t(d->index % kLoops)].get());
            QElapsedTimer wait;
            wait.start();
            for (auto &d : m_devices)
                while (!d->transport->isOnBell() && wait.elapsed() < 120000)
                    QThread::msleep(20);
            int onBell = 0;
            for (auto &d : m_devices)
                onBell += d->transport->isOnBell();
            return onBell;
        }
        return held;
    }

    // One change by a device of each account in turn, each waited for until every other device
    // of its account fetched it.
    bool runChanges(Probe &probe, int changes)
    {
        const int accounts = int(m_devices.size()) / kDevicesPerAccount;
        for (int k = 0; k < changes; ++k) {
            const int account = k % accounts;
            Device &writer = *m_devices[size_t(account * kDevicesPerAccount + (k / accounts) % kDevicesPerAccount)];
            SyncRecord r(QStringLiteral("Note:probe-%1").arg(k), QStringLiteral("Note"), {}, std::nullopt, std::nullopt,
                         QString());
            r.set(QStringLiteral("text"), SyncValue::string(QStringLiteral("change %1").arg(k)));
            {
                std::lock_guard locker(probe.lock);
                probe.name = r.name;
                probe.account = account;
                probe.writer = writer.index;
                probe.reached = 0;
                probe.since.start();
            }
            QElapsedTimer sendClock;
            sendClock.start();
            const auto sent = writer.transport->send({r}, {});
            sendMs += double(sendClock.nsecsElapsed()) / 1e6;
            if (!sent.ok() || sent->saved.size() != 1)
                return false;
            std::unique_lock locker(probe.lock);
            if (!probe.arrived.wait_for(locker, std::chrono::seconds(70),
                                        [&] { return probe.reached >= kDevicesPerAccount - 1; }))
                return false;
            locker.unlock();
            std::this_thread::sleep_for(kBetweenChanges);
        }
        return true;
    }

    Probe *probe = nullptr;
    double sendMs = 0; // the writers' time in their sends, over the changes

private:
    // On a listener's thread: fetch on the pool, one fetch a device at a time, again when heard
    // meanwhile.
    void heard(Device &d)
    {
        {
            std::lock_guard locker(d.lock);
            if (d.fetching) {
                d.again = true;
                return;
            }
            d.fetching = true;
        }
        if (m_stopping || !m_pool.start([this, &d] { fetch(d); })) {
            std::lock_guard locker(d.lock);
            d.fetching = false;
        }
    }

    void fetch(Device &d)
    {
        for (;;) {
            {
                std::lock_guard locker(d.lock);
                d.again = false;
            }
            for (int page = 0; page < 100 && !m_stopping; ++page) {
                const auto r = d.transport->fetchChanges(d.token);
                if (!r.ok())
                    break;
                d.token = r->token;
                for (const SyncRecord &rec : r->changed)
                    arrived(d, rec.name);
                if (!r->moreComing)
                    break;
            }
            std::lock_guard locker(d.lock);
            if (!d.again || m_stopping) {
                d.fetching = false;
                return;
            }
        }
    }

    void arrived(Device &d, const QString &name)
    {
        if (!probe)
            return;
        std::lock_guard locker(probe->lock);
        if (name != probe->name || d.account != probe->account || d.index == probe->writer || d.lastSeen == name)
            return;
        d.lastSeen = name;
        probe->samples.push_back(double(probe->since.nsecsElapsed()) / 1e6);
        if (++probe->reached >= kDevicesPerAccount - 1)
            probe->arrived.notify_all();
    }

    ThrowawayServer &m_server;
    QString m_database;
    int m_design;
    QStringList m_accounts;
    QHash<QString, QByteArray> m_passwords;
    std::vector<std::unique_ptr<EventLoopThread>> m_loops;
    WorkerPool m_pool;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::atomic<bool> m_stopping = false;
};

// The accounts of a server: "dev-a000" and on, made when missing, each with a new password.
QHash<QString, QByteArray> makeAccounts(ThrowawayServer &server, int count)
{
    PgError error;
    auto admin = server.cluster().connectAdmin(SyncServerCluster::database, &error);
    QHash<QString, QByteArray> out;
    for (int i = 0; i < count && admin; ++i) {
        const QString name = QStringLiteral("dev-a%1").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray password = SyncServerAccounts::randomPassword();
        const auto exists = SyncServerAccounts::exists(*admin, name);
        if (!exists)
            break;
        if (!*exists) {
            if (!SyncServerAccounts::create(*admin, name, password).ok())
                break;
        } else {
            const auto verifier = admin->passwordVerifier(password, name.toUtf8());
            if (!verifier
                || !admin
                        ->exec(("ALTER ROLE " + admin->quoteIdentifier(name.toUtf8()) + " PASSWORD "
                                + admin->quoteLiteral(*verifier))
                                   .constData())
                        .ok())
                break;
        }
        out.insert(name, password);
    }
    return out;
}

// Servers of each kind, made at first use and kept for the run.
ThrowawayServer &serverFor(int design)
{
    if (design == todayAsMade) {
        static ThrowawayServer asMade(0);
        return asMade;
    }
    if (design == todaySized) {
        // Room for two connections a device.
        static ThrowawayServer sized(2 * 1000);
        return sized;
    }
    static ThrowawayServer made;
    return made;
}

void BM_ManyDevices(benchmark::State &state)
{
    const int design = int(state.range(0));
    const int devices = int(state.range(1));
    state.SetLabel(designName(design));
    ThrowawayServer &server = serverFor(design);
    if (!server.failure().isEmpty()) {
        state.SkipWithError(("the PostgreSQL server couldn't start: " + server.failure()).toStdString().c_str());
        return;
    }
    // A thousand devices hold two thousand descriptors in this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    for (auto _ : state) {
        const auto db = server.makeDatabase(design == now ? std::nullopt : std::optional<int>(2));
        if (!db) {
            state.SkipWithError(db.error().toStdString().c_str());
            return;
        }
        // Accounts belong to the whole cluster; the device's key store holds their passwords.
        const QHash<QString, QByteArray> passwords = makeAccounts(server, devices / kDevicesPerAccount);
        QStringList accounts = passwords.keys();
        accounts.sort();
        MemoryKeyStore keys;
        for (const QString &a : std::as_const(accounts))
            keys.put(SyncServerAddress::keyStoreService, server.address(*db, a).keyStoreAccount(), false,
                     passwords.value(a));
        std::unique_ptr<ThrowawayServer::Relay> relay;
        if (design == now) {
            relay = server.startRelay(*db);
            if (!relay->waitUntilRelaying()) {
                state.SkipWithError("the relay didn't start");
                return;
            }
        }
        const pid_t postmaster = postmasterOf(server);

        auto fleet = std::make_unique<Fleet>(server, *db, design, devices, keys, accounts, passwords);
        const int held = fleet->connectAll();
        state.counters["devices_held"] = held;
        if (held < devices) {
            // The server can't hold them: nothing more to measure at this count.
            state.SetLabel(QStringLiteral("%1: the server held %2 of %3 devices")
                               .arg(QLatin1String(designName(design)))
                               .arg(held)
                               .arg(devices)
                               .toStdString());
            state.SetIterationTime(0);
            fleet.reset();
            relay.reset();
            server.dropDatabase(*db);
            continue;
        }
        {
            // What the devices wrote is vacuumed now, not by autovacuum in the windows measured.
            PgError error;
            auto db_admin = server.cluster().connectAdmin(*db, &error);
            if (db_admin)
                (void)db_admin->exec("VACUUM ANALYZE");
            QThread::sleep(2);
        }
        {
            PgError error;
            auto admin = server.cluster().connectAdmin(QStringLiteral("postgres"), &error);
            const PgResult n = admin
                ? admin->exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'Tobu'")
                : PgResult(error);
            state.counters["connections_per_device"] = n.ok() ? n.text(0, 0).toDouble() / devices : -1;
        }

        // Idle: nothing changes anywhere.
        const ServerUse idleStart = serverUse(postmaster);
        const double relayIdleStart = relay ? double(relay->relay().cpuTime().count()) / 1e6 : 0;
        QThread::sleep(unsigned(idleSeconds()));
        const ServerUse idleEnd = serverUse(postmaster);
        const double relayIdle = relay ? double(relay->relay().cpuTime().count()) / 1e6 - relayIdleStart : 0;
        const double minutes = idleSeconds() / 60.0;
        // The devices' sessions and the relay (its session and its thread), per device and minute.
        state.counters["idle_server_cpu_ms_per_device_min"]
            = (idleEnd.sessionsCpuMs - idleStart.sessionsCpuMs + relayIdle) / devices / minutes;
        const double idleMinute = (idleEnd.cpuMs - idleStart.cpuMs + relayIdle) / minutes;
        state.counters["idle_server_cpu_ms_min"] = idleMinute;
        state.counters["server_mem_MB"] = idleEnd.pssMb;
        state.counters["mem_per_device_MB"] = idleEnd.sessionsPssMb / devices;

        // Changes, one at a time.
        Probe probe;
        fleet->probe = &probe;
        const ServerUse before = serverUse(postmaster);
        const double relayBefore = relay ? double(relay->relay().cpuTime().count()) / 1e6 : 0;
        QElapsedTimer clock;
        clock.start();
        const bool ok = fleet->runChanges(probe, changes());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const ServerUse after = serverUse(postmaster);
        const double relayCpu = relay ? double(relay->relay().cpuTime().count()) / 1e6 - relayBefore : 0;
        fleet->probe = nullptr;
        // What the changes cost beyond what the server spends idle over the same time (the waits
        // on bells renewed meanwhile, its own background work).
        const double gross = after.cpuMs - before.cpuMs + relayCpu;
        const double idleShare = idleMinute * double(clock.nsecsElapsed()) / 60e9;
        state.counters["server_cpu_ms_per_change"] = (gross - idleShare) / changes();
        state.counters["server_cpu_ms_per_change_gross"] = gross / changes();
        state.counters["send_ms"] = fleet->sendMs / changes();
        {
            std::lock_guard locker(probe.lock);
            state.counters["reach_p50_ms"] = VellBench::percentile(probe.samples, 0.5);
            state.counters["reach_p95_ms"] = VellBench::percentile(probe.samples, 0.95);
            state.counters["samples"] = double(probe.samples.size());
        }
        fleet.reset();
        relay.reset();
        server.dropDatabase(*db);
        if (!ok) {
            state.SkipWithError("a change didn't reach every other device of its account");
            return;
        }
    }
}

void designs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"design", "devices"});
    for (int n : {10, 100, 1000})
        for (int d : {todayAsMade, todaySized, now})
            b->Args({d, n});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}
BENCHMARK(BM_ManyDevices)->Apply(designs);

} // namespace
