// Every test process gets a private home and XDG folders before Qt starts, so nothing a test does
// can reach a real user's files or settings.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + "/vell-test-XXXXXX");
    if (!home.isValid())
        return 2;
    const QString root = home.path();
    for (const char *sub : {"data", "config", "cache", "runtime"})
        QDir(root).mkpath(sub);
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("VELL_TIMING_FILE");
    // Coding agents' own folders: a launch in a test must not rewrite the developer's setups.
    for (const char *key : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "OPENCODE_CONFIG_DIR", "TOBU_HOME"})
        qunsetenv(key);

    // The diagram module brings the web engine in after start, and the engine can only share its
    // GL contexts if the application was told before it was made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    VellTest::setHomeRoot(root);
    const int result = RUN_ALL_TESTS();
    // Qt Multimedia's sample cache can deadlock in its exit-time destructor while a sound is still
    // loading (its loader thread waits for the lock the destructor holds). A test process has
    // nothing left to tidy once its results are written, so it leaves without the exit handlers.
    std::fflush(nullptr);
    home.remove();
    std::_Exit(result);
}
