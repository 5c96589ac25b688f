#include "syncserver/LocalSyncServer.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <pwd.h>
#include <unistd.h>

#include "platform/PrivateFolder.h"
#include "syncserver/SyncServerAccounts.h"
#include "syncserver/SyncServerSchema.h"
#include "syncserver/TlsCertificate.h"

namespace {

QString loginName()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

QString LocalSyncServer::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Orlamere/SyncServer");
}

QString LocalSyncServer::socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/tobu-sync");
}

QString LocalSyncServer::ownerAccount()
{
    return loginName().toLower();
}

std::optional<int> LocalSyncServer::port()
{
    QFile conf(folder() + QStringLiteral("/data/tobu.conf"));
    if (!conf.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("^port = (\\d+)$"), QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromUtf8(conf.read(64 * 1024)));
    if (!match.hasMatch())
        return std::nullopt;
    const int p = match.captured(1).toInt();
    return p > 0 && p < 65536 ? std::optional<int>(p) : std::nullopt;
}

SyncServerCluster LocalSyncServer::cluster(int port)
{
    const QString login = loginName();
    SyncServerCluster::Setup setup;
    setup.folder = folder();
    setup.socketFolder = socketFolder();
    setup.port = port;
    setup.tlsOnLoopback = true;
    setup.accessRules = {
        QStringLiteral("local   all   all                      peer map=owner"),
        QStringLiteral("hostssl tobu  +tobu_users  127.0.0.1/32  scram-sha-256"),
        QStringLiteral("hostssl tobu  +tobu_users  ::1/128       scram-sha-256"),
    };
    setup.identities = {
        QStringLiteral("owner  %1  %2").arg(login, SyncServerCluster::adminRole),
        QStringLiteral("owner  %1  %2").arg(login, ownerAccount()),
    };
    return SyncServerCluster(setup);
}

std::optional<SyncServerAddress> LocalSyncServer::address()
{
    const auto p = port();
    if (!p || socketFolder().isEmpty())
        return std::nullopt;
    SyncServerAddress a;
    a.host = socketFolder();
    a.port = *p;
    a.database = SyncServerCluster::database;
    a.account = ownerAccount();
    return a;
}

namespace {

// The limit of connections of the running server; none when it doesn't answer.
std::optional<int> connectionLimit(const SyncServerCluster &server)
{
    PgError error;
    auto admin = server.connectAdmin(QStringLiteral("postgres"), &error);
    const PgResult r = admin ? admin->exec("SHOW max_connections") : PgResult(error);
    return r.ok() ? std::optional<int>(r.text(0, 0).toInt()) : std::nullopt;
}

bool portFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

Result<SyncServerCluster> madeCluster()
{
    const auto p = LocalSyncServer::port();
    if (!p)
        return Result<SyncServerCluster>::failure(QStringLiteral(
            "There is no sync server for you on this computer yet: make it with tobu sync-server init."));
    if (LocalSyncServer::socketFolder().isEmpty())
        return Result<SyncServerCluster>::failure(
            QStringLiteral("The session has no runtime folder (XDG_RUNTIME_DIR) for the sync server's socket."));
    return LocalSyncServer::cluster(*p);
}

// The server's description: where it listens, and the fingerprint a user checks on another
// computer before trusting it.
QString where(const SyncServerCluster &cluster)
{
    QFile certificate(cluster.certificateFile());
    const QString fingerprint
        = certificate.open(QIODevice::ReadOnly) ? TlsCertificate::fingerprint(certificate.read(64 * 1024)) : QString();
    return QStringLiteral("Folder: %1\nSocket: %2 (port %3)\nTLS: 127.0.0.1 and ::1, port %3\n"
                          "Certificate: %4\nCertificate SHA-256: %5\n")
        .arg(cluster.setup().folder, cluster.setup().socketFolder)
        .arg(cluster.setup().port)
        .arg(cluster.certificateFile(), fingerprint);
}

} // namespace

Result<QString> LocalSyncServer::init()
{
    if (::geteuid() == 0)
        return Result<QString>::failure(
            QStringLiteral("The sync server doesn't run as root: make it as the user whose notes it syncs."));
    if (socketFolder().isEmpty())
        return Result<QString>::failure(
            QStringLiteral("The session has no runtime folder (XDG_RUNTIME_DIR) for the sync server's socket."));
    const QString owner = ownerAccount();
    if (!SyncServerAccounts::isValidName(owner))
        return Result<QString>::failure(
            QStringLiteral("Your login name can't be an account of the sync server: it takes lower-case letters, "
                           "digits, \"_\", \".\" and \"-\"."));

    QString told;
    std::optional<int> p = port();
    if (!p) {
        p = portFree(preferredPort) ? preferredPort : SyncServerCluster::freePort();
        if (*p == 0)
            return Result<QString>::failure(QStringLiteral("No port on loopback is free for the sync server."));
        if (auto folder = PrivateFolder::ensure(LocalSyncServer::folder()); !folder)
            return Result<QString>::failure(folder.error());
        SyncServerCluster made = cluster(*p);
        if (auto created = made.create(); !created)
            return Result<QString>::failure(created.error());
        told = QStringLiteral("Made your sync server.\n");
    } else {
        told = QStringLiteral("Your sync server was made before.\n");
    }
    SyncServerCluster server = cluster(*p);
    if (auto started = server.start(); !started)
        return Result<QString>::failure(started.error());
    // One made before its size was written runs with fewer connections until it starts again.
    if (const auto limit = connectionLimit(server);
        limit && *limit < SyncServerCluster::connectionLimit(server.setup().devices)) {
        if (auto stopped = server.stop(); !stopped)
            return Result<QString>::failure(stopped.error());
        if (auto started = server.start(); !started)
            return Result<QString>::failure(started.error());
        told += QStringLiteral("Started it again with room for %1 devices.\n").arg(server.setup().devices);
    }
    if (auto prepared = server.prepareDatabase(); !prepared)
        return Result<QString>::failure(prepared.error());
    PgError error;
    auto admin = server.connectAdmin(SyncServerCluster::database, &error);
    if (!admin)
        return Result<QString>::failure(error.message);
    const auto found = SyncServerAccounts::exists(*admin, owner);
    if (!found)
        return Result<QString>::failure(found.error());
    // This user's own account logs in through the socket as their login, with no password.
    if (!*found)
        if (auto made = SyncServerAccounts::create(*admin, owner, std::nullopt); !made)
            return Result<QString>::failure(made.error());
    return told + QStringLiteral("It runs, and your account is %1.\n").arg(owner) + where(server);
}

Result<QByteArray> LocalSyncServer::addUser(const QString &name)
{
    const auto server = madeCluster();
    if (!server)
        return Result<QByteArray>::failure(server.error());
    if (!SyncServerAccounts::isValidName(name))
        return Result<QByteArray>::failure(
            QStringLiteral("An account name is 1 to 63 lower-case letters, digits, \"_\", \".\" or \"-\", beginning "
                           "with a letter or digit."));
    PgError error;
    auto admin = server->connectAdmin(SyncServerCluster::database, &error);
    if (!admin)
        return Result<QByteArray>::failure(
            QStringLiteral("The sync server doesn't answer (start it with tobu sync-server init): ") + error.message);
    const QByteArray password = SyncServerAccounts::randomPassword();
    if (auto made = SyncServerAccounts::create(*admin, name, password); !made)
        return Result<QByteArray>::failure(made.error());
    return password;
}

Result<QString> LocalSyncServer::status()
{
    const auto server = madeCluster();
    if (!server)
        return Result<QString>::failure(server.error());
    QString out = where(*server);
    PgError error;
    auto admin = server->connectAdmin(SyncServerCluster::database, &error);
    if (!admin)
        return out + QStringLiteral("State: not running (start it with tobu sync-server init)\n");
    out += QStringLiteral("State: running\n");
    const auto version = SyncServerSchema::version(*admin);
    out += QStringLiteral("Schema: %1 of %2\n")
               .arg(version ? QString::number(*version) : version.error())
               .arg(SyncServerSchema::latestVersion());
    const auto accounts = SyncServerAccounts::list(*admin);
    if (!accounts)
        return Result<QString>::failure(accounts.error());
    out += QStringLiteral("Accounts: %1\n").arg(accounts->join(QStringLiteral(", ")));
    const PgResult use = admin->exec("SELECT count(*) FILTER (WHERE backend_type = 'client backend'),"
                                     " count(*) FILTER (WHERE application_name = $1 AND datname = $2),"
                                     " current_setting('max_connections')::integer FROM pg_stat_activity",
                                     {SyncServerRelay::applicationName, SyncServerCluster::database.toUtf8()});
    if (use.ok()) {
        const int limit = use.text(0, 2).toInt();
        out += QStringLiteral("Room for: %1 devices, one connection each (%2 of %3 connections in use)\n")
                   .arg(std::max(0, limit - SyncServerCluster::spareConnections))
                   .arg(use.text(0, 0))
                   .arg(limit);
        out += use.text(0, 1).toInt() > 0
            ? QStringLiteral("Relay: running (a change wakes only its account's devices)\n")
            : QStringLiteral("Relay: not running (a change wakes every connected device; tobu sync-server init "
                             "starts it)\n");
    }
    return out;
}

void LocalSyncServer::startRelay(const QString &program)
{
    QProcess relay;
    relay.setProgram(program);
    relay.setArguments({QStringLiteral("relay")});
    relay.setStandardInputFile(QProcess::nullDevice());
    relay.setStandardOutputFile(folder() + QStringLiteral("/relay.log"), QIODevice::Append);
    relay.setStandardErrorFile(folder() + QStringLiteral("/relay.log"), QIODevice::Append);
    relay.setWorkingDirectory(folder());
    // Not waited for: it runs beside the server, and tells what became of it in its log.
    relay.startDetached();
}

Result<QString> LocalSyncServer::runRelay(std::unique_ptr<SyncServerRelay> &relay,
                                          const std::function<void(SyncServerRelay *)> &started)
{
    const auto server = madeCluster();
    if (!server)
        return Result<QString>::failure(server.error());
    relay = std::make_unique<SyncServerRelay>([cluster = *server, &relay](PgError *error) {
        // A server taken away for good (its folder gone) has nothing left to relay for.
        if (!cluster.exists()) {
            relay->stop();
            return std::unique_ptr<PgConnection>();
        }
        return cluster.connectAdmin(SyncServerCluster::database, error, SyncServerRelay::applicationName);
    });
    started(relay.get());
    switch (relay->run(SyncServerRelay::outOfReachBound)) {
    case SyncServerRelay::Ended::stopped: return QStringLiteral("The relay stopped.");
    case SyncServerRelay::Ended::anotherRelay: return QStringLiteral("A relay runs for this sync server already.");
    case SyncServerRelay::Ended::unreachable: break;
    }
    return Result<QString>::failure(QStringLiteral("The sync server was gone for a minute, so the relay ended."));
}
