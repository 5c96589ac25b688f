/*
 * Runs the application as a child process in a home directory of its own and gathers what it
 * reports. start() ends any earlier process, fills the home, builds the environment and launches.
 * From then on timing lines come through a file in that home, while console output collects in
 * m_console. Nothing here needs an event loop, since waitForLine() looks at the file and drains
 * the pipe in turn. A null m_process means there is no child to ask, and the queries answer for
 * that case too.
 */
#include "RealApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

#include "BenchSupport.h"

namespace VellBench {

RealApp::RealApp(Options options) : m_options(std::move(options))
{
    // The default folder has one fixed name and is emptied here, so a home that must outlive this
    // object has to be named in the options.
    if (m_options.home.isEmpty())
        m_options.home = freshHome(QStringLiteral("app-home"));
}

RealApp::~RealApp()
{
    stop(std::chrono::seconds(5));
}

QString RealApp::freshHome(const QString &name)
{
    const QString path = homeRoot() + QStringLiteral("/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString RealApp::timingFile() const
{
    return m_options.home + QStringLiteral("/timing.txt");
}

void RealApp::prepareHome() const
{
    const QString home = m_options.home;
    // mkpath leaves existing folders and their contents alone, so a second start keeps its data.
    // The config folder must exist before the settings are written, because QFile creates no
    // parent folders.
    for (const char *sub : {"data", "config/Orlamere", "cache", "runtime"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The settings are the user's: only the library to open is written, and only on a first start.
    const QString settings = home + QStringLiteral("/config/Orlamere/settings.json");
    if (!m_options.folder.isEmpty() && !QFile::exists(settings)) {
        // Made absolute because the child runs with the home as its working directory, where a
        // relative path would mean another place.
        const QString folder = QDir(m_options.folder).absolutePath();
        QJsonObject object;
        object.insert(QStringLiteral("lastFolder"), folder);
        object.insert(QStringLiteral("recentFolders"), QJsonArray{folder});
        QFile file(settings);
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(object).toJson());
    }
    // Lines left by an earlier start would satisfy waitForLine() at once.
    QFile::remove(timingFile());
}

bool RealApp::start()
{
    // Comes before the clearing, since stop() appends the old process's last output to m_console.
    stop();
    m_error.clear();
    m_console.clear();
    prepareHome();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_options.home;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("VELL_TIMING_FILE"), timingFile());
    // The user's own session bus is no business of a benchmark; the caller can hand one in.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Only the caller's options are checked: a platform inherited from the desktop session is
    // replaced by offscreen.
    if (!m_options.environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Inserted last, so the caller's values win over everything set above, the home folders
    // included.
    for (const QString &key : m_options.environment.keys())
        env.insert(key, m_options.environment.value(key));

    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(home);
    // Started before the launch, so elapsedMs() includes creating the process.
    m_clock.start();
    m_process->start(m_options.executable, m_options.arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        m_process.reset();
        return false;
    }
    return true;
}

void RealApp::stop(std::chrono::milliseconds grace)
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // The termination signal quits through the application's own path: notes and snapshot
        // are written as when the session ends.
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(int(grace.count()))) {
            // With the default grace a stuck process holds the caller for up to 10 + 5 seconds.
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process->waitForReadyRead(0);
    m_console += QString::fromLocal8Bit(m_process->readAll());
    m_process.reset();
}

bool RealApp::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 RealApp::pid() const
{
    return m_process ? m_process->processId() : 0;
}

QStringList RealApp::lines() const
{
    QFile file(timingFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An empty file splits into one empty piece, so there is always a last one to remove.
    QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The last piece is empty, or a line still being written.
    all.removeLast();
    return all;
}

std::optional<QString> RealApp::waitForLine(const QString &text, std::chrono::milliseconds timeout, qsizetype skip)
{
    QElapsedTimer waited;
    waited.start();
    qsizetype seen = skip;
    for (;;) {
        const QStringList all = lines();
        for (qsizetype i = seen; i < all.size(); ++i) {
            if (all[i].contains(text))
                return all[i];
        }
        // A skip beyond the end is kept: with skip 5 and 3 lines written, the search still begins
        // at the sixth.
        seen = qMax(seen, all.size());
        // Tested after the look, so the file is read at least once even with a zero timeout.
        if (!isRunning() || waited.elapsed() > timeout.count())
            return std::nullopt;
        // The console pipe is drained as it fills, so a talkative start never blocks on it; the
        // wait for its output is the pause between two looks at the timing file.
        drainConsole(2);
    }
}

void RealApp::drainConsole(int waitMs)
{
    if (!m_process) {
        QThread::msleep(waitMs);
        return;
    }
    // Without an event loop the process's output is read only while waiting for it.
    QElapsedTimer waited;
    waited.start();
    m_process->waitForReadyRead(waitMs);
    m_console += QString::fromLocal8Bit(m_process->readAll());
    // Output can end the wait early; sleeping the rest keeps the polling pace steady.
    if (const qint64 left = waitMs - waited.elapsed(); left > 0)
        QThread::msleep(left);
}

QString RealApp::console()
{
    drainConsole(0);
    return m_console;
}

RealApp::Memory RealApp::memory() const
{
    Memory memory;
    if (!isRunning())
        return memory;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    const QStringList rows = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n'));
    const auto kib = [](const QString &row) {
        // "VmRSS:   123456 kB" gives "123456 kB" after the colon and trimming, then 123456.
        return row.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
    };
    for (const QString &row : rows) {
        if (row.startsWith(QLatin1String("VmRSS:")))
            memory.rssKiB = kib(row);
        else if (row.startsWith(QLatin1String("VmHWM:")))
            memory.hwmKiB = kib(row);
        else if (row.startsWith(QLatin1String("RssAnon:")))
            memory.anonKiB = kib(row);
        else if (row.startsWith(QLatin1String("RssFile:")))
            memory.fileKiB = kib(row);
    }
    return memory;
}

std::optional<double> RealApp::number(const QString &line, const QString &after)
{
    // The last occurrence counts, so "open: notes: 12.5 ms" after ": " gives 12.5.
    const qsizetype at = line.lastIndexOf(after);
    if (at < 0)
        return std::nullopt;
    // Anchored, so the number must follow directly: "ready 5" gives none.
    static const QRegularExpression pattern(QStringLiteral("^[-+]?[0-9]+(?:\\.[0-9]+)?"));
    const QRegularExpressionMatch match = pattern.match(line.mid(at + after.size()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured().toDouble();
}

} // namespace VellBench
