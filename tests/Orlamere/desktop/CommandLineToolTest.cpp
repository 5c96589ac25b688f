/*
 * Checks how the command line tool is linked into a user's bin folder, using real files and
 * symbolic links under the test's private home. Each case sets up what the folder holds, calls
 * install() or repointLegacyAlias(), and compares the outcome and the links themselves. The main
 * rule is that a link of ours may be moved, while anything else under either name stays as it was.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "TestSupport.h"
#include "desktop/CommandLineTool.h"

namespace {

using Outcome = CommandLineTool::Outcome;

QString makeCompanion(const QString &path)
{
    VellTest::writeFile(path, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Returns nothing because ASSERT_EQ needs a void function; a failure ends only this helper, not
// the calling test.
void link(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

// Reads the link itself without following it, so a dangling link works too. The buffer isn't
// null-terminated, hence the explicit length; a path that is no link gives an empty string.
QString linkTarget(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer));
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace

TEST(CommandLineTool, LinksTheCompanionWhereTheNameIsFreeOrOurs)
{
    const QString home = VellTest::homeRoot();
    // A path with quotes and a dollar sign: no shell ever sees it.
    const QString companion = makeCompanion(home + "/App's \"build\" $HOME/companion/tobu");
    const QString bin = home + "/.local/bin";

    EXPECT_EQ(CommandLineTool::install(companion, bin).outcome, Outcome::installed);
    EXPECT_EQ(linkTarget(bin + "/tobu"), companion);
    EXPECT_EQ(linkTarget(bin + "/vell"), companion);
    EXPECT_EQ(CommandLineTool::install(companion, bin).outcome, Outcome::alreadyInstalled);

    // The application moved: its old links (now dangling) are ours and follow it.
    const QString moved = makeCompanion(home + "/Moved/lib/tobu/tobu");
    EXPECT_EQ(CommandLineTool::install(moved, bin).outcome, Outcome::installed);
    EXPECT_EQ(linkTarget(bin + "/tobu"), moved);
    EXPECT_EQ(linkTarget(bin + "/vell"), moved);
    // Hidden and System make dot files and dangling links show up as well, so a leftover of either
    // kind would be listed.
    const QStringList left = QDir(bin).entryList(QDir::Hidden | QDir::System | QDir::Files);
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()), QSet<QString>({"tobu", "vell"})); // no temporary link left
}

TEST(CommandLineTool, NeverReplacesWhatTheUserPutThere)
{
    const QString home = VellTest::homeRoot();
    const QString companion = makeCompanion(home + "/build/companion/tobu");
    struct Row
    {
        const char *name;
        std::function<void(const QString &bin)> place; // what the user has at bin/tobu and bin/vell
    } rows[] = {
        {"their own script",
         [](const QString &bin) {
             VellTest::writeFile(bin + "/tobu", "#!/bin/sh\necho mine\n");
         }},
        {"a link to another program",
         [](const QString &bin) {
             link("/usr/bin/env", bin + "/tobu");
         }},
        {"a link to a program of the same name",
         [](const QString &bin) {
             // Sharing the name isn't enough to count as ours.
             link("/opt/other/tobu", bin + "/tobu");
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString bin = home + "/bins/" + row.name;
        row.place(bin);
        const QByteArray before = VellTest::readFile(bin + "/tobu");
        // Content and target are both compared: a script has no target, and a link's target may
        // not exist to be read.
        const QString beforeLink = linkTarget(bin + "/tobu");
        EXPECT_EQ(CommandLineTool::install(companion, bin).outcome, Outcome::foreignFile);
        EXPECT_EQ(VellTest::readFile(bin + "/tobu"), before);
        EXPECT_EQ(linkTarget(bin + "/tobu"), beforeLink);
        // A refused install does nothing at all, not even for the free second name.
        EXPECT_FALSE(QFileInfo::exists(bin + "/vell"));
    }

    // The alias: the user's file and links elsewhere stay; a link into a copy of ours follows.
    const QString bin = home + "/aliases";
    VellTest::writeFile(bin + "/vell", "mine");
    // A foreign vell doesn't stop the install; only tobu decides that.
    EXPECT_EQ(CommandLineTool::install(companion, bin).outcome, Outcome::installed);
    EXPECT_EQ(VellTest::readFile(bin + "/vell"), "mine");
    for (const auto &[target, follows] : {std::pair{QString("/usr/bin/env"), false},
                                          std::pair{QString("/Applications/Old.app/Contents/Helpers/vell"), true}}) {
        // symlink() fails on an existing path, so the previous round's entry goes first.
        QFile::remove(bin + "/vell");
        link(target, bin + "/vell");
        CommandLineTool::repointLegacyAlias(companion, bin);
        // The old application's path needn't exist: the link is judged by where it points.
        EXPECT_EQ(linkTarget(bin + "/vell"), follows ? companion : target);
    }
}

TEST(CommandLineTool, TellsWhatIsMissing)
{
    EXPECT_EQ(CommandLineTool::install(VellTest::homeRoot() + "/nothing/tobu", VellTest::homeRoot() + "/bin").outcome,
              Outcome::noCompanion);
    const QString bin = VellTest::homeRoot() + "/.local/bin";
    const QString text = CommandLineTool::installedText(bin, false);
    // The command spells out the full path, while the hint about PATH shortens the home folder to
    // "~".
    EXPECT_TRUE(text.contains("claude mcp add --scope user tobu -- " + bin + "/tobu mcp"));
    EXPECT_TRUE(text.contains("~/.local/bin isn\u2019t on your PATH"));
    // With the folder on the PATH the hint is left out.
    EXPECT_FALSE(CommandLineTool::installedText(bin, true).contains("PATH"));
}
