/*
 * Drives `PortalShortcuts` over a private D-Bus daemon, once against a portal that answers and
 * once against one that stays silent. `FakePortal` replies to a call with a request path and then
 * sends the result as a `Response` signal on that path; the test follows a binding to `bound` and
 * a press to `activated`. The portal has its name on the bus before the client is made, and its
 * thread must stop before the test returns.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include "../../platform/PrivateBus.h"
#include "SilentService.h"
#include "postitwindows/PortalShortcuts.h"

namespace {

// The desktop's global-shortcuts portal as far as the hot key uses it: a session, bound
// shortcuts (answered on the request object the caller predicts), and pressed shortcuts.
class FakePortal : public QDBusVirtualObject
{
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) { }

    QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/tobu");
    QString trigger;
    QString boundID;

    QString introspect(const QString &) const override { return {}; }

    // Answers `Get` with 1 whatever property it names. The other calls are taken to end in an
    // options map and are answered twice: by a reply with the request path, then by the `Response`
    // signal.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().last());
        // A unique bus name such as :1.42 becomes 1_42, so with the token abc the path ends in
        // /request/1_42/abc. The caller works out the same path beforehand; a difference here
        // would leave it waiting for a signal it doesn't hear.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString request
            = "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            results.insert("session_handle", session);
        } else if (member == QLatin1String("BindShortcuts")) {
            const QDBusArgument list = message.arguments().at(1).value<QDBusArgument>();
            // Each entry is a structure of an ID and a property map. `boundID` and `trigger` keep
            // the last entry's values, which is enough for the one shortcut bound here.
            list.beginArray();
            while (!list.atEnd()) {
                list.beginStructure();
                QVariantMap properties;
                list >> boundID >> properties;
                list.endStructure();
                trigger = properties.value("preferred_trigger").toString();
            }
            list.endArray();
        }
        QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        // 0 is the portal's code for success.
        response << 0u << results;
        connection.send(response);
        return true;
    }

    void press(const QString &id, const QString &inSession)
    {
        QDBusMessage signal
            = QDBusMessage::createSignal(PortalShortcuts::path, PortalShortcuts::interface, "Activated");
        signal << QVariant::fromValue(QDBusObjectPath(inSession)) << id << qulonglong(0) << QVariantMap();
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

TEST(PortalShortcuts, BindsAndHearsPresses)
{
    PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection server = bus.connect();
    // The portal answers from a thread of its own, as another process would.
    QThread thread;
    thread.start();
    FakePortal portal(server);
    portal.moveToThread(&thread);
    // The object is registered before the name, so a client that finds the service finds something
    // answering at its path.
    ASSERT_TRUE(server.registerVirtualObject(PortalShortcuts::path, &portal));
    ASSERT_TRUE(server.registerService(PortalShortcuts::service));

    PortalShortcuts shortcuts(bus.connect());
    QSignalSpy bound(&shortcuts, &PortalShortcuts::bound);
    QSignalSpy pressed(&shortcuts, &PortalShortcuts::activated);
    // Bound before the portal said it offers shortcuts: asked, then bound once it did.
    shortcuts.bind("hotkey-1", "New Post-it", "CTRL+ALT+SHIFT+n");
    // Empty means not yet known, as opposed to true or false after an answer.
    EXPECT_FALSE(shortcuts.available().has_value());
    ASSERT_TRUE(VellTest::waitFor([&] { return shortcuts.available() == true; }));
    ASSERT_TRUE(VellTest::waitFor([&] { return !bound.isEmpty(); }));
    EXPECT_EQ(shortcuts.session(), portal.session);
    EXPECT_EQ(portal.boundID, "hotkey-1");
    EXPECT_EQ(portal.trigger, "CTRL+ALT+SHIFT+n");

    // Presses of another application's session are not ours.
    portal.press("hotkey-1", "/org/freedesktop/portal/desktop/session/1_1/other");
    // Both signals leave on one connection and so arrive in order: when this one is heard, the
    // other has already been passed over or counted. The short spin below leaves room for a stray
    // extra press.
    portal.press("hotkey-1", portal.session);
    ASSERT_TRUE(VellTest::waitFor([&] { return !pressed.isEmpty(); }));
    VellTest::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed[0][0].toString(), "hotkey-1");
    // The object leaves the bus before its thread stops, so calls aren't handed to a thread that
    // no longer runs.
    server.unregisterObject(PortalShortcuts::path);
    thread.quit();
    thread.wait();
}

// A portal that takes its name and never answers (hung): asking holds nothing, and after the bound
// it counts as offering no shortcuts.
TEST(PortalShortcuts, APortalThatNeverAnswersOffersNone)
{
    PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "no dbus-daemon";
    SilentService silent;
    ASSERT_TRUE(silent.own(bus.address(), PortalShortcuts::service));
    PortalShortcuts shortcuts(bus.connect(), nullptr, 300);
    QSignalSpy answered(&shortcuts, &PortalShortcuts::answered);
    QElapsedTimer clock;
    clock.start();
    shortcuts.bind("hotkey-1", "New Post-it", "CTRL+ALT+SHIFT+n");
    // Measures `bind` alone, before the event loop turns: a blocking call to the silent service
    // would show here.
    EXPECT_LT(clock.elapsed(), 500);
    ASSERT_TRUE(VellTest::waitFor([&] { return !answered.isEmpty(); }));
    EXPECT_FALSE(answered[0][0].toBool());
    EXPECT_EQ(shortcuts.available(), false);
    EXPECT_TRUE(shortcuts.session().isEmpty());
}
