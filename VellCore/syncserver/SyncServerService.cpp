/*
 * Makes the sync server start by itself through one of two files in the user's configuration
 * folder: a systemd user unit, or a desktop autostart entry where no user manager answers.
 * install() picks the way, builds the text with unitText() or autostartText(), writes it and then
 * clears away the other kind. It starts nothing itself; startUnit() does that and needs the unit
 * in place. No state is kept in memory: installed() judges by the files, the unit's state comes
 * from systemctl and lingering from loginctl, both called through run(), which blocks.
 */
#include "syncserver/SyncServerService.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

#include "platform/FileIO.h"
#include "syncserver/SyncServerCluster.h"

namespace {

struct Ran
{
    // False as well when the program is missing, can't start or overruns its time, so callers
    // check one flag.
    bool ok = false;
    // What the program printed if it ended, else the reason it didn't; callers quote it in their
    // messages.
    QString output;
};

// Can block for up to 10 s to start the program, then `timeoutMs`, then 5 s more if it has to be
// killed.
Ran run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {false, QStringLiteral("%1 isn't installed").arg(program)};
    QProcess p;
    // Error text goes to stderr; merged, it lands in the output that the failure messages quote.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(path, arguments);
    if (!p.waitForStarted(10000))
        return {false, p.errorString()};
    // A program that reads its input sees the end at once instead of waiting for an answer until
    // the time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to go, so that QProcess isn't destroyed while it still
        // runs.
        p.waitForFinished(5000);
        return {false, QStringLiteral("%1 took too long").arg(program)};
    }
    // An exit code means something only after a normal exit, so a crash counts as failure whatever
    // the code. Trimming drops the final newline, which lets keepRunningWithoutSession() compare
    // the output with "yes".
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, QString::fromLocal8Bit(p.readAll()).trimmed()};
}

Ran systemctl(const QStringList &arguments, int timeoutMs = 30000)
{
    return run(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments, timeoutMs);
}

QString configFolder()
{
    // The generic location carries no application name, which is what systemd and the desktop
    // need: they look in their own subfolders of it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

bool hasControlCharacters(const QString &text)
{
    // Both file formats are read line by line: a newline in a path would end its key early and
    // turn the rest into a line of its own.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

Result<void> writeFile(const QString &path, const QByteArray &bytes)
{
    if (auto folder = FileIO::createDirectory(QFileInfo(path).absolutePath()); !folder)
        return folder;
    return FileIO::writeData(bytes, path);
}

// Only a file this program wrote is taken away, never one the user put there under the same name.
void removeOurs(const QString &path, const QByteArray &mark)
{
    // A file that is missing or can't be read is passed over. The first 4096 bytes are enough,
    // since unitText() and autostartText() put the mark on the first line.
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.read(4096).contains(mark))
        (void)FileIO::remove(path);
}

// Begins with "#", a comment in both formats. If this text changes, removeOurs() no longer
// recognises files written with the old one.
const QByteArray kMark = "# Written by tobu sync-server init";

} // namespace

QString SyncServerService::unitFile()
{
    return configFolder() + QStringLiteral("/systemd/user/") + unitName;
}

QString SyncServerService::autostartFile()
{
    return configFolder() + QStringLiteral("/autostart/tobu-sync-server.desktop");
}

bool SyncServerService::userManagerRuns()
{
    // Without a runtime folder there is no manager to talk to, and systemctl would only say so slowly.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return false;
    // The version itself isn't used: the command succeeds only if a manager answered.
    return systemctl({QStringLiteral("show"), QStringLiteral("--property=Version")}, 10000).ok;
}

SyncServerService::Kind SyncServerService::installed()
{
    // Goes by the file alone, not by whether the unit is enabled; with both files present the unit
    // wins.
    if (QFileInfo(unitFile()).isFile())
        return Kind::unit;
    if (QFileInfo(autostartFile()).isFile())
        return Kind::autostart;
    return Kind::none;
}

// Quotes one argument so that systemd takes it literally: /a b%c becomes "/a b%%c". Without the
// doubling, "%c" would be expanded as a specifier and "$x" as a variable.
QString SyncServerService::unitArgument(const QString &argument)
{
    QString out;
    for (const QChar c : argument) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%' || c == u'$')
            out += c; // "%%" and "$$" stand for themselves
        out += c;
    }
    return u'"' + out + u'"';
}

QString SyncServerService::desktopArgument(const QString &argument)
{
    // Quoted as the desktop entry specification has it, then escaped once more as its string type
    // is; "%" would start a field code.
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // Must follow the quoting above, so that its backslashes are doubled too: a "$" becomes \$
    // there and \\$ here, and a single backslash ends up as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

QByteArray SyncServerService::unitText(const SyncServerCluster &cluster)
{
    const QString postgres = SyncServerCluster::programFolder() + QStringLiteral("/postgres");
    QString text = QString::fromUtf8(kMark) + QStringLiteral(": this user's sync server for Tobu.\n");
    text += QStringLiteral("[Unit]\nDescription=Tobu sync server\n"
                           // A server that can't start (its port taken, a damaged folder) isn't
                           // tried again without end.
                           "StartLimitIntervalSec=300\nStartLimitBurst=5\n\n"
                           "[Service]\n"
                           // PostgreSQL tells the manager itself when it takes connections.
                           "Type=notify\n");
    // Started by the manager, it is no longer stopped on purpose (see tobu sync-server stop).
    text += QStringLiteral("ExecStartPre=/bin/rm -f %1\n")
                .arg(unitArgument(cluster.setup().folder + QStringLiteral("/stopped")));
    // Both paths go into one arg() call, which fills the places in a single pass; with chained
    // calls, a "%2" inside the first path would be taken for the second place.
    text += QStringLiteral("ExecStart=%1 -D %2\n").arg(unitArgument(postgres), unitArgument(cluster.dataFolder()));
    text += QStringLiteral("ExecReload=/bin/kill -HUP $MAINPID\n"
                           // A fast shutdown: sessions end, what was committed stays.
                           "KillMode=mixed\nKillSignal=SIGINT\nTimeoutSec=300\n"
                           "Restart=on-failure\nRestartSec=5\n"
                           // The socket's folder in the runtime folder, private.
                           "RuntimeDirectory=tobu-sync\nRuntimeDirectoryMode=0700\nUMask=0077\n\n"
                           "[Install]\nWantedBy=default.target\n");
    return text.toUtf8();
}

QByteArray SyncServerService::autostartText(const QStringList &command)
{
    QStringList exec;
    // Each argument is quoted by itself before the join, so a space inside a path doesn't split
    // it.
    for (const QString &argument : command)
        exec << desktopArgument(argument);
    QString text = QString::fromUtf8(kMark) + QStringLiteral(": starts this user's sync server for Tobu at login.\n");
    text += QStringLiteral("[Desktop Entry]\nType=Application\nName=Tobu sync server\n"
                           "Comment=Starts your sync server for Tobu\n");
    text += QStringLiteral("Exec=") + exec.join(u' ') + u'\n';
    text += QStringLiteral("NoDisplay=true\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

Result<SyncServerService::Kind> SyncServerService::install(const SyncServerCluster &cluster,
                                                           const QStringList &startCommand)
{
    // Checked before anything is written, so a refusal leaves the existing files as they were.
    for (const QString &part : QStringList{cluster.dataFolder(), SyncServerCluster::programFolder()} + startCommand)
        if (hasControlCharacters(part))
            return Result<Kind>::failure(
                QStringLiteral("The path %1 holds a control character, which a service file can't carry.").arg(part));
    if (userManagerRuns()) {
        if (auto written = writeFile(unitFile(), unitText(cluster)); !written)
            return Result<Kind>::failure(QStringLiteral("Couldn't write the service: ") + written.error());
        // The manager has to read the new text before the unit is enabled, or it would go on with
        // the one it had loaded.
        const Ran reloaded = systemctl({QStringLiteral("daemon-reload")});
        // If the reload failed, its result is passed on, so the message below quotes the reload's
        // output.
        const Ran enabled = reloaded.ok ? systemctl({QStringLiteral("enable"), unitName}) : reloaded;
        if (!enabled.ok)
            return Result<Kind>::failure(QStringLiteral("Couldn't enable the service: ") + enabled.output);
        // Only now that the unit is enabled does the old entry go; a failure above leaves the
        // earlier way of starting in place.
        removeOurs(autostartFile(), kMark);
        return Kind::unit;
    }
    if (auto written = writeFile(autostartFile(), autostartText(startCommand)); !written)
        return Result<Kind>::failure(QStringLiteral("Couldn't write the autostart entry: ") + written.error());
    removeOurs(unitFile(), kMark);
    return Kind::autostart;
}

Result<void> SyncServerService::startUnit()
{
    // With Type=notify, systemctl returns once the server has reported itself ready, hence 120 s
    // rather than the default 30 s. Running out of time ends this wait, not the manager's own work
    // on the start.
    const Ran started = systemctl({QStringLiteral("start"), unitName}, 120000);
    if (!started.ok)
        return Result<void>::failure(QStringLiteral("The service didn't start (journalctl --user -u %1 tells why): %2")
                                         .arg(unitName, started.output));
    return {};
}

Result<void> SyncServerService::stopUnit()
{
    // 320 s is a little more than the unit's TimeoutSec=300, so the manager reaches its own limit
    // before this wait gives up.
    const Ran stopped = systemctl({QStringLiteral("stop"), unitName}, 320000);
    if (!stopped.ok)
        return Result<void>::failure(QStringLiteral("The service didn't stop: ") + stopped.output);
    return {};
}

bool SyncServerService::unitActive()
{
    // The answer is in the exit code. A unit that is still starting counts as not active, and so
    // does a call that failed or timed out.
    return systemctl({QStringLiteral("--quiet"), QStringLiteral("is-active"), unitName}, 10000).ok;
}

QString SyncServerService::keepRunningWithoutSession()
{
    const Ran shown = run(QStringLiteral("loginctl"),
                          {QStringLiteral("show-user"), QStringLiteral("--property=Linger"), QStringLiteral("--value"),
                           QString::number(::getuid())},
                          10000);
    // If the user can't be shown, this falls through to enabling, the same as for a "no".
    if (shown.ok && shown.output == QLatin1String("yes"))
        return QStringLiteral("It keeps running after you log out, and starts with the computer.");
    // Without a user name, loginctl enables lingering for the caller. A refusal isn't an error
    // here: the text returned says what will happen instead.
    const Ran lingered = run(QStringLiteral("loginctl"), {QStringLiteral("enable-linger")}, 30000);
    if (lingered.ok)
        return QStringLiteral("It keeps running after you log out, and starts with the computer.");
    return QStringLiteral("It starts when you log in and stops when you log out (\u201cloginctl enable-linger\u201d "
                          "would keep it running: %1).")
        .arg(lingered.output.isEmpty() ? QStringLiteral("logind refused") : lingered.output);
}

QString SyncServerService::describe(Kind kind)
{
    // No default case, so a compiler can warn when a new Kind isn't handled.
    switch (kind) {
    case Kind::unit: return QStringLiteral("systemd user unit %1 (%2)").arg(unitName, unitFile());
    case Kind::autostart: return QStringLiteral("started at login by %1").arg(autostartFile());
    case Kind::none: break;
    }
    return QStringLiteral("none (it starts only when Tobu or tobu sync-server start starts it)");
}
