// The session registry, hooks, status and restarts, without a library.
#include <gtest/gtest.h>

#include <QTimeZone>

#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "agents/base/AgentIdentity.h"
#include "agents/base/AgentSessions.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

namespace AS = AgentSessions;

namespace {

// The fixture pins the clock to this moment plus a number of seconds, so the window edges below
// (179 against 180, 599 against 600) are exact however long a test runs.
const QDateTime t0 = QDateTime(QDate(2026, 3, 4), QTime(10, 0), QTimeZone::utc());

// A process id that no process has any more.
int deadPID()
{
    const pid_t child = fork();
    // _exit leaves the child at once, without running exit handlers or flushing the output buffers
    // it copied from the test process.
    if (child == 0)
        _exit(0);
    // Until it is waited for, an exited child stays in the process table as a zombie and its id
    // still answers to signals, so it would pass for a live process.
    waitpid(child, nullptr, 0);
    return int(child);
}

// Sessions, claims and events are kept for the whole process and not in an object the fixture
// could own, so each test starts from a reset and pins the clock itself.
class SessionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AS::resetForTesting();
        AgentEvents::resetForTesting();
        // The snapshot written at quit lies in the defaults and outlives resetForTesting, which
        // the restart test relies on. Left here, it could give its names and claims to the first
        // hello of another test.
        Defaults::standard().remove(AS::atQuitKey);
        at(0);
    }
    void TearDown() override
    {
        AS::resetForTesting();
        Clock::reset();
    }
    void at(int seconds) { Clock::setFixedNow(t0.addSecs(seconds)); }

    // By default the hook comes from the test's own process, which is sure to be alive, so pruning
    // leaves its conversation alone.
    AS::Hook hook(const QString &event, std::optional<QString> chat = std::nullopt, qint64 pid = getpid())
    {
        AS::Hook h;
        h.event = event;
        h.chat = chat;
        h.pid = pid;
        h.agent = QStringLiteral("Claude Code");
        return h;
    }
    // The one session, by reference into the registry: it shows later hooks' changes, and a test
    // that wants the earlier state copies it. The registry must not be empty, as the EXPECT
    // reports a wrong count but doesn't stop the call.
    AS::Session &only()
    {
        EXPECT_EQ(AS::sessions().size(), 1);
        return AS::sessions().begin().value();
    }
};

} // namespace

TEST(SessionNames, KeysPlaceholdersAndTitles)
{
    // A key is lower case with a single hyphen for each run of other characters and none at the
    // ends, so "My Feature!!" gives "my-feature". If nothing is left there is no key, and long
    // names are cut at 48.
    const std::pair<std::optional<QString>, std::optional<QString>> keys[] = {
        {"My Feature!!", "my-feature"}, {"Write Docs", "write-docs"},
        {"---", std::nullopt},          {" ", std::nullopt},
        {std::nullopt, std::nullopt},   {QString(60, u'a'), QString(48, u'a')},
    };
    for (const auto &[name, key] : keys)
        EXPECT_EQ(AS::sessionKey(name), key) << name.value_or("none").toStdString();

    // The four digits follow from the number alone: 1 gives 79b1 whatever the agent. A first
    // argument that isn't empty takes the agent's place and keeps its spelling.
    EXPECT_EQ(AS::placeholderName("", "Codex", 1), "codex-79b1");
    EXPECT_EQ(AS::placeholderName("", "Codex", 2), "codex-f362");
    EXPECT_EQ(AS::placeholderName("Web App", "Codex", 1), "Web App-79b1");
    // A conversation's suffix is the first four hex digits of its id in lower case, passing over
    // other characters: "a-b" gives "ab". An id without hex digits falls back to the number, so -1
    // gives 0001.
    EXPECT_EQ(AS::chatPlaceholderName("", "x", "3F2A9C-11", -1), "x-3f2a");
    EXPECT_EQ(AS::chatPlaceholderName("", "x", "a-b", -1), "x-ab");
    EXPECT_EQ(AS::chatPlaceholderName("", "x", "zzz", -1), "x-0001");

    // Words are taken while the title stays within 32 characters, and one that doesn't fit is
    // skipped, not the end. The first three make 27, "middleware" would make 38, "for" makes 31,
    // and "speed" would make 37.
    EXPECT_EQ(AS::shortTitle("Refactor the authentication middleware for speed"), "Refactor the authentication for");
    EXPECT_EQ(AS::shortTitle(QString(40, u'x')), QString(32, u'x'));

    // Zero and negative ids name process groups: kill(-1, 0) would always succeed.
    EXPECT_EQ(AS::processID(-1), std::nullopt);
    EXPECT_EQ(AS::processID(0), std::nullopt);
    // Widened before the addition, since INT_MAX + 1 would overflow an int. An id that doesn't fit
    // an int is refused, not cut down to some other process's.
    EXPECT_EQ(AS::processID(qint64(INT_MAX) + 1), std::nullopt);
    EXPECT_EQ(AS::processID(4242), 4242);
    EXPECT_EQ(AS::processID(std::nullopt), std::nullopt);

    // Case and surrounding white space don't matter, but the whole name has to match.
    EXPECT_TRUE(AgentIdentity::isReservedName(" Tobu"));
    EXPECT_TRUE(AgentIdentity::isReservedName("views"));
    EXPECT_TRUE(AgentIdentity::isReservedName("TERMINAL\n"));
    EXPECT_FALSE(AgentIdentity::isReservedName("Tobu 2"));
}

TEST_F(SessionsTest, HelloNamesAttachesHandsOverAndParks)
{
    const AS::Session first = AS::hello(1, " tobu ", "", std::nullopt, 4242);
    EXPECT_EQ(first.agent, "Vell");
    EXPECT_EQ(first.name, "vell-79b1");
    EXPECT_EQ(first.nameSource, AS::NameSource::placeholder);
    EXPECT_EQ(AS::status(first, Clock::now()), AS::Status::idle);

    // A second companion of the same process shares the session.
    EXPECT_EQ(AS::hello(2, "vell", "", QStringLiteral("Write Docs"), 4242).id, 1);
    // The second hello brought a name, which replaces the placeholder as a key.
    EXPECT_EQ(AS::sessions().value(1).name, "write-docs");
    EXPECT_EQ(AS::sessionID(2), 1);

    AS::claims().insert("N|k", AS::Claim{1, QUuid::createUuid(), "task", "Note"});
    // The first connection closes: the session moves to the second with its claim.
    AS::end(1);
    // A session is numbered after a connection, so handing over changes its id from 1 to 2. Claims
    // hold that id and have to be rewritten with it.
    ASSERT_TRUE(AS::sessions().contains(2));
    EXPECT_EQ(AS::claims().value("N|k").session, 2);
    // The last one closes: the claim is parked under agent and name.
    AS::end(2);
    EXPECT_TRUE(AS::sessions().isEmpty());
    EXPECT_TRUE(AS::claims().isEmpty());
    ASSERT_TRUE(AS::parkedClaims().contains("Vell|write-docs"));

    // Back within 600 s under the same name (any spelling of the agent): the claim comes back.
    at(599);
    AS::hello(7, "quorl", "", QStringLiteral("write docs"), std::nullopt);
    EXPECT_EQ(AS::claims().value("N|k").session, 7);
    AS::end(7);
    // Ending session 7 parked the claim again at 599, and the window counts from there. Exactly
    // 600 seconds later is already too late, and the expired claim is dropped for good.
    at(599 + 600);
    AS::hello(8, "vell", "", QStringLiteral("write docs"), std::nullopt);
    EXPECT_TRUE(AS::claims().isEmpty());
    EXPECT_TRUE(AS::parkedClaims().isEmpty());

    // A name the user gave survives the agent's own.
    AS::sessions()[8].nameSource = AS::NameSource::yours;
    EXPECT_EQ(AS::hello(8, "vell", "", QStringLiteral("Other"), std::nullopt).name, "write-docs");
}

TEST_F(SessionsTest, HooksDriveTheHarnessStateAndStatusEvents)
{
    // A hook without a process id opens nothing: -1 is no process.
    EXPECT_FALSE(AS::handleHook(hook("PreToolUse", QStringLiteral("c1"), -1)));
    EXPECT_FALSE(AS::handleHook(hook("Stop", std::nullopt, -1)));
    EXPECT_FALSE(AS::handleHook(hook("SessionEnd", QStringLiteral("nobody"))));
    EXPECT_TRUE(AS::sessions().isEmpty());

    AS::Hook busy = hook("PreToolUse", QStringLiteral("3F2A9C"));
    busy.activity = QStringLiteral("Editing the parser");
    busy.title = QStringLiteral("Refactor the authentication middleware for speed");
    EXPECT_TRUE(AS::handleHook(busy));
    AS::Session s = only();
    // Sessions opened by a hook have negative ids, so they can't collide with the positive
    // connection numbers.
    EXPECT_LT(s.id, 0);
    // The title goes through shortTitle first and sessionKey after it, which is why "middleware"
    // is missing.
    EXPECT_EQ(s.name, "refactor-the-authentication-for");
    EXPECT_EQ(s.harness, AS::HarnessState::busy);
    EXPECT_EQ(s.activity, "Editing the parser");
    EXPECT_EQ(AS::pidSessions().value(getpid()), s.id);
    EXPECT_EQ(AS::status(s, Clock::now()), AS::Status::working);

    at(10);
    EXPECT_TRUE(AS::handleHook(hook("Stop", QStringLiteral("3F2A9C"))));
    EXPECT_TRUE(only().unseenDone);
    EXPECT_EQ(AS::status(only(), Clock::now()), AS::Status::done);
    AS::Hook ask = hook("Notification", QStringLiteral("3F2A9C"));
    // The reason is read from the message whatever its case: PERMISSION still gives "asks
    // permission".
    ask.message = QStringLiteral("Claude needs your PERMISSION to use Bash");
    EXPECT_TRUE(AS::handleHook(ask));
    EXPECT_EQ(AS::status(only(), Clock::now()), AS::Status::needsYou);
    EXPECT_EQ(AS::needReason(only()), "asks permission");

    QStringList words;
    for (const AgentEvents::Event &e : AgentEvents::events())
        words.append(*e.todo);
    EXPECT_EQ(words, QStringList({"working", "done", "needs_you"}));
    // The same status has three spellings: needs_you in events, this one in listings and needsYou
    // in snapshots.
    EXPECT_EQ(AS::listingWord(AS::Status::needsYou), "needs you");
    EXPECT_EQ(AS::snapshotWord(AS::Status::needsYou), "needsYou");

    // Subagents: one per id, finished ones shown for 120 s and dropped after.
    AS::Hook start = hook("SubagentStart", QStringLiteral("3F2A9C"));
    start.subagentID = QStringLiteral("a");
    AS::handleHook(start);
    AS::handleHook(start);
    AS::handleHook(hook("SubagentStart", QStringLiteral("3F2A9C")));
    // The repeated start for "a" adds nothing, and the start without an id counts as a second
    // subagent.
    EXPECT_EQ(only().subagents.size(), 2);
    AS::handleHook(hook("SubagentStop", QStringLiteral("3F2A9C")));
    // A stop without an id finishes the first subagent in the list.
    EXPECT_TRUE(only().subagents.first().finished);
    at(10 + 120);
    EXPECT_EQ(AS::visibleSubagents(only(), Clock::now()).size(), 2);
    at(10 + 121);
    AS::handleHook(hook("UserPromptSubmit", QStringLiteral("3F2A9C")));
    EXPECT_EQ(only().subagents.size(), 1);

    EXPECT_TRUE(AS::handleHook(hook("SessionEnd", QStringLiteral("3F2A9C"))));
    EXPECT_TRUE(AS::sessions().isEmpty());
}

TEST_F(SessionsTest, ConversationsFoldCompanionsAndEndWithTheirProcess)
{
    AS::hello(1, "Claude Code", "web", QStringLiteral("alpha"), getpid());
    // The harness's conversation of the same process takes the companion's session in.
    AS::handleHook(hook("UserPromptSubmit", QStringLiteral("c0ffee")));
    AS::Session chat = only();
    EXPECT_EQ(chat.chat, "c0ffee");
    EXPECT_EQ(chat.name, "alpha"); // the agent's name outranks the placeholder
    // The connection still resolves to a session, now the conversation's with its negative id.
    EXPECT_EQ(AS::sessionID(1), chat.id);
    // Closing the companion leaves the conversation alive.
    AS::end(1);
    EXPECT_EQ(AS::sessions().size(), 1);

    const int gone = deadPID();
    ASSERT_TRUE(AS::registerChat(3, "dead", "Codex", std::nullopt, gone));
    EXPECT_EQ(AS::sessions().size(), 2);
    // The next hello prunes the conversation whose process exited.
    AS::hello(4, "Codex", "", std::nullopt, std::nullopt);
    // Still two: the dead conversation went and connection 4 came, while c0ffee stays because its
    // process is this test.
    EXPECT_EQ(AS::sessions().size(), 2);
    EXPECT_FALSE(AS::hasChatSession(gone));
    EXPECT_EQ(AS::registerChat(5, "new", "Codex", std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(SessionsTest, StatusAndFreshnessFollowTheirWindows)
{
    // Built by hand and never registered: status and freshness depend only on the session and the
    // time passed in.
    AS::Session s;
    s.id = 9;
    s.lastActive = t0;
    s.harness = AS::HarnessState::busy;
    s.harnessAt = t0;
    EXPECT_EQ(AS::status(s, t0.addSecs(179)), AS::Status::working);
    EXPECT_EQ(AS::status(s, t0.addSecs(180)), AS::Status::idle);
    s.harness = AS::HarnessState::yourTurn;
    s.unseenDone = true;
    EXPECT_EQ(AS::status(s, t0.addSecs(1)), AS::Status::done);
    s.harness = AS::HarnessState::asking;
    // A question outranks a running subagent. Once harnessAt is cleared below, the harness state
    // no longer counts and the subagent alone keeps the session working.
    s.subagents.append(AS::Subagent{"a", t0, "x", {}, {}});
    EXPECT_EQ(AS::status(s, t0.addSecs(1)), AS::Status::needsYou);
    s.harnessAt.reset();
    EXPECT_EQ(AS::status(s, t0.addSecs(1000)), AS::Status::working);

    // Freshness stays 1 for 180 seconds, then falls over 1800 seconds to a floor of 0.35. Halfway,
    // at 1080, it is 1 - 0.65 / 2 = 0.675. A time before the last activity counts as fresh.
    const std::pair<int, double> fresh[] = {{180, 1.0}, {1080, 0.675}, {1980, 0.35}, {86400, 0.35}, {-50, 1.0}};
    for (const auto &[seconds, value] : fresh)
        EXPECT_NEAR(AS::freshness(s, t0.addSecs(seconds)), value, 1e-9) << seconds;
}

TEST_F(SessionsTest, NamesAndClaimsComeBackAfterARestart)
{
    AS::hello(1, "Codex", "", QStringLiteral("fixer"), 4242);
    AS::sessions()[1].nameSource = AS::NameSource::yours;
    const QUuid note = QUuid::createUuid();
    AS::claims().insert(AS::claimKey(note, "a"), AS::Claim{1, note, "a", "Plan"});
    AS::claims().insert(AS::claimKey(note, "b"), AS::Claim{1, note, "b", "Plan"});
    AS::saveForRestart();

    // A new process: the snapshot is read at the first hello.
    AS::resetForTesting();
    at(300);
    const AS::Session back = AS::hello(3, "Codex", "", std::nullopt, 4242);
    EXPECT_EQ(back.name, "fixer");
    EXPECT_EQ(back.nameSource, AS::NameSource::yours);
    EXPECT_EQ(AS::claims().size(), 2);
    // The claims were saved under session 1 and now name the new connection's session.
    EXPECT_EQ(AS::claims().value(AS::claimKey(note, "a")).session, 3);
    // The snapshot is used up once read, so it can't be restored twice.
    EXPECT_FALSE(Defaults::standard().contains(AS::atQuitKey));

    // Ten minutes after the quit nothing comes back.
    AS::saveForRestart();
    AS::resetForTesting();
    at(300 + 600);
    // With the snapshot too old, the name is a placeholder again, made from connection 3.
    EXPECT_EQ(AS::hello(3, "Codex", "", std::nullopt, 4242).name, "codex-6d13");
    EXPECT_TRUE(AS::claims().isEmpty());
}
