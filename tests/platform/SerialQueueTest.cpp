#include <QMutex>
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
