#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Where coding agents (harnesses) keep the setup files that start the companion, and what the
// application ships for them. Only reads: existence tests, one listing of the home folder and the
// shipped skill and templates. Safe on any thread.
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

} // namespace HarnessMigration
