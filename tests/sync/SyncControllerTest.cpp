#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

#include "../platform/PrivateBus.h"
#include "PostgresServer.h"
#include "StallWatched.h"
#include "SyncSupport.h"
#include "TestSupport.h"
#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "platform/SecretServiceKeyStore.h"
#include "platform/VolatileDefaults.h"
#include "search/SqliteStatement.h"
#include "store/NoteFiles.h"
#include "store/NoteStore.h"
#include "sync/Database.h"
#include "sync/FolderMirror.h"
#include "sync/LocalStore.h"
#include "sync/StoredNote.h"
#include "sync/SyncController.h"
#include "sync/SyncedLibraryRows.h"
#include "syncserver/SyncServerAccounts.h"

namespace {

using namespace std::chrono_literals;

// One computer of the synced library: its own sync database and settings, on one account of the
// test's server database.
struct Computer
{
    VolatileDefaults defaults;
    std::unique_ptr<SyncController> sync;

    // With a keyring of its own when one is given (else the test's, which every computer of the
    // test shares).
    Computer(const PostgresTest::Database &db, const QString &account, bool knowsPassword = true,
             std::shared_ptr<MemoryKeyStore> keyring = nullptr)
    {
        sync = std::make_unique<SyncController>(SyncTest::freshPath(), defaults);
        auto keys = keyring ? keyring : knowsPassword ? db.keys() : std::make_shared<MemoryKeyStore>();
        sync->setTransportFactory([address = db.address(account), keys](std::shared_ptr<LocalStore> store) {
            return std::make_shared<PostgresTransport>(store, address, keys.get());
        });
        keeper = keys;
    }
    ~Computer() { sync->waitForSync(); }

    // Passes until nothing waits here and a last pass has fetched what others sent.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            sync->syncNow(QStringLiteral("manual"));
            sync->waitForSync();
        }
    }

    std::shared_ptr<MemoryKeyStore> keeper;
};

// A server that isn't there: every call fails as the network would.
std::shared_ptr<PostgresTransport> unreachable(std::shared_ptr<LocalStore> store)
{
    SyncServerAddress address;
    address.host = VellTest::homeRoot() + QStringLiteral("/no-server-here");
    address.account = QStringLiteral("alice");
    static MemoryKeyStore keys;
    return std::make_shared<PostgresTransport>(store, address, &keys);
}

TEST(SyncController, SettingsAndNotesTravelBetweenComputersWithoutEcho)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    Computer a(db, QStringLiteral("alice"));
    Computer b(db, QStringLiteral("alice"));
    a.defaults.setString(QStringLiteral("theme"), QStringLiteral("nord"));
    a.defaults.setDouble(QStringLiteral("editorFontSize"), 19);
    b.defaults.setDouble(QStringLiteral("editorFontSize"), 13);
    a.sync->setEnabled(true);
    b.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->lastSynced() && b.sync->lastSynced(); }, 30s))
        << a.sync->notice().value_or(QString()).toStdString();

    a.settle();
    b.settle();
    EXPECT_EQ(b.defaults.stringValue(QStringLiteral("theme")), QStringLiteral("nord"));
    EXPECT_EQ(b.defaults.doubleValue(QStringLiteral("editorFontSize")), 13) << "a preference that stays local";

    // A change on the second computer comes back to the first; the first doesn't send it again.
    b.defaults.setBool(QStringLiteral("hideMarkup"), true);
    b.settle();
    a.settle();
    EXPECT_EQ(a.defaults.value(QStringLiteral("hideMarkup")), QJsonValue(true));
    EXPECT_EQ(a.sync->pendingCount(), 0) << "a received value isn't sent back";
    EXPECT_EQ(a.sync->statusLine(), QStringLiteral("Synced just now"));
}

TEST(SyncController, TheRecoveryKeyIsShownOnceWhereMadeAndAskedForOnceOnTheNextComputer)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    Computer first(db, QStringLiteral("alice"));
    QSignalSpy shown(first.sync.get(), &SyncController::recoveryKeyToShow);
    first.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return first.sync->lastSynced().has_value(); }, 30s));
    first.settle();
    ASSERT_EQ(shown.count(), 1);
    const std::optional<QString> key = first.sync->takeRecoveryKeyToShow();
    ASSERT_TRUE(key);
    EXPECT_FALSE(first.sync->takeRecoveryKeyToShow());

    // The second computer's keyring holds the server password only.
    auto keys = std::make_shared<MemoryKeyStore>();
    keys->put(SyncServerAddress::keyStoreService, db.address("alice").keyStoreAccount(), false,
              PostgresTest::password("alice"));
    Computer second(db, QStringLiteral("alice"));
    second.sync->setTransportFactory([address = db.address("alice"), keys](std::shared_ptr<LocalStore> store) {
        return std::make_shared<PostgresTransport>(store, address, keys.get());
    });
    QSignalSpy wanted(second.sync.get(), &SyncController::recoveryKeyWanted);
    second.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return wanted.count() > 0; }, 30s));
    second.settle();
    EXPECT_EQ(wanted.count(), 1) << "asked once, however many passes fail for it";
    EXPECT_TRUE(second.sync->needsRecoveryKey());
    EXPECT_EQ(second.sync->notice(), SyncController::recoveryKeyNotice());
    EXPECT_FALSE(second.sync->lastSynced());

    std::optional<std::optional<QString>> refused;
    second.sync->useRecoveryKey(QStringLiteral("ABCD-EFGH"), [&](std::optional<QString> r) { refused = r; });
    ASSERT_TRUE(VellTest::waitFor([&] { return refused.has_value(); }, 30s));
    EXPECT_TRUE(*refused);
    refused.reset();
    second.sync->useRecoveryKey(*key, [&](std::optional<QString> r) { refused = r; });
    ASSERT_TRUE(VellTest::waitFor([&] { return refused.has_value(); }, 30s));
    EXPECT_FALSE(*refused);
    ASSERT_TRUE(VellTest::waitFor([&] { return second.sync->lastSynced().has_value(); }, 30s));
    EXPECT_FALSE(second.sync->needsRecoveryKey());
    EXPECT_FALSE(second.sync->notice());
}

// After a pass that sent what the server takes, the line names the time, what still waits and
// the conflict copies; the two notes the server can't take (a NUL character) are what waits, and
// the notice says why.
TEST(SyncController, TheStatusLineNamesTheTimeWhatWaitsAndTheConflicts)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    Computer a(db, QStringLiteral("alice"));
    const auto store = a.sync->store();
    ASSERT_TRUE(store);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &body : {QStringLiteral("# One\nbefore") + QChar(u'\0') + QStringLiteral("after"),
                                QStringLiteral("# Two\n") + QChar(u'\0'), QStringLiteral("# Plan\n")})
        ASSERT_TRUE(store->createNote(body, std::nullopt, QUuid::createUuid(), now));
    ASSERT_TRUE(store->createNote(QStringLiteral("# Plan\nmine"),
                                  QStringLiteral("Plan (conflict, desk 3 Jan 10-00).md"), QUuid::createUuid(), now));
    a.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->lastSynced().has_value(); }, 30s))
        << a.sync->notice().value_or(QString()).toStdString();
    a.sync->waitForSync();
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->pendingCount() == 2; }, 10s)) << a.sync->pendingCount();
    EXPECT_EQ(a.sync->statusLine(), QStringLiteral("Synced just now \u00b7 2 waiting to upload \u00b7 1 conflict"));
    EXPECT_EQ(a.sync->notice(),
              QStringLiteral("2 notes hold a NUL character, which the sync server can\u2019t keep, "
                             "so they stay on this computer until the character is removed."));
}

TEST(SyncController, PassesRunOneAtATimeWithOneQueuedFollowUp)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    // What a window reads each time it is told of a change: after the first pass it is the new time.
    QString lastRead;
    Computer a(db, QStringLiteral("alice"));
    QObject::connect(a.sync.get(), &SyncController::changed, [&] { lastRead = a.sync->statusLine(); });
    a.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->lastSynced().has_value(); }, 30s));
    a.sync->waitForSync();
    EXPECT_EQ(lastRead, QStringLiteral("Synced just now"));
    // The first pass wrote the account's keys; the server's word of that can reach the listener
    // after the pass ended and ask for one more (at once, or half a second later). Those come and
    // go before the passes asked for here are counted.
    for (int quiet = 0, turns = 0; quiet < 2 && turns < 50; ++turns) {
        QSignalSpy more(a.sync.get(), &SyncController::passEnded);
        VellTest::spin(300ms);
        ASSERT_TRUE(a.sync->waitForSync());
        quiet = more.count() == 0 && !a.sync->scheduledDelay() ? quiet + 1 : 0;
    }

    QSignalSpy ended(a.sync.get(), &SyncController::passEnded);
    a.sync->scheduleSync(60);
    a.sync->syncNow(QStringLiteral("manual"));
    EXPECT_FALSE(a.sync->scheduledDelay()) << "a pass drops the delayed request";
    for (int i = 0; i < 10; ++i)
        a.sync->syncNow(QStringLiteral("manual"));
    ASSERT_TRUE(a.sync->waitForSync());
    VellTest::spin(200ms);
    EXPECT_EQ(ended.count(), 2);

    // Starting again, or turning on what is on, makes nothing new.
    const auto transport = a.sync->transport();
    a.sync->start();
    a.sync->setEnabled(true);
    EXPECT_EQ(a.sync->transport(), transport);

    a.sync->scheduleSync(3);
    a.sync->scheduleSync(60);
    EXPECT_EQ(a.sync->scheduledDelay(), 60.0);
}

TEST(SyncController, FailedPassesRetryOnAGrowingScheduleAndKeepEverything)
{
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    sync.setTransportFactory(unreachable);
    ASSERT_TRUE(sync.store());
    ASSERT_TRUE(sync.store()->createNote(QStringLiteral("# Kept\n"), std::nullopt, QUuid::createUuid(),
                                         QDateTime::currentDateTimeUtc()));
    sync.setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return sync.notice().has_value(); }, 10s));
    sync.waitForSync();
    EXPECT_EQ(sync.notice(), QStringLiteral("The sync server can\u2019t be reached. Tobu will try again."));

    const QList<double> expected = {20, 40, 80, 160, 320, 640, 1280, 1800, 1800};
    QList<double> seen;
    for (int i = 0; i < expected.size(); ++i) {
        sync.syncNow(QStringLiteral("manual"));
        ASSERT_TRUE(sync.waitForSync());
        seen << sync.scheduledDelay().value_or(-1);
    }
    EXPECT_EQ(seen, expected);
    // The server on this computer isn't running: said as such, not as this computer being offline.
    EXPECT_EQ(sync.notice(),
              QStringLiteral("The sync server can\u2019t be reached. Changes will upload when it\u2019s back."));
    EXPECT_EQ(sync.errorDetail(), QStringLiteral("The sync server on this computer isn\u2019t running."));
    EXPECT_TRUE(sync.statusLine().startsWith(QStringLiteral("Not synced \u00b7 1 waiting to upload")))
        << sync.statusLine().toStdString();
    EXPECT_EQ(sync.store()->noteCount().value(), 1) << "nothing goes because the server can't be reached";

    // Turned off, nothing runs or waits, and the rows stay.
    sync.setEnabled(false);
    EXPECT_FALSE(sync.scheduledDelay());
    sync.syncNow(QStringLiteral("manual"));
    EXPECT_FALSE(sync.isPassRunning());
    EXPECT_EQ(sync.statusLine(), QStringLiteral("Sync is off"));
    EXPECT_FALSE(defaults.boolValue(SyncController::enabledKey));
}

// A server elsewhere that doesn't answer: the settings say whether this computer is offline or
// only the server is down, never the failure's bare case name.
TEST(SyncController, AServerOutOfReachIsToldApartFromThisComputerBeingOffline)
{
    struct Case
    {
        bool online;
        QString notice, detail;
    };
    const Case cases[] = {
        {true, QStringLiteral("The sync server can\u2019t be reached. Changes will upload when it\u2019s back."),
         QStringLiteral("The sync server \u201c127.0.0.2\u201d isn\u2019t answering.")},
        {false, QStringLiteral("Offline \u2014 changes will upload when you\u2019re back online."),
         QStringLiteral("This computer is offline.")},
    };
    for (const Case &c : cases) {
        SyncController::setOnlineProbe([online = c.online] { return online; });
        VolatileDefaults defaults;
        SyncController sync(SyncTest::freshPath(), defaults);
        sync.setTransportFactory([](std::shared_ptr<LocalStore> store) {
            SyncServerAddress address;
            address.host = QStringLiteral("127.0.0.2");
            address.port = 1;
            address.account = QStringLiteral("alice");
            static MemoryKeyStore keys;
            return std::make_shared<PostgresTransport>(store, address, &keys);
        });
        sync.setEnabled(true);
        // The account check answers first (the server can't be reached); the pass after it says which.
        ASSERT_TRUE(VellTest::waitFor([&] { return sync.notice().has_value(); }, 20s));
        sync.syncNow(QStringLiteral("manual"));
        ASSERT_TRUE(VellTest::waitFor([&] { return sync.errorDetail().has_value(); }, 20s));
        sync.waitForSync();
        EXPECT_EQ(sync.errorDetail(), c.detail);
        EXPECT_EQ(sync.notice(), c.notice);
    }
    SyncController::setOnlineProbe(nullptr);
}

TEST(SyncController, AWrongPasswordAsksToSignInAndDeletesNothing)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    Computer a(db, QStringLiteral("alice"), false);
    ASSERT_TRUE(a.sync->store()->createNote(QStringLiteral("# Mine\n"), std::nullopt, QUuid::createUuid(),
                                            QDateTime::currentDateTimeUtc()));
    a.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->notice().has_value(); }, 20s));
    a.sync->waitForSync();
    EXPECT_EQ(a.sync->notice(), QStringLiteral("Sign in to the sync server in Settings \u203a Sync to sync."));
    EXPECT_EQ(a.sync->store()->noteCount().value(), 1);
}

// A server elsewhere with a certificate it made itself: refused while the settings name no
// certificate for it (the system's authorities never signed it), trusted once they name its file.
TEST(SyncController, AServersOwnCertificateIsTrustedOnlyOnceTheSettingsNameIt)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const SyncServerAddress tls = db.tlsAddress(QStringLiteral("alice"), QString());
    auto keys = std::make_shared<MemoryKeyStore>();
    KeyStore::setShared(keys);
    VolatileDefaults defaults;
    defaults.setString(SyncController::serverKey, tls.host);
    defaults.setInteger(SyncController::portKey, tls.port);
    defaults.setString(SyncController::databaseKey, tls.database);
    defaults.setString(SyncController::accountKey, tls.account);
    SyncController sync(SyncTest::freshPath(), defaults);
    std::optional<bool> kept;
    sync.setServerPassword(PostgresTest::password(QStringLiteral("alice")), [&kept](bool stored) { kept = stored; });
    ASSERT_TRUE(VellTest::waitFor([&kept] { return kept.has_value(); }));
    ASSERT_TRUE(*kept);
    const auto accountAvailable = [&sync] {
        std::optional<bool> answer;
        sync.checkServerAccount([&answer](bool available) { answer = available; });
        EXPECT_TRUE(VellTest::waitFor([&answer] { return answer.has_value(); }, 20s));
        return answer.value_or(false);
    };

    ASSERT_TRUE(sync.serverAddress());
    EXPECT_EQ(sync.serverAddress()->rootCertificate, SyncServerAddress::systemRootCertificates);
    const auto refused = PostgresTransport(nullptr, *sync.serverAddress()).fetchChanges(std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message().contains(QStringLiteral("certificate")))
        << refused.error().message().toStdString();
    EXPECT_FALSE(accountAvailable());

    defaults.setString(SyncController::certificateKey, PostgresTest::cluster()->certificateFile());
    EXPECT_EQ(sync.serverAddress()->rootCertificate, PostgresTest::cluster()->certificateFile());
    EXPECT_TRUE(PostgresTransport(nullptr, *sync.serverAddress()).fetchChanges(std::nullopt).ok());
    EXPECT_TRUE(accountAvailable());
    KeyStore::setShared(std::make_shared<MemoryKeyStore>());
}

TEST(SyncController, ServerEventsGiveTheirNoticesAndResets)
{
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    sync.setTransportFactory(unreachable);
    ASSERT_TRUE(sync.store()->createNote(QStringLiteral("# Stays\n"), std::nullopt, QUuid::createUuid(),
                                         QDateTime::currentDateTimeUtc()));

    sync.handleTransportEvent(PostgresTransportEvent::quotaExceeded);
    EXPECT_FALSE(sync.notice()) << "events while sync is off are ignored";

    sync.setEnabled(true);
    // The account check's answer (the server can't be reached) comes first, not over the events'.
    ASSERT_TRUE(VellTest::waitFor([&] { return sync.notice().has_value(); }, 20s));
    sync.waitForSync();
    sync.handleTransportEvent(PostgresTransportEvent::quotaExceeded);
    EXPECT_EQ(sync.notice(),
              QStringLiteral("The sync server is full. Changes stay on this computer until there\u2019s space."));

    sync.handleTransportEvent(PostgresTransportEvent::remoteChangesAvailable);
    sync.handleTransportEvent(PostgresTransportEvent::remoteChangesAvailable);
    EXPECT_EQ(sync.scheduledDelay(), 0.5);

    sync.handleTransportEvent(PostgresTransportEvent::accountSignedOut);
    ASSERT_TRUE(VellTest::waitFor([&] { return sync.notice()->startsWith(QStringLiteral("Signed out")); }));
    EXPECT_TRUE(sync.isEnabled()) << "signing out leaves sync on";

    sync.handleTransportEvent(PostgresTransportEvent::zonePurged);
    ASSERT_TRUE(VellTest::waitFor([&] { return !sync.isEnabled(); }));
    EXPECT_FALSE(defaults.boolValue(SyncController::enabledKey));
    EXPECT_TRUE(sync.notice()->contains(QStringLiteral("upload them again")));
    EXPECT_EQ(sync.store()->noteCount().value(), 1);
}

TEST(SyncController, ADatabaseThatSyncedElsewhereUploadsEverythingAgain)
{
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    sync.setTransportFactory(unreachable);
    auto store = sync.store();
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(store->createNote(QStringLiteral("# Old\n"), std::nullopt, id, QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(store->writer()->write(
        [&](Database &db) { return db.execute("UPDATE note SET systemFields = x'01', needsUpload = 0"); }));
    ASSERT_TRUE(store->setStateBlob(QStringLiteral("ckEnvironment"), QByteArray("Development")));
    sync.setEnabled(true);
    sync.waitForSync();
    EXPECT_EQ(store->stateBlob(QStringLiteral("ckEnvironment")).value(), QByteArray("Production"));
    EXPECT_EQ(store->note(id).value()->needsUpload, true);
    EXPECT_FALSE(store->note(id).value()->systemFields);
}

TEST(SyncController, StatusLineAndRelativeTimes)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const struct
    {
        qint64 ago;
        const char *text;
    } cases[] = {{-30, "just now"}, {0, "just now"},    {59, "just now"},
                 {60, "1 min ago"}, {7200, "2 hr ago"}, {86400 * 3, "3 days ago"}};
    for (const auto &c : cases)
        EXPECT_EQ(SyncController::relativeSyncTime(now.addSecs(-c.ago), now), QString::fromUtf8(c.text)) << c.ago;
}

TEST(SyncController, FolderSharingWorksEndToEnd)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    Computer alice(db, QStringLiteral("alice"));
    Computer bob(db, QStringLiteral("bob"));
    const QString folder
        = VellTest::homeRoot() + QStringLiteral("/Notes-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Trip_2025")));
    alice.sync->setMirroredFolder(folder);
    EXPECT_EQ(alice.sync->syncedPath(folder + QStringLiteral("/Trip_2025")), QStringLiteral("Trip_2025"));
    EXPECT_FALSE(alice.sync->syncedPath(folder));

    // Sharing needs sync.
    std::optional<QString> failure;
    alice.sync->prepareShare(QStringLiteral("Trip_2025"), [&](auto, std::optional<QString> e) { failure = e; });
    EXPECT_EQ(failure, SyncController::syncOffSharingMessage());

    alice.sync->setEnabled(true);
    bob.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return alice.sync->lastSynced() && bob.sync->lastSynced(); }, 30s));
    ASSERT_TRUE(alice.sync->store()->createNote(QStringLiteral("# Plan\n- [ ] tickets\n"),
                                                QStringLiteral("Trip_2025/Plan.md"), QUuid::createUuid(),
                                                QDateTime::currentDateTimeUtc()));

    std::optional<PostgresShare> share;
    bool answered = false;
    alice.sync->prepareShare(QStringLiteral("Trip_2025"),
                             [&](std::optional<PostgresShare> s, std::optional<QString> e) {
                                 share = s;
                                 failure = e;
                                 answered = true;
                             });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_TRUE(share) << failure.value_or(QString()).toStdString();
    ASSERT_TRUE(VellTest::waitFor([&] { return alice.sync->sharedFolder(QStringLiteral("Trip_2025")).has_value(); }));
    const SharedFolder mine = *alice.sync->sharedFolder(QStringLiteral("Trip_2025"));

    answered = false;
    alice.sync->invite(mine, QStringLiteral("bob"), false, [&](auto s, auto e) {
        share = s;
        failure = e;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_TRUE(share) << failure.value_or(QString()).toStdString();
    alice.settle();

    // Bob's next passes find the invitation and tell of it once.
    QStringList arrived, ended;
    QObject::connect(bob.sync.get(), &SyncController::invitationArrived,
                     [&](const PostgresInvitation &i) { arrived << i.owner + u':' + i.title; });
    QObject::connect(bob.sync.get(), &SyncController::shareEnded, [&](const SharedFolder &f) { ended << f.title; });
    bob.settle();
    ASSERT_TRUE(VellTest::waitFor([&] { return !arrived.isEmpty(); }, 10s));
    bob.settle();
    VellTest::spin(100ms);
    EXPECT_EQ(arrived, QStringList{QStringLiteral("alice:Trip_2025")}) << "told once";
    EXPECT_EQ(bob.sync->offeredInvitations().size(), 1);

    QList<PostgresInvitation> offered;
    answered = false;
    bob.sync->invitations([&](QList<PostgresInvitation> list, auto) {
        offered = list;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_EQ(offered.size(), 1);
    EXPECT_FALSE(offered[0].canWrite);
    answered = false;
    bob.sync->acceptShare(offered[0], [&](std::optional<QString> e) {
        failure = e;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_FALSE(failure) << failure->toStdString();
    bob.settle();
    ASSERT_EQ(bob.sync->sharedFolders().size(), 1);
    const SharedFolder theirs = bob.sync->sharedFolders().first();
    EXPECT_TRUE(theirs.isReadOnly());
    EXPECT_EQ(bob.sync->store()->noteCount().value(), 1) << "the shared folder's note arrived";

    // Bob leaves; the folder and its note go from his library, alice keeps hers.
    answered = false;
    bob.sync->endSharing(theirs, [&](std::optional<QString> e) {
        failure = e;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_FALSE(failure) << failure->toStdString();
    ASSERT_TRUE(VellTest::waitFor([&] { return bob.sync->sharedFolders().isEmpty(); }));
    EXPECT_EQ(bob.sync->store()->noteCount().value(), 0);
    EXPECT_TRUE(ended.isEmpty()) << "leaving is no news";

    // Invited again and in: when alice stops sharing, bob's computer says so.
    answered = false;
    alice.sync->invite(mine, QStringLiteral("bob"), true, [&](auto, auto e) {
        failure = e;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    bob.settle();
    ASSERT_TRUE(VellTest::waitFor([&] { return bob.sync->offeredInvitations().size() == 1; }, 10s));
    answered = false;
    bob.sync->acceptShare(bob.sync->offeredInvitations().first(), [&](std::optional<QString> e) {
        failure = e;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_FALSE(failure) << failure->toStdString();
    bob.settle();
    ASSERT_EQ(bob.sync->sharedFolders().size(), 1);
    EXPECT_TRUE(bob.sync->offeredInvitations().isEmpty()) << "accepted, it is no longer offered";

    // Alice stops sharing; her notes stay.
    answered = false;
    alice.sync->endSharing(mine, [&](std::optional<QString> e) {
        failure = e;
        answered = true;
    });
    ASSERT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
    ASSERT_FALSE(failure) << failure->toStdString();
    ASSERT_TRUE(VellTest::waitFor([&] { return alice.sync->sharedFolders().isEmpty(); }));
    EXPECT_EQ(alice.sync->store()->noteCount().value(), 1);
    EXPECT_TRUE(VellTest::waitFor(
        [&] {
            bob.settle();
            return !ended.isEmpty();
        },
        20s));
    EXPECT_EQ(ended, QStringList{QStringLiteral("Trip_2025")});
}

TEST(SyncController, LockedNotesCountOnlyInsideTheirFolder)
{
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    auto store = sync.store();
    const QString locked = QStringLiteral("\U0001F512 vell-locked:v1:abc");
    for (const char *path : {"A_b/one.md", "A_b/deep/two.md", "AXb/three.md", "A_b2/four.md", "50%/five.md"})
        ASSERT_TRUE(
            store->createNote(locked, QString::fromUtf8(path), QUuid::createUuid(), QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(sync.lockedNoteCount(QStringLiteral("A_b")), 2);
    EXPECT_EQ(sync.lockedNoteCount(QStringLiteral("50%")), 1);
    EXPECT_EQ(sync.lockedNoteCount(QStringLiteral("5")), 0);
}

// The notes whose text holds `words`, on that computer.
int notesWith(SyncController &sync, const QString &words)
{
    const auto notes = sync.store()->allNotes();
    if (!notes)
        return -1;
    return int(std::count_if(notes->cbegin(), notes->cend(),
                             [&](const StoredNote &n) { return !n.isTrashed && n.body.contains(words); }));
}

TEST(SyncController, AChosenFolderIsPairedOnceThenMirroredUntilItIsUnbound)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const QString folder
        = VellTest::homeRoot() + QStringLiteral("/mirror-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(QDir().mkpath(folder));
    VellTest::writeFile(folder + QStringLiteral("/Groceries.md"), "# Groceries\n\n- eggs\n");
    Computer a(db, QStringLiteral("alice"));
    Computer b(db, QStringLiteral("alice"));
    a.sync->setMirroredFolder(folder);
    EXPECT_EQ(a.sync->mirror(), nullptr) << "nothing is mirrored before the first pass";
    a.sync->setEnabled(true);
    b.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->mirror() != nullptr; }, 30s))
        << a.sync->notice().value_or(QString()).toStdString();

    // A file written while the mirror runs reaches the other computer, as the first one did.
    VellTest::writeFile(folder + QStringLiteral("/Later.md"), "# Later\n\nwritten outside\n");
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            b.settle();
            return notesWith(*b.sync, QStringLiteral("eggs")) == 1
                && notesWith(*b.sync, QStringLiteral("written outside")) == 1;
        },
        30s));

    // Sync turned off stops it; on again, the folder paired before runs after the first pass that
    // went through, without being paired again.
    a.sync->setEnabled(false);
    EXPECT_EQ(a.sync->mirror(), nullptr);
    a.sync->setEnabled(true);
    EXPECT_EQ(a.sync->mirror(), nullptr) << "not before a pass went through";
    EXPECT_TRUE(VellTest::waitFor([&] { return a.sync->mirror() != nullptr; }, 30s));

    // Unbinding stops it and forgets the folder; the files and notes stay.
    a.sync->setMirroredFolder(QString());
    EXPECT_EQ(a.sync->mirror(), nullptr);
    EXPECT_FALSE(a.sync->mirroredFolder());
    EXPECT_EQ(a.defaults.stringValue(SyncController::folderKey), QString());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Later.md")));
    EXPECT_EQ(notesWith(*a.sync, QStringLiteral("written outside")), 1);
}

} // namespace

namespace {

QString freshFolder(const QString &name)
{
    const QString folder = VellTest::homeRoot() + u'/' + name + u'-' + QUuid::createUuid().toString(QUuid::Id128);
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a folder holds, all the way down, for a failure's message.
std::string tree(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(folder.size() + 1);
    return found.join(u' ').toStdString();
}

} // namespace

// The server's administrator removes the account while sync runs. The computer is signed out and
// forgets what the server told it, so that everything goes up again once an account takes it;
// sync stays on, later passes ask to sign in, and no note or file goes.
TEST(SyncController, AnAccountRemovedOnTheServerSignsOutAndKeepsEverything)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const QString name = db.addAccount();
    ASSERT_FALSE(name.isEmpty());
    const QString folder = freshFolder(QStringLiteral("removed"));
    VellTest::writeFile(folder + QStringLiteral("/Groceries.md"), "# Groceries\n\n- eggs\n");
    Computer a(db, name);
    QStringList notices;
    QObject::connect(a.sync.get(), &SyncController::changed, [&] {
        const QString now = a.sync->notice().value_or(QString());
        if (notices.isEmpty() || notices.last() != now)
            notices << now;
    });
    a.sync->setMirroredFolder(folder);
    a.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            return a.sync->mirror() && notesWith(*a.sync, QStringLiteral("eggs")) == 1 && a.sync->pendingCount() == 0;
        },
        30s))
        << a.sync->notice().value_or(QString()).toStdString();
    const auto uploaded = [&] {
        const auto notes = a.sync->store()->allNotes();
        return notes && notes->size() == 1 && notes->first().systemFields && !notes->first().needsUpload;
    };
    ASSERT_TRUE(uploaded());

    auto admin = db.admin();
    ASSERT_TRUE(admin->exec("DROP ROLE " + admin->quoteIdentifier(name.toUtf8())).ok());
    a.sync->syncNow(QStringLiteral("manual"));
    const QString signedOut = QStringLiteral("Signed out of the sync server. Your notes stay on this computer.");
    ASSERT_TRUE(VellTest::waitFor([&] { return notices.contains(signedOut); }, 20s))
        << notices.join(u'|').toStdString();
    a.sync->waitForSync();
    EXPECT_TRUE(a.sync->isEnabled());
    const auto notes = a.sync->store()->allNotes();
    ASSERT_TRUE(notes && notes->size() == 1);
    EXPECT_FALSE(notes->first().systemFields) << "the server's word on the note is forgotten";
    EXPECT_TRUE(notes->first().needsUpload);
    EXPECT_FALSE(a.sync->store()->stateBlob(QStringLiteral("initialFetchDone")).value());

    a.sync->syncNow(QStringLiteral("manual"));
    ASSERT_TRUE(a.sync->waitForSync());
    EXPECT_EQ(a.sync->notice(), QStringLiteral("Sign in to the sync server in Settings \u203a Sync to sync."));
    EXPECT_EQ(notesWith(*a.sync, QStringLiteral("eggs")), 1);
    EXPECT_EQ(VellTest::readFile(folder + QStringLiteral("/Groceries.md")), "# Groceries\n\n- eggs\n");
}

// On this server a zone goes only when an administrator deletes it. The computer that fetches
// next makes the account's main zone again, with new keys, and sends everything anew, an edit
// waiting at that moment included; sync stays on, says nothing, and the account's other computers,
// the one that read the old zone and one that comes later, read every note.
TEST(SyncController, AMainZoneDeletedOnTheServerIsMadeAgainFromThisComputer)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const QString name = db.addAccount();
    ASSERT_FALSE(name.isEmpty());
    Computer a(db, name);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(
        a.sync->store()->createNote(QStringLiteral("# Groceries\n\n- eggs\n"), std::nullopt, QUuid::createUuid(), now));
    a.sync->setEnabled(true);
    const auto allSent = [&] {
        const auto notes = a.sync->store()->allNotes();
        return notes && !notes->isEmpty() && std::all_of(notes->begin(), notes->end(), [](const StoredNote &n) {
                   return n.systemFields && !n.needsUpload;
               });
    };
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            return allSent() && a.sync->pendingCount() == 0;
        },
        30s))
        << a.sync->notice().value_or(QString()).toStdString();
    Computer b(db, name);
    b.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            b.settle();
            return notesWith(*b.sync, QStringLiteral("eggs")) == 1;
        },
        30s))
        << b.sync->notice().value_or(QString()).toStdString();

    auto admin = db.admin();
    const PgResult dropped
        = admin->exec("DELETE FROM tobu_data.zones WHERE owner = $1 AND name = 'VellZone'", {name.toUtf8()});
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE(a.sync->store()->createNote(QStringLiteral("# Errands\n\n- post office\n"), std::nullopt,
                                            QUuid::createUuid(), now));
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            return allSent() && a.sync->pendingCount() == 0;
        },
        30s))
        << a.sync->notice().value_or(QString()).toStdString();
    EXPECT_TRUE(a.sync->isEnabled());
    EXPECT_FALSE(a.sync->notice()) << a.sync->notice().value_or(QString()).toStdString();
    const PgResult zones
        = admin->exec("SELECT count(*) FROM tobu_data.zones WHERE owner = $1 AND name = 'VellZone'", {name.toUtf8()});
    ASSERT_TRUE(zones.ok());
    EXPECT_EQ(zones.text(0, 0), QStringLiteral("1"));

    // The other computer, which read the zone under its old keys, reads it under the new ones.
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            b.settle();
            a.settle();
            return notesWith(*b.sync, QStringLiteral("post office")) == 1 && b.sync->pendingCount() == 0;
        },
        30s))
        << b.sync->notice().value_or(QString()).toStdString();
    EXPECT_EQ(notesWith(*b.sync, QStringLiteral("eggs")), 1);
    EXPECT_EQ(notesWith(*a.sync, QStringLiteral("eggs")), 1);
    EXPECT_FALSE(b.sync->notice()) << b.sync->notice().value_or(QString()).toStdString();

    // A computer that comes later is given the zone's new keys along with the account.
    Computer c(db, name);
    c.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            c.settle();
            return notesWith(*c.sync, QStringLiteral("eggs")) == 1
                && notesWith(*c.sync, QStringLiteral("post office")) == 1;
        },
        30s))
        << c.sync->notice().value_or(QString()).toStdString();
}

// The server's owner wipes the account's data while both its computers sync, each with a keyring
// of its own. Each hears of it, turns sync off, says so and keeps every note; turned on again, the
// first uploads them under new keys and shows their recovery key, which the other asks for before
// it reads them. Each note then stands once on both.
TEST(SyncController, AWipedAccountTurnsSyncOffEverywhereAndUploadsAgainUnderANewRecoveryKey)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const auto keyring = [&] {
        auto keys = std::make_shared<MemoryKeyStore>();
        keys->put(SyncServerAddress::keyStoreService, db.address("alice").keyStoreAccount(), false,
                  PostgresTest::password("alice"));
        return keys;
    };
    Computer a(db, QStringLiteral("alice"), true, keyring());
    Computer b(db, QStringLiteral("alice"), true, keyring());
    QSignalSpy shown(a.sync.get(), &SyncController::recoveryKeyToShow);
    QSignalSpy wanted(b.sync.get(), &SyncController::recoveryKeyWanted);
    const QStringList words = {QStringLiteral("eggs"), QStringLiteral("post office"), QStringLiteral("roses")};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const char *text : {"# Groceries\n\n- eggs\n", "# Errands\n\n- post office\n"})
        ASSERT_TRUE(a.sync->store()->createNote(QString::fromUtf8(text), std::nullopt, QUuid::createUuid(), now));
    ASSERT_TRUE(
        b.sync->store()->createNote(QStringLiteral("# Garden\n\n- roses\n"), std::nullopt, QUuid::createUuid(), now));
    const auto allSent = [](Computer &c) {
        const auto notes = c.sync->store()->allNotes();
        return notes && notes->size() == 3 && std::all_of(notes->begin(), notes->end(), [](const StoredNote &n) {
                   return n.systemFields && !n.needsUpload;
               });
    };
    const auto eachOnce = [&](Computer &c) {
        return std::all_of(words.begin(), words.end(), [&](const QString &w) { return notesWith(*c.sync, w) == 1; });
    };
    const auto joinWith = [&](const QString &key) {
        std::optional<std::optional<QString>> refused;
        b.sync->useRecoveryKey(key, [&](std::optional<QString> r) { refused = r; });
        EXPECT_TRUE(VellTest::waitFor([&] { return refused.has_value(); }, 30s));
        EXPECT_FALSE(refused.value_or(QString()));
    };
    const auto settled = [&] {
        return VellTest::waitFor(
            [&] {
                a.settle();
                b.settle();
                return allSent(a) && allSent(b) && eachOnce(a) && eachOnce(b);
            },
            60s);
    };
    const auto aliceRecords = [&] {
        const PgResult r = db.admin()->exec("SELECT count(*) FROM tobu_data.records r JOIN tobu_data.zones z"
                                            " ON z.id = r.zone_id WHERE z.owner = 'alice' AND r.type = 'Note'");
        return r.ok() ? r.text(0, 0) : r.error().message;
    };

    a.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return shown.count() == 1; }, 30s));
    const std::optional<QString> firstKey = a.sync->takeRecoveryKeyToShow();
    ASSERT_TRUE(firstKey);
    b.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return wanted.count() == 1; }, 30s));
    joinWith(*firstKey);
    ASSERT_TRUE(settled()) << a.sync->notice().value_or(QString()).toStdString() << " / "
                           << b.sync->notice().value_or(QString()).toStdString();

    // Both hear of it from the server, once they listen again after their last calls.
    ASSERT_TRUE(
        VellTest::waitFor([&] { return a.sync->transport()->isListening() && b.sync->transport()->isListening(); }));
    const auto wiped = SyncServerAccounts::wipe(*db.admin(), QStringLiteral("alice"));
    ASSERT_TRUE(wiped.ok()) << wiped.error().toStdString();
    EXPECT_EQ(wiped->records, 3);
    const QString notice = QStringLiteral("Tobu\u2019s data was deleted from the sync server. Your notes stay on this "
                                          "computer; turn on \u201cSync with the sync server\u201d to upload them "
                                          "again.");
    for (Computer *c : {&a, &b}) {
        ASSERT_TRUE(VellTest::waitFor([&] { return !c->sync->isEnabled() && c->sync->notice(); }, 30s));
        EXPECT_EQ(c->sync->notice(), notice);
        EXPECT_FALSE(c->defaults.boolValue(SyncController::enabledKey));
        EXPECT_TRUE(eachOnce(*c));
        const auto notes = c->sync->store()->allNotes();
        ASSERT_TRUE(notes && notes->size() == 3);
        EXPECT_TRUE(std::all_of(notes->begin(), notes->end(), [](const StoredNote &n) {
            return !n.systemFields && n.needsUpload;
        })) << "what the server said of them is forgotten";
    }
    EXPECT_EQ(aliceRecords(), QStringLiteral("0")) << "nothing went up again on its own";

    // Turned on again, the first computer uploads under a new recovery key; the other one's old
    // key opens nothing now, so it asks for the new one and uploads nothing meanwhile.
    a.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            return shown.count() == 2 && allSent(a);
        },
        30s))
        << a.sync->notice().value_or(QString()).toStdString();
    const std::optional<QString> secondKey = a.sync->takeRecoveryKeyToShow();
    ASSERT_TRUE(secondKey);
    EXPECT_NE(*secondKey, *firstKey);
    EXPECT_FALSE(a.sync->notice());
    EXPECT_EQ(aliceRecords(), QStringLiteral("3"));
    b.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return wanted.count() == 2; }, 30s)) << "asked again, after a first time";
    b.sync->waitForSync();
    EXPECT_TRUE(b.sync->needsRecoveryKey());
    EXPECT_EQ(b.sync->notice(), SyncController::recoveryKeyNotice());
    EXPECT_EQ(aliceRecords(), QStringLiteral("3"));
    joinWith(*secondKey);
    ASSERT_TRUE(settled()) << b.sync->notice().value_or(QString()).toStdString();
    EXPECT_FALSE(b.sync->notice());
    EXPECT_EQ(aliceRecords(), QStringLiteral("3"));
}

// The mirrored folder is paired before a pass, after a first fetch, and its mirror runs only
// after a pass that went through: with the server out of reach, a bound folder isn't mirrored.
// A folder that goes is said at once ("can't be found"), and the notice goes when it is back.
TEST(SyncController, AMirroredFolderIsBoundBeforeAPassAndSaidWhenItCantBeFound)
{
    const QString offline = freshFolder(QStringLiteral("offline"));
    {
        VolatileDefaults defaults;
        SyncController sync(SyncTest::freshPath(), defaults);
        sync.setTransportFactory(unreachable);
        ASSERT_TRUE(sync.store());
        ASSERT_TRUE(sync.store()->setStateBlob(QStringLiteral("initialFetchDone"), QByteArray(1, '\1')));
        ASSERT_TRUE(sync.store()->setStateBlob(QStringLiteral("mirrorBoundFolder"), offline.toUtf8()));
        sync.setMirroredFolder(offline);
        sync.setEnabled(true);
        ASSERT_TRUE(VellTest::waitFor([&] { return sync.notice().has_value(); }, 10s));
        sync.waitForSync();
        EXPECT_FALSE(sync.mirror()) << "no mirror before a pass went through";
    }

    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const QString folder = freshFolder(QStringLiteral("Notes"));
    VellTest::writeFile(folder + QStringLiteral("/Plan.md"), "# Plan\n");
    Computer a(db, QStringLiteral("alice"));
    a.sync->setMirroredFolder(folder);
    a.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->mirror() != nullptr; }, 30s))
        << a.sync->notice().value_or(QString()).toStdString();
    EXPECT_EQ(notesWith(*a.sync, QStringLiteral("# Plan")), 1) << "paired and imported once";
    a.sync->waitForSync();

    const QString away = folder + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(folder, away));
    const QString said
        = QStringLiteral("The synced folder \u201c%1\u201d can\u2019t be found.").arg(QFileInfo(folder).fileName());
    EXPECT_TRUE(VellTest::waitFor([&] { return a.sync->notice() == said; }, 10s))
        << a.sync->notice().value_or(QString()).toStdString();
    a.settle();
    EXPECT_EQ(a.sync->notice(), said) << "a pass that went through leaves it said";
    EXPECT_EQ(a.sync->store()->noteCount().value(), 1) << "nothing is deleted";
    ASSERT_TRUE(QDir().rename(away, folder));
    EXPECT_TRUE(VellTest::waitFor([&] { return !a.sync->notice().has_value(); }, 30s))
        << a.sync->notice().value_or(QString()).toStdString();
}

// Pictures beside the mirrored folder's notes travel with them: found in the folder by the scan
// when sync starts, or told by the hook of a picture written for a note, and written beside the
// note in the other computer's folder, whose editors are told to draw them again. A folder chosen
// while sync runs is paired and mirrored at once, and takes the pictures along from the old one:
// nothing is deleted at the server because the folder moved.
TEST(SyncController, PicturesTravelWithTheNotesAndAFolderChosenWhileSyncRunsIsMirroredAtOnce)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const QString first = freshFolder(QStringLiteral("first")), second = freshFolder(QStringLiteral("second")),
                  theirs = freshFolder(QStringLiteral("theirs"));
    VellTest::writeFile(first + QStringLiteral("/Trip.md"), "# Trip\n\n![](assets/Trip/map.png)\n");
    VellTest::writeFile(first + QStringLiteral("/assets/Trip/map.png"), "the map's bytes");
    QSignalSpy redrawn(&ImageCache::shared(), &ImageCache::imagesLoaded);
    NoteStore notes(VellTest::homeRoot() + QStringLiteral("/notes-a")); // outlives the computers
    Computer a(db, QStringLiteral("alice")), b(db, QStringLiteral("alice"));
    a.sync->setMirroredFolder(first);
    b.sync->setMirroredFolder(theirs);
    a.sync->setEnabled(true);
    b.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->mirror() && b.sync->mirror(); }, 30s))
        << a.sync->notice().value_or(QString()).toStdString();
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            b.settle();
            return fileBytes(theirs + QStringLiteral("/assets/Trip/map.png")) == "the map's bytes"
                && QFileInfo::exists(theirs + QStringLiteral("/Trip.md"));
        },
        30s));
    EXPECT_TRUE(VellTest::waitFor([&] { return redrawn.contains(QVariantList{QStringLiteral("files")}); }));
    const auto scanned = a.sync->store()->stateBlob(SyncController::imageScanKey);
    ASSERT_TRUE(scanned.ok() && scanned->has_value());
    EXPECT_GT(QString::fromUtf8(**scanned).toDouble(), 1.7e9) << "the scan's time, in seconds since 1970";

    // Chosen while sync runs: paired and mirrored now, with the note and its picture.
    a.sync->waitForSync();
    const std::shared_ptr<FolderMirror> before = a.sync->mirror();
    a.sync->setMirroredFolder(second);
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            return a.sync->mirror() && a.sync->mirror() != before
                && a.sync->mirror()->root() == QFileInfo(second).canonicalFilePath();
        },
        30s));
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            return QFileInfo::exists(second + QStringLiteral("/Trip.md"))
                && fileBytes(second + QStringLiteral("/assets/Trip/map.png")) == "the map's bytes";
        },
        30s));
    b.settle();
    EXPECT_EQ(fileBytes(theirs + QStringLiteral("/assets/Trip/map.png")), "the map's bytes")
        << "the picture stays at the server and on the other computer";
    EXPECT_EQ(fileBytes(first + QStringLiteral("/assets/Trip/map.png")), "the map's bytes") << "and in the old folder";

    // The same folder again, written another way, changes nothing.
    a.sync->waitForSync();
    const std::shared_ptr<FolderMirror> now = a.sync->mirror();
    a.sync->setMirroredFolder(second + QStringLiteral("/./"));
    EXPECT_EQ(a.sync->mirror(), now);
    EXPECT_FALSE(a.sync->isPassRunning());

    // A picture written for a note of the new folder goes up; one of another library doesn't.
    VellTest::writeFile(second + QStringLiteral("/assets/Trip/photo.png"), "the photo's bytes");
    Attachments::didAdd(second + QStringLiteral("/assets/Trip/photo.png"));
    const QString elsewhere = freshFolder(QStringLiteral("elsewhere")) + QStringLiteral("/assets/Other/x.png");
    VellTest::writeFile(elsewhere, "not synced");
    Attachments::didAdd(elsewhere);
    VellTest::writeFile(second + QStringLiteral("/Later.md"), "# Later\n\nwritten in the new folder\n");
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            b.settle();
            return fileBytes(theirs + QStringLiteral("/assets/Trip/photo.png")) == "the photo's bytes"
                && notesWith(*b.sync, QStringLiteral("written in the new folder")) == 1;
        },
        30s));
    // One another program drops into the folder, with no note written for it, goes up too.
    VellTest::writeFile(second + QStringLiteral("/assets/Trip/dropped.png"), "the dropped bytes");
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            b.settle();
            return fileBytes(theirs + QStringLiteral("/assets/Trip/dropped.png")) == "the dropped bytes";
        },
        30s));
    const auto rows = a.sync->store()->writer()->read([](Database &d) -> Result<QStringList> {
        QStringList paths;
        Result<void> done = d.query("SELECT relPath FROM attachment", {}, [&paths](const SqliteStatement &st) {
            paths << st.text(0);
            return true;
        });
        if (!done)
            return Failure{done.error()};
        return paths;
    });
    ASSERT_TRUE(rows.ok());
    QStringList paths = *rows;
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"assets/Trip/dropped.png", "assets/Trip/map.png", "assets/Trip/photo.png"}));

    // The synced library's pictures are its mirrored folder's: one pasted into its note lands
    // beside the note's file there and goes up; one that came in shows in it.
    a.sync->setNoteStore(&notes);
    SyncedLibraryRows::open(notes, a.sync->store());
    std::optional<Note> trip;
    for (const Note &n : notes.notes())
        if (n.title() == QStringLiteral("Trip"))
            trip = n;
    ASSERT_TRUE(trip);
    EXPECT_EQ(Attachments::localPath(QStringLiteral("/VellCloud/assets/Trip/map.png")),
              QFileInfo(second).canonicalFilePath() + QStringLiteral("/assets/Trip/map.png"));
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && pixel.save(&buffer, "PNG"));
    const Result<QString> link = notes.noteFiles().attachImage(png, QStringLiteral("Pasted"), trip->id());
    ASSERT_TRUE(link.ok()) << link.error().toStdString();
    EXPECT_EQ(*link, QStringLiteral("![Pasted](assets/Trip/Pasted.png)"));
    EXPECT_EQ(fileBytes(second + QStringLiteral("/assets/Trip/Pasted.png")), png);
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            a.settle();
            b.settle();
            return fileBytes(theirs + QStringLiteral("/assets/Trip/Pasted.png")) == png;
        },
        30s));
    notes.switchToBuiltIn();
}

// A share that ends takes its folder from the participant's mirrored folder with the notes and
// pictures that came in it, whether the participant leaves or the owner stops sharing; only a
// file the participant put there keeps the folder.
TEST(SyncController, AShareThatEndsTakesItsFolderFromTheParticipantsMirroredFolder)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    const QString hers = freshFolder(QStringLiteral("hers")), his = freshFolder(QStringLiteral("his"));
    VellTest::writeFile(hers + QStringLiteral("/Team/Plan.md"), "# Plan\n\n![](assets/Plan/map.png)\n");
    VellTest::writeFile(hers + QStringLiteral("/Team/assets/Plan/map.png"), "the map's bytes");
    Computer alice(db, QStringLiteral("alice")), bob(db, QStringLiteral("bob"));
    alice.sync->setMirroredFolder(hers);
    bob.sync->setMirroredFolder(his);
    alice.sync->setEnabled(true);
    bob.sync->setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return alice.sync->mirror() && bob.sync->mirror(); }, 30s))
        << alice.sync->notice().value_or(QString()).toStdString();

    bool answered = false;
    std::optional<QString> failure;
    const SyncController::Done told = [&](std::optional<QString> e) {
        failure = e;
        answered = true;
    };
    const SyncController::ShareDone toldShare = [&](std::optional<PostgresShare>, std::optional<QString> e) {
        told(e);
    };
    const auto answer = [&] {
        EXPECT_TRUE(VellTest::waitFor([&] { return answered; }, 20s));
        answered = false;
        return failure.value_or(QString()).toStdString();
    };
    alice.sync->prepareShare(QStringLiteral("Team"), toldShare);
    ASSERT_EQ(answer(), "");
    ASSERT_TRUE(VellTest::waitFor([&] { return alice.sync->sharedFolder(QStringLiteral("Team")).has_value(); }));
    const SharedFolder team = *alice.sync->sharedFolder(QStringLiteral("Team"));
    const QString shared = his + QStringLiteral("/Shared");
    const auto join = [&] {
        alice.sync->invite(team, QStringLiteral("bob"), true, toldShare);
        ASSERT_EQ(answer(), "");
        alice.settle();
        QList<PostgresInvitation> offered;
        bob.sync->invitations([&](QList<PostgresInvitation> list, std::optional<QString> e) {
            offered = list;
            told(e);
        });
        ASSERT_EQ(answer(), "");
        ASSERT_EQ(offered.size(), 1);
        bob.sync->acceptShare(offered.first(), told);
        ASSERT_EQ(answer(), "");
        ASSERT_TRUE(VellTest::waitFor(
            [&] {
                bob.settle();
                return QFileInfo::exists(shared + QStringLiteral("/Team/Plan.md"))
                    && fileBytes(shared + QStringLiteral("/Team/assets/Plan/map.png")) == "the map's bytes";
            },
            30s));
    };

    // Bob leaves: nothing of the share is left in his folder.
    join();
    ASSERT_EQ(bob.sync->sharedFolders().size(), 1);
    bob.sync->endSharing(bob.sync->sharedFolders().first(), told);
    ASSERT_EQ(answer(), "");
    EXPECT_TRUE(VellTest::waitFor([&] { return !QFileInfo::exists(shared); }, 20s)) << tree(shared);

    // Alice stops sharing: what came with the share goes; the file bob put there stays, and so
    // does its folder.
    join();
    VellTest::writeFile(shared + QStringLiteral("/Team/receipt.pdf"), "bob's own");
    alice.sync->endSharing(team, told);
    ASSERT_EQ(answer(), "");
    EXPECT_TRUE(VellTest::waitFor(
        [&] {
            bob.settle();
            return bob.sync->sharedFolders().isEmpty() && !QFileInfo::exists(shared + QStringLiteral("/Team/assets"))
                && !QFileInfo::exists(shared + QStringLiteral("/Team/Plan.md"));
        },
        30s))
        << tree(shared);
    EXPECT_EQ(fileBytes(shared + QStringLiteral("/Team/receipt.pdf")), "bob's own");
    EXPECT_TRUE(QFileInfo::exists(hers + QStringLiteral("/Team/Plan.md"))) << "the owner's notes stay";
    EXPECT_EQ(fileBytes(hers + QStringLiteral("/Team/assets/Plan/map.png")), "the map's bytes");
}

// The keyring that holds the password doesn't run: sync stays on, the notice says what the keyring
// needs (never that the account was turned away), and sync goes on by itself once it answers.
TEST(SyncController, AKeyringOutOfReachIsToldAndSyncGoesOnOnceItAnswers)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    Computer a(db, QStringLiteral("alice"));
    a.keeper->becomeUnreachable(KeyStore::Answer::noKeyring);
    a.sync->setEnabled(true);
    const QString problem
        = KeyStore::problem(KeyStore::Answer::noKeyring, QStringLiteral("read the sync server\u2019s password"));
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->notice() == problem; }, 30s));
    a.sync->waitForSync();
    EXPECT_TRUE(a.sync->isEnabled());
    EXPECT_FALSE(a.sync->lastSynced());

    a.keeper->becomeReachable();
    EXPECT_TRUE(VellTest::waitFor([&] { return a.sync->lastSynced().has_value(); }, 30s));
    a.sync->waitForSync();
    EXPECT_EQ(a.sync->notice(), std::nullopt);
}

// The same with the desktop's own client on a session bus where no Secret Service runs, nor can be
// started (a light desktop): the window's thread never waits for it.
TEST(SyncController, StartingWithoutASecretServiceHoldsNobodyAndSaysWhy)
{
    if (VellTest::rerunAlone())
        return;
    PrivateBus bus(true);
    if (!bus.ok())
        GTEST_SKIP() << "no private D-Bus daemon could be started";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    VellTest::NoStalls watched;
    KeyStore::setShared(std::make_shared<SecretServiceKeyStore>(1000ms, 3000ms));
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    sync.setTransportFactory([address = db.address(QStringLiteral("alice"))](std::shared_ptr<LocalStore> store) {
        return std::make_shared<PostgresTransport>(store, address);
    });
    sync.setEnabled(true);
    EXPECT_TRUE(VellTest::waitFor(
        [&] {
            return sync.notice()
                == KeyStore::problem(KeyStore::Answer::noKeyring,
                                     QStringLiteral("read the sync server\u2019s password"));
        },
        30s));
    sync.waitForSync();
    EXPECT_TRUE(sync.isEnabled());
    KeyStore::setShared(std::make_shared<MemoryKeyStore>());
}

namespace {

// Ctrl+N on two computers at once: each new note stays on its computer until its first words,
// then travels under its title; no empty "Untitled" is left anywhere. Two notes given one name
// on two computers before they synced: the one made first keeps the name on both, the other is
// " 2" on both (each computer moving the note that came to it made the names grow for ever).
TEST(SyncController, NewNotesOnTwoComputersTravelUnderTheirTitlesAndShareANameOut)
{
    PostgresTest::Database db;
    ASSERT_TRUE(db.ok());
    NoteStore notesA(VellTest::homeRoot() + QStringLiteral("/two-a")),
        notesB(VellTest::homeRoot() + QStringLiteral("/two-b"));
    Computer a(db, QStringLiteral("alice")), b(db, QStringLiteral("alice"));
    const QString fa = freshFolder(QStringLiteral("fa")), fb = freshFolder(QStringLiteral("fb"));
    a.sync->setMirroredFolder(fa);
    b.sync->setMirroredFolder(fb);
    a.sync->setNoteStore(&notesA);
    b.sync->setNoteStore(&notesB);
    a.sync->setEnabled(true);
    b.sync->setEnabled(true);
    SyncedLibraryRows::open(notesA, a.sync->store());
    SyncedLibraryRows::open(notesB, b.sync->store());
    ASSERT_TRUE(VellTest::waitFor([&] { return a.sync->mirror() && b.sync->mirror(); }, 30s));
    const auto both = [&] {
        a.settle();
        b.settle();
        a.settle();
        a.sync->mirror()->waitUntilIdle();
        b.sync->mirror()->waitUntilIdle();
    };
    const auto rows = [](Computer &c) {
        QStringList out;
        const QList<StoredNote> all = c.sync->store()->allNotes().valueOr({});
        for (const StoredNote &n : all)
            out << n.relPath + QStringLiteral(": ") + n.body;
        out.sort();
        return out;
    };
    const auto files = [](const QString &folder) {
        return QDir(folder).entryList({"*.md"}, QDir::Files);
    };

    const Note na = notesA.create(QStringLiteral("# "), QString());
    const Note nb = notesB.create(QStringLiteral("# "), QString());
    both();
    EXPECT_EQ(rows(a), QStringList{"Untitled.md: # "}) << "the other's empty note didn't come";
    EXPECT_EQ(rows(b), QStringList{"Untitled.md: # "});
    notesA.updateText(na.id(), QStringLiteral("# Groceries\n"), true);
    notesB.updateText(nb.id(), QStringLiteral("# Plans\n"), true);
    notesA.saveNow();
    notesB.saveNow();
    both();
    const QStringList titled{"Groceries.md: # Groceries\n", "Plans.md: # Plans\n"};
    EXPECT_EQ(rows(a), titled);
    EXPECT_EQ(rows(b), titled);
    EXPECT_EQ(files(fa), (QStringList{"Groceries.md", "Plans.md"}));
    EXPECT_EQ(files(fb), (QStringList{"Groceries.md", "Plans.md"}));

    notesA.createNamed(QStringLiteral("Shop"), QString(), QStringLiteral("# Shop\nmilk\n"));
    VellTest::spin(20ms);
    notesB.createNamed(QStringLiteral("Shop"), QString(), QStringLiteral("# Shop\neggs\n"));
    both();
    both();
    const QStringList shared{"Groceries.md: # Groceries\n", "Plans.md: # Plans\n", "Shop 2.md: # Shop\neggs\n",
                             "Shop.md: # Shop\nmilk\n"};
    EXPECT_EQ(rows(a), shared);
    EXPECT_EQ(rows(b), shared);
    EXPECT_EQ(files(fa), files(fb));
    notesA.switchToBuiltIn();
    notesB.switchToBuiltIn();
}

} // namespace
