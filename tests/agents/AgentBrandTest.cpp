// What the agents area ships (the skill, the brand marks, the harness templates), the brands, and
// the roster of names a to-do can be assigned to.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "agents/base/AgentBrand.h"
#include "agents/base/AgentSessions.h"
#include "agents/harness/AgentSkill.h"
#include "agents/harness/HarnessManifests.h"
#include "agents/log/NoteActivity.h"
#include "notes/Note.h"
#include "platform/Clock.h"

namespace {

// A file that can't be opened reads as empty text, like an empty file. Comparing two results
// proves little unless one of them is also checked for some content.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(AgentResources, SkillLoadsAndBrokenTextGivesNone)
{
    const auto skill = AgentSkill::text();
    ASSERT_TRUE(skill);
    EXPECT_TRUE(skill->startsWith("---\nname: tobu\n")) << "a skill's front matter names it";
    EXPECT_TRUE(skill->contains("set_todo_state"));

    QTemporaryDir dir;
    const QString broken = dir.filePath("SKILL.md");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 0xC3 opens a two-byte character but a space follows, and 0xFF and 0xFE occur nowhere in
    // UTF-8. Reading has to refuse such bytes instead of replacing them.
    f.write("caf\xc3 \xff\xfe");
    f.close();
    EXPECT_FALSE(AgentSkill::read(broken)) << "not UTF-8";
    EXPECT_FALSE(AgentSkill::read(dir.filePath("missing.md")));
}

TEST(AgentResources, BrandMarksAreWhiteOnClear)
{
    for (const char *name : {"Claude Code", "Codex CLI"}) {
        SCOPED_TRACE(name);
        const auto image = AgentBrand::of(name)->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(128, 128));
        EXPECT_EQ(image->pixelColor(0, 0).alpha(), 0) << "the avatar's circle gives the colour";
        int opaque = 0;
        // Looks at every second pixel each way, 64 by 64 or 4096 points. Just the fully opaque
        // ones are held to white, which leaves out the half-clear pixels along the edges; more
        // than 200 of them must be found.
        for (int y = 0; y < image->height(); y += 2)
            for (int x = 0; x < image->width(); x += 2)
                if (image->pixelColor(x, y).alpha() == 255) {
                    ++opaque;
                    EXPECT_EQ(image->pixelColor(x, y).rgb(), QColor(Qt::white).rgb());
                }
        EXPECT_GT(opaque, 200) << "a mark, not an empty picture";
    }
    // A copy, so giving it another icon leaves the brand itself as it was.
    AgentBrand missing = *AgentBrand::of("claude");
    missing.icon = "gemini";
    EXPECT_FALSE(missing.image()) << "a brand whose icon is not shipped has no image";
}

TEST(AgentResources, HarnessFolderIsARealFolderKeptCurrent)
{
    const auto folder = HarnessManifests::bundledFolder();
    ASSERT_TRUE(folder);
    // A path starting with ":" lies in Qt's resources, which programs outside this process can't
    // open, so the files have to be on disk.
    EXPECT_FALSE(folder->startsWith(':'));
    for (const char *file : {"opencode/tobu-plugin.js", "vell/tobu-extension.js"}) {
        SCOPED_TRACE(file);
        const QString text = readAll(*folder + '/' + file);
        EXPECT_TRUE(text.contains("{{vell_js}}")) << "the setup puts the companion's path there";
        // The check before this one makes sure that the text isn't empty; otherwise two failed
        // reads would count as equal.
        EXPECT_EQ(text, readAll(QStringLiteral(":/Harnesses/") + file));
    }
    // A file changed or removed on disk is put back by the next call.
    const QString plugin = *folder + "/opencode/tobu-plugin.js";
    // One file is altered and the other removed, to cover both kinds of damage with a single call.
    VellTest::writeFile(plugin, "stale");
    QFile::remove(*folder + "/vell/tobu-extension.js");
    // This call does the repair, so it has to come before the files are read again. It must also
    // return the same folder as before.
    ASSERT_EQ(HarnessManifests::bundledFolder(), folder);
    EXPECT_TRUE(readAll(plugin).contains("{{vell_js}}"));
    EXPECT_TRUE(QFile::exists(*folder + "/vell/tobu-extension.js"));

    EXPECT_FALSE(HarnessManifests::extract(":/NoSuchFolder", QDir::tempPath() + "/never"));
    // A folder that cannot be made (its parent is a file) is no folder to copy from.
    QTemporaryDir dir;
    VellTest::writeFile(dir.filePath("file"), "x");
    EXPECT_FALSE(HarnessManifests::extract(":/Harnesses", dir.filePath("file/Harnesses")));
}

TEST(AgentBrands, EachKnownAgentAndAnUnknownOne)
{
    struct Case
    {
        const char *name;
        const char *icon; // nullptr: no brand
        int colorIndex;
    };
    // A brand is found by a word inside the name, whatever its case. With both words present, as
    // in "my claude codex", claude goes first. "opencode" contains neither and has no brand, like
    // the empty name.
    const Case cases[] = {{"Claude Code", "claude", 6}, {"claude", "claude", 6},  {"my claude codex", "claude", 6},
                          {"Codex", "openai", 7},       {"ChatGPT", "openai", 7}, {"OpenAI agent", "openai", 7},
                          {"opencode", nullptr, 0},     {"Gemini", nullptr, 0},   {"", nullptr, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto brand = AgentBrand::of(QString::fromUtf8(c.name));
        ASSERT_EQ(bool(brand), c.icon != nullptr);
        if (!brand)
            continue;
        EXPECT_EQ(brand->icon, c.icon);
        EXPECT_EQ(brand->colorIndex, c.colorIndex);
        // The brands' colours, 6 and 7, come after the six for people, which together make the
        // palette of eight checked at the end.
        EXPECT_GE(brand->colorIndex, NoteActivity::peopleColors) << "people keep 0 to 5";
    }
    EXPECT_EQ(AgentBrand::of("claude")->background(), QColor::fromRgbF(0.851f, 0.467f, 0.341f));
    EXPECT_EQ(AgentBrand::of("codex")->background(), QColor::fromRgbF(0.06f, 0.06f, 0.06f));

    // A person's colour is the same everywhere and never an agent brand's.
    EXPECT_EQ(NoteActivity::colorIndex(""), 1);
    EXPECT_EQ(NoteActivity::colorIndex("a"), 4); // 0xE40C292C % 6
    EXPECT_EQ(NoteActivity::colorIndex("Zoë"), NoteActivity::colorIndex("Zoë"));
    for (const char *name : {"Ann", "Bob", "Zoë", "李"})
        EXPECT_LT(NoteActivity::colorIndex(QString::fromUtf8(name)), NoteActivity::peopleColors);
    EXPECT_EQ(NoteActivity::palette().size(), 8);
}

namespace {

class RosterTest : public ::testing::Test
{
protected:
    QList<Note> notes;

    void SetUp() override
    {
        // The remembered roster and the sessions belong to the whole process, so they are cleared
        // before and after each test. The clock is fixed as well, so that the roster's minute
        // passes only when a test moves the time.
        AgentAssignees::resetForTesting();
        AgentSessions::resetForTesting();
        Clock::setFixedNow(QDateTime(QDate(2025, 6, 10), QTime(10, 0), Qt::UTC));
    }
    void TearDown() override
    {
        AgentAssignees::resetForTesting();
        AgentSessions::resetForTesting();
        Clock::reset();
    }
    // The reference points into the list and is good until the next add, which may move the notes.
    // Use it at once, as the chained setArchived does.
    Note &add(const QString &text)
    {
        notes.append(Note(QUuid::createUuid(), text, Clock::now()));
        return notes.last();
    }
    // Writes straight into the registry, without a hello request, so a test can give any agent
    // name it needs.
    void session(int id, const QString &agent)
    {
        AgentSessions::Session s;
        s.id = id;
        s.agent = agent;
        s.name = agent;
        s.started = s.lastActive = Clock::now();
        AgentSessions::sessions().insert(id, s);
    }
    // Drops the remembered roster first. With the clock standing still, a second call would
    // otherwise return the earlier list whatever was added since. AnAnswerServesForAMinute calls
    // AgentAssignees directly for that reason.
    QStringList known()
    {
        AgentAssignees::resetForTesting();
        return AgentAssignees::known(notes);
    }
};

} // namespace

TEST_F(RosterTest, UsedNamesFirstThenSessionsThenTheBuiltInAgents)
{
    EXPECT_EQ(known(), QStringList({"claude", "codex"})) << "an empty library and no sessions";

    add("# A\n- [ ] @ann one\n- [ ] @Claude two\n- [ ] @claude three\n- [ ] @bob x\n- [ ] @bob y\n- [ ] @bob z\n");
    // Zed has four uses, more than bob's three, so he would come first if archived notes counted.
    add("# Old\n- [ ] @zed a\n- [ ] @zed b\n- [ ] @zed c\n- [ ] @zed d\n").setArchived(true);
    add("# Gone\n- [ ] @yan a\n").setTrashed(true);
    session(1, "Gemini");
    session(2, "gemini");
    session(3, "Ann");
    // A reported name that "@" can't write: "@claude code" would assign the to-do to "claude".
    session(4, "Claude Code");
    // A digit, a hyphen and a dot are all fine after "@", so this name is kept, unlike the one
    // with a space.
    session(5, "gpt-5.1");
    // bob 3, claude 2 (two spellings), ann 1; the session of Ann is at ann's place; gemini once;
    // the archived and the trashed note count for nothing.
    const QStringList names = known();
    // Stops the test if names are missing, since the iterators below reach five places into the
    // list.
    ASSERT_EQ(names.size(), 6) << names.join(' ').toStdString();
    EXPECT_EQ(names.mid(0, 3), QStringList({"bob", "claude", "ann"}));
    // The sessions come in the registry's order, which is no fixed order.
    EXPECT_EQ(QSet<QString>(names.begin() + 3, names.begin() + 5), QSet<QString>({"gemini", "gpt-5.1"}));
    // The built-in agents fill up the end. Claude is already there as a used name and isn't
    // repeated, which leaves codex.
    EXPECT_EQ(names.last(), "codex");
}

TEST_F(RosterTest, TwelveMostUsedNamesLeaveNoRoomForOthers)
{
    QString text = "# Many\n";
    // Name number i is used i + 1 times, from p00 once to p14 fifteen times. No two counts are
    // equal, so the order is fully determined.
    for (int i = 0; i < 15; ++i)
        for (int use = 0; use <= i; ++use)
            text += QStringLiteral("- [ ] @p%1 task\n").arg(i, 2, 10, QLatin1Char('0'));
    add(text);
    session(1, "Gemini");
    QStringList expected;
    // From p14 down to p03 makes twelve names. The three least used drop out, and so do the Gemini
    // session and the built-in agents.
    for (int i = 14; i >= 3; --i)
        expected << QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(known(), expected);
}

TEST_F(RosterTest, AnAnswerServesForAMinute)
{
    add("# A\n- [ ] @ann one\n");
    const QStringList first = AgentAssignees::known(notes);
    EXPECT_EQ(first, QStringList({"ann", "claude", "codex"}));
    add("# B\n- [ ] @bob one\n- [ ] @bob two\n");
    // At 59 seconds the remembered answer still serves, although bob has two to-dos by now. One
    // more second makes it a full minute, and the roster is worked out again with bob ahead of
    // ann.
    Clock::setFixedNow(Clock::now().addSecs(59));
    EXPECT_EQ(AgentAssignees::known(notes), first) << "assigned since, within the minute";
    Clock::setFixedNow(Clock::now().addSecs(1));
    EXPECT_EQ(AgentAssignees::known(notes), QStringList({"bob", "ann", "claude", "codex"}));
}
