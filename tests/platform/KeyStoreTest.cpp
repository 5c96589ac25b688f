#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "TestSupport.h"
#include "platform/MemoryKeyStore.h"
#include "platform/SecretServiceKeyStore.h"
#include "platform/Workers.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDirIterator>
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

    // The Secret Service client reads the session bus address once, on first use.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    SecretServiceKeyStore store;
    EXPECT_FALSE(store.read(kService, kAccount, false));
    ASSERT_TRUE(store.add(kService, kAccount, keyBytes(), "Tobu locked notes", false));
    EXPECT_EQ(store.read(kService, kAccount, false), keyBytes());
    EXPECT_FALSE(store.add(kService, kAccount, QByteArray(32, 'x'), "Tobu locked notes", false));
    EXPECT_EQ(store.read(kService, kAccount, false), keyBytes());
    EXPECT_FALSE(store.read("app.brask.notes.lock", kAccount, false));
    // There is no synchronizable keychain on this desktop.
    EXPECT_FALSE(store.add("another.service", kAccount, keyBytes(), "label", true));
    EXPECT_FALSE(store.read(kService, kAccount, true));

    // A worker thread's read (as the sync connection makes) is answered, and the client's late
    // deliveries on the main thread find what they were meant for.
    QFuture<std::optional<QByteArray>> fromWorker
        = Workers::general().run([&store] { return store.read(kService, kAccount, false); });
    ASSERT_TRUE(VellTest::waitFor([&] { return fromWorker.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_EQ(fromWorker.result(), keyBytes());
    QFuture<bool> replacedFromWorker
        = Workers::general().run([&store] { return store.replace("another.service", kAccount, "secret"); });
    ASSERT_TRUE(VellTest::waitFor([&] { return replacedFromWorker.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(replacedFromWorker.result());
    VellTest::waitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(store.read("another.service", kAccount, false), QByteArray("secret"));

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
