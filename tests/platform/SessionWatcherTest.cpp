/*
 * Plays the login manager and the screen saver on a private D-Bus daemon and checks which of their
 * signals a SessionWatcher passes on. Each role has its own connection, because the sender matters
 * as much as the path and the arguments. The signals that must be ignored go first, so that the
 * final count of away covers just the three accepted ones. A second test leaves the watcher
 * without peers.
 */
#include <gtest/gtest.h>

#include "FakeLogin.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/SessionWatcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>

namespace {

// Sends a broadcast: the signal names no destination, so the watcher has to tell senders and paths
// apart. A failed send ends only this helper, not the test that called it.
void emitSignal(QDBusConnection &from, const QString &path, const QString &interface, const QString &name,
                const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(args);
    ASSERT_TRUE(from.send(message));
}

} // namespace

TEST(SessionWatcher, ReportsSleepSessionLockAndScreenSaver)
{
    PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private D-Bus daemon could be started";
    QDBusConnection login = bus.connect();
    FakeLogin fake;
    ASSERT_TRUE(login.registerObject("/org/freedesktop/login1", &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(login.registerService("org.freedesktop.login1"));
    QDBusConnection saver = bus.connect();
    ASSERT_TRUE(saver.registerService("org.gnome.ScreenSaver"));
    // Owns neither service name, so its signals differ from the real ones only in their sender.
    QDBusConnection stranger = bus.connect();

    // The private bus stands in for both the system and the session bus.
    SessionWatcher watcher(bus.connect(), bus.connect());
    // The session path arrives through the event loop. Until it is known, a Lock from _7 can't be
    // told from one of _9.
    ASSERT_TRUE(VellTest::waitFor([&] { return !watcher.sessionPath().isEmpty(); }));
    EXPECT_EQ(watcher.sessionPath(), "/org/freedesktop/login1/session/_7");
    QSignalSpy sleep(&watcher, &SessionWatcher::aboutToSleep);
    QSignalSpy locked(&watcher, &SessionWatcher::sessionLocked);
    QSignalSpy screen(&watcher, &SessionWatcher::screenSaverActivated);
    QSignalSpy away(&watcher, &SessionWatcher::away);

    // Waking up, the screen saver going off, another session's lock and a stranger's signals count for nothing.
    emitSignal(login, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {false});
    emitSignal(saver, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {false});
    emitSignal(login, "/org/freedesktop/login1/session/_9", "org.freedesktop.login1.Session", "Lock", {});
    emitSignal(stranger, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {true});
    emitSignal(stranger, "/org/freedesktop/login1/session/_7", "org.freedesktop.login1.Session", "Lock", {});
    // Silence has no event to wait for, so the loop runs for a fixed time before the count is
    // read.
    VellTest::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(away.count(), 0);

    emitSignal(login, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {true});
    ASSERT_TRUE(VellTest::waitFor([&] { return sleep.count() == 1; }));
    emitSignal(login, "/org/freedesktop/login1/session/_7", "org.freedesktop.login1.Session", "Lock", {});
    ASSERT_TRUE(VellTest::waitFor([&] { return locked.count() == 1; }));
    emitSignal(saver, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true});
    ASSERT_TRUE(VellTest::waitFor([&] { return screen.count() == 1; }));
    // One away for each of sleep, lock and screen saver: 1 + 1 + 1.
    EXPECT_EQ(away.count(), 3);
}

TEST(SessionWatcher, WithoutBusesOrServicesItStaysQuiet)
{
    // No connections were opened under these names, so both objects are disconnected ones.
    SessionWatcher detached(QDBusConnection("none-1"), QDBusConnection("none-2"));
    EXPECT_TRUE(detached.sessionPath().isEmpty());

    PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private D-Bus daemon could be started";
    SessionWatcher empty(bus.connect(), bus.connect()); // no logind, no screen saver on this bus
    VellTest::spin(std::chrono::milliseconds(200));
    EXPECT_TRUE(empty.sessionPath().isEmpty());
}
