// The transport scenarios, run against the in-memory loopback.
#include <gtest/gtest.h>

#include "TransportScenarios.h"
#include "sync/LoopbackTransport.h"
#include "sync/SyncZone.h"

namespace {

// All the transports of one world share one server, so what one user sends can reach another
// through a share, while each user keeps a transport of their own.
class LoopbackWorld : public TransportScenarios::World
{
public:
    explicit LoopbackWorld(const TransportScenarios::Options &options) : m_options(options) { }

    QString accountName(const QString &user) const override { return user; }
    SyncTransport &transport(const QString &user) override
    {
        // The lookup puts an empty pointer in for a new user, filled just below; later calls get
        // the same transport back, with its state.
        auto &t = m_transports[user];
        if (!t)
            t = std::make_unique<LoopbackTransport>(m_server, user, m_options.maxBatchSize, m_options.pageSize);
        return *t;
    }
    void share(const QString &zoneName, const QString &owner, const QString &member, bool canWrite) override
    {
        // The zone is written as its owner sees it, with the owner passed separately. The last
        // argument makes the share list people's names.
        m_server->share(zoneName + "|" + SyncZone::currentOwner, owner, member, canWrite, true);
    }
    void unshare(const QString &zoneName, const QString &owner, const QString &member) override
    {
        m_server->unshare(zoneName + "|" + SyncZone::currentOwner, owner, member);
    }

private:
    TransportScenarios::Options m_options;
    std::shared_ptr<LoopbackServer> m_server = std::make_shared<LoopbackServer>();
    std::map<QString, std::unique_ptr<LoopbackTransport>> m_transports;
};

class LoopbackScenario : public ::testing::TestWithParam<TransportScenarios::Scenario>
{
};

} // namespace

TEST_P(LoopbackScenario, Runs)
{
    TransportScenarios::run(GetParam(), [](const TransportScenarios::Options &options) {
        return std::make_unique<LoopbackWorld>(options);
    });
}

// The scenario's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Loopback, LoopbackScenario, ::testing::ValuesIn(TransportScenarios::all()),
                         [](const auto &info) { return std::string(info.param.name); });
