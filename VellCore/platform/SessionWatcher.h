#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the desktop session stops being the user's own for a while: the machine is about to
// sleep (logind PrepareForSleep), the session is locked (logind's Lock of our session) or the
// screen saver came on (org.freedesktop.ScreenSaver or org.gnome.ScreenSaver ActiveChanged).
// Where a bus or a service is absent its part is silently missing.
class SessionWatcher : public QObject
{
    Q_OBJECT
public:
    // Watches the system and session buses.
    static SessionWatcher &shared();

    // Watches the given buses: logind on `system`, the screen savers on `session`.
    SessionWatcher(const QDBusConnection &system, const QDBusConnection &session, QObject *parent = nullptr);

    // The logind session object being watched, once known (empty until then or without logind).
    QString sessionPath() const { return m_sessionPath; }

signals:
    void aboutToSleep();
    // The machine woke from sleep (logind PrepareForSleep with false).
    void woke();
    void sessionLocked();
    void screenSaverActivated();
    // Any of the three above.
    void away();

private slots:
    void onPrepareForSleep(bool starting);
    void onLock();
    void onScreenSaverActiveChanged(bool active);

private:
    void watchSession(const QString &path);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
};
