#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>

#include "TestSupport.h"
#include "platform/StallWatch.h"

namespace {

// Holds the main thread without giving its event loop a turn, as a handler that waits would.
Q_NEVER_INLINE void holdTheMainThread(std::chrono::milliseconds how)
{
    QThread::msleep(how.count());
}

} // namespace

TEST(StallWatch, ReportsAStallPastItsBoundWithTheMainThreadsStack)
{
    QMutex lock;
    QList<StallWatch::Stall> stalls;
    ASSERT_TRUE(StallWatch::start(std::chrono::milliseconds(150), [&](const StallWatch::Stall &stall) {
        QMutexLocker locker(&lock);
        stalls.append(stall);
    }));
    const auto taken = [&] {
        QMutexLocker locker(&lock);
        return std::exchange(stalls, {});
    };
    StallWatch::arm();

    // Short holds and the event loop's own waits are no stall.
    for (int i = 0; i < 5; ++i) {
        holdTheMainThread(std::chrono::milliseconds(40));
        VellTest::spin(std::chrono::milliseconds(40));
    }
    StallWatch::disarm();
    EXPECT_TRUE(taken().isEmpty());

    StallWatch::arm();
    VellTest::spin(std::chrono::milliseconds(60));
    holdTheMainThread(std::chrono::milliseconds(500));
    VellTest::spin(std::chrono::milliseconds(100));
    StallWatch::disarm();
    QList<StallWatch::Stall> held = taken();
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(held[0].ended);
    EXPECT_GE(held[0].ms, 400);
    EXPECT_LT(held[0].ms, 2000);
    EXPECT_TRUE(held[0].stack.contains("holdTheMainThread")) << held[0].stack.toStdString();
    const QString text = StallWatch::describe(held[0], std::chrono::milliseconds(150));
    EXPECT_TRUE(text.contains("more than 150 ms")) << text.toStdString();

    // A stall still going on when the measure ends (a test's end) is reported with it.
    StallWatch::arm();
    VellTest::spin(std::chrono::milliseconds(60));
    holdTheMainThread(std::chrono::milliseconds(300));
    StallWatch::disarm();
    held = taken();
    ASSERT_EQ(held.size(), 1);
    EXPECT_GE(held[0].ms, 200);

    // The test's own excused work and the time disarmed are nobody's stall.
    StallWatch::arm();
    {
        const StallWatch::Excused own;
        holdTheMainThread(std::chrono::milliseconds(400));
    }
    VellTest::spin(std::chrono::milliseconds(60));
    StallWatch::disarm();
    holdTheMainThread(std::chrono::milliseconds(300));
    StallWatch::arm();
    VellTest::spin(std::chrono::milliseconds(60));
    StallWatch::disarm();
    EXPECT_TRUE(taken().isEmpty());
    StallWatch::stop();
    EXPECT_FALSE(StallWatch::running());
}
