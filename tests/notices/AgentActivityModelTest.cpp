// The receiving side of the agents' activity snapshot over sync databases in files: what it reads
// back into AgentActivity::remote, and that it follows a database made anew in the old one's place.
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notices/AgentActivityModel.h"
#include "sync/LocalStore.h"

namespace {

std::shared_ptr<LocalStore> database(const QString &name)
{
    const QString folder = VellTest::homeRoot() + "/activity-model";
    QDir().mkpath(folder);
    auto opened = LocalStore::open(folder + "/" + name + "-" + QUuid::createUuid().toString(QUuid::Id128) + ".sqlite");
    EXPECT_TRUE(opened.ok());
    return opened.ok() ? *opened : nullptr;
}

QString snapshotOf(const QString &session)
{
    return QStringLiteral(R"({"changes":[],"sessions":[{"agent":"claude","lastActive":1,"name":"%1","project":"p",)"
                          R"("status":"working"}],"updated":2})")
        .arg(session);
}

} // namespace

TEST(AgentActivityModel, ReadsTheSnapshotAndFollowsADatabaseMadeAnew)
{
    std::shared_ptr<LocalStore> current = database("first");
    ASSERT_TRUE(current);
    AgentActivityModel model([&current] { return current; });
    QSignalSpy changed(&model, &AgentActivityModel::activityChanged);
    model.start();
    ASSERT_TRUE(VellTest::waitFor([&] { return changed.size() >= 1; }));
    EXPECT_FALSE(model.activity()) << "no row yet";

    ASSERT_TRUE(
        current->setSetting(AgentActivityPublisher::settingKey, snapshotOf("first"), QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(VellTest::waitFor([&] { return model.activity().has_value(); }));
    EXPECT_EQ(model.activity()->sessions.first().name, "first");
    EXPECT_EQ(AgentActivity::remote(), model.activity());

    // The same database again: nothing read twice.
    const qsizetype told = changed.size();
    model.start();
    VellTest::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(changed.size(), told);

    // The database set aside and made anew: the new one is followed, not the old one.
    std::shared_ptr<LocalStore> old = current;
    current = database("second");
    ASSERT_TRUE(
        current->setSetting(AgentActivityPublisher::settingKey, snapshotOf("second"), QDateTime::currentDateTimeUtc()));
    model.start();
    ASSERT_TRUE(
        VellTest::waitFor([&] { return model.activity() && model.activity()->sessions.first().name == "second"; }));
    ASSERT_TRUE(
        old->setSetting(AgentActivityPublisher::settingKey, snapshotOf("stale"), QDateTime::currentDateTimeUtc()));
    VellTest::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(model.activity()->sessions.first().name, "second");

    // A value that isn't a snapshot shows nothing in its place.
    ASSERT_TRUE(
        current->setSetting(AgentActivityPublisher::settingKey, "{\"sessions\":3}", QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(VellTest::waitFor([&] { return !model.activity(); }));
    EXPECT_FALSE(AgentActivity::remote());
}
