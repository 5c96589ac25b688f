// Every test process gets a private home and XDG folders before Qt starts, so nothing a test does
// can reach a real user's files or settings; then every test gets a new one of its own, so the
// tests of a program pass alike when CTest runs each alone and when the program runs them all.
#include <QApplication>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "FreshStart.h"
#include "StallWatched.h"
#include "TestSupport.h"
#include "platform/StallWatch.h"

namespace {

// Tells the stall watch when the main thread is inside an event: the window's time, where the
// test's own body between its events is not.
class TestApplication final : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const StallWatch::Delivery delivery;
        return QApplication::notify(receiver, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    if (VellTest::enterNewHome().isEmpty())
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("VELL_TIMING_FILE");
    // Coding agents' own folders: a launch in a test must not rewrite the developer's setups.
    for (const char *key : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "OPENCODE_CONFIG_DIR", "TOBU_HOME"})
        qunsetenv(key);
    VellTest::keepStartingEnvironment();

    // The diagram module brings the web engine in after start, and the engine can only share its
    // GL contexts if the application was told before it was made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TestApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(VellTest::freshStarts());
    if (::testing::TestEventListener *watch = VellTest::stallWatch())
        ::testing::UnitTest::GetInstance()->listeners().Append(watch);
    const int result = RUN_ALL_TESTS();
    // Qt Multimedia's sample cache can deadlock in its exit-time destructor while a sound is still
    // loading (its loader thread waits for the lock the destructor holds). A test process has
    // nothing left to tidy once its results are written, so it leaves without the exit handlers.
    std::fflush(nullptr);
    // Work still running in the background (a launch's harness migration) would write into a
    // home removed under it and leave the folder behind.
    QThreadPool::globalInstance()->waitForDone(10'000);
    VellTest::removeHomes();
    std::_Exit(result);
}
