// Resident memory of the real application on generated folders of 1,000, 10,000 and 50,000 notes:
// VmRSS and VmHWM from /proc after the first list is painted, after the search index is up to date
// and after 30 s idle, each also as a multiple of the library's size on disk. A cold start has no
// launch snapshot and no index yet; a warm start follows it in the same home, as the next launch
// would.
//
// VELL_MEMORY_LIBRARIES names a folder to keep the generated libraries in between runs (50,000
// notes take a while to write); without it they go to the benchmark's private home.
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"

namespace {

constexpr int kIdleSeconds = 30;

struct Memory
{
    double rssMB = 0;
    double hwmMB = 0;
};

Memory memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    Memory m;
    if (!status.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kB = [&line] {
            return line.simplified().split(' ').value(1).toDouble() / 1024.0;
        };
        if (line.startsWith("VmRSS:"))
            m.rssMB = kB();
        else if (line.startsWith("VmHWM:"))
            m.hwmMB = kB();
    }
    return m;
}

// What the notes' files take: the sum of their sizes, as a user's file manager counts them.
qint64 librarySize(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator it(root, {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += it.nextFileInfo().size();
    return bytes;
}

QString librariesRoot()
{
    const QString kept = qEnvironmentVariable("VELL_MEMORY_LIBRARIES");
    return kept.isEmpty() ? VellBench::homeRoot() : kept;
}

// A minimal launcher of the real executable with a private home; it waits for lines of the
// application's timing log.
class AppRun
{
public:
    AppRun(const QString &home, const QString &folder) : m_timing(home + "/timing.txt")
    {
        QDir(home).mkpath("config/Orlamere");
        QDir(home).mkpath("runtime");
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(home + "/config/Orlamere/settings.json");
        if (settings.open(QIODevice::WriteOnly))
            settings.write(
                QStringLiteral("{\"lastFolder\": \"%1\", \"recentFolders\": [\"%1\"]}\n").arg(folder).toUtf8());
        QFile::remove(m_timing);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_CACHE_HOME", home + "/cache");
        env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VELL_TIMING_FILE", m_timing);
        env.remove("DBUS_SESSION_BUS_ADDRESS"); // never the developer's own session
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(ORLAMERE_BINARY), {});
    }
    ~AppRun()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }
    qint64 pid() const { return m_process.processId(); }

    // Waits until a line of the timing log holds `text`.
    bool waitFor(const QString &text, int ms = 600000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QFile file(m_timing);
            if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    QString m_timing;
    QProcess m_process;
};

} // namespace

// Args: number of notes, 0 for a cold start (no snapshot, no index) or 1 for the warm start after it.
static void BM_ResidentMemory(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool warm = state.range(1) != 0;
    const QString folder
        = LibraryGenerator::generate(librariesRoot() + QStringLiteral("/Library-%1").arg(count), count);
    const double diskMB = double(librarySize(folder)) / (1024.0 * 1024.0);
    const QString home = VellBench::homeRoot() + QStringLiteral("/app-%1").arg(count);
    if (!warm)
        QDir(home).removeRecursively();
    for (auto _ : state) {
        AppRun app(home, folder);
        if (!app.started()) {
            state.SkipWithError("the application did not start");
            return;
        }
        const auto record = [&](const char *when, const Memory &m) {
            state.counters[std::string(when) + "_rss_MB"] = m.rssMB;
            state.counters[std::string(when) + "_hwm_MB"] = m.hwmMB;
            state.counters[std::string(when) + "_rss_x"] = m.rssMB / diskMB;
            state.counters[std::string(when) + "_hwm_x"] = m.hwmMB / diskMB;
        };
        if (!app.waitFor(QStringLiteral("first note list paint since launch"))) {
            state.SkipWithError("no first list paint");
            return;
        }
        record("1paint", memoryOf(app.pid()));
        if (!app.waitFor(QStringLiteral("search index up to date"))) {
            state.SkipWithError("the index was never up to date");
            return;
        }
        record("2index", memoryOf(app.pid()));
        QThread::sleep(kIdleSeconds);
        record("3idle", memoryOf(app.pid()));
    }
    state.counters["disk_MB"] = diskMB;
}
BENCHMARK(BM_ResidentMemory)
    ->ArgNames({"notes", "warm"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
