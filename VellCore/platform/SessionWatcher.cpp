/*
 * Turns D-Bus signals from logind and the screen savers into Qt signals. The constructor
 * subscribes to the sleep and screen saver signals directly, but Lock belongs to a session object
 * whose path must first be asked of logind; the reply arrives later through the event loop and
 * reaches watchSession(). Going to sleep, locking and a starting screen saver each emit their own
 * signal and then away(); waking emits woke() alone.
 */
#include "platform/SessionWatcher.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <unistd.h>

namespace {
const QString kLogin = "org.freedesktop.login1";
const QString kLoginPath = "/org/freedesktop/login1";
const QString kManager = "org.freedesktop.login1.Manager";
const QString kSession = "org.freedesktop.login1.Session";
} // namespace

SessionWatcher &SessionWatcher::shared()
{
    // Never deleted, so its destructor doesn't run among those of the other statics at exit.
    static auto *instance = new SessionWatcher(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    return *instance;
}

SessionWatcher::SessionWatcher(const QDBusConnection &system, const QDBusConnection &session, QObject *parent)
    : QObject(parent)
    , m_system(system)
    , m_session(session)
{
    if (m_system.isConnected()) {
        // Naming logind as the sender means no other program on the bus can fake these.
        m_system.connect(kLogin, kLoginPath, kManager, "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));

        // Our own session: by its id when the session manager gave one, else by our process.
        const QString id = qEnvironmentVariable("XDG_SESSION_ID");
        QDBusMessage call = id.isEmpty()
            ? QDBusMessage::createMethodCall(kLogin, kLoginPath, kManager, "GetSessionByPID")
            : QDBusMessage::createMethodCall(kLogin, kLoginPath, kManager, "GetSession");
        // D-Bus matches arguments by type: the process id must go out as an unsigned 32-bit
        // number, the session id as a string.
        if (id.isEmpty())
            call << quint32(getpid());
        else
            call << id;
        auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // On an error the path stays empty and only the Lock signal is missing; the sleep
            // signal needs no session.
            if (!reply.isError())
                watchSession(reply.value().path());
            w->deleteLater();
        });
    }
    if (m_session.isConnected()) {
        m_session.connect("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                          "ActiveChanged", this, SLOT(onScreenSaverActiveChanged(bool)));
        m_session.connect("org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                          this, SLOT(onScreenSaverActiveChanged(bool)));
        m_session.connect("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged",
                          this, SLOT(onScreenSaverActiveChanged(bool)));
    }
}

void SessionWatcher::watchSession(const QString &path)
{
    // The first path wins: connecting again would make one Lock emit sessionLocked() twice.
    if (path.isEmpty() || !m_sessionPath.isEmpty())
        return;
    m_sessionPath = path;
    m_system.connect(kLogin, path, kSession, "Lock", this, SLOT(onLock()));
}

void SessionWatcher::onPrepareForSleep(bool starting)
{
    // logind sends this signal twice, with true before the sleep and false after it.
    if (!starting) {
        emit woke();
        return;
    }
    emit aboutToSleep();
    emit away();
}

void SessionWatcher::onLock()
{
    emit sessionLocked();
    emit away();
}

void SessionWatcher::onScreenSaverActiveChanged(bool active)
{
    if (!active)
        return;
    emit screenSaverActivated();
    emit away();
}
