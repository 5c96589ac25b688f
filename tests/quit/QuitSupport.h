#pragma once

// The real application as a user's session runs it: started in a home of its own on a library,
// ended by the termination signal as a logout or a shutdown ends it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <csignal>

#include "TestSupport.h"
#include "platform/StallWatch.h"

namespace QuitTest {

// A quit must be over this long after the signal.
inline constexpr qint64 exitWithinMs = 2000;

// The bound on this machine now: one running more work than it has cores stretches every step of a
// quit alike, so the bound stretches by the same share (the load average over the cores).
inline qint64 exitBoundMs()
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    double load = 0;
    if (loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').value(0).toDouble();
    const double cores = qMax(1, QThread::idealThreadCount());
    return qint64(double(exitWithinMs) * qMax(1.0, load / cores));
}

// A home of the application's own (settings, data, caches, runtime folder) with the library as its
// last folder.
class AppHome
{
public:
    AppHome(const QString &name, const QString &library) : m_root(VellTest::homeRoot() + "/" + name)
    {
        for (const char *sub : {"data", "config/Orlamere", "cache", "runtime"})
            QDir(m_root).mkpath(sub);
        QFile::setPermissions(m_root + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QJsonObject settings;
        settings.insert("lastFolder", library);
        settings.insert("recentFolders", QJsonArray{library});
        VellTest::writeFile(m_root + "/config/Orlamere/settings.json", QJsonDocument(settings).toJson());
    }

    QString support() const { return m_root + "/data/Orlamere"; }
    QString snapshots() const { return support() + "/Snapshots"; }
    bool hasSnapshot() const { return !QDir(snapshots()).entryList({"*.cbor"}, QDir::Files).isEmpty(); }

    void start(QProcess &process) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_root);
        env.insert("XDG_DATA_HOME", m_root + "/data");
        env.insert("XDG_CONFIG_HOME", m_root + "/config");
        env.insert("XDG_CACHE_HOME", m_root + "/cache");
        env.insert("XDG_RUNTIME_DIR", m_root + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("VELL_TIMING_FILE");
        env.remove("TOBU_AGENT_DIR");
        // The application's own stall watch, from the moment its window answers the user.
        env.insert("TOBU_STALL_WATCH", "250");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_root);
        process.start(TOBU_APP_BINARY, {});
    }

private:
    QString m_root;
};

// Waits until the process can take the termination signal. Before, only the system's loader runs
// (no code of the application's yet), and the signal ends the process as it ends any program.
inline bool waitUntilItCatchesSignals(const QProcess &process)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:")
                && (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))))
                return true;
        }
        QThread::usleep(200);
    }
    return false;
}

struct Ended
{
    bool inTime = false;
    qint64 ms = 0; // from the signal to the end
    int status = -1; // the exit code, or -1 when the process crashed or was killed
    QString console;
};

// Sends the termination signal and waits for the end; a process still there well past the bound
// is killed, so that no run outlives the test.
inline Ended terminate(QProcess &process)
{
    Ended ended;
    QElapsedTimer clock;
    clock.start();
    const qint64 bound = exitBoundMs();
    ::kill(pid_t(process.processId()), SIGTERM);
    ended.inTime = process.waitForFinished(int(bound + 8000));
    ended.ms = clock.elapsed();
    if (!ended.inTime) {
        process.kill();
        process.waitForFinished(5000);
    }
    ended.inTime = ended.inTime && ended.ms <= bound;
    if (process.exitStatus() == QProcess::NormalExit)
        ended.status = process.exitCode();
    ended.console = QString::fromLocal8Bit(process.readAll());
    return ended;
}

// Waits until the process has used no processor for a while: its library shown, its work done.
inline bool waitUntilIdle(QProcess &process, int timeoutMs)
{
    const auto cpuTicks = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QList<QByteArray> fields = stat.readAll().split(')').last().split(' ');
        return fields.size() > 14 ? fields[12].toLongLong() + fields[13].toLongLong() : qint64(-1);
    };
    QElapsedTimer clock;
    clock.start();
    qint64 last = cpuTicks();
    int quiet = 0;
    while (clock.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForFinished(250);
        const qint64 now = cpuTicks();
        quiet = now - last <= 1 ? quiet + 1 : 0;
        last = now;
        if (quiet >= 4)
            return true;
    }
    return false;
}

// Waits until the store says on the console that it has read the library to its end (from the
// folder or from the launch snapshot), keeping what the process printed meanwhile in `console`.
// A process that uses no processor isn't done yet: on a busy machine it can wait a second or more
// for the disk or the processors before its library is read.
inline bool waitUntilRead(QProcess &process, QByteArray &console, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(250);
        console += process.readAll();
        if (console.contains("[Vell] scanned ") || console.contains(" notes shown from the launch snapshot"))
            return true;
    }
    return false;
}

// Starts the application, lets it show its library and finish its work, and quits it by the
// termination signal: the quit of an idle window. `idle` says whether it came to rest in time.
inline Ended quitOnceIdle(const AppHome &home, bool &idle)
{
    QProcess process;
    home.start(process);
    QByteArray console;
    idle = process.waitForStarted(10000) && waitUntilRead(process, console, 60000) && waitUntilIdle(process, 60000);
    Ended ended = terminate(process);
    ended.console.prepend(QString::fromLocal8Bit(console));
    return ended;
}

// The stalls of the main thread that the application's watch reported, each with its stack, but
// those caught in the disk's flush of a write (named and left: the saves run on the main thread).
inline QStringList stallsIn(const QString &console)
{
    static const QString start = QStringLiteral("[Vell] the main thread gave no turn");
    QStringList stalls;
    const QStringList lines = console.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(start))
            continue;
        QStringList stack;
        for (qsizetype k = i + 1; k < lines.size() && lines[k].startsWith(QLatin1String("  #")); ++k)
            stack << lines[k];
        if (!StallWatch::flushesToDisk(stack.join(u'\n')))
            stalls << lines[i] + u'\n' + stack.join(u'\n');
    }
    return stalls;
}

// One request on the agent socket, one JSON reply; an empty object when none came.
inline QJsonObject ask(const QString &socket, const QJsonObject &request)
{
    QLocalSocket client;
    client.connectToServer(socket);
    if (!client.waitForConnected(2000))
        return {};
    client.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (!reply.contains('\n') && clock.elapsed() < 10000 && client.waitForReadyRead(10000))
        reply += client.readAll();
    return QJsonDocument::fromJson(reply.left(reply.indexOf('\n'))).object();
}

} // namespace QuitTest
