// Where coding agents keep their setups, found from a home folder and an environment.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "agents/harness/HarnessMigration.h"

namespace HM = HarnessMigration;

namespace {

// Each test works on a fresh temporary folder, with the home one level inside it. That leaves room
// beside the home for folders that only an environment value can lead to, such as
// "elsewhere/claude" or "app".
class HarnessLocationsTest : public ::testing::Test
{
protected:
    // Must stay declared before `home`: members are initialised in declaration order, and the
    // initialiser of `home` calls `dir.filePath`.
    QTemporaryDir dir;
    QString home = dir.filePath("home");

    void SetUp() override { QDir().mkpath(home); }
    QString make(const QString &relative)
    {
        QDir().mkpath(home + '/' + relative);
        return home + '/' + relative;
    }
    QString file(const QString &relative)
    {
        VellTest::writeFile(home + '/' + relative, "{}");
        return home + '/' + relative;
    }
    // Looks at the disk anew on each call, so a test can add or remove a folder between two calls
    // and compare. The environment is passed as a hash, which keeps the real variables of the
    // process out of the result.
    HM::Locations at(const QHash<QString, QString> &env = {}) { return HM::locations(home, env); }
};

} // namespace

TEST_F(HarnessLocationsTest, ClaudeFoldersFromHomeEnvironmentAndSiblings)
{
    EXPECT_TRUE(at().claudeDirs.isEmpty());
    const QString claude = make(".claude");
    EXPECT_EQ(at().claudeDirs, QStringList{claude});
    EXPECT_EQ(at({{"CLAUDE_CONFIG_DIR", ""}}).claudeDirs, QStringList{claude}) << "an empty value is no value";

    const QString other = dir.filePath("elsewhere/claude");
    QDir().mkpath(other);
    // The default folder under the home comes first, the configured one after it.
    EXPECT_EQ(at({{"CLAUDE_CONFIG_DIR", other}}).claudeDirs, QStringList({claude, other}));
    // A configured folder not made yet counts when its parent holds the user file.
    const QString fresh = dir.filePath("fresh/claude");
    VellTest::writeFile(dir.filePath("fresh/.claude.json"), "{}");
    EXPECT_EQ(at({{"CLAUDE_CONFIG_DIR", fresh}}).claudeDirs, QStringList({claude, fresh}));

    // Siblings named ".claude-…" follow, folders and plain files alike, in the listing's order.
    const QString work = make(".claude-work");
    const QString personal = make(".claude-personal");
    const QString notes = file(".claude-notes");
    const QStringList dirs = at({{"CLAUDE_CONFIG_DIR", other}}).claudeDirs;
    // Stops the test here on a wrong count, because `begin() + 2` below needs at least two
    // entries.
    ASSERT_EQ(dirs.size(), 5);
    EXPECT_EQ(dirs.mid(0, 2), QStringList({claude, other}));
    // Compared as sets, so the test doesn't depend on the order in which the folder listing
    // returns the siblings.
    EXPECT_EQ(QSet<QString>(dirs.begin() + 2, dirs.end()), QSet<QString>({work, personal, notes}));

    // Without the folder, the user file beside it is enough.
    QDir(claude).removeRecursively();
    file(".claude.json");
    // Uses `contains` because the three siblings are still in the home and still listed. The path
    // of the folder is reported although the folder itself is gone.
    EXPECT_TRUE(at().claudeDirs.contains(claude));
}

TEST_F(HarnessLocationsTest, CodexOpencodeDesktopAndAgentHome)
{
    const QString codex = make(".codex");
    EXPECT_EQ(at({{"CODEX_HOME", codex}}).codexDirs, QStringList({codex, codex})) << "duplicates stay";
    // A configured folder that doesn't exist is dropped and the default one stays.
    EXPECT_EQ(at({{"CODEX_HOME", dir.filePath("none")}}).codexDirs, QStringList{codex});
    const QString opencode = make(".config/opencode");
    EXPECT_EQ(at().opencodeDirs, QStringList{opencode});

    EXPECT_FALSE(at().claudeDesktopDir);
    make(".config/Claude");
    EXPECT_FALSE(at().claudeDesktopDir) << "the folder alone is not a configuration";
    file(".config/Claude/claude_desktop_config.json");
    EXPECT_EQ(at().claudeDesktopDir, home + "/.config/Claude");

    EXPECT_FALSE(at().agentHome);
    make(".quorl/agent");
    // The result is the folder that holds "agent", not "agent" itself.
    EXPECT_EQ(at().agentHome, home + "/.quorl");
    make(".tobu/agent");
    EXPECT_EQ(at().agentHome, home + "/.tobu") << "the current name first";
    make("mine/agent");
    // The "~" stands for the home handed to `locations`, here the temporary one.
    EXPECT_EQ(at({{"TOBU_HOME", "~/mine"}}).agentHome, home + "/mine");
    const QString absolute = dir.filePath("abs");
    EXPECT_EQ(at({{"TOBU_HOME", absolute}}).agentHome, home + "/.tobu") << "no agent inside: the next one";
    QDir().mkpath(absolute + "/agent");
    EXPECT_EQ(at({{"TOBU_HOME", absolute}}).agentHome, absolute);
}

TEST_F(HarnessLocationsTest, TheShippedTextsAndTheCompanion)
{
    const HM::Locations l = at();
    EXPECT_EQ(l.home, home);
    // Asserted before the `->` below, which must not be used on an empty value. The home has no
    // agent folders at this point, so the texts don't depend on any setup being found.
    ASSERT_TRUE(l.skill);
    EXPECT_TRUE(l.skill->contains("tobu"));
    ASSERT_TRUE(l.opencodePlugin);
    ASSERT_TRUE(l.vellExtension);
    // The placeholder is still in the text: `locations` hands out templates, not finished files.
    EXPECT_TRUE(l.opencodePlugin->contains("{{vell_js}}"));
    EXPECT_TRUE(l.vellExtension->contains("{{vell_js}}"));

    const QString app = dir.filePath("app");
    QDir().mkpath(app);
    EXPECT_EQ(HM::appTool(app), app + "/vell") << "neither name there: the earlier one";
    VellTest::writeFile(app + "/vell", "#!/bin/sh\n");
    QFile::setPermissions(app + "/vell", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(HM::appTool(app), app + "/vell");
    VellTest::writeFile(app + "/tobu", "#!/bin/sh\n");
    // Both names exist now, but "tobu" lacks the execute permission, so being present is not
    // enough to win over "vell".
    EXPECT_EQ(HM::appTool(app), app + "/vell") << "not executable";
    QFile::setPermissions(app + "/tobu", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(HM::appTool(app), app + "/tobu");
}
