#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "SilentService.h"
#include "StallWatched.h"
#include "TestSupport.h"
#include "platform/MemoryKeyStore.h"
#include "platform/SecretServiceKeyStore.h"
#include "platform/Workers.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>

namespace {
const QString kService = "fm.dral.orlamere.lock";
const QString kAccount = "note-encryption-key";

QByteArray keyBytes()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < key.size(); ++i)
        key[i] = char(0xA0 + i); // not valid UTF-8 on purpose
    return key;
}
} // namespace

namespace {

// The Secret Service client reads the session bus address once, on first use: each of these tests
// runs in a process of its own, on its own bus.
void useBus(const PrivateBus &bus)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
}

// A call made off the main thread, as the sync connection makes them, while the main thread turns.
template<class F>
auto fromWorker(F call, std::chrono::milliseconds patience = std::chrono::seconds(30))
{
    QFuture<std::invoke_result_t<F>> future = Workers::general().run(std::move(call));
    EXPECT_TRUE(VellTest::waitFor([&] { return future.isFinished(); }, patience));
    return future.result();
}

} // namespace

TEST(MemoryKeyStore, AddsOnceAndKeepsSynchronizableApart)
{
    MemoryKeyStore store;
    EXPECT_FALSE(store.read(kService, kAccount, false));
    EXPECT_TRUE(store.add(kService, kAccount, "one", "label", false));
    EXPECT_FALSE(store.add(kService, kAccount, "two", "label", false)); // never replaced
    EXPECT_EQ(store.read(kService, kAccount, false), QByteArray("one"));
    EXPECT_FALSE(store.read(kService, kAccount, true));

    store.synchronizableAvailable = false;
    EXPECT_FALSE(store.add(kService, kAccount, "three", "label", true));
    store.refuseAdds = true;
    EXPECT_FALSE(store.add("other", kAccount, "four", "label", false));
}

// The main thread asks in the background and hears back on its own thread; a keyring that comes
// back is told to whoever waits for it, once.
TEST(MemoryKeyStore, AnswersTheMainThreadLaterAndTellsWhenTheKeyringIsBack)
{
    auto store = std::make_shared<MemoryKeyStore>();
    store->put(kService, kAccount, false, "one");
    QObject context;
    std::optional<KeyStore::Lookup> found;
    store->lookupLater(kService, kAccount, false, &context, [&](KeyStore::Lookup l) { found = l; });
    ASSERT_TRUE(VellTest::waitFor([&] { return found.has_value(); }));
    EXPECT_TRUE(found->found());
    EXPECT_EQ(found->data, "one");

    store->becomeUnreachable(KeyStore::Answer::noKeyring);
    std::optional<bool> kept;
    store->replaceLater(kService, kAccount, "two", &context, [&](bool stored) { kept = stored; });
    ASSERT_TRUE(VellTest::waitFor([&] { return kept.has_value(); }));
    EXPECT_FALSE(*kept);
    EXPECT_EQ(store->lookup(kService, kAccount, false).answer, KeyStore::Answer::noKeyring);
    int back = 0;
    store->whenAnswering(&context, [&] { ++back; });
    {
        QObject gone;
        store->whenAnswering(&gone, [&] { back += 100; });
    }
    store->becomeReachable();
    store->becomeReachable();
    EXPECT_TRUE(VellTest::waitFor([&] { return back > 0; }));
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(back, 1);
    EXPECT_EQ(store->read(kService, kAccount, false), QByteArray("one"));
}

// Against a real GNOME Keyring on a private session bus; the user's own bus is never used.
TEST(SecretServiceKeyStore, StoresReadsAndNeverReplacesAKey)
{
    if (VellTest::rerunAlone())
        return;
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private D-Bus daemon could be started";
    QProcess &keyring = bus.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    keyring.write("vell-test"); // creates and unlocks the login keyring under the test's home
    keyring.closeWriteChannel();
    QDBusConnection probe = bus.connect();
    const bool loginReady
        = bus.waitForName(probe, "org.freedesktop.secrets") && VellTest::waitFor([&] {
              QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                                 "org.freedesktop.Secret.Service", "ReadAlias");
              call << QString("default");
              const QDBusMessage reply = probe.call(call);
              return !reply.arguments().isEmpty()
                  && reply.arguments().first().value<QDBusObjectPath>().path() != QLatin1String("/");
          });
    if (!loginReady)
        GTEST_SKIP() << "the keyring did not come up on the private bus";
    useBus(bus);

    VellTest::NoStalls watched;
    SecretServiceKeyStore store;
    EXPECT_EQ(fromWorker([&] { return store.lookup(kService, kAccount, false).answer; }), KeyStore::Answer::missing);
    ASSERT_TRUE(fromWorker([&] { return store.add(kService, kAccount, keyBytes(), "Tobu locked notes", false); }));
    EXPECT_EQ(fromWorker([&] { return store.read(kService, kAccount, false); }), keyBytes());
    EXPECT_FALSE(fromWorker([&] { return store.add(kService, kAccount, QByteArray(32, 'x'), "Tobu", false); }));
    EXPECT_EQ(fromWorker([&] { return store.read(kService, kAccount, false); }), keyBytes());
    EXPECT_FALSE(fromWorker([&] { return store.read("app.brask.notes.lock", kAccount, false); }));
    // There is no synchronizable keychain on this desktop.
    EXPECT_FALSE(fromWorker([&] { return store.add("another.service", kAccount, keyBytes(), "label", true); }));
    EXPECT_FALSE(fromWorker([&] { return store.read(kService, kAccount, true); }));
    EXPECT_TRUE(fromWorker([&] { return store.replace("another.service", kAccount, "secret"); }));
    EXPECT_EQ(fromWorker([&] { return store.read("another.service", kAccount, false); }), QByteArray("secret"));

    // The main thread never waits: it asks in the background, and a call it makes itself is
    // refused rather than waited for.
    QObject context;
    std::optional<KeyStore::Lookup> later;
    store.lookupLater(kService, kAccount, false, &context, [&](KeyStore::Lookup l) { later = l; });
    ASSERT_TRUE(VellTest::waitFor([&] { return later.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(later->data, keyBytes());
    EXPECT_EQ(store.lookup(kService, kAccount, false).answer, KeyStore::Answer::noAnswer);
    VellTest::waitFor([] { return false; }, std::chrono::milliseconds(300));

    // The key never lands in a plain file: the keyring file holds it encrypted, nothing else has it.
    QDirIterator files(VellTest::homeRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            EXPECT_FALSE(bytes.contains(keyBytes())) << path.toStdString();
            EXPECT_FALSE(bytes.contains(keyBytes().toBase64())) << path.toStdString();
        }
    }
}

// No keyring on the bus, and none the bus can start (a light desktop): a call answers within its
// bound that none runs, the main thread turns all along, and once a keyring starts whoever waited
// for it hears so and gets its answer.
TEST(SecretServiceKeyStore, NoKeyringIsToldWithinItsBoundAndOneThatStartsIsHeardOf)
{
    if (VellTest::rerunAlone())
        return;
    PrivateBus bus(true);
    if (!bus.ok())
        GTEST_SKIP() << "no private D-Bus daemon could be started";
    useBus(bus);
    VellTest::NoStalls watched;
    SecretServiceKeyStore store(std::chrono::milliseconds(1000), std::chrono::milliseconds(3000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(fromWorker([&] { return store.lookup(kService, kAccount, false).answer; }), KeyStore::Answer::noKeyring);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(fromWorker([&] { return store.replace(kService, kAccount, "secret"); }));
    EXPECT_EQ(
        KeyStore::problem(KeyStore::Answer::noKeyring, "read the sync server\u2019s password"),
        "No keyring is running, so Tobu can\u2019t read the sync server\u2019s password: start your desktop\u2019s "
        "keyring, or install one such as GNOME Keyring or KeePassXC.");

    QObject context;
    int back = 0;
    store.whenAnswering(&context, [&] { ++back; });
    VellTest::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(back, 0);
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        return;
    QProcess &keyring = bus.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    keyring.write("vell-test");
    keyring.closeWriteChannel();
    EXPECT_TRUE(VellTest::waitFor([&] { return back == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(fromWorker([&] { return store.replace(kService, kAccount, "secret"); }));
    EXPECT_EQ(fromWorker([&] { return store.read(kService, kAccount, false); }), QByteArray("secret"));
}

// A keyring that takes its name on the bus and never answers (hung): the caller hears within the
// bound that it doesn't answer, later callers at once while it stays hung, and the main thread
// turns all along.
TEST(SecretServiceKeyStore, AKeyringThatNeverAnswersIsToldWithinItsBound)
{
    if (VellTest::rerunAlone())
        return;
    PrivateBus bus(true);
    if (!bus.ok())
        GTEST_SKIP() << "no private D-Bus daemon could be started";
    SilentService silent;
    ASSERT_TRUE(silent.own(bus.address(), "org.freedesktop.secrets"));
    useBus(bus);
    VellTest::NoStalls watched;
    SecretServiceKeyStore store(std::chrono::milliseconds(1000), std::chrono::milliseconds(1500));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(fromWorker([&] { return store.lookup(kService, kAccount, false).answer; }), KeyStore::Answer::noAnswer);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 5000);
    clock.restart();
    EXPECT_EQ(fromWorker([&] { return store.lookup(kService, kAccount, false).answer; }), KeyStore::Answer::noAnswer);
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(KeyStore::problem(KeyStore::Answer::noAnswer, "read the sync server\u2019s password"),
              "The keyring isn\u2019t answering, so Tobu can\u2019t read the sync server\u2019s password: unlock your "
              "desktop\u2019s keyring, or start it again.");
}
