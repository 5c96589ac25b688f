#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/HeapRelease.h"
#include "platform/Workers.h"

namespace {

// Runs the event loop, which waits for events in between as the application's does, until `done`
// or the bound, and says which.
template<class F>
bool spinUntil(F done, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= boundMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

} // namespace

// The asks of a burst, from workers and from the main thread, are one release, and it waits for
// the main thread to go quiet: none runs while the asks keep the main thread busy.
TEST(HeapReleaseTest, TheAsksOfABurstAreOneReleaseOnceTheMainThreadIsQuiet)
{
    spinFor(HeapRelease::quietMs * 2); // what other tests asked for is answered first
    const std::uint64_t before = HeapRelease::releases();

    QSemaphore asked;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Workers::general().start([&asked] {
            HeapRelease::returnFreed();
            asked.release();
        }));
    ASSERT_TRUE(asked.tryAcquire(4, 5000));
    HeapRelease::returnFreed();
    QElapsedTimer sinceLastAsk;
    sinceLastAsk.start();
    EXPECT_EQ(HeapRelease::releases(), before) << "released before the main thread had its quiet time";

    ASSERT_TRUE(spinUntil([&] { return HeapRelease::releases() > before; }, 5000));
    EXPECT_GE(sinceLastAsk.elapsed(), HeapRelease::quietMs - 20);
    // Started as the loop waited, not by the bound for a loop that never does.
    EXPECT_LT(sinceLastAsk.elapsed(), HeapRelease::longestWaitMs);
    spinFor(HeapRelease::quietMs * 2);
    EXPECT_EQ(HeapRelease::releases(), before + 1);
}

// Asks that come more often than the quiet time still get their release, within the longest wait.
TEST(HeapReleaseTest, AsksThatNeverStopStillGetAReleaseInTime)
{
    spinFor(HeapRelease::quietMs * 2);
    const std::uint64_t before = HeapRelease::releases();
    QTimer asker;
    QObject::connect(&asker, &QTimer::timeout, [] { HeapRelease::returnFreed(); });
    asker.start(HeapRelease::quietMs / 3);
    HeapRelease::returnFreed();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(spinUntil([&] { return HeapRelease::releases() > before; }, HeapRelease::longestWaitMs * 2));
    EXPECT_LT(clock.elapsed(), HeapRelease::longestWaitMs + 500);
    asker.stop();
}

// While the user types, the release waits for a pause in the keys, and comes soon after it.
TEST(HeapReleaseTest, TheReleaseWaitsForAPauseInTheUsersKeys)
{
    spinFor(HeapRelease::quietMs * 2);
    const std::uint64_t before = HeapRelease::releases();
    QObject target;
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, &target, [&target] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&target, &key);
    });
    typing.start(HeapRelease::quietMs / 4);
    HeapRelease::returnFreed();
    spinFor(HeapRelease::quietMs * 4);
    EXPECT_EQ(HeapRelease::releases(), before) << "released while the user typed";
    typing.stop();
    QElapsedTimer sincePause;
    sincePause.start();
    ASSERT_TRUE(spinUntil([&] { return HeapRelease::releases() > before; }, HeapRelease::longestWaitMs));
    EXPECT_GE(sincePause.elapsed(), HeapRelease::quietMs - HeapRelease::quietMs / 4 - 20);
    EXPECT_LT(sincePause.elapsed(), HeapRelease::quietMs * 3);
}
