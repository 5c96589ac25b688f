// A built-in library file the user's account can't read: the start says so (it was never a save
// that failed), writes nothing over it, and the termination signal still ends the application
// while the message is up.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "QuitSupport.h"

using namespace QuitTest;

namespace {

// Whether this process may take rights away from the programs it starts (as the administrator).
bool mayDropRights()
{
    if (::geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_SETPCAP));
}

} // namespace

TEST(UnreadableLibrary, TheStartSaysItCouldntBeReadAndASignalStillEndsIt)
{
    if (!mayDropRights())
        GTEST_SKIP() << "the administrator here can't start the application without the right to read every file";
    AppHome home("unreadable-home", QString());
    // The built-in library: no folder was open last.
    VellTest::writeFile(VellTest::homeRoot() + "/unreadable-home/config/Orlamere/settings.json", "{}");
    QDir().mkpath(home.support());
    ASSERT_EQ(::chmod(QFile::encodeName(home.support()).constData(), 0700), 0);
    const QString file = home.support() + "/notes.json";
    const QByteArray notes = R"([{"id": "0f6e8f1c-1b7a-4c55-9a0e-3f1c2b9d8e7a", "text": "# Plan\nsteps",)"
                             R"( "created": "2025-03-01T09:30:00Z", "modified": "2025-03-02T10:00:00Z"}])";
    VellTest::writeFile(file, notes);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);

    QProcess app;
    // The administrator reads whatever the modes say; the application runs without that right.
    app.setChildProcessModifier([] {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    });
    home.start(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    QString console;
    QElapsedTimer clock;
    clock.start();
    while (!console.contains("couldn't be read") && clock.elapsed() < 20000 && app.state() == QProcess::Running) {
        app.waitForReadyRead(100);
        console += QString::fromLocal8Bit(app.readAll());
    }
    ASSERT_TRUE(console.contains("the notes file couldn't be read (Permission denied)")) << console.toStdString();
    // Its message is up now, with the window under it.
    ASSERT_TRUE(waitUntilIdle(app, 20000));
    const Ended ended = terminate(app);
    EXPECT_EQ(ended.status, 0) << (console + ended.console).toStdString();
    EXPECT_TRUE(ended.inTime) << ended.ms;
    EXPECT_FALSE((console + ended.console).contains("couldn't be saved")) << (console + ended.console).toStdString();

    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(VellTest::readFile(file), notes) << "nothing was written over it";
}
