/*
 * Counts the calls FolderWatcher makes for changes to real folders under the test home. A test
 * usually makes the watcher, changes something below the root, then waits and compares the count
 * kept in the fixture. The order matters: only changes made after the watcher exists may count,
 * and none once it is destroyed.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/FolderWatcher.h"

using namespace std::chrono_literals;

class FolderWatcherTest : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/watched";
    int calls = 0;
    void SetUp() override { QDir().mkpath(root + "/a/b/c"); }
    // The callback holds the fixture's address, so the watcher must go before the fixture does, as
    // a local of the test body will.
    std::unique_ptr<FolderWatcher> make(double latency = 0.2)
    {
        return FolderWatcher::create(root, latency, [this] { ++calls; });
    }
};

TEST_F(FolderWatcherTest, ReportsDeepChangesButNotEarlierOnes)
{
    VellTest::writeFile(root + "/before.md", "x");
    auto watcher = make();
    ASSERT_TRUE(watcher);
    VellTest::spin(100ms);
    EXPECT_EQ(calls, 0);
    VellTest::writeFile(root + "/a/b/c/deep.md", "x");
    EXPECT_TRUE(VellTest::waitFor([&] { return calls == 1; }));
}

TEST_F(FolderWatcherTest, FirstChangeAtOnceThenOneGatheredCall)
{
    auto watcher = make(0.3);
    ASSERT_TRUE(watcher);
    VellTest::writeFile(root + "/one.md", "1");
    EXPECT_TRUE(VellTest::waitFor([&] { return calls == 1; }, 200ms)); // well inside the latency
    // These writes fall in the 0.3 s after the first call, so the count is still 1 after 100 ms
    // and then reaches 2, not 21.
    for (int i = 0; i < 20; ++i)
        VellTest::writeFile(root + QString("/burst%1.md").arg(i), "x");
    VellTest::spin(100ms);
    EXPECT_EQ(calls, 1);
    VellTest::spin(600ms);
    EXPECT_EQ(calls, 2);
}

TEST_F(FolderWatcherTest, NewFoldersAreWatchedToo)
{
    auto watcher = make(0.05);
    ASSERT_TRUE(watcher);
    QDir().mkpath(root + "/new/inner");
    EXPECT_TRUE(VellTest::waitFor([&] { return calls >= 1; }));
    // Lets the calls for the new folders themselves run out, at four times the latency, so that a
    // later rise comes from the file.
    VellTest::spin(200ms);
    const int before = calls;
    VellTest::writeFile(root + "/new/inner/file.md", "x");
    EXPECT_TRUE(VellTest::waitFor([&] { return calls > before; }));
}

TEST_F(FolderWatcherTest, NoCallAfterDestruction)
{
    auto watcher = make(0.05);
    ASSERT_TRUE(watcher);
    VellTest::writeFile(root + "/late.md", "x");
    // Destroyed before the test spins, while the change is still unreported.
    watcher.reset();
    VellTest::spin(200ms);
    EXPECT_EQ(calls, 0);
}

TEST_F(FolderWatcherTest, MissingFolderGivesNoWatcher)
{
    EXPECT_FALSE(FolderWatcher::create(root + "/nope", 0.4, [] {}));
}

TEST_F(FolderWatcherTest, AFolderReachedThroughALinkIsWatched)
{
    const QString link = VellTest::homeRoot() + "/watchedThroughLink";
    ASSERT_TRUE(QFile::link(root, link));
    auto watcher = FolderWatcher::create(link, 0.1, [this] { ++calls; });
    ASSERT_TRUE(watcher);
    VellTest::writeFile(link + "/a/new.md", "x");
    EXPECT_TRUE(VellTest::waitFor([&] { return calls >= 1; }));
}
