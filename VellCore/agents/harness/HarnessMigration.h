#pragma once

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Defaults;

// Coding agents (harnesses) were set up to start the companion under its earlier name "vell".
// Once per installation the launch rewrites their setups to start "tobu" where it lies now. Where
// the setups are (`locations`) only reads; `run` rewrites them, each file copied to a dated backup
// first, and touches nothing that doesn't start the product's own companion.
namespace HarnessMigration {

struct Locations
{
    QString home;
    // The folder whose subfolder "agent" holds the product's own agent home.
    std::optional<QString> agentHome;
    // The companion; the setups are pointed here.
    QString tool;
    QStringList claudeDirs;
    QStringList codexDirs;
    QStringList opencodeDirs;
    std::optional<QString> claudeDesktopDir;
    std::optional<QString> skill;
    std::optional<QString> opencodePlugin;
    std::optional<QString> vellExtension;
};

// The companion beside the application ("tobu", or in a build tree the companion's own build
// folder); else the path of its earlier name "vell" there, whether or not it exists.
QString appTool();
QString appTool(const QString &applicationFolder);

// `home`: the user's home when none is given. `env`: the process environment (a value counts only
// when it is not empty).
Locations locations(const std::optional<QString> &home, const QHash<QString, QString> &env);
QHash<QString, QString> processEnvironment();

struct Result
{
    // Files written and files or folders removed, in the order it happened.
    QStringList changed;
    // One sentence each, in the order met.
    QStringList problems;

    bool isEmpty() const { return changed.isEmpty() && problems.isEmpty(); }
    bool operator==(const Result &) const = default;
};

// Works through every setup file of the locations. Never stops at a failure: each one is a
// problem and the next file is tried. Any thread.
Result run(const Locations &locations);

// The launch's one call, on the main thread: unless the setting "harnessMigrationTobu" says it ran
// already, or there is no companion to point at yet, marks it as run and starts `run` in the
// background; its outcome goes to the console.
void runOnceOnLaunch();
// The same with its settings, companion and locations given (`locate` runs in the background,
// on the launch's environment); none when it didn't start.
std::optional<QFuture<Result>> runOnce(Defaults &defaults, const QString &tool,
                                       const std::function<Locations()> &locate);
// The console lines of a run's outcome; none when it changed nothing and met no problem.
QStringList consoleLines(const Result &result);

// Whether a command names the companion, under either name, wherever it lies.
bool isCompanionCommand(const QString &command, const QString &tool);
// A command line's words as a shell would split them, quotes dropped, without escapes.
QStringList splitCommandWords(const QString &command);

} // namespace HarnessMigration
