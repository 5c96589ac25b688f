// The engine scenarios, two devices of one person and a second person, through a real PostgreSQL
// sync server.
#include <gtest/gtest.h>

#include "EngineScenarios.h"
#include "PostgresServer.h"
#include "sync/PostgresTransport.h"

namespace {

// Each call to transport() gives a new device, while every device and both sharing calls work on
// the one database the world owns. The person's name serves as the account name unchanged, so a
// scenario can use only persons whose passwords the database put in its key store.
class PostgresEngineWorld : public EngineScenarios::World
{
public:
    bool ok() const { return m_db.ok(); }
    QString accountName(const QString &person) const override { return person; }
    std::shared_ptr<SyncTransport> transport(const QString &person, const QString &, int, int pageSize) override
    {
        return std::make_shared<PostgresTransport>(nullptr, m_db.address(person), m_db.keys().get(), pageSize);
    }
    void share(const QString &zoneName, const QString &title, const QString &owner, const QString &member,
               bool canWrite) override
    {
        // Both references stay valid although the second lookup may add an entry, because a
        // std::map never moves its elements on insertion.
        PostgresTest::shareAndJoin(sharing(owner), sharing(member), owner, zoneName, title, member, canWrite);
    }
    void unshare(const QString &zoneName, const QString &owner, const QString &member) override
    {
        PostgresTest::removeMember(sharing(owner), zoneName, member);
    }

private:
    // The sharing calls go through a transport of the person's own, as the app's would.
    PostgresTransport &sharing(const QString &person)
    {
        // The first use of a person inserts an empty pointer, which the next lines fill; later
        // calls find the same transport.
        auto &t = m_sharing[person];
        if (!t)
            t = m_db.transport(person);
        return *t;
    }

    // Declared before the transports so that it is destroyed after them: they go first, then the
    // database is dropped and the key store they were given is released.
    PostgresTest::Database m_db;
    std::map<QString, std::unique_ptr<PostgresTransport>> m_sharing;
};

class PostgresEngine : public ::testing::TestWithParam<EngineScenarios::Scenario>
{
};

} // namespace

TEST_P(PostgresEngine, Runs)
{
    // The factory gives every world it makes a fresh database. A failed check here marks the test
    // as failed but still hands the world over.
    EngineScenarios::run(GetParam(), [] {
        auto world = std::make_unique<PostgresEngineWorld>();
        EXPECT_TRUE(world->ok());
        return world;
    });
}

// Each scenario becomes a test of its own, with its name as the suffix; GoogleTest needs these to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Postgres, PostgresEngine, ::testing::ValuesIn(EngineScenarios::all()),
                         [](const auto &info) { return std::string(info.param.name); });
