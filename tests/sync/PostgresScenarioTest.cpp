// The transport scenarios, run against a real PostgreSQL sync server.
#include <gtest/gtest.h>

#include "PostgresServer.h"
#include "TransportScenarios.h"
#include "sync/PostgresTransport.h"

namespace {

// Keeps one transport per user for the whole life of the world, so a scenario's own calls and the
// sharing steps for that user go through the same object and see the same state.
class PostgresWorld : public TransportScenarios::World
{
public:
    explicit PostgresWorld(const TransportScenarios::Options &options) : m_options(options) { }

    bool ok() const { return m_db.ok(); }
    QString accountName(const QString &user) const override { return user; }
    bool sharesSpeakToEachUser() const override { return true; }
    SyncTransport &transport(const QString &user) override { return pg(user); }
    void share(const QString &zoneName, const QString &owner, const QString &member, bool canWrite) override
    {
        PostgresTest::shareAndJoin(pg(owner), pg(member), owner, zoneName, QStringLiteral("Shared Folder"), member,
                                   canWrite);
    }
    void unshare(const QString &zoneName, const QString &owner, const QString &member) override
    {
        PostgresTest::removeMember(pg(owner), zoneName, member);
    }

private:
    PostgresTransport &pg(const QString &user)
    {
        auto &t = m_transports[user];
        // The scenario's page size is applied only when the user's transport is made, which is why
        // the options must be there before the first call.
        if (!t)
            t = m_db.transport(user, m_options.pageSize);
        return *t;
    }

    TransportScenarios::Options m_options;
    // Has to stay above the transports: members are destroyed in reverse order, so the transports
    // end before their database is dropped.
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
        // Unlike a fixture's SetUp, this runs when the scenario asks for a world, and the options
        // it passes reach each transport through the constructor.
        auto world = std::make_unique<PostgresWorld>(options);
        EXPECT_TRUE(world->ok());
        return world;
    });
}

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresScenario, ::testing::ValuesIn(TransportScenarios::all()),
                         [](const auto &info) { return std::string(info.param.name); });
