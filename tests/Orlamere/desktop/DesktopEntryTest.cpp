/*
 * Writes the launcher, icon and login entry through DesktopEntry, reads them back from the test's
 * home and checks that removal deletes both entries. A second test compares quoted Exec paths with
 * their exact expected text.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "TestSupport.h"
#include "desktop/DesktopEntry.h"

TEST(DesktopEntry, InstallsTheLauncherTheIconAndTheLoginEntry)
{
    const QString exe = "/opt/my apps/Orlamere";
    ASSERT_TRUE(DesktopEntry::install(exe, true).ok());
    const QString launcher
        = QString::fromUtf8(VellTest::readFile(DesktopEntry::applicationsFolder() + "/tobu.desktop"));
    EXPECT_TRUE(DesktopEntry::applicationsFolder().startsWith(VellTest::homeRoot()));
    // The newline at both ends of the needle makes the whole line match, so extra arguments or a
    // stray prefix would fail.
    EXPECT_TRUE(launcher.contains("\nExec=\"/opt/my apps/Orlamere\" %U\n"));
    EXPECT_TRUE(launcher.contains("\nMimeType=text/markdown;text/x-markdown;x-scheme-handler/vell-note;\n"));
    EXPECT_TRUE(launcher.contains("\nIcon=tobu\n"));
    EXPECT_TRUE(VellTest::readFile(DesktopEntry::iconPath()).startsWith("<svg"));
    const QString login = QString::fromUtf8(VellTest::readFile(DesktopEntry::autostartFolder() + "/tobu.desktop"));
    EXPECT_TRUE(login.contains("\nExec=\"/opt/my apps/Orlamere\" -VellBackground\n"));

    ASSERT_TRUE(DesktopEntry::remove().ok());
    EXPECT_FALSE(QFileInfo::exists(DesktopEntry::applicationsFolder() + "/tobu.desktop"));
    EXPECT_FALSE(QFileInfo::exists(DesktopEntry::autostartFolder() + "/tobu.desktop"));
}

TEST(DesktopEntry, AnyPathSurvivesTheExecQuoting)
{
    // A backslash escape is applied twice: a quote in the path comes out as two backslashes and a
    // quote, and one backslash as four. A percent sign doubles, since a single one starts a field
    // code such as %U.
    struct Row
    {
        QString path;
        QString written;
    } rows[] = {
        {"/usr/bin/Orlamere", "\"/usr/bin/Orlamere\""},
        {"/a b/100%/x", "\"/a b/100%%/x\""},
        {"/q\"uote/$HOME/`x`", "\"/q\\\\\"uote/\\\\$HOME/\\\\`x\\\\`\""},
        {"/back\\slash", "\"/back\\\\\\\\slash\""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DesktopEntry::quotedExec(row.path), row.written) << row.path.toStdString();
}
