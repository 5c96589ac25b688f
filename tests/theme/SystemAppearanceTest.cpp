/*
 * Tests the reader of desktop settings against a fake portal on a private D-Bus daemon, so the
 * user's own session plays no part. The fixture starts the daemon, exports the portal from its own
 * thread and claims the service name; a test then fills the portal's table, makes a
 * SystemAppearance on a second connection and waits for the answers or signals to show. Both
 * connections are found by fixed names, "fake-portal" and "reader", which must be closed before
 * the next test opens them on a new daemon.
 */
#include "theme/SystemAppearance.h"
#include "SilentService.h"
#include "TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
// A stand-in desktop portal: answers reads from a table and can announce changes. It lives on a
// thread of its own, as another process would.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Read on the portal's thread without a lock, so the tests fill it, and set the two fields
    // below, before they make the reader that sends calls.
    QMap<QString, QVariant> values; // "namespace key" -> value
    bool onlyOldRead = false;
    int delayMs = 0; // answer this late, as a portal that is still starting does

public slots:
    // QtDBus fills in the trailing message parameter with the call itself; it is not part of the
    // method's D-Bus signature, so callers pass just the two strings.
    QDBusVariant ReadOne(const QString &ns, const QString &key, const QDBusMessage &message)
    {
        if (onlyOldRead) {
            // Tells QtDBus not to build a reply from the return value. Without it the caller would
            // get the empty variant returned below as well as the error.
            message.setDelayedReply(true);
            bus().send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), "no"));
            return {};
        }
        return lookup(ns, key, message);
    }
    QDBusVariant Read(const QString &ns, const QString &key, const QDBusMessage &message)
    {
        // The older method wraps its result once more, so the caller receives a variant inside a
        // variant.
        const QDBusVariant inner = lookup(ns, key, message);
        return QDBusVariant(QVariant::fromValue(inner));
    }

public:
    // Looks up the open connection by name, so it works only after SetUp has connected under that
    // name.
    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("fake-portal")); }

private:
    QDBusVariant lookup(const QString &ns, const QString &key, const QDBusMessage &message)
    {
        const auto it = values.constFind(ns + ' ' + key);
        if (it == values.constEnd()) {
            message.setDelayedReply(true);
            bus().send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "none"));
            return {};
        }
        if (delayMs > 0) {
            message.setDelayedReply(true);
            // Built now and captured by value, because the message reference is not valid once the
            // slot has returned. Using this object as the timer's context makes the reply go out
            // from the portal's thread, which needs its event loop running.
            const QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusVariant(*it)));
            QTimer::singleShot(delayMs, this, [this, reply] { bus().send(reply); });
            return {};
        }
        return QDBusVariant(*it);
    }
};

struct PrivateBus
{
    QProcess daemon;
    QString address;

    bool start()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty())
            return false;
        // The daemon picks its own address and prints it on standard output, where it is read
        // below. With --nofork it stays our direct child, so kill() in the destructor reaches it.
        daemon.start(exe, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
            return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        // Closing by name matters beyond tidiness: connectToBus() returns an existing connection
        // of the same name, so the next test would otherwise be handed one to this dead daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
        daemon.kill();
        daemon.waitForFinished(2000);
    }
};

class PortalFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown still runs after a skip; the thread has not started then and portal is null, so
        // it has nothing to undo.
        if (!bus.start())
            GTEST_SKIP() << "no dbus-daemon";
        QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("fake-portal"));
        ASSERT_TRUE(service.isConnected());
        // Made without a parent, since Qt refuses to move an object that has one to another
        // thread.
        portal = new FakePortal;
        portal->moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(service.registerObject(SystemAppearance::path, portal, QDBusConnection::ExportAllSlots));
        // The name is claimed last, so whoever sees the service on the bus can already reach its
        // object.
        ASSERT_TRUE(service.registerService(SystemAppearance::service));
    }
    void TearDown() override
    {
        // The thread must have finished before the portal is deleted from this one, or a slot or
        // timer could still be running on it.
        thread.quit();
        thread.wait();
        delete portal;
    }

    QDBusConnection reader() { return QDBusConnection::connectToBus(bus.address, QStringLiteral("reader")); }

    void announce(const QString &ns, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(SystemAppearance::path, SystemAppearance::interface,
                                                         QStringLiteral("SettingChanged"));
        // The value travels wrapped in a variant, as the third argument after namespace and key.
        // Sending on the portal's connection makes the signal come from the owner of the service
        // name.
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        portal->bus().send(signal);
    }

    // The reader's match rule reaches the bus daemon asynchronously, so a single early signal can
    // go by unseen under load; keep announcing until the reader shows the effect.
    bool announceUntil(const QString &ns, const QString &key, const QVariant &value, const std::function<bool()> &seen)
    {
        // Gives up after 50 rounds of 200 ms, about ten seconds. The same value may be sent
        // several times, so callers must expect repeats.
        for (int i = 0; i < 50; ++i) {
            announce(ns, key, value);
            if (VellTest::waitFor(seen, std::chrono::milliseconds(200)))
                return true;
        }
        return false;
    }

    PrivateBus bus;
    QThread thread;
    FakePortal *portal = nullptr;
};
} // namespace

TEST(SystemAppearance, portalValuesMapToSchemes)
{
    EXPECT_EQ(SystemAppearance::schemeFromPortal(QVariant(1u)), ColorScheme::dark);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(QVariant(0u)), ColorScheme::light);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(QVariant(2u)), ColorScheme::light);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(QVariant(7u)), ColorScheme::light);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(QVariant()), ColorScheme::light);
    // The nested form that the older Read gives is unwrapped to the same answer.
    EXPECT_EQ(SystemAppearance::schemeFromPortal(QVariant::fromValue(QDBusVariant(QVariant(1u)))), ColorScheme::dark);
}

TEST(SystemAppearance, noBusMeansLight)
{
    // No connection was ever opened under this name, so the object gets a disconnected one.
    SystemAppearance appearance(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    EXPECT_FALSE(appearance.desktopAnimations().has_value());
    EXPECT_FALSE(appearance.desktopTextScale().has_value());
}

TEST_F(PortalFixture, readsOnceAndFollowsChanges)
{
    portal->values.insert("org.freedesktop.appearance color-scheme", QVariant(1u));
    portal->values.insert("org.gnome.desktop.interface enable-animations", QVariant(false));
    portal->values.insert("org.gnome.desktop.interface text-scaling-factor", QVariant(1.25));
    SystemAppearance appearance(reader(), 2000);
    // Asked in the background: the answers come in as the portal gives them.
    ASSERT_TRUE(VellTest::waitFor([&] {
        return appearance.colorScheme() == ColorScheme::dark
            && appearance.desktopAnimations() == std::optional<bool>(false)
            && appearance.desktopTextScale() == std::optional<double>(1.25);
    }));

    QList<ColorScheme> seen;
    QObject::connect(&appearance, &SystemAppearance::colorSchemeChanged, [&](ColorScheme s) { seen.append(s); });
    EXPECT_TRUE(
        announceUntil("org.freedesktop.appearance", "color-scheme", QVariant(2u), [&] { return !seen.isEmpty(); }));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    // The signal may have been announced more than once, so a single entry means a repeat of the
    // current scheme is not reported again.
    EXPECT_EQ(seen, QList<ColorScheme>{ColorScheme::light});
    // Unrelated settings are ignored.
    announce("org.freedesktop.appearance", "accent-color", QVariant(1u));
    // Also serves as a barrier: D-Bus keeps one sender's messages in order, so once this change
    // shows, the accent colour has been delivered too. Its value 1u would have meant dark if taken
    // for the scheme, and the count below would be 2.
    EXPECT_TRUE(announceUntil("org.gnome.desktop.interface", "enable-animations", QVariant(true),
                              [&] { return appearance.desktopAnimations() == std::optional<bool>(true); }));
    EXPECT_EQ(seen.size(), 1);
}

TEST_F(PortalFixture, olderPortalsAndMissingKeys)
{
    // ReadOne now answers UnknownMethod, so dark can only arrive if the reader goes on to try
    // Read.
    portal->onlyOldRead = true;
    portal->values.insert("org.freedesktop.appearance color-scheme", QVariant(1u));
    SystemAppearance appearance(reader(), 2000);
    // Through the nested variant of Read.
    EXPECT_TRUE(VellTest::waitFor([&] { return appearance.colorScheme() == ColorScheme::dark; }));
    // A missing key gives an error and no change to wait for, so the absence is checked after a
    // short pause.
    VellTest::spin(std::chrono::milliseconds(100));
    EXPECT_FALSE(appearance.desktopAnimations().has_value());
    EXPECT_FALSE(appearance.desktopTextScale().has_value());
}

TEST_F(PortalFixture, lateAnswerIsTakenWithoutHoldingStartUp)
{
    portal->delayMs = 400;
    portal->values.insert("org.freedesktop.appearance color-scheme", QVariant(1u));
    portal->values.insert("org.gnome.desktop.interface text-scaling-factor", QVariant(1.5));
    QElapsedTimer clock;
    clock.start();
    SystemAppearance appearance(reader());
    // Waiting for both stored values in turn would take 800 ms and fail here. Waiting for one
    // takes about 400 ms and could pass, but the scheme would then be dark already, which the next
    // check catches.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light); // not waited for
    QList<ColorScheme> seen;
    QObject::connect(&appearance, &SystemAppearance::colorSchemeChanged, [&](ColorScheme s) { seen.append(s); });
    EXPECT_TRUE(VellTest::waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QList<ColorScheme>{ColorScheme::dark});
    EXPECT_TRUE(VellTest::waitFor([&] { return appearance.desktopTextScale() == std::optional<double>(1.5); }));
}

// A portal that takes its name and never answers (hung): making the reader waits for nothing, it
// stays light, and says so once when its bound has passed.
TEST(SystemAppearance, APortalThatNeverAnswersHoldsNothing)
{
    PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon";
    SilentService silent;
    // An unowned name would get an immediate error from the bus; an owned one leaves the reader's
    // calls pending, which is the case wanted here.
    ASSERT_TRUE(silent.own(bus.address, SystemAppearance::service));
    QElapsedTimer clock;
    clock.start();
    SystemAppearance appearance(QDBusConnection::connectToBus(bus.address, QStringLiteral("reader")), 300);
    EXPECT_LT(clock.elapsed(), 500);
    // Twice the 300 ms given to the reader, so the checks below see its state after it has stopped
    // waiting.
    VellTest::spin(std::chrono::milliseconds(600));
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
    EXPECT_FALSE(appearance.desktopTextScale().has_value());
}

#include "SystemAppearanceTest.moc"
