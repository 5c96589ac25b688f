// Rewriting coding agents' setups from the companion's earlier name to "tobu", on real files in a
// home folder of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TestSupport.h"
#include "agents/harness/HarnessMigration.h"
#include "platform/Clock.h"
#include "platform/VolatileDefaults.h"

#include <unistd.h>

namespace HM = HarnessMigration;

namespace {

// Where an older installation kept the companion; nothing needs to exist there.
const QString oldTool = QStringLiteral("/Applications/Orlamere.app/Contents/Helpers/vell");

// Text that can't be parsed gives an empty object, so a broken file shows up as a failed
// comparison.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonObject readJson(const QString &path)
{
    return json(VellTest::readFile(path));
}

// The key is a parameter because the harnesses differ in it: "mcpServers" for some, "mcp" for
// another.
QByteArray serverList(const QString &key, const QJsonObject &servers)
{
    return QJsonDocument(QJsonObject{{key, servers}}).toJson();
}

// The timeout stands for a setting of the user's that has to survive the move. Command and
// argument can be changed to make entries that aren't the companion's.
QJsonObject claudeVell(const QString &command = oldTool, const QString &argument = QStringLiteral("mcp"))
{
    return {{"type", "stdio"}, {"command", command}, {"args", QJsonArray{argument}}, {"timeout", 30}};
}

class HarnessRunTest : public ::testing::Test
{
protected:
    QString home = VellTest::homeRoot() + "/user";
    // Just a path; nothing is put there by the fixture. A test may assign another before it calls
    // run(), which reads it afresh each time.
    QString tool = VellTest::homeRoot() + "/app/tobu";
    // Must name the same day as the fixed clock in SetUp, because the names of the backups end in
    // it.
    QString today = QStringLiteral("2026-03-14");

    void SetUp() override
    {
        QDir().mkpath(home);
        Clock::setFixedNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0), Clock::timeZone()));
    }
    // The fixed time would otherwise stay in force for whatever test runs next in the same
    // process.
    void TearDown() override { Clock::reset(); }

    QString at(const QString &relative) const { return home + '/' + relative; }
    void write(const QString &relative, const QByteArray &text) { VellTest::writeFile(at(relative), text); }
    QByteArray read(const QString &relative) const { return VellTest::readFile(at(relative)); }
    bool exists(const QString &relative) const { return QFileInfo::exists(at(relative)); }

    // Built anew on every call from the current home and tool. All the folders lie under the
    // test's own home, and the texts carry a {{vell_js}} placeholder, twice in the extension, to
    // show that each occurrence is filled in.
    HM::Locations locations() const
    {
        HM::Locations l;
        l.home = home;
        l.tool = tool;
        l.claudeDirs = {at(".claude")};
        l.codexDirs = {at(".codex")};
        l.opencodeDirs = {at(".config/opencode")};
        l.claudeDesktopDir = at(".config/Claude");
        l.agentHome = at(".tobu");
        l.skill = QStringLiteral("# Tobu skill\n");
        l.opencodePlugin = QStringLiteral("export const TOBU = {{vell_js}};\n");
        l.vellExtension = QStringLiteral("module.exports.tool = {{vell_js}}; // {{vell_js}}\n");
        return l;
    }
    HM::Result run() const { return HM::run(locations()); }

    // Every file under the home folder with its bytes, to see what a run touched.
    QMap<QString, QByteArray> tree() const
    {
        QMap<QString, QByteArray> files;
        // Nearly everything here lies in folders whose names start with a dot, which the walk
        // would skip without the Hidden flag.
        QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The key is the path relative to the home folder; the extra 1 drops the slash.
            files.insert(path.mid(home.size() + 1), VellTest::readFile(path));
        }
        return files;
    }
};

} // namespace

TEST_F(HarnessRunTest, ClaudeUserFileAcrossWhatUsersHave)
{
    const QJsonObject other{{"command", "/usr/bin/other"}, {"args", QJsonArray{"serve"}}};
    // What becomes of the old entry: the command is the new tool, argument and timeout are carried
    // over, and the "type" is gone.
    const QJsonObject migrated{{"command", tool}, {"args", QJsonArray{"mcp"}}, {"timeout", 30}};
    // An entry the user made under the new name. It wins over the migrated one, whatever it runs.
    const QJsonObject theirTobu{{"command", "/elsewhere/tobu"}, {"args", QJsonArray{"mcp", "--x"}}};
    struct Row
    {
        const char *name;
        std::optional<QByteArray> before; // none: no file
        std::optional<QJsonObject> after; // none: the file stays byte for byte
        bool problem = false;
    };
    // An entry moves only if both its program and its argument are the companion's: "serve" as the
    // argument, or "vellum" as the program, leaves the file alone. Text that isn't a plain JSON
    // object is reported as a problem, while a missing or empty file is passed over in silence.
    const QList<Row> rows = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"no server list", R"({"theme": "dark"})", std::nullopt},
        {"with other servers", serverList("mcpServers", {{"vell", claudeVell()}, {"other", other}}) + "",
         QJsonObject{{"mcpServers", QJsonObject{{"tobu", migrated}, {"other", other}}}}},
        {"only the companion, a link to a bundle's helper", serverList("mcpServers", {{"vell", claudeVell()}}),
         QJsonObject{{"mcpServers", QJsonObject{{"tobu", migrated}}}}},
        {"already migrated", serverList("mcpServers", {{"tobu", migrated}}), std::nullopt},
        {"both names: theirs stays", serverList("mcpServers", {{"vell", claudeVell()}, {"tobu", theirTobu}}),
         QJsonObject{{"mcpServers", QJsonObject{{"tobu", theirTobu}}}}},
        {"another argument", serverList("mcpServers", {{"vell", claudeVell(oldTool, "serve")}}), std::nullopt},
        {"another program", serverList("mcpServers", {{"vell", claudeVell("/usr/local/bin/vellum")}}), std::nullopt},
        {"comments", "{\n  // mine\n  \"mcpServers\": {}\n}\n", std::nullopt, true},
        {"a list", "[1, 2]", std::nullopt, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A backup's name holds nothing but the day, so one left by an earlier row would be taken
        // for this row's.
        QDir(home).removeRecursively();
        QDir().mkpath(at(".claude"));
        if (row.before)
            write(".claude.json", *row.before);
        const HM::Result result = run();
        const QString file = at(".claude.json");
        const QString backup = file + ".before-tobu-" + today;
        if (row.after) {
            EXPECT_EQ(readJson(file), *row.after);
            // Compared as bytes, since the parsed object above can't show whether the file still
            // ends in a newline.
            EXPECT_TRUE(read(".claude.json").endsWith("}\n"));
            EXPECT_EQ(result.changed, QStringList{file});
            EXPECT_EQ(VellTest::readFile(backup), *row.before);
        } else {
            EXPECT_EQ(exists(".claude.json"), bool(row.before));
            if (row.before) {
                // Byte for byte, so that even a rewrite with the same meaning but another layout
                // would fail.
                EXPECT_EQ(read(".claude.json"), *row.before);
            }
            EXPECT_TRUE(result.changed.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(backup)) << "a file left alone is not copied";
        }
        EXPECT_EQ(result.problems, row.problem ? QStringList{file + " isn't plain JSON, left alone"} : QStringList());
    }
}

TEST_F(HarnessRunTest, EachHarnessGetsItsOwnForm)
{
    const QJsonObject other{{"type", "local"}, {"command", QJsonArray{"/usr/bin/other"}}};
    write(".config/opencode/opencode.json",
          serverList(
              "mcp",
              {{"vell", QJsonObject{{"type", "local"}, {"command", QJsonArray{oldTool, "mcp"}}}}, {"other", other}}));
    write(".config/Claude/claude_desktop_config.json",
          QJsonDocument(QJsonObject{{"mcpServers", QJsonObject{{"vell", claudeVell()}}}, {"keep", true}}).toJson());
    // A shell command line in a list, with its own way of saying how it is offered.
    write(".tobu/agent/mcp.json",
          serverList("mcpServers",
                     {{"vell",
                       QJsonObject{{"command", QJsonArray{oldTool, "mcp"}},
                                   {"exposure", "deferred"},
                                   {"env", QJsonObject{{"OLD", "1"}}}}}}));
    const HM::Result result = run();
    EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join('\n').toStdString();

    // This harness keeps program and arguments in one list, so the new entry does too, and it
    // gains "enabled": true.
    EXPECT_EQ(
        readJson(at(".config/opencode/opencode.json")),
        (QJsonObject{
            {"mcp",
             QJsonObject{
                 {"tobu", QJsonObject{{"type", "local"}, {"command", QJsonArray{tool, "mcp"}}, {"enabled", true}}},
                 {"other", other}}}}));
    // With its last server gone, the whole "mcpServers" key goes as well, and not an empty object
    // in its place.
    EXPECT_EQ(readJson(at(".config/Claude/claude_desktop_config.json")), (QJsonObject{{"keep", true}}))
        << "Claude Desktop loses the old entry and gets no new one";
    // The command list is split into a program and its arguments. The exposure is kept as the user
    // had it, but the old environment is replaced: OLD is gone and TOBU_AGENT is there.
    EXPECT_EQ(readJson(at(".tobu/agent/mcp.json")),
              (QJsonObject{{"mcpServers",
                            QJsonObject{{"tobu",
                                         QJsonObject{{"command", tool},
                                                     {"args", QJsonArray{"mcp"}},
                                                     {"exposure", "deferred"},
                                                     {"env", QJsonObject{{"TOBU_AGENT", "vell"}}}}}}}}));

    // Without an exposure of its own the agent home's entry is offered directly.
    write(".tobu/agent/mcp.json", serverList("mcpServers", {{"vell", QJsonArray{oldTool, "hook"}}}));
    (void)run();
    // The entry was a bare list this time, not an object with a "command", and is moved all the
    // same.
    EXPECT_EQ(readJson(at(".tobu/agent/mcp.json"))["mcpServers"][u"tobu"][u"exposure"], "direct");
}

TEST_F(HarnessRunTest, CompanionCommandsWhereverTheyLie)
{
    const QString app = VellTest::homeRoot() + "/Apps";
    // Makes a bundle with nothing in it but its property list and returns the path its helper
    // would have. As the helper itself doesn't exist, the answer has to come from the identifier,
    // which is deliberately not the first string in the list.
    const auto bundle = [&](const QString &name, const QString &identifier) {
        VellTest::writeFile(app + '/' + name + "/Contents/Info.plist",
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                            "<string>x</string><key>CFBundleIdentifier</key><string>"
                                + identifier.toUtf8() + "</string></dict></plist>");
        return app + '/' + name + "/Contents/Helpers/vell";
    };
    VellTest::writeFile(VellTest::homeRoot() + "/bin/vell", "#!/bin/sh\n"); // an unrelated program
    VellTest::writeFile(VellTest::homeRoot() + "/app/vell", "#!/bin/sh\n"); // the earlier install, still there
    // Makes the folders on the way and then the link. The target needn't exist, which the rows
    // with dangling links rely on.
    const auto link = [&](const QString &name, const QString &target) {
        const QString path = VellTest::homeRoot() + "/links/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::link(target, path);
        return path;
    };
    struct Row
    {
        const char *name;
        QString command;
        bool companion;
    };
    // An identifier counts if it is the product's own or continues it after a dot, so
    // "orlamere.beta" passes and "orlamerex" doesn't. A link is judged by its target when there is
    // one: a dangling link named vell is accepted, and one that leads to an unrelated program is
    // not.
    const QList<Row> rows = {
        {"the companion itself", tool, true},
        {"another name", VellTest::homeRoot() + "/app/vellum", false},
        {"a helper of a bundle not on this disk", oldTool, true},
        {"the product's beta bundle", bundle("Beta.app", "fm.dral.orlamere.beta"), true},
        {"the product's bundle", bundle("Orlamere.app", "fm.dral.orlamere"), true},
        {"another product's bundle", bundle("Other.app", "fm.dral.orlamerex"), false},
        {"a link to the companion", link("tobu", tool), true},
        {"a link into a helper folder", link("vell", "/nowhere/X.app/Contents/Helpers/vell"), true},
        {"a link to something gone", link("gone/vell", VellTest::homeRoot() + "/missing"), true},
        {"a link to an unrelated program", link("other/vell", VellTest::homeRoot() + "/bin/vell"), false},
        // Installed on this system: the earlier name beside the companion, and the user's link to it.
        {"the earlier name beside the companion", VellTest::homeRoot() + "/app/vell", true},
        {"the user's link to the earlier name", link("local/bin/vell", VellTest::homeRoot() + "/app/vell"), true},
        {"an unrelated program", VellTest::homeRoot() + "/bin/vell", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HM::isCompanionCommand(row.command, tool), row.companion) << row.command.toStdString();
    }
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const QString before = QDir::currentPath();
    QDir::setCurrent("/");
    EXPECT_FALSE(HM::isCompanionCommand("vell", tool)) << "a bare name from the root folder";
    QDir::setCurrent(before);
}

TEST_F(HarnessRunTest, CommandWords)
{
    // Quotes group as in a shell and join with what touches them: in x"y 'z"w the double quotes
    // protect the blank and the single quote, giving one word, xy 'zw. An empty pair of quotes
    // yields no word, and an unclosed quote runs to the end of the text.
    const QList<std::pair<QString, QStringList>> rows = {
        {"a  b\tc", {"a", "b", "c"}},     {"'/my apps/vell' hook Stop", {"/my apps/vell", "hook", "Stop"}},
        {"x\"y 'z\"w", {"xy 'zw"}},       {"a '' b", {"a", "b"}},
        {"\"unclosed a", {"unclosed a"}}, {"", {}},
    };
    for (const auto &[command, words] : rows)
        EXPECT_EQ(HM::splitCommandWords(command), words) << command.toStdString();
}

TEST_F(HarnessRunTest, CodexTableIsEditedLineByLine)
{
    // Quotes and a backslash in the path, because both need escaping inside a quoted TOML string.
    tool = R"(/opt/we "x"\y/tobu)";
    // The old table is made awkward on purpose: blanks around its header, a tab before the
    // command, a comment after the arguments, a setting of the user's, a table below it, and the
    // next table following with no blank line between.
    const QByteArray before = "# my codex\n"
                              "model = \"o4\"\n"
                              "\n"
                              "[mcp_servers.other]\n"
                              "command = \"/usr/bin/other\"\n"
                              "\n"
                              "  [mcp_servers.vell]  \n"
                              "\t  command = \""
        + oldTool.toUtf8()
        + "\"\n"
          "args = [\"mcp\"]   # the server\n"
          "command_timeout = 20\n"
          "\n"
          "[mcp_servers.vell.env]\n"
          "TOBU_X = \"1\"\n"
          "[profiles.fast]\n"
          "model = \"mini\"\n";
    // Only the two headers and the command line differ from the text above, and the header and
    // command lose their indent. The comment, the timeout and the blank lines stay as they were.
    const QByteArray after = "# my codex\n"
                             "model = \"o4\"\n"
                             "\n"
                             "[mcp_servers.other]\n"
                             "command = \"/usr/bin/other\"\n"
                             "\n"
                             "[mcp_servers.tobu]\n"
                             "command = \"/opt/we \\\"x\\\"\\\\y/tobu\"\n"
                             "args = [\"mcp\"]   # the server\n"
                             "command_timeout = 20\n"
                             "\n"
                             "[mcp_servers.tobu.env]\n"
                             "TOBU_X = \"1\"\n"
                             "[profiles.fast]\n"
                             "model = \"mini\"\n";
    write(".codex/config.toml", before);
    EXPECT_EQ(run().changed, QStringList{at(".codex/config.toml")});
    EXPECT_EQ(read(".codex/config.toml"), after);
    // The copy holds the text from before the rewrite, with its blanks and its tab.
    EXPECT_EQ(read(".codex/config.toml.before-tobu-" + today), before);

    // With the new table there already, the old one goes with its own tables and the rest stays.
    const QByteArray both = "[mcp_servers.tobu]\ncommand = \"/x/tobu\"\n[mcp_servers.vell]\ncommand = \""
        + oldTool.toUtf8() + "\"\n[mcp_servers.vell.env]\nA = \"1\"\n[other]\nk = 1";
    write(".codex/config.toml", both);
    (void)run();
    // The table of the new name keeps its own command, "/x/tobu", and the last line still has no
    // newline at its end.
    EXPECT_EQ(read(".codex/config.toml"), "[mcp_servers.tobu]\ncommand = \"/x/tobu\"\n[other]\nk = 1");

    // Three tables that must stay: one without a command, one that runs another program, and one
    // where the companion's command belongs to the next table. The search for the command has to
    // stop at the next header.
    for (const QByteArray &left : {QByteArray("[mcp_servers.vell]\nargs = [\"mcp\"]\n"),
                                   QByteArray("[mcp_servers.vell]\ncommand = \"/usr/bin/vellum\"\n"),
                                   QByteArray("[mcp_servers.vell]\n[x]\ncommand = \"" + oldTool.toUtf8() + "\"\n")}) {
        // The copy from the first run is still there and would make the last check of this loop
        // fail.
        QFile::remove(at(".codex/config.toml.before-tobu-" + today));
        write(".codex/config.toml", left);
        EXPECT_TRUE(run().changed.isEmpty()) << left.toStdString();
        EXPECT_EQ(read(".codex/config.toml"), left);
        EXPECT_FALSE(exists(".codex/config.toml.before-tobu-" + today));
    }
}

TEST_F(HarnessRunTest, HookCommandsRunTheCompanionUnderItsNewName)
{
    // An apostrophe in the path, since hook commands are shell lines and a simply quoted path
    // would end there.
    tool = VellTest::homeRoot() + "/it's/tobu";
    // Wraps the commands in the nesting that hook settings use. The "Odd" event holds a string
    // where a list belongs, to show that an unexpected shape is passed over and kept.
    const auto settings = [](const QJsonArray &commands) {
        QJsonArray hooks;
        for (const QJsonValue &c : commands)
            hooks.append(QJsonObject{{"type", "command"}, {"command", c}, {"timeout", 5}});
        return QJsonDocument(
                   QJsonObject{{"model", "opus"},
                               {"hooks",
                                QJsonObject{{"PreToolUse", QJsonArray{QJsonObject{{"matcher", "*"}, {"hooks", hooks}}}},
                                            {"Odd", "not a list"}}}})
            .toJson();
    };
    write(".claude/settings.json",
          settings({oldTool + " hook PreToolUse", "'" + oldTool + "'  hook", oldTool + " hook --note \"My Plan\"",
                    oldTool + " mcp", "/usr/bin/other hook Stop"}));
    // Hooks without a single companion command, to be left unwritten.
    write(".codex/hooks.json", settings({"/usr/bin/other hook Stop"}));
    const HM::Result result = run();
    EXPECT_EQ(result.changed, QStringList{at(".claude/settings.json")});
    const QJsonArray hooks = readJson(at(".claude/settings.json"))["hooks"][u"PreToolUse"][0][u"hooks"].toArray();
    // Inside single quotes a shell has no escape, so an apostrophe is written as closing quote,
    // escaped quote, opening quote: it's becomes 'it'\''s'.
    const QString quoted = "'" + VellTest::homeRoot() + "/it'\\''s/tobu'";
    QStringList commands;
    for (const QJsonValue &hook : hooks)
        commands.append(hook["command"].toString());
    // The first three now run the new tool, with the double blank after the second one's path
    // reduced to one and the quotes around "My Plan" intact. The companion's "mcp" command is no
    // hook and stays, as does the other program's.
    EXPECT_EQ(commands,
              QStringList({quoted + " hook PreToolUse", quoted + " hook", quoted + " hook --note \"My Plan\"",
                           oldTool + " mcp", "/usr/bin/other hook Stop"}));
    // Settings beside a rewritten command are carried over.
    EXPECT_EQ(hooks[0][u"timeout"], 5);
    EXPECT_EQ(readJson(at(".claude/settings.json"))["hooks"][u"Odd"], "not a list");
    EXPECT_FALSE(exists(".codex/hooks.json.before-tobu-" + today)) << "nothing to change: not written";
}

TEST_F(HarnessRunTest, SkillsPlugInsAndExtensionsMove)
{
    // Three starting points for the skill: an old folder with a further file in it, a new folder
    // with an outdated text, and, for the third harness, none at all.
    write(".claude/skills/vell/SKILL.md", "old skill");
    write(".claude/skills/vell/notes/extra.md", "theirs");
    write(".codex/skills/tobu/SKILL.md", "an older text");
    QDir().mkpath(at(".config/opencode"));
    write(".config/opencode/plugins/vell.js", "old plug-in");
    write(".tobu/agent/extensions/vell.js", "old extension");
    const HM::Result result = run();
    EXPECT_TRUE(result.problems.isEmpty());
    // The old folder goes as a whole, with the further file inside it.
    EXPECT_FALSE(exists(".claude/skills/vell"));
    EXPECT_EQ(read(".claude/skills/tobu/SKILL.md"), "# Tobu skill\n");
    EXPECT_EQ(read(".codex/skills/tobu/SKILL.md"), "# Tobu skill\n") << "refreshed";
    EXPECT_FALSE(exists(".config/opencode/skills")) << "no skill before, none now";
    EXPECT_FALSE(exists(".config/opencode/plugins/vell.js"));
    // The tool's path as a JavaScript string: it is put into a one-element JSON array, written
    // compactly, and the two brackets are cut off. That way the path is escaped just as JSON would
    // do it.
    const QString literal = QJsonDocument(QJsonArray{tool}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    EXPECT_EQ(read(".config/opencode/plugins/tobu.js"), "export const TOBU = " + literal.toUtf8() + ";\n");
    EXPECT_EQ(read(".tobu/agent/extensions/tobu.js"),
              "module.exports.tool = " + literal.toUtf8() + "; // " + literal.toUtf8() + "\n");
    // The order is checked too. For skills the old folder goes before the new file is written; for
    // plug-ins and extensions the new file is there before the old one is removed.
    EXPECT_EQ(
        result.changed,
        QStringList({at(".claude/skills/vell"), at(".claude/skills/tobu/SKILL.md"), at(".codex/skills/tobu/SKILL.md"),
                     at(".config/opencode/plugins/tobu.js"), at(".config/opencode/plugins/vell.js"),
                     at(".tobu/agent/extensions/tobu.js"), at(".tobu/agent/extensions/vell.js")}));

    // Without a template the old plug-in still goes.
    write(".config/opencode/plugins/vell.js", "old plug-in");
    // Left over from the first run; it has to go, or the last check couldn't show that no new
    // plug-in is written without a template.
    QFile::remove(at(".config/opencode/plugins/tobu.js"));
    HM::Locations l = locations();
    l.opencodePlugin.reset();
    (void)HM::run(l);
    EXPECT_FALSE(exists(".config/opencode/plugins/vell.js"));
    EXPECT_FALSE(exists(".config/opencode/plugins/tobu.js"));
}

TEST_F(HarnessRunTest, OneBackupADayKeepingTheFilesPermissions)
{
    // The additional "secret" value only makes this text differ from the later one, so that the
    // backup shows which of the two it was taken from.
    const QByteArray first = serverList("mcpServers", {{"vell", claudeVell()}, {"secret", "token"}});
    write(".claude.json", first);
    QFile::setPermissions(at(".claude.json"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir().mkpath(at(".claude"));
    (void)run();
    write(".claude.json", serverList("mcpServers", {{"vell", claudeVell()}}));
    (void)run();
    // The second run of the day finds a copy under the same name and leaves it. Taking a new one
    // would lose the text the user started with.
    EXPECT_EQ(read(".claude.json.before-tobu-" + today), first) << "the copy taken before the day's first run";
    // The file may hold the harness's keys: its copy and its new text are as private as it was.
    const QFileDevice::Permissions privateOnly = QFile::permissions(at(".claude.json.before-tobu-" + today));
    EXPECT_FALSE(privateOnly & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_EQ(QFile::permissions(at(".claude.json")), privateOnly);

    // A new day gives the backup a new name, so a further copy is taken beside the first.
    Clock::setFixedNow(QDateTime(QDate(2026, 3, 15), QTime(9, 0), Clock::timeZone()));
    write(".claude.json", serverList("mcpServers", {{"vell", claudeVell()}}));
    (void)run();
    EXPECT_TRUE(exists(".claude.json.before-tobu-2026-03-15"));
}

TEST_F(HarnessRunTest, FailedWritesKeepTheOldFileAndSaySo)
{
    // The 8000 characters push this file over the limit of 4096 bytes set below, while the skill's
    // short text still fits. So one write fails and a later one succeeds within the same run.
    const QByteArray old = serverList("mcpServers", {{"vell", claudeVell()}, {"big", QString(8000, 'x')}});
    write(".claude.json", old);
    // A full disk, as the process's file size limit (it holds for every user, root too).
    write(".claude/skills/vell/SKILL.md", "old");
    // The limit lives only inside the lambda, so it is lifted before the test reads and writes
    // files of its own again.
    const HM::Result result = [&] {
        VellTest::FileSizeLimit limit(4096);
        return run();
    }();
    // The old text is there in full, neither cut off nor emptied by the failed attempt.
    EXPECT_EQ(read(".claude.json"), old);
    ASSERT_FALSE(result.problems.isEmpty());
    EXPECT_EQ(result.problems[0], at(".claude.json") + ": couldn't write it (File too large)");
    EXPECT_EQ(read(".claude/skills/tobu/SKILL.md"), "# Tobu skill\n") << "the next file is still done";

    // Something in the way of the new skill folder.
    write(".codex/skills/vell/SKILL.md", "old");
    // A plain file where the skill's folder would have to be, so nothing can be created beneath
    // it.
    write(".codex/skills/tobu", "a file");
    const HM::Result blocked = run();
    // Just the one: with the limit lifted, the large file that failed before is now written
    // without complaint.
    ASSERT_EQ(blocked.problems.size(), 1);
    EXPECT_TRUE(blocked.problems[0].startsWith(at(".codex/skills/tobu/SKILL.md") + ": couldn't write it ("));

    if (::geteuid() != 0) { // the administrator may write read-only files
        write(".config/Claude/claude_desktop_config.json", serverList("mcpServers", {{"vell", claudeVell()}}));
        QFile::setPermissions(at(".config/Claude/claude_desktop_config.json"), QFileDevice::ReadOwner);
        const HM::Result readOnly = run();
        // Looked up among all the problems, because the blocked skill folder from above is still
        // there and is reported again.
        EXPECT_TRUE(readOnly.problems.contains(at(".config/Claude/claude_desktop_config.json")
                                               + ": couldn't write it (Permission denied)"));
        EXPECT_EQ(readJson(at(".config/Claude/claude_desktop_config.json"))["mcpServers"][u"vell"], claudeVell());
    }
}

// Links are written through, and stay links with their files' permissions, while they lead into
// the harness's folder or the user's home (dotfiles kept in a folder of their own); not elsewhere.
TEST_F(HarnessRunTest, LinksAreFollowedOnlyIntoTheHarnessFolderOrTheHome)
{
    // Beside the user's home folder, not in it, so links that lead here are out of bounds.
    const QString outside = VellTest::homeRoot() + "/shared";
    VellTest::writeFile(outside + "/skills/vell/SKILL.md", "shared skill");
    const QByteArray hooks
        = QJsonDocument(
              QJsonObject{{"hooks",
                           QJsonObject{{"Stop",
                                        QJsonArray{QJsonObject{
                                            {"hooks", QJsonArray{QJsonObject{{"command", oldTool + " hook"}}}}}}}}}})
              .toJson();
    VellTest::writeFile(outside + "/settings.json", hooks);
    QDir().mkpath(at(".claude"));
    // Here the link is the folder above the skill, not the skill itself, so checking the last part
    // of a path wouldn't be enough.
    QFile::link(outside + "/skills", at(".claude/skills"));
    QFile::link(outside + "/settings.json", at(".claude/settings.json"));
    // A link that stays inside is written through, and stays a link.
    write(".codex/real-hooks.json", hooks);
    QFile::link(at(".codex/real-hooks.json"), at(".codex/hooks.json"));
    write("dotfiles/opencode.json", serverList("mcp", {{"vell", QJsonArray{oldTool, "mcp"}}}));
    QFile::setPermissions(at("dotfiles/opencode.json"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir().mkpath(at(".config/opencode"));
    // A relative target counts from the link's own folder: two steps up from .config/opencode is
    // the home folder, and from there it leads into dotfiles.
    QFile::link("../../dotfiles/opencode.json", at(".config/opencode/opencode.json"));

    const HM::Result result = run();
    EXPECT_EQ(VellTest::readFile(outside + "/settings.json"), hooks);
    EXPECT_EQ(VellTest::readFile(outside + "/skills/vell/SKILL.md"), "shared skill");
    const QString outsideBoth = " and the home folder)";
    // Each step is refused and reported by itself, so a failed removal of the old skill doesn't
    // keep the new one from being tried.
    EXPECT_EQ(result.problems,
              QStringList(
                  {at(".claude/settings.json") + ": couldn't write it (it leads outside " + at(".claude") + outsideBoth,
                   at(".claude/skills/vell") + ": couldn't remove it (it leads outside " + at(".claude") + outsideBoth,
                   at(".claude/skills/tobu/SKILL.md") + ": couldn't write it (it leads outside " + at(".claude")
                       + outsideBoth}));
    // Replacing the link with a regular file would pass the content checks, yet cut the user's
    // setup off from the file it leads to.
    EXPECT_TRUE(QFileInfo(at(".codex/hooks.json")).isSymLink());
    EXPECT_TRUE(read(".codex/real-hooks.json").contains(tool.toUtf8() + "' hook"));
    EXPECT_TRUE(QFileInfo(at(".config/opencode/opencode.json")).isSymLink());
    EXPECT_EQ(readJson(at("dotfiles/opencode.json"))["mcp"].toObject()["tobu"].toObject()["command"],
              (QJsonArray{tool, "mcp"}));
    // The nine bits for owner, group and others. Qt also reports what the current user may do, and
    // without this mask those flags would spoil the comparison.
    const QFileDevice::Permissions anyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(at("dotfiles/opencode.json")).permissions() & anyone,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The backup lies beside the link, as the file the user knows, and holds the old text itself.
    const QFileInfo backup(at(".config/opencode/opencode.json.before-tobu-" + today));
    // Both are asked because isFile() follows links: a link copied as a link would pass the first
    // half alone.
    EXPECT_TRUE(backup.isFile() && !backup.isSymLink());
    EXPECT_TRUE(VellTest::readFile(backup.filePath()).contains("vell"));
}

TEST_F(HarnessRunTest, ASecondRunChangesNothing)
{
    write(".claude.json", serverList("mcpServers", {{"vell", claudeVell()}}));
    write(
        ".claude/settings.json",
        QJsonDocument(
            QJsonObject{{"hooks",
                         QJsonObject{{"Stop",
                                      QJsonArray{QJsonObject{
                                          {"hooks", QJsonArray{QJsonObject{{"command", oldTool + " hook Stop"}}}}}}}}}})
            .toJson());
    write(".claude/skills/vell/SKILL.md", "old");
    write(".codex/config.toml", "[mcp_servers.vell]\ncommand = \"" + oldTool.toUtf8() + "\"\n");
    write(".config/opencode/opencode.json", serverList("mcp", {{"vell", QJsonArray{oldTool, "mcp"}}}));
    write(".config/opencode/plugins/vell.js", "old");
    write(".config/Claude/claude_desktop_config.json", serverList("mcpServers", {{"vell", claudeVell()}}));
    write(".tobu/agent/mcp.json", serverList("mcpServers", {{"vell", claudeVell()}}));
    write(".tobu/agent/extensions/vell.js", "old");
    const HM::Result first = run();
    EXPECT_TRUE(first.problems.isEmpty()) << first.problems.join('\n').toStdString();
    // Twelve paths from nine files: the skill, the plug-in and the extension count twice, once for
    // the new one and once for the old one removed, and the other six are changed in place.
    EXPECT_EQ(first.changed.size(), 12);
    // Taken between the two runs, as the state the second must reproduce.
    const auto once = tree();

    // Hooks and skills already under the new name are written again, with the same bytes; the
    // skill, new in the first run, only now has a file to back up.
    const HM::Result second = run();
    EXPECT_EQ(second.changed, QStringList({at(".claude/settings.json"), at(".claude/skills/tobu/SKILL.md")}));
    EXPECT_TRUE(second.problems.isEmpty());
    auto twice = tree();
    // take() removes the one new file from the second tree while checking its text, so everything
    // else can be compared in one go.
    EXPECT_EQ(twice.take(".claude/skills/tobu/SKILL.md.before-tobu-" + today), "# Tobu skill\n");
    EXPECT_EQ(twice, once);
}

TEST_F(HarnessRunTest, RunsOnceAtLaunchAndOnlyWithACompanion)
{
    VolatileDefaults defaults;
    write(".claude.json", serverList("mcpServers", {{"vell", claudeVell()}}));
    QDir().mkpath(at(".claude"));
    int located = 0;
    // Handed over as a function, so the locations are worked out only when a run really starts.
    // The count proves it: four calls of runOnce below, one call of this.
    const auto locate = [&] {
        ++located;
        return locations();
    };
    EXPECT_FALSE(HM::runOnce(defaults, tool, locate)) << "no companion yet";
    // An attempt that finds no usable companion must not set the mark, or the setups would never
    // be moved once it is installed.
    EXPECT_FALSE(defaults.contains("harnessMigrationTobu"));
    // Written without the permission to execute, which a file needs before it counts as a
    // companion.
    VellTest::writeFile(tool, "#!/bin/sh\n");
    EXPECT_FALSE(HM::runOnce(defaults, tool, locate)) << "not executable";
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    auto started = HM::runOnce(defaults, tool, locate);
    ASSERT_TRUE(started);
    // The work goes on apart from the caller, so its result and the mark are looked at only after
    // it has finished.
    started->waitForFinished();
    EXPECT_TRUE(defaults.boolValue("harnessMigrationTobu"));
    EXPECT_EQ(started->result().changed, QStringList{at(".claude.json")});
    EXPECT_EQ(HM::consoleLines(started->result()),
              QStringList{"Tobu: harness setups moved to tobu: " + at(".claude.json")});

    // The old entry is put back, so that there would be work to do and the mark alone prevents a
    // second run.
    write(".claude.json", serverList("mcpServers", {{"vell", claudeVell()}}));
    EXPECT_FALSE(HM::runOnce(defaults, tool, locate)) << "once for good";
    EXPECT_EQ(located, 1);

    EXPECT_TRUE(HM::consoleLines({}).isEmpty());
    // All changed paths share one line, while a problem gets a line to itself. An empty result
    // prints nothing, so a launch with nothing to move stays quiet.
    EXPECT_EQ(HM::consoleLines({{"/a", "/b"}, {"/c isn't plain JSON, left alone"}}),
              QStringList({"Tobu: harness setups moved to tobu: /a, /b", "Tobu: /c isn't plain JSON, left alone"}));
}
