#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>

#include "platform/Result.h"
#include "syncserver/PgConnection.h"
#include "syncserver/SyncServerNames.h"

// A PostgreSQL cluster that is a sync server: made with initdb, configured with its own access
// rules and TLS certificate, started and stopped with pg_ctl. Its folder holds PostgreSQL's data
// folder ("data") and the server's log ("server.log").
class SyncServerCluster
{
public:
    static inline const QString adminRole = QStringLiteral("tobu_admin");
    static inline const QString database = QStringLiteral("tobu");
    // The devices a server is made to hold at once: each holds one connection while it syncs.
    static constexpr int defaultDevices = 1000;
    // Connections beyond the devices': the relay, the superuser's, and devices coming back while
    // the server hasn't yet noticed their old connections gone.
    static constexpr int spareConnections = 100;
    // The server's limit of connections for that many devices; never below PostgreSQL's own.
    static int connectionLimit(int devices) { return std::max(100, devices + spareConnections); }

    struct Setup
    {
        QString folder; // made private by the caller
        QString socketFolder; // made private by start()
        int port = 5432; // of the socket, and of TLS
        // Where TLS is taken besides the loopback, which the certificate names too.
        SyncServerNames names;
        // pg_hba.conf and pg_ident.conf as lines; nothing else gets in.
        QStringList accessRules;
        QStringList identities;
        // The unprivileged user and group the server runs as, when this process runs as root.
        std::optional<std::pair<uint, uint>> runAs;
        // Off for throwaway clusters: no waiting for the disk.
        bool durable = true;
        // Room for this many devices (connectionLimit()), written at every start, so a server
        // made before is brought to its size when it next starts.
        int devices = defaultDevices;
    };

    explicit SyncServerCluster(Setup setup);

    const Setup &setup() const { return m_setup; }
    QString dataFolder() const;
    QString logFile() const;
    QString certificateFile() const;

    // The folder of PostgreSQL's programs: Debian's for version 15, else where pg_ctl is found.
    static QString programFolder();
    // A TCP port on loopback that nothing listens on now.
    static int freePort();

    bool exists() const;
    // initdb, then the configuration and a new certificate.
    Result<void> create();
    // A new key and certificate for the names of the setup, in place of the old ones; a running
    // server takes them at its next start.
    Result<void> renewCertificate() const;
    // postgresql.conf's part and the access rules, as the setup has them.
    Result<void> writeConfiguration() const;
    // Writes the configuration again (the socket folder may have moved) and starts the server;
    // a running one is left running.
    Result<void> start() const;
    Result<void> stop() const;
    bool isRunning() const;

    // A connection as the superuser through the socket.
    std::unique_ptr<PgConnection> connectAdmin(const QString &database, PgError *error) const;
    // Makes the sync database when missing and migrates it to the latest schema; answers its
    // version.
    Result<int> prepareDatabase() const;

private:
    Result<void> writeOwned(const QString &path, const QByteArray &bytes, bool secret) const;
    Result<void> own(const QString &path) const;
    Result<QString> run(const QString &program, const QStringList &arguments, int timeoutMs) const;

    Setup m_setup;
};
