/*
 * Checks how CorePerf times work and words its result, with and without a log, and how TimingFile
 * gathers such lines in a file.
 */
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CorePerf.h"
#include "platform/TimingFile.h"

TEST(Timing, MeasureWithoutSinkJustRunsTheWork)
{
    CorePerf::setLog(nullptr);
    int runs = 0;
    EXPECT_EQ(CorePerf::measure("count",
                                [&] {
                                    ++runs;
                                    return 42;
                                }),
              42);
    EXPECT_EQ(runs, 1);
}

TEST(Timing, MeasureWritesOneLineOfTheFixedShape)
{
    // The log captures this list by reference, so it is taken out again before the list goes.
    QStringList lines;
    CorePerf::setLog([&](const QString &line) { lines << line; });
    int runs = 0;
    CorePerf::measure("100% %1 label", [&] { ++runs; });
    CorePerf::setLog(nullptr);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(lines.size(), 1);
    // Work under 0.05 ms rounds to 0.0, and the label's % and %1 stay literal.
    EXPECT_EQ(lines[0], "  100% %1 label: 0.0 ms");
    EXPECT_EQ(CorePerf::line("count", 2.04), "  count: 2.0 ms");
}

TEST(Timing, TimingFileIsPrivateAndAppends)
{
    const QString path = VellTest::homeRoot() + "/timing.log";
    qputenv("VELL_TIMING_FILE", path.toUtf8());
    TimingFile::append("  a: 1.0 ms");
    TimingFile::append("  b: 2.0 ms");
    // The exact match needs a file that was absent or empty before the first append.
    EXPECT_EQ(VellTest::readFile(path), "  a: 1.0 ms\n  b: 2.0 ms\n");
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}
