#pragma once

#include <QString>
#include <QStringList>

#include "platform/Result.h"

class SyncServerCluster;

// How this user's sync server starts on its own, so that it runs after a log-out and a restart:
// a systemd user unit where the user's service manager runs (the manager then runs the server
// itself), else an entry of the desktop's autostart that starts it at each login.
class SyncServerService
{
public:
    enum class Kind { none, unit, autostart };

    static inline const QString unitName = QStringLiteral("tobu-sync-server.service");
    // $XDG_CONFIG_HOME/systemd/user/tobu-sync-server.service
    static QString unitFile();
    // $XDG_CONFIG_HOME/autostart/tobu-sync-server.desktop
    static QString autostartFile();

    // Whether this user's systemd instance answers.
    static bool userManagerRuns();
    // What init installed.
    static Kind installed();
    // The unit (enabled, so that the manager starts it at its own start) or, without a manager,
    // the autostart entry that runs `startCommand`; whatever of the other kind an earlier init
    // left is taken away. Answers which.
    static Result<Kind> install(const SyncServerCluster &cluster, const QStringList &startCommand);

    static Result<void> startUnit();
    static Result<void> stopUnit();
    static bool unitActive();
    // Asks logind to keep this user's manager running without a session (lingering), so the unit
    // runs after a log-out and from the start of the computer. Answers what to tell the user.
    static QString keepRunningWithoutSession();

    // For status: how the server starts.
    static QString describe(Kind kind);

    // The files' texts, made apart for tests.
    static QByteArray unitText(const SyncServerCluster &cluster);
    static QByteArray autostartText(const QStringList &command);
    // One argument of a unit's command line, and of a desktop entry's Exec key.
    static QString unitArgument(const QString &argument);
    static QString desktopArgument(const QString &argument);
};
