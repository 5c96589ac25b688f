// The recovery key in the window, on a real sync server: shown once on the computer that made it
// and again from the Sync tab after the password; asked for once on the next computer, where a
// wrong key keeps the dialog open with the sentence why and the right one lets it sync.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ThrowawayServer.h"
#include "platform/DeviceAuth.h"
#include "platform/MemoryKeyStore.h"
#include "platform/VolatileDefaults.h"
#include "sync/SyncController.h"
#include "syncsetup/RecoveryKeyDialogs.h"

using namespace std::chrono_literals;

namespace {

// One computer of the account: its own settings, key store and local database against the shared
// server. Members go away in reverse order of declaration, so the controller is gone before the
// key store and the settings it was given.
struct Computer
{
    VolatileDefaults defaults;
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    std::unique_ptr<SyncController> sync;
    QObject context;

    Computer(ThrowawayServer &server, const QString &database, const QString &name)
    {
        const SyncServerAddress address = server.address(database, QStringLiteral("alice"));
        // The password goes in under the account name the address itself derives, before the
        // controller exists, so the first sync already finds it.
        keys->put(SyncServerAddress::keyStoreService, address.keyStoreAccount(), false,
                  server.password(QStringLiteral("alice")));
        sync = std::make_unique<SyncController>(VellTest::homeRoot() + u'/' + name + QStringLiteral("/Synced.sqlite"),
                                                defaults);
        // The factory keeps its own copy of the address and a share of the key store, so the raw
        // pointer handed to a transport stays valid for as long as the factory lives.
        sync->setTransportFactory([address, keys = keys](std::shared_ptr<LocalStore> store) {
            return std::make_shared<PostgresTransport>(store, address, keys.get());
        });
        RecoveryKeyDialogs::follow(*sync, &context);
    }
    // The body of a destructor runs before the members are destroyed, so a sync still running ends
    // while the key store and the settings are there.
    ~Computer() { sync->waitForSync(); }
};

// Looks by object name among visible windows, so a dialog that was closed but not yet deleted
// doesn't count. Null means none is open.
QDialog *openDialog(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

// Counts the matches, since openDialog() stops at the first one and would hide a second dialog on
// top of it.
int openDialogs(const char *name)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->objectName() == QLatin1String(name) && w->isVisible();
    return n;
}

} // namespace

TEST(RecoveryKeyDialogs, ShownOnceWhereMadeAskedOnceOnTheNextComputer)
{
    ThrowawayServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    const auto database = server.makeDatabase();
    ASSERT_TRUE(database) << database.error().toStdString();

    Computer first(server, *database, QStringLiteral("first"));
    first.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([] { return openDialog("recoveryKeyDialog") != nullptr; }, 30s));
    QDialog *shown = openDialog("recoveryKeyDialog");
    // Copied out before the dialog is accepted: the same text is compared with the Sync tab's
    // dialog and typed in on the second computer.
    const QString key = shown->findChild<QLabel *>(QStringLiteral("recoveryKeyText"))->text();
    EXPECT_EQ(key.size(), 69);
    shown->accept();
    // One more full sync and 200 ms of event loop give a second dialog the chance to appear,
    // without which a count of 0 would prove little.
    first.sync->syncNow(QStringLiteral("manual"));
    first.sync->waitForSync();
    VellTest::spin(200ms);
    EXPECT_EQ(openDialogs("recoveryKeyDialog"), 0) << "shown once";

    // The Sync tab's row shows it again, after the password.
    std::unique_ptr<QWidget> row(RecoveryKeyDialogs::settingsRow(*first.sync, nullptr));
    QString asked;
    // Succeeds at once, before it returns, and notes the reason it was given. It refers to the
    // local variable asked, so reset() takes it out again below.
    DeviceAuth::setAuthenticator([&asked](const QString &reason, DeviceAuth::Completion done) {
        asked = reason;
        done(DeviceAuth::Outcome::Succeeded);
    });
    auto *showKey = row->findChild<QPushButton *>(QStringLiteral("showRecoveryKey"));
    // The row is never shown here, so isVisible() would be false for its buttons either way;
    // isHidden() tells whether the row hid them itself.
    ASSERT_TRUE(showKey && !showKey->isHidden());
    EXPECT_TRUE(row->findChild<QPushButton *>(QStringLiteral("enterRecoveryKey"))->isHidden());
    showKey->click();
    ASSERT_TRUE(VellTest::waitFor([] { return openDialog("recoveryKeyDialog") != nullptr; }, 30s));
    EXPECT_FALSE(asked.isEmpty());
    shown = openDialog("recoveryKeyDialog");
    EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("recoveryKeyText"))->text(), key);
    shown->accept();
    DeviceAuth::reset();

    // Same database and account, but a key store that holds just the password, so this computer
    // has to ask for the recovery key.
    Computer second(server, *database, QStringLiteral("second"));
    second.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([] { return openDialog("recoveryKeyAsk") != nullptr; }, 30s));
    second.sync->syncNow(QStringLiteral("manual"));
    second.sync->waitForSync();
    VellTest::spin(200ms);
    EXPECT_EQ(openDialogs("recoveryKeyAsk"), 1) << "asked once";
    QDialog *ask = openDialog("recoveryKeyAsk");
    auto *field = ask->findChild<QLineEdit *>(QStringLiteral("recoveryKeyField"));
    auto *use = ask->findChild<QPushButton *>(QStringLiteral("recoveryKeyUse"));
    auto *problem = ask->findChild<QLabel *>(QStringLiteral("recoveryKeyProblem"));
    // Replaces the first four characters and leaves the length as it was, so the key is refused
    // for its content and not for its size.
    field->setText(QStringLiteral("AAAA") + key.mid(4));
    use->click();
    ASSERT_TRUE(VellTest::waitFor([&] { return !problem->text().isEmpty(); }, 30s));
    EXPECT_TRUE(ask->isVisible());
    // Still 0 although the constructor stored the password with put(), so the count is not raised
    // by that; accepting the right key below brings it to 1.
    EXPECT_EQ(second.keys->adds, 0);

    field->setText(key);
    use->click();
    ASSERT_TRUE(VellTest::waitFor([] { return openDialog("recoveryKeyAsk") == nullptr; }, 30s));
    // The dialog closing says only that the key was taken; a sync time shows that a sync then went
    // through with it.
    ASSERT_TRUE(VellTest::waitFor([&] { return second.sync->lastSynced().has_value(); }, 30s));
    EXPECT_FALSE(second.sync->needsRecoveryKey());
    EXPECT_EQ(second.keys->adds, 1);
}
