#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "AgentSupport.h"
#include "agents/AgentActivity.h"
#include "agents/AgentSessions.h"
#include "platform/Clock.h"

namespace {

using namespace std::chrono_literals;

class AgentActivityTest : public AgentLibraryTest
{
protected:
    void SetUp() override
    {
        AgentLibraryTest::SetUp();
        publisher.setServing([this] { return serving; });
        publisher.setSink([this](const QString &json) {
            written.append(json);
            return true;
        });
        publisher.start();
    }
    void TearDown() override
    {
        AgentSessions::resetForTesting();
        AgentLibraryTest::TearDown();
    }

    QJsonObject last() const { return QJsonDocument::fromJson(written.last().toUtf8()).object(); }

    bool serving = true;
    QStringList written;
    AgentActivityPublisher publisher{100};
};

TEST_F(AgentActivityTest, OnePublishPerBurstAndOnlyWhenMoreThanTheTimeChanged)
{
    const Note plan = byPath("Plan");
    AgentLog::record(plan, "claude", QString("fixer"), "# Plan\n\n- [ ] top task\n",
                     "# Plan\n\n- [x] top task\n- [ ] 1\n- [ ] 2\n- [ ] 3\n- [ ] 4\n- [ ] 5\n- [ ] 6\n- [ ] 7\n",
                     Clock::now());
    publisher.schedule();
    EXPECT_TRUE(publisher.isScheduled());
    ASSERT_TRUE(VellTest::waitFor([&] { return !written.isEmpty(); }));
    VellTest::spin(300ms);
    ASSERT_EQ(written.size(), 1) << "the change log's notice and the call make one publish";

    const QJsonObject snapshot = last();
    EXPECT_EQ(snapshot.keys(), QStringList({"changes", "sessions", "updated"}));
    EXPECT_GT(snapshot.value("updated").toDouble(), 0);
    const QJsonObject change = snapshot.value("changes").toArray().first().toObject();
    EXPECT_EQ(change.value("agent"), "claude");
    EXPECT_EQ(change.value("session"), "fixer");
    EXPECT_EQ(change.value("note"), "Plan");
    EXPECT_EQ(change.value("state"), "applied");
    EXPECT_EQ(change.value("completed").toArray(), QJsonArray({"top task"}));
    EXPECT_EQ(change.value("added").toArray().size(), 6) << "at most six to-dos a list";
    EXPECT_EQ(change.value("line"), 2);
    EXPECT_EQ(change.value("noteID"), plan.id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(written.last().contains("\": ") || written.last().contains('\n')) << "compact JSON";

    // Nothing new but the time: nothing written.
    Clock::setFixedNow(Clock::now().addSecs(30));
    publisher.schedule();
    VellTest::spin(300ms);
    EXPECT_EQ(written.size(), 1);
    Clock::reset();

    // A session is news.
    AgentAPI::handle({{"method", "hello"}, {"params", QJsonObject{{"name", "fixer"}}}, {"agent", "claude"}}, 7);
    ASSERT_TRUE(VellTest::waitFor([&] { return written.size() == 2; }));
    const QJsonObject session = last().value("sessions").toArray().first().toObject();
    EXPECT_EQ(session.value("agent"), "claude");
    EXPECT_TRUE(session.contains("lastActive"));
    EXPECT_FALSE(session.contains("task")) << "absent values are left out";

    // A copy that doesn't serve the agent socket publishes nothing.
    serving = false;
    publisher.schedule();
    EXPECT_FALSE(publisher.isScheduled());
}

TEST_F(AgentActivityTest, WithoutTheDatabaseTheSameContentIsTriedAgain)
{
    bool database = false;
    publisher.setSink([&](const QString &json) {
        if (database)
            written.append(json);
        return database;
    });
    publisher.schedule();
    VellTest::spin(300ms);
    EXPECT_TRUE(written.isEmpty());
    database = true;
    publisher.schedule();
    ASSERT_TRUE(VellTest::waitFor([&] { return written.size() == 1; }));
}

} // namespace
