#include <gtest/gtest.h>

#include <QCoreApplication>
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

// The watch reports from its own thread: what it saw is kept under a lock until the test takes it.
struct StallsSeen
{
    QMutex lock;
    QList<StallWatch::Stall> stalls;

    bool watch(std::chrono::milliseconds bound)
    {
        return StallWatch::start(bound, [this](const StallWatch::Stall &stall) {
            QMutexLocker locker(&lock);
            stalls.append(stall);
        });
    }
    QList<StallWatch::Stall> taken()
    {
        QMutexLocker locker(&lock);
        return std::exchange(stalls, {});
    }
};

} // namespace

TEST(StallWatch, ReportsAStallPastItsBoundWithTheMainThreadsStack)
{
    StallsSeen seen;
    ASSERT_TRUE(seen.watch(std::chrono::milliseconds(150)));
    const auto taken = [&] {
        return seen.taken();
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

// The waits for the disk in a write of a file or a database are told apart from everything else by
// the innermost frames of the stack, as describe() writes them.
TEST(StallWatch, TellsAWaitForTheDiskInAWriteApart)
{
    const struct
    {
        const char *stack;
        bool disk;
    } cases[] = {
        {"  #0 __GI_fsync (libc.so.6+0x1) at fsync.c:27\n  #1 FileIO::writeData(QByteArray const&) (app+0x2)", true},
        {"  #0 fstatat64_time64_stat (libc.so.6+0x1)\n  #1 FileIO::identityOf(QString const&) (app+0x2)", true},
        {"  #0 __GI_fdatasync (libc.so.6+0x1)\n  #1 sqlite3_vfs_unregister (libsqlite3.so.0+0x2)", true},
        {"  #0 __GI_readlink (libc.so.6+0x1)\n  #1 realpath_stk (libc.so.6+0x2)\n"
         "  #2 FileIO::linksOnTheWay(QString const&, QString const&) (app+0x3)",
         true},
        {"  #0 __GI___close (libc.so.6+0x1)\n  #1 BuiltInTexts::File::~File() (app+0x2)\n"
         "  #2 BuiltInTexts::open(QString const&) (app+0x3)",
         true},
        {"  #0 __futex_abstimed_wait_common64 (libc.so.6+0x1)\n  #1 __pthread_cond_wait_common (libc.so.6+0x2)\n"
         "  #2 SerialQueue::sync(std::function<void ()>) (app+0x3)\n  #3 NoteWriter::writeSnapshot(bool) (app+0x4)",
         true},
        // A wait for any other work of another thread is the window's.
        {"  #0 __futex_abstimed_wait_common64 (libc.so.6+0x1)\n  #1 SerialQueue::sync(std::function<void ()>) "
         "(app+0x3)\n  #2 SearchIndex::query(QString const&) (app+0x4)",
         false},
        // A write to a pipe (a log line), a wait in poll, a computation: none is the disk's.
        {"  #0 __GI___libc_write (libc.so.6+0x1)\n  #1 close (libQt6WebEngineCore.so.6+0x2)", false},
        {"  #0 __ppoll (libc.so.6+0x1)\n  #1 QProcess::waitForReadyRead(int) (libQt6Core.so.6+0x2)", false},
        {"  #0 Note::deriveFields(QString const&) (app+0x1)\n  #1 FileIO::write(QString const&) (app+0x2)", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StallWatch::flushesToDisk(QString::fromUtf8(c.stack)), c.disk) << c.stack;
}

TEST(StallWatch, CountingDeliveriesOnlyLeavesTheProgramsOwnTimeOut)
{
    StallWatch::countDeliveriesOnly();
    StallsSeen seen;
    ASSERT_TRUE(seen.watch(std::chrono::milliseconds(150)));
    const auto taken = [&] {
        return seen.taken();
    };
    // A test's body holding the main thread between events is its own time.
    StallWatch::arm();
    VellTest::spin(std::chrono::milliseconds(60));
    holdTheMainThread(std::chrono::milliseconds(400));
    VellTest::spin(std::chrono::milliseconds(60));
    StallWatch::disarm();
    EXPECT_TRUE(taken().isEmpty());

    // An event that holds it is the window's: reported, from the event's start to its end only,
    // though the body holds the thread on after it.
    StallWatch::arm();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { holdTheMainThread(std::chrono::milliseconds(400)); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    // The body's hold is long beside the event's, so a loaded machine's late wake-ups can't blur them.
    holdTheMainThread(std::chrono::milliseconds(1200));
    VellTest::spin(std::chrono::milliseconds(100));
    StallWatch::disarm();
    const QList<StallWatch::Stall> held = taken();
    ASSERT_EQ(held.size(), 1);
    EXPECT_GE(held[0].ms, 300);
    EXPECT_LT(held[0].ms, 1200);
    EXPECT_TRUE(held[0].stack.contains("holdTheMainThread")) << held[0].stack.toStdString();
    StallWatch::stop();
    StallWatch::countDeliveriesOnly(false);
}
