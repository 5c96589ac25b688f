/*
 * Fills in the sync server form, saves it and compares the sentence it reports with what ended up
 * in the settings and the key store. FormOnAnotherComputer puts in a shared key store and a trust
 * question that records the fingerprint and what was kept at that moment; its save() waits for the
 * saved signal and returns the sentence. The order under test is question first, then password and
 * settings. A renewed certificate has to break the connection until a further save accepts it.
 * Input that is refused outright and the wording of the locked notes alert need no server.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ThrowawayServer.h"
#include "platform/Defaults.h"
#include "platform/MemoryKeyStore.h"
#include "platform/StallWatch.h"
#include "sync/SyncController.h"
#include "syncserver/ServerCertificateProbe.h"
#include "syncserver/TlsCertificate.h"
#include "syncsetup/FolderSharing.h"
#include "syncsetup/SyncServerForm.h"

using namespace std::chrono_literals;

namespace {

// The form on one computer, reaching the test's server over TLS on the loopback ("localhost",
// which its certificate names) as alice, with the questions it asks recorded and answered.
struct FormOnAnotherComputer
{
    // Held by reference, so the server has to be declared before this object and outlive it.
    ThrowawayServer &server;
    // Declared before the controller and the form, so it is destroyed after both.
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    std::unique_ptr<SyncController> controller;
    std::unique_ptr<SyncServerForm> form;
    QStringList asked; // fingerprints shown
    // What the trust question returns; a test changes it between two saves to refuse or accept.
    bool answer = true;
    // What was kept when the question came: nothing may go to the server or the settings before.
    std::optional<QByteArray> passwordWhenAsked;
    QString serverWhenAsked;

    explicit FormOnAnotherComputer(ThrowawayServer &s) : server(s)
    {
        // Put in place before the controller and the form are built, so neither can meet a store
        // left by an earlier test.
        KeyStore::setShared(keys);
        controller = std::make_unique<SyncController>(VellTest::homeRoot() + QStringLiteral("/form/Synced.sqlite"),
                                                      Defaults::standard());
        // The question is set for the whole class and holds this object. Each call adds a
        // fingerprint to asked but overwrites the two snapshots, so they describe the latest
        // question only.
        SyncServerForm::setTrustQuestion([this](const QString &, const ServerCertificateProbe &probe, QWidget *) {
            asked << probe.fingerprint;
            serverWhenAsked = Defaults::standard().stringValue(SyncController::serverKey);
            // The account name is spelled out because no address is kept yet at the first
            // question. With port 5433 it reads alice@localhost:5433/tobu; it has to equal what
            // keyStoreAccount() gives, or finding no password here would prove nothing.
            passwordWhenAsked
                = keys->read(SyncServerAddress::keyStoreService,
                             QStringLiteral("alice@localhost:%1/tobu").arg(server.cluster().setup().port), false);
            return answer;
        });
        form = std::make_unique<SyncServerForm>(*controller);
        // The database name comes from the settings and not from a field of the form; it is the
        // last part of the account name looked up above.
        Defaults::standard().setString(SyncController::databaseKey, QStringLiteral("tobu"));
        // Entry 1 is a server elsewhere. Entry 0 disables the host field, as the test of the
        // missing values checks.
        form->placeChoice()->setCurrentIndex(1);
        form->hostField()->setText(QStringLiteral("localhost"));
        form->portField()->setValue(server.cluster().setup().port);
        form->accountField()->setText(QStringLiteral("alice"));
    }
    // Both hooks outlive this object: the question would be left with a dangling pointer to it,
    // and the next test would find alice's password in the shared store.
    ~FormOnAnotherComputer()
    {
        SyncServerForm::setTrustQuestion({});
        KeyStore::setShared(std::make_shared<MemoryKeyStore>());
    }

    QString save()
    {
        // The spy has to listen before save() runs, since the form may answer at once as well as
        // after work in the background. On a timeout the result is an empty string, so the
        // caller's comparison fails too instead of reading a signal that never came.
        QSignalSpy saved(form.get(), &SyncServerForm::saved);
        form->save();
        EXPECT_TRUE(VellTest::waitFor([&] { return !saved.isEmpty(); }, 20s));
        return saved.isEmpty() ? QString() : saved.first().first().toString();
    }

    // Reads the certificate file on each call, so after a renewal it gives the new fingerprint.
    QString serverFingerprint()
    {
        return TlsCertificate::fingerprint(VellTest::readFile(server.cluster().certificateFile()));
    }
};

} // namespace

TEST(SyncServerForm, AServerElsewhereIsTrustedOnFirstUseBeforeItGetsThePassword)
{
    ThrowawayServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    FormOnAnotherComputer f(server);
    // A spin box silently clamps a value outside its range, so a port it can't hold would show up
    // here and not as a puzzling connection failure later.
    EXPECT_EQ(f.form->portField()->value(), server.cluster().setup().port);

    f.form->passwordField()->setText(QString::fromLatin1(server.password(QStringLiteral("alice"))));
    // Refused first, with the password already typed: that is the case in which it could leak into
    // the key store too early.
    f.answer = false;
    EXPECT_EQ(f.save(), QStringLiteral("Nothing changed: the certificate wasn\u2019t trusted."));
    EXPECT_EQ(f.asked, QStringList{f.serverFingerprint()}) << "the fingerprint init printed is the one shown";
    EXPECT_FALSE(f.passwordWhenAsked);
    EXPECT_TRUE(f.serverWhenAsked.isEmpty());
    EXPECT_TRUE(Defaults::standard().stringValue(SyncController::serverKey).isEmpty()) << "nothing was kept";
    EXPECT_FALSE(f.controller->serverAddress());

    f.answer = true;
    // The sentence about the password is there because one was typed. The save further down, with
    // the field empty, reports only the server.
    EXPECT_EQ(f.save(),
              QStringLiteral("The password is kept in the Secret Service. Tobu syncs with this server. Turn "
                             "on \u201cSync with the sync server\u201d above to begin."));
    // Two questions for two saves: a refusal isn't remembered, so the same certificate is asked
    // about again.
    EXPECT_EQ(f.asked.size(), 2);
    EXPECT_FALSE(f.passwordWhenAsked) << "the password is kept only once the certificate is trusted";
    // The field is emptied once the password is kept, so a later save with nothing typed leaves
    // the kept one alone.
    EXPECT_TRUE(f.form->passwordField()->text().isEmpty());
    const auto address = f.controller->serverAddress();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, QStringLiteral("localhost"));
    EXPECT_TRUE(address->isPinned());
    // The accepted certificate is kept as a file that the address points to. Its fingerprint has
    // to agree in three places: that file, the settings and the form's own text.
    EXPECT_EQ(TlsCertificate::fingerprint(VellTest::readFile(address->rootCertificate)), f.serverFingerprint());
    EXPECT_EQ(Defaults::standard().stringValue(SyncController::fingerprintKey), f.serverFingerprint());
    EXPECT_EQ(f.form->certificateText()->text(), QStringLiteral("SHA-256 ") + f.serverFingerprint());
    EXPECT_EQ(f.keys->read(SyncServerAddress::keyStoreService, address->keyStoreAccount(), false),
              server.password(QStringLiteral("alice")));
    EXPECT_FALSE(
        VellTest::readFile(Defaults::standard().filePath()).contains(server.password(QStringLiteral("alice"))));

    // The account signs in with what was kept, and the same certificate isn't asked about again.
    std::optional<bool> available;
    // An optional, so the wait can tell an answer of no from no answer yet.
    f.controller->checkServerAccount([&](bool yes) { available = yes; });
    ASSERT_TRUE(VellTest::waitFor([&] { return available.has_value(); }, 20s));
    EXPECT_TRUE(*available);
    EXPECT_EQ(f.save(),
              QStringLiteral("Tobu syncs with this server. Turn on \u201cSync with the sync server\u201d "
                             "above to begin."));
    // Still two, so this save went through without a question.
    EXPECT_EQ(f.asked.size(), 2);

    // The keyring is asked in the background, and one that doesn't run keeps nothing: the form
    // says so, and the password kept before stays.
    f.keys->becomeUnreachable(KeyStore::Answer::noKeyring);
    f.form->passwordField()->setText(QStringLiteral("other"));
    EXPECT_EQ(f.save(), QStringLiteral("The password couldn\u2019t be kept in the Secret Service."));
    f.keys->becomeReachable();
    // Readable again, the store still holds the first password and not the "other" that was typed
    // while it was unreachable.
    EXPECT_EQ(f.keys->read(SyncServerAddress::keyStoreService, address->keyStoreAccount(), false),
              server.password(QStringLiteral("alice")));
}

// The server's certificate made again (as tobu sync-server listen does): the accepted one no longer
// matches, so nothing connects, with a sentence that says why; checking the server again shows the
// new fingerprint, and accepting it lets the account in again.
TEST(SyncServerForm, ACertificateThatChangedIsRefusedUntilItIsAcceptedAgain)
{
    ThrowawayServer server;
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    FormOnAnotherComputer f(server);
    f.form->passwordField()->setText(QString::fromLatin1(server.password(QStringLiteral("alice"))));
    // Accepts the first certificate, since answer starts as true; the rest of the test needs that
    // one pinned.
    ASSERT_TRUE(f.save().endsWith(QStringLiteral("to begin.")));
    const QString first = f.serverFingerprint();

    {
        // The server on the other computer, as its owner runs it: the test's own work.
        const StallWatch::Excused own;
        // Renewed while the server is stopped, so it can't go on serving the old certificate from
        // memory.
        ASSERT_TRUE(server.cluster().stop());
        ASSERT_TRUE(server.cluster().renewCertificate());
        ASSERT_TRUE(server.cluster().start());
    }
    const QString second = f.serverFingerprint();
    // Without a different fingerprint the refusal below would have nothing to refuse.
    ASSERT_NE(first, second);
    // Built directly, with no local store, so the error of a single fetch can be read. The address
    // still carries the first certificate.
    PostgresTransport transport(nullptr, *f.controller->serverAddress(), f.keys.get());
    const auto refused = transport.fetchChanges(std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message().startsWith(QStringLiteral(
        "The sync server\u2019s certificate isn\u2019t the one you accepted, so Tobu doesn\u2019t connect "
        "to it.")))
        << refused.error().message().toStdString();

    EXPECT_TRUE(f.save().endsWith(QStringLiteral("Tobu syncs with this server. Turn on \u201cSync with the sync "
                                                 "server\u201d above to begin.")));
    // One question for each certificate: the refused fetch in between asked nothing.
    EXPECT_EQ(f.asked, (QStringList{first, second}));
    // The address is read from the controller again, because the one the first transport was given
    // still names the old certificate.
    EXPECT_TRUE(
        PostgresTransport(nullptr, *f.controller->serverAddress(), f.keys.get()).fetchChanges(std::nullopt).ok());
}

TEST(SyncServerForm, SaysWhatIsMissingAndTakesTheLocalServerWithoutACertificate)
{
    KeyStore::setShared(std::make_shared<MemoryKeyStore>());
    SyncController controller(VellTest::homeRoot() + QStringLiteral("/form-rows/Synced.sqlite"), Defaults::standard());
    SyncServerForm form(controller);
    QSignalSpy saved(&form, &SyncServerForm::saved);
    form.placeChoice()->setCurrentIndex(1);
    // Each row has one thing wrong: the host in the first three, where bob is a good account, and
    // the account in the last, where the host is good.
    const struct
    {
        const char *host;
        const char *account;
        QString said;
    } rows[] = {
        {"", "bob", QStringLiteral("Type the address of the sync server.")},
        {"two words", "bob", QStringLiteral("\u201ctwo words\u201d is neither an address nor a host name.")},
        {"a,b", "bob", QStringLiteral("\u201ca,b\u201d is neither an address nor a host name.")},
        {"sync.example.org", "", QStringLiteral("Type an account name for this server.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.host);
        form.hostField()->setText(QString::fromUtf8(row.host));
        form.accountField()->setText(QString::fromUtf8(row.account));
        form.save();
        // No waiting here, unlike in save() above: these answers have to come before form.save()
        // returns.
        ASSERT_FALSE(saved.isEmpty());
        // Takes the signal out of the spy, so the next row can't pass on the sentence of this one.
        EXPECT_EQ(saved.takeFirst().first().toString(), row.said);
    }
    // None of the refused rows may have written a server to the settings.
    EXPECT_TRUE(Defaults::standard().stringValue(SyncController::serverKey).isEmpty());
    form.placeChoice()->setCurrentIndex(0);
    EXPECT_FALSE(form.hostField()->isEnabled());
    EXPECT_FALSE(form.certificateText()->isEnabled());
}

TEST(FolderSharing, LockedNotesAlertCountsInWords)
{
    // The count picks the grammar too: 1 gives "note" and "it", 3 gives "notes" and "them".
    EXPECT_EQ(FolderSharing::lockedTitle(1), QStringLiteral("1 locked note in this folder"));
    EXPECT_TRUE(FolderSharing::lockedText(1).startsWith(
        QStringLiteral("People you share the folder with will see it but can\u2019t open it:")));
    EXPECT_EQ(FolderSharing::lockedTitle(3), QStringLiteral("3 locked notes in this folder"));
    EXPECT_TRUE(FolderSharing::lockedText(3).contains(QStringLiteral("see them but can\u2019t open them")));
}
