// The transport scenarios, run against a real PostgreSQL sync server.
#include <gtest/gtest.h>

#include "PostgresServer.h"
#include "TransportScenarios.h"
#include "sync/PostgresTransport.h"
#include "sync/SyncZone.h"

namespace {

class PostgresWorld : public TransportScenarios::World
{
public:
    explicit PostgresWorld(const TransportScenarios::Options &options) : m_options(options) { }

    bool ok() const { return m_db.ok(); }
    QString accountName(const QString &user) const override { return user; }
    bool sharesSpeakToEachUser() const override { return true; }
    SyncTransport &transport(const QString &user) override { return pg(user); }
    // The owner shares the zone and lets the member in; the member joins.
    void share(const QString &zoneName, const QString &owner, const QString &member, bool canWrite) override
    {
        const QString zone = SyncZone::make(zoneName, SyncZone::currentOwner);
        const auto shared = pg(owner).share(zone, QStringLiteral("Shared Folder"));
        ASSERT_TRUE(shared.ok()) << shared.error().description().toStdString();
        const auto invited = pg(owner).invite(zone, member, canWrite);
        ASSERT_TRUE(invited.ok()) << invited.error().description().toStdString();
        const auto joined = pg(member).accept(PostgresInvitation{owner, zoneName, QString(), canWrite});
        ASSERT_TRUE(joined.ok()) << joined.error().description().toStdString();
    }
    void unshare(const QString &zoneName, const QString &owner, const QString &member) override
    {
        const auto removed = pg(owner).removeMember(SyncZone::make(zoneName, SyncZone::currentOwner), member);
        ASSERT_TRUE(removed.ok()) << removed.error().description().toStdString();
    }

private:
    PostgresTransport &pg(const QString &user)
    {
        auto &t = m_transports[user];
        if (!t)
            t = m_db.transport(user, m_options.pageSize);
        return *t;
    }

    TransportScenarios::Options m_options;
    PostgresTest::Database m_db;
    std::map<QString, std::unique_ptr<PostgresTransport>> m_transports;
};

class PostgresScenario : public ::testing::TestWithParam<TransportScenarios::Scenario>
{
};

} // namespace

TEST_P(PostgresScenario, Runs)
{
    TransportScenarios::run(GetParam(), [](const TransportScenarios::Options &options) {
        auto world = std::make_unique<PostgresWorld>(options);
        EXPECT_TRUE(world->ok());
        return world;
    });
}

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresScenario, ::testing::ValuesIn(TransportScenarios::all()),
                         [](const auto &info) { return std::string(info.param.name); });
