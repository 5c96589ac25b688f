#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <numeric>
#include <utility>

#include "TestSupport.h"
#include "platform/SerialQueue.h"
#include "platform/Workers.h"

using namespace std::chrono_literals;

// At shutdown a pool takes no more work, drops what was queued and never begun (a future of it is
// cancelled), and what runs sees the stop and ends within the bound.
TEST(WorkersTest, ShutdownDropsQueuedWorkAndJoinsWhatRuns)
{
    Workers owner;
    WorkerPool pool("test pool", 1, owner);
    QSemaphore running;
    std::atomic<int> laps = 0;
    ASSERT_TRUE(pool.start([&] {
        running.release();
        while (!owner.isStopping())
            ++laps, QThread::msleep(1);
    }));
    std::atomic<int> ran = 0;
    for (int i = 0; i < 3; ++i)
        pool.start([&] { ++ran; });
    QFuture<int> later = pool.run([] { return 7; });
    ASSERT_TRUE(running.tryAcquire(1, 5000));

    EXPECT_TRUE(owner.shutdown(2000ms));
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(later.isCanceled());
    EXPECT_TRUE(later.isFinished());
    EXPECT_FALSE(pool.start([&] { ++ran; })) << "a stopped pool refuses work";
    EXPECT_TRUE(pool.run([] { return 1; }).isCanceled());
    EXPECT_TRUE(owner.running().isEmpty());

    // A map asked for after the stop is done by the caller alone, whole.
    QList<int> numbers{1, 2, 3};
    pool.blockingMap(numbers, [](int &n) { n *= 10; });
    EXPECT_EQ(numbers, QList<int>({10, 20, 30}));
    EXPECT_EQ(pool.blockingMapped(numbers, [](int n) { return n + 1; }), QList<int>({11, 21, 31}));
    EXPECT_EQ(ran, 0);
}

// Starting a program while workers run leaves the starting thread's later hand-offs sound and
// seen: what it writes after the start reaches a map's helpers through the map, and new threads
// can still be made. Under ThreadSanitizer this needs the program start that Workers.cpp mends:
// QProcess's own would leave every later hand-off of the starting thread unseen.
TEST(WorkersTest, HandOffsAfterAProgramWasStartedReachTheHelpers)
{
    Workers owner;
    WorkerPool pool("test pool", 2, owner);
    QList<int> warm(8, 0);
    // The pool's threads are there, waiting, when the program starts.
    pool.blockingMap(warm, [](int &n) {
        QThread::msleep(1);
        ++n;
    });
    QProcess program;
    program.start("true", {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QList<int> numbers(16);
    std::iota(numbers.begin(), numbers.end(), 1);
    const QThread *caller = QThread::currentThread();
    // The caller holds its first element until a helper took one, so that the helpers surely
    // take part.
    QSemaphore helperTookOne;
    std::atomic<int> byHelpers = 0;
    bool waited = false;
    pool.blockingMap(numbers, [&](int &n) {
        n *= 10;
        if (QThread::currentThread() != caller) {
            ++byHelpers;
            helperTookOne.release();
        } else if (!std::exchange(waited, true)) {
            helperTookOne.tryAcquire(1, 10000);
        }
    });
    for (int i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], (i + 1) * 10);
    EXPECT_GT(byHelpers, 0) << "no helper took part";

    WorkerThread later(
        "after the program", [] {}, {}, QThread::InheritPriority, owner);
    EXPECT_TRUE(later.started());
}

namespace {
// A capture whose move is a copy that counts itself in a block made apart from it, as a copy-only
// value that shares its fields does.
struct Counted
{
    std::atomic<int> copies = 0;
};
struct CopyOnly
{
    explicit CopyOnly(Counted *counted) : counted(counted) { }
    CopyOnly(const CopyOnly &other) : counted(other.counted) { ++counted->copies; }
    Counted *counted;
};
} // namespace

// A function given to run() reaches its pool thread whole, also when moving it copies what it
// holds and that touches memory made after the thread last took work: the thread sees it made.
TEST(WorkersTest, AFunctionGivenToRunReachesItsThreadWhole)
{
    Workers owner;
    WorkerPool pool("test pool", 1, owner);
    // The one thread is busy with earlier work while the block is made and the function queued,
    // so that it takes the function straight from the queue.
    QSemaphore began;
    QSemaphore gate;
    pool.run([&] {
        began.release();
        gate.acquire();
    });
    ASSERT_TRUE(began.tryAcquire(1, 10000));
    const auto counted = std::make_unique<Counted>();
    const CopyOnly held(counted.get());
    QFuture<int> copies = pool.run([held] { return held.counted->copies.load(); });
    gate.release();
    // Not waited for through the future, which would run work not yet begun on this thread.
    pool.waitForDone();
    ASSERT_TRUE(copies.isFinished());
    EXPECT_GE(copies.result(), 1);
}

// A thread's interrupt wakes what it waits on; a thread that doesn't end is named and the bound
// still holds; once it ends a later shutdown finds everything joined.
TEST(WorkersTest, InterruptsWakeThreadsAndTheBoundHolds)
{
    Workers owner;
    QSemaphore wake;
    WorkerThread waiting(
        "waiter", [&] { wake.acquire(); }, [&] { wake.release(); }, QThread::InheritPriority, owner);
    ASSERT_TRUE(waiting.started());
    std::atomic<bool> release = false;
    WorkerThread stubborn(
        "stubborn",
        [&] {
            while (!release)
                QThread::msleep(1);
        },
        {}, QThread::InheritPriority, owner);
    std::atomic<bool> hungUp = false;
    QSemaphore connected;
    ASSERT_TRUE(owner.spawn(
        "connection", [&] { connected.acquire(); },
        [&] {
            hungUp = true;
            connected.release();
        }));

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(owner.shutdown(200ms));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(hungUp);
    EXPECT_EQ(owner.running(), QStringList{"stubborn"});
    EXPECT_FALSE(owner.spawn("late", [] {})) << "nothing new starts once stopping";
    WorkerThread late(
        "late thread", [] {}, {}, QThread::InheritPriority, owner);
    EXPECT_FALSE(late.started());

    release = true;
    EXPECT_TRUE(owner.shutdown(5000ms));
    EXPECT_TRUE(owner.running().isEmpty());
}

// A serial queue at its owner's stop runs what was queued before (a write is never dropped
// unrun), then takes no more; waiting for work after that runs it on the caller.
TEST(WorkersTest, SerialQueueFinishesItsQueueAtTheStop)
{
    Workers owner;
    SerialQueue queue("test.queue", owner);
    QSemaphore gate;
    std::atomic<int> ran = 0;
    queue.async([&] {
        gate.acquire();
        ++ran;
    });
    queue.async([&] { ++ran; });
    gate.release();
    EXPECT_TRUE(owner.shutdown(5000ms));
    EXPECT_EQ(ran, 2);
    queue.async([&] { ++ran; });
    queue.waitUntilIdle();
    EXPECT_EQ(ran, 2) << "work given after the stop is refused";
    QThread *ranOn = nullptr;
    queue.sync([&] {
        ranOn = QThread::currentThread();
        ++ran;
    });
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_EQ(ran, 3);
}
