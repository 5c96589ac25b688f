// The engine scenarios, two devices of one person and a second person, through a real PostgreSQL
// sync server.
#include <gtest/gtest.h>

#include "EngineScenarios.h"
#include "PostgresServer.h"
#include "sync/PostgresTransport.h"
#include "sync/SyncZone.h"

namespace {

class PostgresEngineWorld : public EngineScenarios::World
{
public:
    bool ok() const { return m_db.ok(); }
    QString accountName(const QString &person) const override { return person; }
    std::shared_ptr<SyncTransport> transport(const QString &person, const QString &, int, int pageSize) override
    {
        return std::make_shared<PostgresTransport>(nullptr, m_db.address(person), m_db.keys().get(), pageSize);
    }
    // The owner shares the zone under the title and lets the member in; the member joins.
    void share(const QString &zoneName, const QString &title, const QString &owner, const QString &member,
               bool canWrite) override
    {
        const QString zone = SyncZone::make(zoneName, SyncZone::currentOwner);
        const auto shared = sharing(owner).share(zone, title);
        ASSERT_TRUE(shared.ok()) << shared.error().description().toStdString();
        const auto invited = sharing(owner).invite(zone, member, canWrite);
        ASSERT_TRUE(invited.ok()) << invited.error().description().toStdString();
        const auto joined = sharing(member).accept(PostgresInvitation{owner, zoneName, title, canWrite});
        ASSERT_TRUE(joined.ok()) << joined.error().description().toStdString();
    }
    void unshare(const QString &zoneName, const QString &owner, const QString &member) override
    {
        const auto removed = sharing(owner).removeMember(SyncZone::make(zoneName, SyncZone::currentOwner), member);
        ASSERT_TRUE(removed.ok()) << removed.error().description().toStdString();
    }

private:
    // The sharing calls go through a transport of the person's own, as the app's would.
    PostgresTransport &sharing(const QString &person)
    {
        auto &t = m_sharing[person];
        if (!t)
            t = m_db.transport(person);
        return *t;
    }

    PostgresTest::Database m_db;
    std::map<QString, std::unique_ptr<PostgresTransport>> m_sharing;
};

class PostgresEngine : public ::testing::TestWithParam<EngineScenarios::Scenario>
{
};

} // namespace

TEST_P(PostgresEngine, Runs)
{
    EngineScenarios::run(GetParam(), [] {
        auto world = std::make_unique<PostgresEngineWorld>();
        EXPECT_TRUE(world->ok());
        return world;
    });
}

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresEngine, ::testing::ValuesIn(EngineScenarios::all()),
                         [](const auto &info) { return std::string(info.param.name); });
