#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "SyncSupport.h"
#include "TestSupport.h"
#include "ThrowawayServer.h"
#include "platform/MemoryKeyStore.h"
#include "platform/VolatileDefaults.h"
#include "sync/LocalStore.h"
#include "sync/PostgresChangeListener.h"
#include "sync/PostgresTransport.h"
#include "sync/SyncController.h"

using namespace std::chrono_literals;

// While no server answers, the listener tries again on a short back-off that doubles up to its
// longest and stays there.
TEST(PostgresChangeListener, TriesAServerThatIsntThereOnAShortBackOff)
{
    PostgresChangeListener listener([] {
        return PgParams{{"host", VellTest::homeRoot().toUtf8()}, {"port", "1"}, {"dbname", "x"}, {"user", "x"}};
    });
    listener.start();
    for (const auto wait : {750ms, 1500ms, 3000ms})
        EXPECT_TRUE(VellTest::waitFor([&] { return listener.nextAttempt() == wait; }, 5s)) << wait.count();
    // Attempts that fail after it keep to the longest wait.
    VellTest::spin(3500ms);
    EXPECT_EQ(listener.nextAttempt(), 3000ms);
    EXPECT_FALSE(listener.isListening());
    listener.stop();
    EXPECT_FALSE(listener.nextAttempt());
}

namespace {

struct OutageFixture
{
    ThrowawayServer server;
    QString database;
    MemoryKeyStore keys;
    SyncServerAddress address;

    OutageFixture()
    {
        if (!server.failure().isEmpty())
            return;
        const auto made = server.makeDatabase();
        if (!made)
            return;
        database = *made;
        address = server.address(database, QStringLiteral("alice"));
        keys.replace(SyncServerAddress::keyStoreService, address.keyStoreAccount(),
                     server.password(QStringLiteral("alice")));
    }
};

} // namespace

// A connection kept from before the server went away isn't used for the first call after it comes
// back, which would only fail on it.
TEST(ServerOutage, TheFirstCallAfterTheServerCameBackGetsThrough)
{
    OutageFixture f;
    ASSERT_TRUE(f.server.failure().isEmpty()) << f.server.failure().toStdString();
    ASSERT_FALSE(f.database.isEmpty());
    PostgresTransport transport(nullptr, f.address, &f.keys);
    ASSERT_TRUE(transport.fetchChanges(std::nullopt).ok());
    ASSERT_TRUE(f.server.cluster().stop());
    ASSERT_TRUE(f.server.cluster().start());
    const auto fetched = transport.fetchChanges(std::nullopt);
    EXPECT_TRUE(fetched.ok()) << fetched.error().description().toStdString();
}

// A server that went away and came back: the listener hears it back within seconds and says so,
// and an edit made while it was away goes up then, not at the end of a retry that has grown long.
TEST(ServerOutage, AnEditMadeWhileTheServerWasAwayGoesUpSoonAfterItComesBack)
{
    OutageFixture f;
    ASSERT_TRUE(f.server.failure().isEmpty()) << f.server.failure().toStdString();
    ASSERT_FALSE(f.database.isEmpty());
    VolatileDefaults defaults;
    SyncController sync(SyncTest::freshPath(), defaults);
    sync.setTransportFactory([&f](std::shared_ptr<LocalStore> store) {
        return std::make_shared<PostgresTransport>(store, f.address, &f.keys);
    });
    sync.setEnabled(true);
    ASSERT_TRUE(VellTest::waitFor([&] { return sync.lastSynced().has_value(); }, 30s));
    ASSERT_TRUE(VellTest::waitFor([&] { return sync.transport()->isListening(); }, 10s));
    sync.waitForSync();

    ASSERT_TRUE(f.server.cluster().stop());
    ASSERT_TRUE(VellTest::waitFor([&] { return !sync.transport()->isListening(); }, 10s));
    ASSERT_TRUE(sync.store()->createNote(QStringLiteral("# Written offline\n"), std::nullopt, QUuid::createUuid(),
                                         QDateTime::currentDateTimeUtc()));
    // A long outage: the passes have failed often enough that the next retry is minutes away.
    for (int i = 0; i < 4; ++i) {
        sync.syncNow(QStringLiteral("manual"));
        ASSERT_TRUE(sync.waitForSync());
    }
    EXPECT_GE(sync.scheduledDelay().value_or(0), 160.0);
    EXPECT_EQ(sync.pendingCount(), 1);

    ASSERT_TRUE(f.server.cluster().start());
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(VellTest::waitFor([&] { return sync.pendingCount() == 0 && !sync.isPassRunning(); }, 10s))
        << "still waiting after " << back.elapsed()
        << " ms; notice: " << sync.notice().value_or(QString()).toStdString();
    std::printf("the edit went up %lld ms after the server came back\n", back.elapsed());
    EXPECT_TRUE(sync.transport()->isListening());
    EXPECT_EQ(sync.retryDelay(), SyncController::firstRetry) << "a pass that succeeded resets the retries";
    EXPECT_FALSE(sync.notice()) << sync.notice().value_or(QString()).toStdString();
}
