#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

#include "platform/SerialQueue.h"

// Work runs in submission order, and sync() returns with its work (and everything before it) done.
TEST(SerialQueueTest, RunsInOrderAndSyncWaitsForItsWork)
{
    SerialQueue queue("test.serial");
    QMutex lock;
    QList<int> ran;
    auto record = [&](int n) {
        return [&, n] {
            QThread::msleep(n == 0 ? 50 : 0); // the first job is slow, so later ones would overtake it
            QMutexLocker locker(&lock);
            ran << n;
        };
    };
    for (int n = 0; n < 5; ++n)
        queue.async(record(n));
    bool onQueue = false;
    queue.sync([&] {
        onQueue = queue.isCurrent();
        QMutexLocker locker(&lock);
        ran << 5;
    });
    EXPECT_TRUE(onQueue);
    {
        QMutexLocker locker(&lock);
        EXPECT_EQ(ran, QList<int>({0, 1, 2, 3, 4, 5}));
    }
    queue.async(record(6));
    queue.waitUntilIdle();
    EXPECT_EQ(ran.size(), 7);
}

// Work skipped at a quit doesn't run, and whoever waits for it still returns.
TEST(SerialQueueTest, SkippedWorkDoesNotRunAndItsWaitersReturn)
{
    SerialQueue queue("test.skip");
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    std::atomic<int> ran = 0;
    queue.async([&] {
        started = true;
        while (!release)
            QThread::msleep(1);
        ++ran;
    });
    for (int n = 0; n < 3; ++n)
        queue.async([&] { ++ran; });
    while (!started)
        QThread::msleep(1);
    queue.skipQueued();
    release = true;
    queue.sync([] {});
    EXPECT_EQ(ran, 1) << "the work under way finishes; the queued work is passed over";
    queue.async([&] { ++ran; });
    queue.waitUntilIdle();
    EXPECT_EQ(ran, 2) << "work queued afterwards runs";
}
