/*
 * Checks what the timing hook and timing file record about input and how long the response takes.
 * Input is stored as the latest interaction, and a later mark writes a drawn line and an idle line
 * measured from it. The environment variable has to be set before the first use in a process, so
 * the tests rerun themselves alone and set it first.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "TestSupport.h"
#include "desktop/TimingHook.h"
#include "platform/CorePerf.h"
#include "platform/TimingFile.h"

namespace {
// The newline that ends the file would leave an empty last piece; skipping empty parts makes the
// list's size the number of written lines.
QStringList lines(const QString &path)
{
    return QString::fromUtf8(VellTest::readFile(path)).split('\n', Qt::SkipEmptyParts);
}
} // namespace

// The timing file's variable is read once per process, at first use: each test runs in a process of its own.
TEST(TimingHook, WithoutTheVariableNothingIsInstalledOrWritten)
{
    // True means the body has been run in another process, so nothing is left to do in this one.
    if (VellTest::rerunAlone())
        return;
    TimingHook::install();
    EXPECT_FALSE(TimingHook::isInstalled());
    EXPECT_FALSE(bool(CorePerf::log()));
    TimingFile::recordInteraction("click");
    EXPECT_EQ(TimingFile::latestInteraction().label, "");
}

TEST(TimingHook, ClicksAreWrittenWithWindowKindsNeverTitles)
{
    if (VellTest::rerunAlone())
        return;
    const QString path = VellTest::homeRoot() + "/timing.txt";
    qputenv("VELL_TIMING_FILE", path.toUtf8());
    TimingHook::install();
    ASSERT_TRUE(TimingHook::isInstalled());

    QWidget note;
    // The object name is what shows up as "window=note" in the log, while the title below holds
    // text that must not.
    note.setObjectName("note");
    note.setWindowTitle("Salary negotiation with Anna");
    note.resize(300, 200);
    note.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
    // Events are sent to the QWindow instead of the widget, so they enter the application the way
    // platform input does.
    QTest::mouseClick(note.windowHandle(), Qt::LeftButton, {}, QPoint(10, 20));
    QTest::keyClick(note.windowHandle(), Qt::Key_A);

    const QStringList written = lines(path);
    ASSERT_EQ(written.size(), 1); // the key press is an interaction, not a line
    EXPECT_TRUE(written[0].startsWith("  mouseDown at 10,20 window=note key=")) << written[0].toStdString();
    EXPECT_FALSE(written[0].contains("Salary"));
    EXPECT_TRUE(TimingFile::latestInteraction().label.startsWith("key "));
    // The log tells what the user did, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

TEST(TimingHook, AMarkWritesTheDrawnAndTheIdleLineFromTheSameInteraction)
{
    if (VellTest::rerunAlone())
        return;
    const QString path = VellTest::homeRoot() + "/timing.txt";
    qputenv("VELL_TIMING_FILE", path.toUtf8());
    // Dating the interaction half a second back gives the measured times a known lower bound of
    // 500 ms.
    TimingFile::recordInteraction("ctrl-tab", TimingFile::secondsNow() - 0.5);
    TimingFile::markInteraction("focusNext");
    TimingFile::markInteraction("focusNext again");
    // The drawn and idle lines come after the mark itself, so events must run first. Two marks
    // with two lines each give the four expected.
    VellTest::spin(std::chrono::milliseconds(50));

    const QStringList written = lines(path);
    ASSERT_EQ(written.size(), 4);
    for (const QString &line : written)
        EXPECT_TRUE(line.startsWith("ctrl-tab \u2192 focusNext")) << line.toStdString();
    EXPECT_TRUE(written.filter(", drawn +").size() == 2);
    EXPECT_TRUE(written.filter(": idle +").size() == 2);
    // Both measure from the one interaction half a second ago.
    for (const QString &line : written) {
        // Takes the number between the plus sign and the next space: "drawn +512.3 ms" gives
        // 512.3.
        const double ms = line.section('+', 1, 1).section(' ', 0, 0).toDouble();
        EXPECT_GE(ms, 500.0) << line.toStdString();
        EXPECT_LT(ms, 5000.0) << line.toStdString();
    }
}

TEST(TimingHook, AMarkBeforeAnyInputWritesNothing)
{
    if (VellTest::rerunAlone())
        return;
    const QString path = VellTest::homeRoot() + "/timing.txt";
    qputenv("VELL_TIMING_FILE", path.toUtf8());
    // An empty label at time 0 puts the file in the state before any input.
    TimingFile::recordInteraction(QString(), 0);
    TimingFile::markInteraction("sidebar folder()");
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(lines(path).isEmpty()) << lines(path).join('\n').toStdString();
}
