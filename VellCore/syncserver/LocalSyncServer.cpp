#include "syncserver/LocalSyncServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/FileIO.h"
#include "platform/PrivateFolder.h"
#include "syncserver/SyncServerAccounts.h"
#include "syncserver/SyncServerSchema.h"
#include "syncserver/SyncServerService.h"
#include "syncserver/TlsCertificate.h"

namespace {

QString loginName()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// A value of the server's own settings file, as the cluster wrote it; none when it isn't there.
std::optional<QString> setting(const QString &key)
{
    QFile conf(LocalSyncServer::folder() + QStringLiteral("/data/tobu.conf"));
    if (!conf.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("^%1 = '?([^'\\n]*)'?$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromUtf8(conf.read(64 * 1024)));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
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
    return LocalSyncServer::cluster(*p, LocalSyncServer::names());
}

QByteArray certificateOf(const SyncServerCluster &cluster)
{
    QFile certificate(cluster.certificateFile());
    return certificate.open(QIODevice::ReadOnly) ? certificate.read(64 * 1024) : QByteArray();
}

// The server's description: where it listens, and what a user checks on another computer before
// trusting it.
QString where(const SyncServerCluster &cluster)
{
    const QByteArray certificate = certificateOf(cluster);
    const TlsCertificate::Names named = TlsCertificate::names(certificate);
    const QString tls = (SyncServerNames::loopbackAddresses + cluster.setup().names.all()).join(QStringLiteral(", "));
    return QStringLiteral("Folder: %1\nSocket: %2 (port %3)\nTLS: port %3 on %4\nCertificate: %5\n"
                          "Certificate names: %6\nCertificate SHA-256: %7\n")
        .arg(cluster.setup().folder, cluster.setup().socketFolder)
        .arg(cluster.setup().port)
        .arg(tls, cluster.certificateFile(), (named.hostNames + named.addresses).join(QStringLiteral(", ")),
             TlsCertificate::fingerprint(certificate));
}

// Whether something takes connections at the address and port, as the server would.
bool answers(const QHostAddress &address, int port)
{
    QTcpSocket socket;
    // The server itself, not a proxy of the desktop's settings that could answer in its place.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(address, quint16(port));
    return socket.waitForConnected(2000);
}

// What the other computers need besides the fingerprint: whether the running server listens on
// every name and address given (one that isn't this computer's, or a name this computer finds
// nowhere or only on the loopback, isn't one the server can be reached by), and the port to let in.
QString networkNotes(const SyncServerCluster &cluster)
{
    const SyncServerNames &names = cluster.setup().names;
    if (names.isEmpty())
        return QStringLiteral("Only this computer reaches it (tobu sync-server listen NAME makes it reachable from "
                              "others).\n");
    const bool running = cluster.isRunning();
    const int port = cluster.setup().port;
    QString out;
    for (const QString &name : names.hostNames) {
        const QHostInfo found = QHostInfo::fromName(name);
        QStringList addresses;
        bool beyondLoopback = false;
        for (const QHostAddress &a : found.addresses()) {
            addresses << a.toString();
            beyondLoopback = beyondLoopback || !a.isLoopback();
        }
        if (addresses.isEmpty())
            out += QStringLiteral("Note: this computer can\u2019t find %1 now, so the server doesn\u2019t listen on "
                                  "it until it can.\n")
                       .arg(name);
        else if (!beyondLoopback)
            out += QStringLiteral("Note: this computer finds %1 only at %2, which other computers can\u2019t reach: "
                                  "give the address they reach it by as well.\n")
                       .arg(name, addresses.join(QStringLiteral(", ")));
        else if (running && !answers(found.addresses().constFirst(), port))
            out += QStringLiteral("Note: the server doesn\u2019t listen at %1 (%2): is that an address of this "
                                  "computer?\n")
                       .arg(name, found.addresses().constFirst().toString());
    }
    for (const QString &address : names.addresses)
        if (running && !answers(QHostAddress(address), port))
            out += QStringLiteral("Note: the server doesn\u2019t listen at %1: is that an address of this "
                                  "computer?\n")
                       .arg(address);
    out += QStringLiteral("Let other computers in: open TCP port %1 in this computer\u2019s firewall.\n").arg(port);
    return out;
}

// With a unit, the user's service manager runs the server. Without the manager (outside a
// session) only the owner's own command starts it directly; Tobu leaves it to the manager, which
// would otherwise find it running under another's hand at its own start.
enum class Starter { owner, tobu };

Result<void> startServer(const SyncServerCluster &cluster, Starter by = Starter::owner)
{
    if (SyncServerService::installed() != SyncServerService::Kind::unit || !SyncServerService::userManagerRuns()) {
        if (SyncServerService::installed() == SyncServerService::Kind::unit && by == Starter::tobu)
            return Result<void>::failure(
                QStringLiteral("its service manager (systemd --user) isn't running, and it starts the server"));
        if (auto started = cluster.start(); !started)
            return started;
        LocalSyncServer::startRelay();
        return {};
    }
    // The manager runs PostgreSQL itself, from the settings as they were last written, and the
    // relay beside it.
    if (auto written = cluster.writeConfiguration(); !written)
        return written;
    return SyncServerService::startUnit();
}

// The limit of connections of the running server; none when it doesn't answer.
std::optional<int> connectionLimit(const SyncServerCluster &server)
{
    PgError error;
    auto admin = server.connectAdmin(QStringLiteral("postgres"), &error);
    const PgResult r = admin ? admin->exec("SHOW max_connections") : PgResult(error);
    return r.ok() ? std::optional<int>(r.text(0, 0).toInt()) : std::nullopt;
}

Result<void> stopServer(const SyncServerCluster &cluster)
{
    if (SyncServerService::installed() == SyncServerService::Kind::unit && SyncServerService::userManagerRuns()
        && SyncServerService::unitActive())
        if (auto stopped = SyncServerService::stopUnit(); !stopped)
            return stopped;
    // One started without the manager (by Tobu, or before the unit was there).
    return cluster.stop();
}

QString accountNameRule()
{
    return QStringLiteral("An account name is 1 to 63 lower-case letters, digits, \"_\", \".\" or \"-\", beginning "
                          "with a letter or digit.");
}

// The running server's superuser connection, or why there is none.
Result<std::unique_ptr<PgConnection>> admin(const SyncServerCluster &cluster)
{
    PgError error;
    auto conn = cluster.connectAdmin(SyncServerCluster::database, &error);
    if (!conn)
        return Result<std::unique_ptr<PgConnection>>::failure(
            QStringLiteral("The sync server doesn't answer (start it with tobu sync-server start): ") + error.message);
    return conn;
}

// Applies names to a made server: a new certificate for them and its settings, written before
// the server stops, so whatever starts it again (this, or Tobu finding it stopped) starts it on
// them. Answers what to tell.
Result<QString> applyNames(const SyncServerCluster &old, const SyncServerNames &names)
{
    if (names == old.setup().names)
        return QStringLiteral("It listens on these already; its certificate stays.\n");
    SyncServerCluster next = LocalSyncServer::cluster(old.setup().port, names);
    if (auto renewed = next.renewCertificate(); !renewed)
        return Result<QString>::failure(renewed.error());
    if (auto written = next.writeConfiguration(); !written)
        return Result<QString>::failure(written.error());
    QString told = QStringLiteral("Made a new certificate for these names, with a new fingerprint: computers "
                                  "that trusted the old one refuse it until you accept this one in their "
                                  "Settings \u203a Sync.\n");
    if (old.isRunning()) {
        if (auto stopped = stopServer(old); !stopped)
            return Result<QString>::failure(told + stopped.error());
        if (auto started = startServer(next); !started)
            return Result<QString>::failure(told + started.error());
        told += QStringLiteral("Started your sync server again on them.\n");
    }
    return told;
}

// Left by tobu sync-server stop: the owner stopped the server on purpose, so Tobu doesn't start it
// again; starting it (the command, init, the unit, a login) takes the mark away.
QString stoppedMark()
{
    return LocalSyncServer::folder() + QStringLiteral("/stopped");
}

void clearStoppedMark()
{
    if (QFileInfo::exists(stoppedMark()))
        (void)FileIO::remove(stoppedMark());
}

// Held while the server is started, stopped or changed, by the commands and by Tobu alike, so
// that one never starts it while another stops it. Released when its process ends, however.
class ServerLock
{
public:
    static Result<std::unique_ptr<ServerLock>> take()
    {
        const QByteArray path = QFile::encodeName(LocalSyncServer::folder() + QStringLiteral("/.lock"));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            return Result<std::unique_ptr<ServerLock>>::failure(
                QStringLiteral("Couldn't lock the sync server's folder: ") + why);
        }
        return std::unique_ptr<ServerLock>(new ServerLock(fd));
    }
    ~ServerLock() { ::close(m_fd); }
    ServerLock(const ServerLock &) = delete;
    ServerLock &operator=(const ServerLock &) = delete;

private:
    explicit ServerLock(int fd) : m_fd(fd) { }
    int m_fd;
};

// The made server, held for this caller alone while it lives.
struct LockedCluster
{
    SyncServerCluster cluster;
    std::shared_ptr<ServerLock> lock;
    const SyncServerCluster *operator->() const { return &cluster; }
    const SyncServerCluster &operator*() const { return cluster; }
};

Result<LockedCluster> lockedCluster()
{
    const auto server = madeCluster();
    if (!server)
        return Result<LockedCluster>::failure(server.error());
    auto lock = ServerLock::take();
    if (!lock)
        return Result<LockedCluster>::failure(lock.error());
    return LockedCluster{*server, std::move(lock).value()};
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
    const auto value = setting(QStringLiteral("port"));
    if (!value)
        return std::nullopt;
    bool ok = false;
    const int p = value->toInt(&ok);
    return ok && p > 0 && p < 65536 ? std::optional<int>(p) : std::nullopt;
}

SyncServerNames LocalSyncServer::names()
{
    return SyncServerNames::fromListenAddresses(setting(QStringLiteral("listen_addresses")).value_or(QString()));
}

SyncServerCluster LocalSyncServer::cluster(int port, const SyncServerNames &names)
{
    const QString login = loginName();
    SyncServerCluster::Setup setup;
    setup.folder = folder();
    setup.socketFolder = socketFolder();
    setup.port = port;
    setup.names = names;
    // The socket takes this user by their login; TCP takes the accounts only, over TLS, each by its
    // SCRAM password. The superuser isn't one of them, so it never logs in from the network.
    setup.accessRules = {
        QStringLiteral("local   all   all                      peer map=owner"),
        QStringLiteral("hostssl tobu  +tobu_users  127.0.0.1/32  scram-sha-256"),
        QStringLiteral("hostssl tobu  +tobu_users  ::1/128       scram-sha-256"),
    };
    if (!names.isEmpty())
        setup.accessRules << QStringLiteral("hostssl tobu  +tobu_users  all           scram-sha-256");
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

Result<QString> LocalSyncServer::init(const std::optional<QStringList> &listen, const QStringList &startCommand)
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
    std::optional<SyncServerNames> wanted;
    if (listen) {
        const auto parsed = SyncServerNames::parse(*listen);
        if (!parsed)
            return Result<QString>::failure(parsed.error());
        wanted = *parsed;
    }

    if (auto folder = PrivateFolder::ensure(LocalSyncServer::folder()); !folder)
        return Result<QString>::failure(folder.error());
    const auto lock = ServerLock::take();
    if (!lock)
        return Result<QString>::failure(lock.error());
    QString told;
    bool madeNow = false;
    std::optional<int> p = port();
    if (!p) {
        p = portFree(preferredPort) ? preferredPort : SyncServerCluster::freePort();
        if (*p == 0)
            return Result<QString>::failure(QStringLiteral("No port on loopback is free for the sync server."));
        SyncServerCluster made = cluster(*p, wanted.value_or(SyncServerNames()));
        if (auto created = made.create(); !created)
            return Result<QString>::failure(created.error());
        told = QStringLiteral("Made your sync server.\n");
        madeNow = true;
    } else {
        told = QStringLiteral("Your sync server was made before.\n");
        if (wanted) {
            const auto applied = applyNames(cluster(*p, names()), *wanted);
            if (!applied)
                return Result<QString>::failure(applied.error());
            told += *applied;
        }
    }
    SyncServerCluster server = cluster(*p, names());
    clearStoppedMark();
    const auto service = SyncServerService::install(server, startCommand);
    if (!service)
        return Result<QString>::failure(service.error());
    if (auto started = server.isRunning() ? Result<void>() : startServer(server); !started) {
        // The port was found free seconds ago, before the cluster was made; one in the range the
        // system hands out to connections can be taken since. A server made just now isn't known to
        // anyone yet, so it moves to a fresh port rather than failing.
        const bool taken = started.error().contains(QStringLiteral("Address already in use"));
        const int fresh = madeNow && taken ? SyncServerCluster::freePort() : 0;
        if (fresh == 0)
            return Result<QString>::failure(started.error());
        server = cluster(fresh, names());
        if (auto again = startServer(server); !again)
            return Result<QString>::failure(again.error());
    }
    // One made before its size was written runs with fewer connections until it starts again.
    if (const auto limit = connectionLimit(server);
        limit && *limit < SyncServerCluster::connectionLimit(server.setup().devices)) {
        if (auto stopped = stopServer(server); !stopped)
            return Result<QString>::failure(stopped.error());
        if (auto started = startServer(server); !started)
            return Result<QString>::failure(started.error());
        told += QStringLiteral("Started it again with room for %1 devices.\n").arg(server.setup().devices);
    }
    // Its relay, when none runs yet (a server that was running already, or the manager's start).
    startRelay();
    if (auto prepared = server.prepareDatabase(); !prepared)
        return Result<QString>::failure(prepared.error());
    auto conn = admin(server);
    if (!conn)
        return Result<QString>::failure(conn.error());
    const auto found = SyncServerAccounts::exists(**conn, owner);
    if (!found)
        return Result<QString>::failure(found.error());
    // This user's own account logs in through the socket as their login, with no password; a
    // password for their other computers comes with tobu sync-server password.
    if (!*found)
        if (auto made = SyncServerAccounts::create(**conn, owner, std::nullopt); !made)
            return Result<QString>::failure(made.error());
    told += QStringLiteral("It runs, and your account is %1.\n").arg(owner) + where(server) + networkNotes(server);
    told += QStringLiteral("Starts: ") + SyncServerService::describe(*service) + u'\n';
    if (*service == SyncServerService::Kind::unit)
        told += SyncServerService::keepRunningWithoutSession() + u'\n';
    return told;
}

Result<QString> LocalSyncServer::listen(const QStringList &words)
{
    const auto locked = lockedCluster();
    if (!locked)
        return Result<QString>::failure(locked.error());
    const LockedCluster &server = *locked;
    const auto parsed = SyncServerNames::parse(words);
    if (!parsed)
        return Result<QString>::failure(parsed.error());
    const auto applied = applyNames(*server, *parsed);
    if (!applied)
        return Result<QString>::failure(applied.error());
    const SyncServerCluster now = cluster(server->setup().port, names());
    return *applied + where(now) + networkNotes(now);
}

namespace {

// A new random password for the named account of the running server, given to `apply` (which
// makes the account or sets its password); answered once it took.
Result<QByteArray> withNewPassword(const QString &name,
                                   const std::function<Result<void>(PgConnection &, const QByteArray &)> &apply)
{
    const auto server = madeCluster();
    if (!server)
        return Result<QByteArray>::failure(server.error());
    if (!SyncServerAccounts::isValidName(name))
        return Result<QByteArray>::failure(accountNameRule());
    auto conn = admin(*server);
    if (!conn)
        return Result<QByteArray>::failure(conn.error());
    const QByteArray password = SyncServerAccounts::randomPassword();
    if (auto applied = apply(**conn, password); !applied)
        return Result<QByteArray>::failure(applied.error());
    return password;
}

} // namespace

Result<QByteArray> LocalSyncServer::addUser(const QString &name)
{
    return withNewPassword(name, [&name](PgConnection &conn, const QByteArray &password) {
        return SyncServerAccounts::create(conn, name, password);
    });
}

Result<QByteArray> LocalSyncServer::setPassword(const QString &name)
{
    return withNewPassword(name, [&name](PgConnection &conn, const QByteArray &password) {
        return SyncServerAccounts::setPassword(conn, name, password);
    });
}

namespace {

// An error as the end of a sentence.
QString ended(QString text)
{
    if (!text.endsWith(u'.'))
        text += u'.';
    return text;
}

QString holding(const SyncServerAccounts::Data &data)
{
    return QStringLiteral("%1 %2 holding %3 %4, and %5 %6")
        .arg(data.zones)
        .arg(data.zones == 1 ? QStringLiteral("zone") : QStringLiteral("zones"))
        .arg(data.records)
        .arg(data.records == 1 ? QStringLiteral("record") : QStringLiteral("records"))
        .arg(data.keys)
        .arg(data.keys == 1 ? QStringLiteral("key") : QStringLiteral("keys"));
}

} // namespace

Result<QString> LocalSyncServer::wipe(const QString &name, const std::function<bool(const QString &)> &confirm)
{
    const auto server = madeCluster();
    if (!server)
        return Result<QString>::failure(server.error());
    if (!SyncServerAccounts::isValidName(name))
        return Result<QString>::failure(accountNameRule());
    // A server made before wipes were recorded learns them first, as init would teach it.
    if (auto conn = admin(*server); !conn)
        return Result<QString>::failure(conn.error());
    if (auto migrated = server->prepareDatabase(); !migrated)
        return Result<QString>::failure(QStringLiteral("Couldn't bring the sync server up to date: ")
                                        + ended(migrated.error()) + QStringLiteral(" Nothing was deleted."));
    auto conn = admin(*server);
    if (!conn)
        return Result<QString>::failure(conn.error());
    const auto held = SyncServerAccounts::data(**conn, name);
    if (!held)
        return Result<QString>::failure(ended(held.error()) + QStringLiteral(" Nothing was deleted."));
    if (held->zones == 0 && held->keys == 0)
        return QStringLiteral("The account %1 keeps nothing on the sync server; nothing was deleted.\n").arg(name);
    if (!confirm(QStringLiteral("This deletes what the account %1 keeps on the sync server: %2. Its computers "
                                "turn sync off at their next sync and keep their notes.\n")
                     .arg(name, holding(*held))))
        return Result<QString>::failure(QStringLiteral("Nothing was deleted."));
    const auto wiped = SyncServerAccounts::wipe(**conn, name);
    if (!wiped)
        return Result<QString>::failure(
            QStringLiteral("Couldn't delete the data of %1: %2 Nothing was deleted.").arg(name, ended(wiped.error())));
    return QStringLiteral("Deleted what the account %1 kept on the sync server: %2. The account stays and signs in "
                          "as before. Its computers turn sync off at their next sync and keep their notes; turning "
                          "sync on again uploads them, and the first computer to do so shows a new recovery key "
                          "for the others. The deleted rows stay in the server's files until tobu sync-server "
                          "vacuum rewrites them.\n")
        .arg(name, holding(*wiped));
}

Result<QString> LocalSyncServer::vacuum()
{
    const auto server = madeCluster();
    if (!server)
        return Result<QString>::failure(server.error());
    auto conn = admin(*server);
    if (!conn)
        return Result<QString>::failure(conn.error());
    // A record changed or sealed in place leaves its earlier row in the table's files until the
    // table is rewritten; the checkpoint lets the server recycle the log that still holds it.
    for (const char *sql : {"VACUUM FULL tobu_data.records", "CHECKPOINT"}) {
        const PgResult r = (*conn)->exec(sql);
        if (!r.ok())
            return Result<QString>::failure(QStringLiteral("Couldn't vacuum the sync server: ") + r.error().message);
    }
    return QStringLiteral("Rewrote the sync server's records without the rows they replaced.\n");
}

Result<QString> LocalSyncServer::start()
{
    const auto locked = lockedCluster();
    if (!locked)
        return Result<QString>::failure(locked.error());
    const LockedCluster &server = *locked;
    clearStoppedMark();
    if (server->isRunning()) {
        // Its relay may have ended on its own (stopped by hand, or given up on a server that was
        // away for long): status says start brings it back.
        if (startRelay())
            return QStringLiteral("Your sync server was running already; started its relay.\n");
        return QStringLiteral("Your sync server was running already.\n");
    }
    if (auto started = startServer(*server); !started)
        return Result<QString>::failure(started.error());
    return QStringLiteral("Started your sync server.\n");
}

Result<QString> LocalSyncServer::stop()
{
    const auto locked = lockedCluster();
    if (!locked)
        return Result<QString>::failure(locked.error());
    const LockedCluster &server = *locked;
    if (auto marked
        = FileIO::writeData("Stopped with tobu sync-server stop.\n", stoppedMark(), FileIO::privatePermissions());
        !marked)
        return Result<QString>::failure(QStringLiteral("Couldn't note that the server stays stopped: ")
                                        + marked.error());
    if (!server->isRunning())
        return QStringLiteral("Your sync server wasn't running.\n");
    if (auto stopped = stopServer(*server); !stopped)
        return Result<QString>::failure(stopped.error());
    QString told = QStringLiteral("Stopped your sync server; Tobu doesn't start it again until tobu sync-server "
                                  "start");
    if (SyncServerService::installed() != SyncServerService::Kind::none)
        told += QStringLiteral(" or your next login");
    return told + QStringLiteral(".\n");
}

Result<QString> LocalSyncServer::status()
{
    const auto server = madeCluster();
    if (!server)
        return Result<QString>::failure(server.error());
    QString out = where(*server);
    out += QStringLiteral("Starts: ") + SyncServerService::describe(SyncServerService::installed()) + u'\n';
    PgError error;
    auto conn = server->connectAdmin(SyncServerCluster::database, &error);
    if (!conn)
        return out + QStringLiteral("State: not running (start it with tobu sync-server start)\n");
    out += QStringLiteral("State: running\n");
    const auto version = SyncServerSchema::version(*conn);
    out += QStringLiteral("Schema: %1 of %2\n")
               .arg(version ? QString::number(*version) : version.error())
               .arg(SyncServerSchema::latestVersion());
    const auto accounts = SyncServerAccounts::list(*conn);
    if (!accounts)
        return Result<QString>::failure(accounts.error());
    out += QStringLiteral("Accounts: %1\n").arg(accounts->join(QStringLiteral(", ")));
    const PgResult use = conn->exec("SELECT count(*) FILTER (WHERE backend_type = 'client backend'),"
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
            : QStringLiteral("Relay: not running (a change wakes every connected device; tobu sync-server start "
                             "starts it)\n");
    }
    return out;
}

Result<bool> LocalSyncServer::startIfStopped()
{
    const auto locked = lockedCluster();
    if (!locked)
        return Result<bool>::failure(locked.error());
    const LockedCluster &server = *locked;
    if (QFileInfo::exists(stoppedMark()) || server->isRunning())
        return false;
    if (auto started = startServer(*server, Starter::tobu); !started)
        return Result<bool>::failure(started.error());
    return true;
}

QString LocalSyncServer::relayProgram()
{
    const QString name = QStringLiteral("tobu-sync-server");
    const QString here = QCoreApplication::applicationDirPath();
    if (QFileInfo(QCoreApplication::applicationFilePath()).fileName() == name)
        return QCoreApplication::applicationFilePath();
    // The application, whose companion programs are built and installed beside it.
    for (const QString &place : {here + u'/' + name, here + QStringLiteral("/../companion/") + name})
        if (QFileInfo(place).isExecutable())
            return QDir::cleanPath(place);
    return {};
}

bool LocalSyncServer::startRelay()
{
    const QString program = relayProgram();
    const auto server = madeCluster();
    if (program.isEmpty() || !server)
        return false;
    // One that runs already (the manager's, or an earlier start's) is left to it.
    PgError error;
    if (auto conn = server->connectAdmin(SyncServerCluster::database, &error)) {
        const PgResult running
            = conn->exec("SELECT 1 FROM pg_stat_activity WHERE application_name = $1 AND datname = $2",
                         {SyncServerRelay::applicationName, SyncServerCluster::database.toUtf8()});
        if (running.ok() && running.rows() > 0)
            return false;
    }
    QProcess relay;
    relay.setProgram(program);
    relay.setArguments({QStringLiteral("relay")});
    relay.setStandardInputFile(QProcess::nullDevice());
    relay.setStandardOutputFile(folder() + QStringLiteral("/relay.log"), QIODevice::Append);
    relay.setStandardErrorFile(folder() + QStringLiteral("/relay.log"), QIODevice::Append);
    relay.setWorkingDirectory(folder());
    // Not waited for: it runs beside the server, and tells what became of it in its log.
    return relay.startDetached();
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
