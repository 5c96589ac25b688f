/*
 * Runs a PostgreSQL cluster of its own out of one folder: creates it, writes its settings and
 * certificate, starts and stops it, and prepares the database. The object holds only its setup;
 * whether a cluster exists or runs is asked of the disk and of pg_ctl each time. create() comes
 * first, then start(), and prepareDatabase() needs the running server. PostgreSQL's programs go
 * through run(), which switches to the server's user when one is set, and the files written here
 * are handed to that same user.
 */
#include "syncserver/SyncServerCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <unistd.h>

#include "platform/FileIO.h"
#include "platform/PrivateFolder.h"
#include "syncserver/SyncServerSchema.h"
#include "syncserver/TlsCertificate.h"

namespace {

// The leading newline keeps the line apart from a last line that lacks one. PostgreSQL lets the
// later of two settings win, so the include at the end overrides what initdb wrote. The relative
// name is looked up beside postgresql.conf.
const char kIncludeLine[] = "\n# The sync server's own settings.\ninclude_if_exists = 'tobu.conf'\n";

// A value in single quotes for postgresql.conf.
QByteArray confText(const QString &value)
{
    QByteArray v = value.toUtf8();
    // Backslash and quote both have a meaning inside the quotes, so each is doubled: it's\x
    // becomes 'it''s\\x'.
    v.replace('\\', "\\\\");
    v.replace('\'', "''");
    return '\'' + v + '\'';
}

// Reads at most the last 4096 bytes, so a long log costs no more than a short one; the first line
// of that piece may be cut. With 8 lines and a count of 5, the first 3 are skipped. A file that
// can't be opened gives an empty string.
QString lastLines(const QString &path, int count)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(std::max<qint64>(0, f.size() - 4096));
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(u'\n');
}

} // namespace

SyncServerCluster::SyncServerCluster(Setup setup) : m_setup(std::move(setup)) { }

QString SyncServerCluster::dataFolder() const
{
    return m_setup.folder + QStringLiteral("/data");
}

QString SyncServerCluster::logFile() const
{
    return m_setup.folder + QStringLiteral("/server.log");
}

QString SyncServerCluster::certificateFile() const
{
    return dataFolder() + QStringLiteral("/server.crt");
}

// Debian keeps these programs in a folder per version, outside PATH. When neither place has
// pg_ctl, the Debian folder is returned all the same, and run() then fails with a message naming
// the program.
QString SyncServerCluster::programFolder()
{
    const QString debian = QStringLiteral("/usr/lib/postgresql/15/bin");
    if (QFileInfo(debian + QStringLiteral("/pg_ctl")).isExecutable())
        return debian;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    return found.isEmpty() ? debian : QFileInfo(found).absolutePath();
}

// Listening on port 0 lets the system choose. The probe closes on return, so the port is only
// likely to be free: another program can take it before the server does. 0 means none was found.
int SyncServerCluster::freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// initdb writes PG_VERSION into each cluster, so a data folder that is merely there doesn't count.
bool SyncServerCluster::exists() const
{
    return QFileInfo::exists(dataFolder() + QStringLiteral("/PG_VERSION"));
}

// Without a separate user the files already belong to the right one, and there is nothing to do.
Result<void> SyncServerCluster::own(const QString &path) const
{
    if (!m_setup.runAs)
        return {};
    if (::chown(QFile::encodeName(path).constData(), m_setup.runAs->first, m_setup.runAs->second) != 0)
        return Result<void>::failure(QStringLiteral("Couldn't hand %1 to the server's user: %2")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

// A secret file is for its owner alone; PostgreSQL refuses to start with a private key that
// everyone may read. The file is handed over last, once its content is complete.
Result<void> SyncServerCluster::writeOwned(const QString &path, const QByteArray &bytes, bool secret) const
{
    const auto perms = secret ? FileIO::privatePermissions()
                              : FileIO::privatePermissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (auto written = FileIO::writeData(bytes, path, perms); !written)
        return written;
    return own(path);
}

// Runs one of PostgreSQL's programs to its end, blocking the caller, and gives back its output and
// errors as one text. Anything but a normal exit with code 0 is a failure.
Result<QString> SyncServerCluster::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing of the caller's own PostgreSQL settings, and messages in one language to report.
    for (const QString &key : env.keys())
        if (key.startsWith(QLatin1String("PG")) || key.startsWith(QLatin1String("LC_")))
            env.remove(key);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    // The inherited HOME is the caller's, which the server's user may not be allowed to enter.
    if (m_setup.runAs)
        env.insert(QStringLiteral("HOME"), m_setup.folder);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_setup.folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (m_setup.runAs) {
        const uid_t uid = m_setup.runAs->first;
        const gid_t gid = m_setup.runAs->second;
        // In the child, before it runs the program: only what is safe between fork and exec.
        p.setChildProcessModifier([uid, gid] {
            // The user changes last: after setuid the process no longer has the right to change
            // its groups. If a step fails, the child must not go on with the caller's rights;
            // _exit leaves without running the parent's exit handlers in the child, and the code
            // 126 reaches the caller as a failed run.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    p.start(programFolder() + u'/' + program, arguments);
    if (!p.waitForStarted(10000))
        return Result<QString>::failure(QStringLiteral("Couldn't run %1: %2").arg(program, p.errorString()));
    // A program that tries to read input finds its end instead of waiting for an answer until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be collected, so the QProcess isn't destroyed with it
        // still running.
        p.waitForFinished(5000);
        return Result<QString>::failure(QStringLiteral("%1 took too long.").arg(program));
    }
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return Result<QString>::failure(QStringLiteral("%1 failed: %2").arg(program, output));
    return output;
}

// Builds the cluster but doesn't start it. A failure on the way returns at once and leaves on disk
// what was made so far.
Result<void> SyncServerCluster::create()
{
    if (exists())
        return Result<void>::failure(QStringLiteral("There is a sync server in %1 already.").arg(m_setup.folder));
    // initdb runs as the server's user and makes the data folder in here, so the folder has to be
    // handed over first.
    if (auto owned = own(m_setup.folder); !owned)
        return owned;
    QStringList args = {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"), adminRole, QStringLiteral("-E"),
                        QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                        // The rules written below replace these at once; until then nothing gets in.
                        QStringLiteral("--auth-local=reject"), QStringLiteral("--auth-host=reject"),
                        QStringLiteral("--no-instructions")};
    if (!m_setup.durable)
        args << QStringLiteral("--no-sync");
    if (auto made = run(QStringLiteral("initdb"), args, 120000); !made)
        return Result<void>::failure(made.error());

    // Only after initdb, which refuses a data folder that already has files in it.
    if (auto renewed = renewCertificate(); !renewed)
        return renewed;

    const QString conf = dataFolder() + QStringLiteral("/postgresql.conf");
    QFile original(conf);
    if (!original.open(QIODevice::ReadOnly))
        return Result<void>::failure(QStringLiteral("Couldn't read %1.").arg(conf));
    // Read to the end before writing, since the new content goes to the same path.
    const QByteArray withInclude = original.readAll() + kIncludeLine;
    original.close();
    if (auto w = writeOwned(conf, withInclude, true); !w)
        return w;
    return writeConfiguration();
}

// Also for a cluster that exists already. A running server keeps the pair it has loaded until it
// reloads its settings or starts again.
Result<void> SyncServerCluster::renewCertificate() const
{
    const auto certificate
        = TlsCertificate::selfSigned(m_setup.names.certificateHostNames(), m_setup.names.certificateAddresses(), 3650);
    if (!certificate)
        return Result<void>::failure(certificate.error());
    // A key and a certificate that don't belong together keep the server from starting: both new
    // files are on disk before either takes an old one's place, so a failed write leaves the old
    // pair as it was.
    const QString key = dataFolder() + QStringLiteral("/server.key");
    const QString cert = certificateFile();
    const QString next = QStringLiteral(".next");
    if (auto w = writeOwned(key + next, certificate->privateKey, true); !w)
        return w;
    // The certificate is public, so unlike the key it may be read by others.
    if (auto w = writeOwned(cert + next, certificate->certificate, false); !w) {
        (void)FileIO::remove(key + next);
        return w;
    }
    // Within one folder a rename replaces the old file in a single step, so neither path ever
    // holds a half-written file.
    for (const QString &path : {key, cert})
        if (::rename(QFile::encodeName(path + next).constData(), QFile::encodeName(path).constData()) != 0)
            return Result<void>::failure(QStringLiteral("Couldn't put the new certificate in place at %1: %2")
                                             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

// Writes the three files from the setup alone, so edits made to them by hand are lost at the next
// start. postgresql.conf isn't touched; it reaches tobu.conf through the include line added in
// create().
Result<void> SyncServerCluster::writeConfiguration() const
{
    QByteArray conf = "# Written by Tobu for its sync server; written again at each start.\n";
    conf += "listen_addresses = " + confText(m_setup.names.listenAddresses()) + '\n';
    conf += "port = " + QByteArray::number(m_setup.port) + '\n';
    conf += "unix_socket_directories = " + confText(m_setup.socketFolder) + '\n';
    // Connecting needs write permission on the socket, so this admits the server's own user and
    // root only.
    conf += "unix_socket_permissions = 0700\n";
    conf += "ssl = on\n";
    // Relative names are taken from the data folder, where renewCertificate() puts both files.
    conf += "ssl_cert_file = 'server.crt'\n";
    conf += "ssl_key_file = 'server.key'\n";
    conf += "ssl_min_protocol_version = 'TLSv1.2'\n";
    conf += "password_encryption = 'scram-sha-256'\n";
    conf += "max_connections = " + QByteArray::number(connectionLimit(m_setup.devices)) + '\n';
    // A computer that went to sleep or off the network holds a connection (and its backend, a
    // few megabytes) until the server knows it gone: within two minutes, not TCP's two hours.
    conf += "tcp_keepalives_idle = 60\ntcp_keepalives_interval = 10\ntcp_keepalives_count = 6\n";
    // Trades safety for speed: without these a crash of the computer can leave the cluster
    // damaged, so they go only to a cluster that can be made again.
    if (!m_setup.durable)
        conf += "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";

    const QByteArray header = "# Written by Tobu for its sync server; nothing else gets in.\n";
    if (auto w = writeOwned(dataFolder() + QStringLiteral("/tobu.conf"), conf, true); !w)
        return w;
    // PostgreSQL goes by the first rule that matches and rejects a connection that matches none,
    // so the order of the access rules counts.
    if (auto w = writeOwned(dataFolder() + QStringLiteral("/pg_hba.conf"),
                            header + m_setup.accessRules.join(u'\n').toUtf8() + '\n', true);
        !w)
        return w;
    // Maps system users to roles, and takes effect only for access rules that name a map.
    return writeOwned(dataFolder() + QStringLiteral("/pg_ident.conf"),
                      header + m_setup.identities.join(u'\n').toUtf8() + '\n', true);
}

// Safe to repeat: a server already running is left alone, and then the settings aren't written
// either. A changed setup therefore takes effect only after stop() and another start().
Result<void> SyncServerCluster::start() const
{
    if (!exists())
        return Result<void>::failure(QStringLiteral("There is no sync server in %1.").arg(m_setup.folder));
    if (isRunning())
        return {};
    // A start tried again (its port was taken meanwhile) finds the socket folder already handed to
    // the server's user: it is taken back first, so the check of the folder holds as at a first start.
    if (m_setup.runAs && QFileInfo::exists(m_setup.socketFolder)
        && ::chown(QFile::encodeName(m_setup.socketFolder).constData(), ::getuid(), ::getgid()) != 0)
        return Result<void>::failure(QStringLiteral("Couldn't take back %1: %2")
                                         .arg(m_setup.socketFolder, QString::fromLocal8Bit(std::strerror(errno))));
    // The check comes before the folder is handed over, while it still belongs to the user running
    // this.
    if (auto folder = PrivateFolder::ensure(m_setup.socketFolder); !folder)
        return folder;
    if (auto owned = own(m_setup.socketFolder); !owned)
        return owned;
    if (auto written = writeConfiguration(); !written)
        return written;
    // pg_ctl waits up to 60 seconds for the server to accept connections. The 90 seconds given to
    // run() are longer, so that pg_ctl gives up first and its own message is reported.
    const auto started = run(QStringLiteral("pg_ctl"),
                             {QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"), logFile(), QStringLiteral("-w"),
                              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                             90000);
    // pg_ctl says little more than that the start failed; the reason, such as a port in use, is in
    // the server's log.
    if (!started)
        return Result<void>::failure(started.error() + u'\n' + lastLines(logFile(), 5));
    return {};
}

Result<void> SyncServerCluster::stop() const
{
    if (!isRunning())
        return {};
    // The fast mode ends open sessions and rolls back their transactions; the smart mode would
    // wait for every client to leave.
    const auto stopped = run(QStringLiteral("pg_ctl"),
                             {QStringLiteral("-D"), dataFolder(), QStringLiteral("-m"), QStringLiteral("fast"),
                              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("stop")},
                             90000);
    if (!stopped)
        return Result<void>::failure(stopped.error());
    return {};
}

// pg_ctl status exits with 0 only for a running server. A run that fails for another reason, such
// as a missing program or the timeout, reads as not running too.
bool SyncServerCluster::isRunning() const
{
    return exists()
        && run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataFolder(), QStringLiteral("status")}, 30000).ok();
}

// Goes through the Unix socket, so TLS is off and the access rules for local connections decide.
// No password is passed. A null result means the reason is in `error`.
std::unique_ptr<PgConnection> SyncServerCluster::connectAdmin(const QString &db, PgError *error) const
{
    return PgConnection::open({{"host", m_setup.socketFolder.toUtf8()},
                               {"port", QByteArray::number(m_setup.port)},
                               {"dbname", db.toUtf8()},
                               {"user", adminRole.toUtf8()},
                               {"sslmode", "disable"},
                               {"gssencmode", "disable"},
                               {"application_name", "Tobu sync server"},
                               {"client_encoding", "UTF8"}},
                              error);
}

// Can be repeated: an existing database is kept and only handed to the migration, whose number is
// passed on.
Result<int> SyncServerCluster::prepareDatabase() const
{
    PgError error;
    // A database can't be created from within itself, so the first connection goes to "postgres",
    // which initdb always makes.
    auto postgres = connectAdmin(QStringLiteral("postgres"), &error);
    if (!postgres)
        return Result<int>::failure(error.message);
    const PgResult found = postgres->exec("SELECT 1 FROM pg_database WHERE datname = $1", {database.toUtf8()});
    if (!found.ok())
        return Result<int>::failure(found.error().message);
    if (found.rows() == 0) {
        // CREATE DATABASE takes no parameters, hence the quoted name. template0 accepts an
        // encoding that differs from the template's.
        const QByteArray create
            = "CREATE DATABASE " + postgres->quoteIdentifier(database.toUtf8()) + " ENCODING 'UTF8' TEMPLATE template0";
        // 42P04 says the database exists: someone else made it after the check above, which serves
        // just as well.
        if (const PgResult made = postgres->exec(create.constData()); !made.ok() && !made.error().isServer("42P04"))
            return Result<int>::failure(made.error().message);
    }
    // The first connection has done its work and is closed before the one to the new database
    // opens.
    postgres.reset();
    auto admin = connectAdmin(database, &error);
    if (!admin)
        return Result<int>::failure(error.message);
    return SyncServerSchema::migrate(*admin);
}
