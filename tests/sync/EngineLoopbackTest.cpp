// The engine scenarios, two devices of one person and a second person, on the in-memory loopback.
#include <gtest/gtest.h>

#include "EngineScenarios.h"
#include "sync/LoopbackTransport.h"
#include "sync/SyncZone.h"

namespace {

class LoopbackEngineWorld : public EngineScenarios::World
{
public:
    // The person's own name serves as the account name, so a join step for "alice" looks for her
    // zone under the owner "alice".
    QString accountName(const QString &person) const override { return person; }
    // The device name goes unused: devices of one person differ only in holding a transport each,
    // and changes pass between them through the one server that all the transports share.
    std::shared_ptr<SyncTransport> transport(const QString &person, const QString &, int maxBatchSize,
                                             int pageSize) override
    {
        return std::make_shared<LoopbackTransport>(m_server, person, maxBatchSize, pageSize);
    }
    void share(const QString &zoneName, const QString &title, const QString &owner, const QString &member,
               bool canWrite) override
    {
        // The zone is named as its owner sees it, so the server needs the owner beside it to tell
        // whose zone is meant.
        const QString zone = SyncZone::make(zoneName, SyncZone::currentOwner);
        m_server->setShareTitle(title, zone, owner);
        m_server->share(zone, owner, member, canWrite, true);
    }
    void unshare(const QString &zoneName, const QString &owner, const QString &member) override
    {
        m_server->unshare(SyncZone::make(zoneName, SyncZone::currentOwner), owner, member);
    }

private:
    // Each world has a server of its own, so no scenario sees records of another.
    std::shared_ptr<LoopbackServer> m_server = std::make_shared<LoopbackServer>();
};

class LoopbackEngine : public ::testing::TestWithParam<EngineScenarios::Scenario>
{
};

} // namespace

TEST_P(LoopbackEngine, Runs)
{
    EngineScenarios::run(GetParam(), [] { return std::make_unique<LoopbackEngineWorld>(); });
}

INSTANTIATE_TEST_SUITE_P(Loopback, LoopbackEngine, ::testing::ValuesIn(EngineScenarios::all()),
                         [](const auto &info) { return std::string(info.param.name); });
