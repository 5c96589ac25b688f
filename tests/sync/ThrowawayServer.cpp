/*
 * Brings up a private PostgreSQL cluster for tests, gives it accounts with passwords and hands out
 * numbered databases on it. The constructor does all the work through start(), which answers an
 * empty string or the reason it gave up. That reason is kept, and makeDatabase() answers with it
 * when there is no cluster. Databases are made and dropped over an admin connection to "postgres",
 * while address() and the stored passwords are what a test needs to log in as an ordinary account.
 */
#include "ThrowawayServer.h"

#include <QDir>
#include <QFile>
#include <pwd.h>
#include <unistd.h>

#include "platform/StallWatch.h"
#include "syncserver/SyncServerAccounts.h"
#include "syncserver/SyncServerSchema.h"

namespace {

// Empty when the user id has no passwd entry. start() writes this name into the identity line that
// lets this process in as tobu_admin.
QString login()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

ThrowawayServer::ThrowawayServer()
{
    // The test's own server, made and run by the test: nothing of the window waits for it.
    const StallWatch::Excused own;
    m_failure = start();
    // start() can give up with the server already running, so it is stopped before the object
    // goes. A null m_cluster then tells the other methods there is no server; look at failure()
    // before calling cluster(), which dereferences it.
    if (!m_failure.isEmpty() && m_cluster) {
        (void)m_cluster->stop();
        m_cluster.reset();
    }
}

ThrowawayServer::~ThrowawayServer()
{
    const StallWatch::Excused own;
    if (m_cluster)
        (void)m_cluster->stop();
    // Its folder goes here too, while the test's own work is excused.
    m_cluster.reset();
    m_folder.reset();
}

QString ThrowawayServer::start()
{
    // Its own folder in the temporary folder: a test's home changes with every test.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tobu-pg-XXXXXX"));
    if (!m_folder->isValid())
        return QStringLiteral("no temporary folder");
    SyncServerCluster::Setup setup;
    setup.folder = m_folder->path() + QStringLiteral("/cluster");
    setup.socketFolder = m_folder->path() + QStringLiteral("/socket");
    if (!QDir().mkpath(setup.folder))
        return QStringLiteral("couldn't make %1").arg(setup.folder);
    setup.port = SyncServerCluster::freePort();
    setup.durable = false;
    // PostgreSQL uses the first line that fits a connection, so the order counts. The admin comes
    // in by its system login, and members of tobu_users (the plus sign) need their password.
    setup.accessRules = {
        QStringLiteral("local    all  tobu_admin   peer map=admin"),
        QStringLiteral("local    all  +tobu_users  scram-sha-256"),
        QStringLiteral("hostssl  all  +tobu_users  127.0.0.1/32  scram-sha-256"),
        QStringLiteral("hostssl  all  +tobu_users  ::1/128       scram-sha-256"),
    };
    // Map name, system user, database role: for the login "ann" this is "admin  ann  tobu_admin".
    setup.identities = {QStringLiteral("admin  %1  tobu_admin").arg(login())};
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            return QStringLiteral("running as root, and there is no user \"nobody\" to run the server as");
        setup.runAs = std::make_pair(uint(nobody->pw_uid), uint(nobody->pw_gid));
        // QTemporaryDir makes its folder for its owner alone, so a server run as nobody couldn't
        // get in without this.
        if (::chown(QFile::encodeName(m_folder->path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return QStringLiteral("couldn't hand the temporary folder to nobody");
    }
    m_cluster = std::make_unique<SyncServerCluster>(setup);
    if (auto made = m_cluster->create(); !made)
        return made.error();
    // The port was free when it was picked; another program may have taken it since.
    for (int attempt = 1;; ++attempt) {
        // At most three starts. Each retry takes a new port and a new object over the same folder,
        // so what create() made is used again, not made again.
        const auto started = m_cluster->start();
        if (started)
            break;
        if (attempt == 3)
            return started.error();
        setup.port = SyncServerCluster::freePort();
        m_cluster = std::make_unique<SyncServerCluster>(setup);
    }
    // The first database brings the group every account is in.
    if (auto prepared = m_cluster->prepareDatabase(); !prepared)
        return prepared.error();
    PgError error;
    auto admin = m_cluster->connectAdmin(SyncServerCluster::database, &error);
    if (!admin)
        return error.message;
    for (const QString &account : accounts) {
        const QByteArray password = SyncServerAccounts::randomPassword();
        if (auto made = SyncServerAccounts::create(*admin, account, password); !made)
            return made.error();
        // Kept once the account exists, for password() to look up.
        m_passwords.insert(account, password);
    }
    return {};
}

// Uses two connections: one to "postgres" to create the database, one to the new database to
// migrate it. The counter moves before anything can fail, so names run from test_1 and none is
// used twice.
Result<QString> ThrowawayServer::makeDatabase()
{
    const StallWatch::Excused own;
    if (!m_cluster)
        return Result<QString>::failure(m_failure);
    const QString name = QStringLiteral("test_%1").arg(++m_databases);
    PgError error;
    auto postgres = m_cluster->connectAdmin(QStringLiteral("postgres"), &error);
    if (!postgres)
        return Result<QString>::failure(error.message);
    // CREATE DATABASE takes no bound parameters, so the name is quoted into the text. template0
    // keeps out whatever was added to template1, the default.
    const QByteArray create = "CREATE DATABASE " + postgres->quoteIdentifier(name.toUtf8()) + " TEMPLATE template0";
    if (const PgResult made = postgres->exec(create.constData()); !made.ok())
        return Result<QString>::failure(made.error().message);
    auto db = m_cluster->connectAdmin(name, &error);
    if (!db)
        return Result<QString>::failure(error.message);
    if (const auto migrated = SyncServerSchema::migrate(*db); !migrated)
        return Result<QString>::failure(migrated.error());
    return name;
}

// Best effort: it does nothing without a server or a connection, and a failed drop isn't reported.
// The connection is to "postgres" because a database can't be dropped from within, and FORCE ends
// sessions still open on it, which would otherwise block the drop.
void ThrowawayServer::dropDatabase(const QString &name)
{
    const StallWatch::Excused own;
    PgError error;
    if (auto postgres = m_cluster ? m_cluster->connectAdmin(QStringLiteral("postgres"), &error) : nullptr)
        (void)postgres->exec(
            ("DROP DATABASE IF EXISTS " + postgres->quoteIdentifier(name.toUtf8()) + " WITH (FORCE)").constData());
}

// Without a server, host and port keep their defaults. The port matters even for a socket, since
// PostgreSQL puts it in the socket's file name. The password isn't part of the address; password()
// has it.
SyncServerAddress ThrowawayServer::address(const QString &database, const QString &account) const
{
    SyncServerAddress a;
    if (m_cluster) {
        a.host = m_cluster->setup().socketFolder;
        a.port = m_cluster->setup().port;
    }
    a.database = database;
    a.account = account;
    return a;
}
