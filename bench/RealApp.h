#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace VellBench {

// The real application started as a user starts it, in a home of its own with the timing log on,
// so a benchmark reads what the user waits for: its timing lines, and its memory from /proc.
class RealApp
{
public:
    struct Options
    {
        // The executable to start.
        QString executable;
        // The folder library the application opens (written as its last folder); empty opens the
        // built-in library.
        QString folder;
        // The private home (settings, data, caches, runtime folder); kept between starts, so a
        // second start finds the launch snapshot and the index the first one left. Empty: a new
        // folder under the benchmark's home.
        QString home;
        QStringList arguments;
        // Set on top of the inherited environment (a display, a platform plug-in...). Without
        // QT_QPA_PLATFORM the application draws offscreen.
        QProcessEnvironment environment;
    };

    struct Memory
    {
        qint64 rssKiB = -1; // VmRSS: resident now
        qint64 hwmKiB = -1; // VmHWM: the most it was resident
        // Of the resident now: the heap, stacks and other private memory, and the mapped files
        // (libraries, fonts, data files), which cost no heap and call for other cuts.
        qint64 anonKiB = -1; // RssAnon
        qint64 fileKiB = -1; // RssFile
    };

    explicit RealApp(Options options);
    ~RealApp();
    RealApp(const RealApp &) = delete;
    RealApp &operator=(const RealApp &) = delete;

    // Starts the process; false (with the reason in error()) when it does not start.
    bool start();
    // Asks it to quit as the session ending would (its notes and snapshot are written), then ends it.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    bool isRunning() const;
    qint64 pid() const;
    QString error() const { return m_error; }

    // Waits for the first timing line that holds `text` and comes after the first `skip` lines;
    // none when the time runs out or the process ends first.
    std::optional<QString> waitForLine(const QString &text, std::chrono::milliseconds timeout, qsizetype skip = 0);
    // The timing lines written so far.
    QStringList lines() const;
    // Milliseconds since start() was called, on the benchmark's own clock.
    double elapsedMs() const { return m_clock.isValid() ? m_clock.nsecsElapsed() / 1e6 : 0.0; }
    // What the process wrote on its console so far.
    QString console();
    // Resident memory now and at most, read from /proc/<pid>/status.
    Memory memory() const;

    QString home() const { return m_options.home; }
    QString timingFile() const;

    // The number that follows `after` in a timing line ("  label: 12.5 ms" after ": ", or
    // "… drawn +3.1 ms" after "drawn +"); none when the line has none.
    static std::optional<double> number(const QString &line, const QString &after = QStringLiteral(": "));
    // An empty home folder of that name under the benchmark's home (emptied when it exists): a
    // start in it is a first start, with no snapshot, index or settings.
    static QString freshHome(const QString &name);

private:
    void prepareHome() const;
    void drainConsole(int waitMs);

    Options m_options;
    std::unique_ptr<QProcess> m_process;
    QElapsedTimer m_clock;
    QString m_error;
    QString m_console;
};

} // namespace VellBench
