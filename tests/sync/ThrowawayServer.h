#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "platform/Result.h"
#include "syncserver/SyncServerAddress.h"
#include "syncserver/SyncServerCluster.h"

class SyncServerRelay;
class WorkerThread;

// A PostgreSQL sync server in a temporary folder of its own, for tests and benchmarks: no waiting
// for the disk, a Unix socket in the folder, TLS on loopback, run by "nobody" when this process
// runs as root (PostgreSQL refuses root). Its accounts "alice", "bob" and "carol" log in with
// passwords; its superuser is this process's login, through the socket. Stopped and removed with
// the object.
class ThrowawayServer
{
public:
    static inline const QStringList accounts
        = {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")};

    // With room for that many devices (SyncServerCluster::Setup::devices).
    explicit ThrowawayServer(int devices = SyncServerCluster::defaultDevices);
    ~ThrowawayServer();
    ThrowawayServer(const ThrowawayServer &) = delete;
    ThrowawayServer &operator=(const ThrowawayServer &) = delete;

    // Why it isn't running; empty when it is.
    const QString &failure() const { return m_failure; }
    SyncServerCluster &cluster() { return *m_cluster; }
    QByteArray password(const QString &account) const { return m_passwords.value(account); }

    // A new sync database, migrated to the latest schema (or only as far as the version given,
    // for a server as it was before); answers its name.
    Result<QString> makeDatabase(std::optional<int> upTo = std::nullopt);
    void dropDatabase(const QString &name);
    // An account's address on a database, through the socket.
    SyncServerAddress address(const QString &database, const QString &account) const;

    // The relay of one of its databases, run on a thread of this process until the object goes.
    class Relay
    {
    public:
        Relay(const SyncServerCluster &cluster, const QString &database);
        ~Relay();
        Relay(const Relay &) = delete;
        Relay &operator=(const Relay &) = delete;
        SyncServerRelay &relay() { return *m_relay; }
        // Whether it holds the database's bells within the time.
        bool waitUntilRelaying(int ms = 10000) const;

    private:
        std::unique_ptr<SyncServerRelay> m_relay;
        std::unique_ptr<WorkerThread> m_thread; // last: goes first
    };
    std::unique_ptr<Relay> startRelay(const QString &database) const;

private:
    QString start(int devices);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SyncServerCluster> m_cluster;
    QHash<QString, QByteArray> m_passwords;
    QString m_failure;
    int m_databases = 0;
};
