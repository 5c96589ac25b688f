#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/MemoryKeyStore.h"
#include "sync/SyncController.h"
#include "syncsetup/FolderSharing.h"
#include "syncsetup/SyncServerForm.h"

TEST(SyncServerForm, KeepsTheServerInTheSettingsAndThePasswordInTheKeyStoreOnly)
{
    auto keys = std::make_shared<MemoryKeyStore>();
    KeyStore::setShared(keys);
    SyncController controller(VellTest::homeRoot() + QStringLiteral("/form/Synced.sqlite"), Defaults::standard());
    SyncServerForm form(controller);
    form.placeChoice()->setCurrentIndex(1);
    EXPECT_EQ(form.save(), QStringLiteral("Type the address of the sync server."));

    form.hostField()->setText(QStringLiteral("sync.example.org"));
    form.accountField()->setText(QStringLiteral("bob"));
    form.passwordField()->setText(QStringLiteral("s3cret"));
    // The keyring is asked in the background; the form says so, then what came of it.
    EXPECT_EQ(form.save(), QStringLiteral("Keeping the password in the Secret Service\u2026"));
    EXPECT_TRUE(form.passwordField()->text().isEmpty());
    EXPECT_TRUE(VellTest::waitFor([&] {
        return form.resultText()->text()
            == QStringLiteral("The password is kept in the Secret Service. Tobu syncs with this server.");
    }));
    const auto address = controller.serverAddress();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, QStringLiteral("sync.example.org"));
    EXPECT_EQ(address->account, QStringLiteral("bob"));
    EXPECT_EQ(keys->read(SyncServerAddress::keyStoreService, address->keyStoreAccount(), false), QByteArray("s3cret"));
    EXPECT_FALSE(VellTest::readFile(Defaults::standard().filePath()).contains("s3cret"));

    // A new password replaces the one kept before.
    form.passwordField()->setText(QStringLiteral("other"));
    form.save();
    EXPECT_TRUE(VellTest::waitFor(
        [&] { return keys->read(SyncServerAddress::keyStoreService, address->keyStoreAccount(), false) == "other"; }));

    // A keyring that doesn't run keeps nothing, and the form says so.
    keys->becomeUnreachable(KeyStore::Answer::noKeyring);
    form.passwordField()->setText(QStringLiteral("third"));
    form.save();
    EXPECT_TRUE(VellTest::waitFor([&] {
        return form.resultText()->text() == QStringLiteral("The password couldn\u2019t be kept in the Secret Service.");
    }));
    keys->becomeReachable();
    EXPECT_EQ(keys->read(SyncServerAddress::keyStoreService, address->keyStoreAccount(), false), QByteArray("other"));
    KeyStore::setShared(std::make_shared<MemoryKeyStore>());
}

TEST(SyncServerForm, KeepsTheServersCertificateOnlyWhenItCanBeRead)
{
    KeyStore::setShared(std::make_shared<MemoryKeyStore>());
    SyncController controller(VellTest::homeRoot() + QStringLiteral("/form-certificate/Synced.sqlite"),
                              Defaults::standard());
    SyncServerForm form(controller);
    form.placeChoice()->setCurrentIndex(1);
    form.hostField()->setText(QStringLiteral("sync.example.org"));
    form.accountField()->setText(QStringLiteral("bob"));
    const QString missing = VellTest::homeRoot() + QStringLiteral("/no-such.crt");
    form.certificateField()->setText(missing);
    EXPECT_EQ(form.save(), QStringLiteral("The server\u2019s certificate file can\u2019t be read: ") + missing);

    const QString file = VellTest::homeRoot() + QStringLiteral("/server.crt");
    VellTest::writeFile(file, "-----BEGIN CERTIFICATE-----\n");
    form.certificateField()->setText(file);
    EXPECT_EQ(form.save(), QStringLiteral("Tobu syncs with this server."));
    EXPECT_EQ(controller.serverAddress()->rootCertificate, file);
    // The rows show what is kept, and a server on this computer needs no certificate.
    SyncServerForm again(controller);
    EXPECT_EQ(again.certificateField()->text(), file);
    again.placeChoice()->setCurrentIndex(0);
    EXPECT_FALSE(again.certificateField()->isEnabled());
    Defaults::standard().setString(SyncController::certificateKey, QString());
}

TEST(FolderSharing, LockedNotesAlertCountsInWords)
{
    EXPECT_EQ(FolderSharing::lockedTitle(1), QStringLiteral("1 locked note in this folder"));
    EXPECT_TRUE(FolderSharing::lockedText(1).startsWith(
        QStringLiteral("People you share the folder with will see it but can\u2019t open it:")));
    EXPECT_EQ(FolderSharing::lockedTitle(3), QStringLiteral("3 locked notes in this folder"));
    EXPECT_TRUE(FolderSharing::lockedText(3).contains(QStringLiteral("see them but can\u2019t open them")));
}
