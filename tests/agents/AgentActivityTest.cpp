/*
 * Follows a snapshot of agent activity from the change log and the session registry to JSON, and
 * back from JSON to the lookups made over another device's snapshot. The fixture's publisher asks
 * the serving callback whether to publish, gathers a burst of notices into one write and hands the
 * JSON to the sink, which here collects it in a list. The sink's return value matters, since
 * content that wasn't stored has to be offered again. The reading tests need no library: they
 * decode text directly and use the remote snapshot, which is held for the whole process and
 * therefore cleared again at the end.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "AgentSupport.h"
#include "agents/base/AgentSessions.h"
#include "agents/log/AgentActivity.h"
#include "platform/Clock.h"

namespace {

using namespace std::chrono_literals;

class AgentActivityTest : public AgentLibraryTest
{
protected:
    void SetUp() override
    {
        // The library has to exist first, and both callbacks are in place before the publisher
        // starts, so no notice can reach it without them.
        AgentLibraryTest::SetUp();
        publisher.setServing([this] { return serving; });
        publisher.setSink([this](const QString &json) {
            written.append(json);
            // True reports the snapshot as stored. The publisher may then skip the same content
            // next time.
            return true;
        });
        publisher.start();
    }
    void TearDown() override
    {
        // Sessions live in a registry for the whole process, and a test that says hello leaves one
        // there.
        AgentSessions::resetForTesting();
        AgentLibraryTest::TearDown();
    }

    // Needs at least one write: last() on an empty list is invalid, so tests wait for a publish
    // before they call this.
    QJsonObject last() const { return QJsonDocument::fromJson(written.last().toUtf8()).object(); }

    bool serving = true;
    QStringList written;
    // Declared after the members its callbacks use. Members are destroyed in reverse order, so the
    // publisher goes before serving and written do.
    AgentActivityPublisher publisher{100};
};

TEST_F(AgentActivityTest, OnePublishPerBurstAndOnlyWhenMoreThanTheTimeChanged)
{
    const Note plan = byPath("Plan");
    // The new text ticks off one to-do and adds seven, one more than a list in the snapshot holds.
    AgentLog::record(plan, "claude", QString("fixer"), "# Plan\n\n- [ ] top task\n",
                     "# Plan\n\n- [x] top task\n- [ ] 1\n- [ ] 2\n- [ ] 3\n- [ ] 4\n- [ ] 5\n- [ ] 6\n- [ ] 7\n",
                     Clock::now());
    publisher.schedule();
    EXPECT_TRUE(publisher.isScheduled());
    ASSERT_TRUE(VellTest::waitFor([&] { return !written.isEmpty(); }));
    // Gives a second publish time to appear. Without this wait the count of one would hold even if
    // another write were about to follow.
    VellTest::spin(300ms);
    ASSERT_EQ(written.size(), 1) << "the change log's notice and the call make one publish";

    const QJsonObject snapshot = last();
    // QJsonObject returns its keys sorted, so this order says nothing about the order in which
    // they were set.
    EXPECT_EQ(snapshot.keys(), QStringList({"changes", "sessions", "updated"}));
    EXPECT_GT(snapshot.value("updated").toDouble(), 0);
    const QJsonObject change = snapshot.value("changes").toArray().first().toObject();
    EXPECT_EQ(change.value("agent"), "claude");
    EXPECT_EQ(change.value("session"), "fixer");
    EXPECT_EQ(change.value("note"), "Plan");
    EXPECT_EQ(change.value("state"), "applied");
    EXPECT_EQ(change.value("completed").toArray(), QJsonArray({"top task"}));
    EXPECT_EQ(change.value("added").toArray().size(), 6) << "at most six to-dos a list";
    EXPECT_EQ(change.value("line"), 2);
    EXPECT_EQ(change.value("noteID"), plan.id().toString(QUuid::WithoutBraces).toUpper());
    // Indented output would put a space after each key's colon and break the lines; either one
    // fails the check.
    EXPECT_FALSE(written.last().contains("\": ") || written.last().contains('\n')) << "compact JSON";

    // Nothing new but the time: nothing written.
    Clock::setFixedNow(Clock::now().addSecs(30));
    publisher.schedule();
    VellTest::spin(300ms);
    EXPECT_EQ(written.size(), 1);
    Clock::reset();

    // A session is news.
    AgentAPI::handle({{"method", "hello"}, {"params", QJsonObject{{"name", "fixer"}}}, {"agent", "claude"}}, 7);
    ASSERT_TRUE(VellTest::waitFor([&] { return written.size() == 2; }));
    const QJsonObject session = last().value("sessions").toArray().first().toObject();
    EXPECT_EQ(session.value("agent"), "claude");
    EXPECT_TRUE(session.contains("lastActive"));
    EXPECT_FALSE(session.contains("task")) << "absent values are left out";

    // A copy that doesn't serve the agent socket publishes nothing.
    serving = false;
    publisher.schedule();
    // Serving is asked when the publish is scheduled, so a copy that doesn't serve doesn't even
    // start the wait.
    EXPECT_FALSE(publisher.isScheduled());
}

TEST_F(AgentActivityTest, WithoutTheDatabaseTheSameContentIsTriedAgain)
{
    bool database = false;
    publisher.setSink([&](const QString &json) {
        if (database)
            written.append(json);
        // False means that nothing was stored. If the publisher remembered the content as written
        // all the same, the second schedule() would find nothing new and the snapshot would be
        // lost.
        return database;
    });
    publisher.schedule();
    VellTest::spin(300ms);
    EXPECT_TRUE(written.isEmpty());
    database = true;
    publisher.schedule();
    ASSERT_TRUE(VellTest::waitFor([&] { return written.size() == 1; }));
}

} // namespace

// The snapshot as another device wrote it: what it reads back, and what rejects it whole.
TEST(AgentActivityReading, TheDecodingRules)
{
    AgentActivity written;
    // JSON carries times as seconds with a fraction. Quarters and halves of a second are exact in
    // a double, so the times compare equal after the round trip.
    written.updated = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    written.sessions.append({"fixer", "claude", "tobu", "working", QString("write tests"), QString("Plan"),
                             QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, Qt::UTC),
                             QString("0F6E8F1C-1B7A-4C55-9A0E-3F1C2B9D8E7A"), 3});
    // The first session fills its optional fields and this one leaves them empty, so the round
    // trip covers both forms.
    written.sessions.append({"idle one", "codex", "web", "idle", std::nullopt, std::nullopt,
                             QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC), std::nullopt, std::nullopt});
    written.changes.append({7,
                            "claude",
                            QString("fixer"),
                            "Plan",
                            QDateTime::fromMSecsSinceEpoch(1'700'000'001'000, Qt::UTC),
                            {"a"},
                            {"b", "c"},
                            {},
                            {"d"},
                            "applied",
                            QString("0F6E8F1C-1B7A-4C55-9A0E-3F1C2B9D8E7A"),
                            0});
    const QByteArray json = QJsonDocument(written.toJson()).toJson(QJsonDocument::Compact);
    ASSERT_EQ(AgentActivity::fromJson(json), written) << json.toStdString();

    // Both pieces stop before the closing brace, so that a row can add further keys before it
    // closes the object.
    const QByteArray session = R"({"agent":"claude","lastActive":1.5,"name":"s","project":"p","status":"done")";
    const QByteArray change = R"({"added":[],"agent":"a","at":2,"completed":[],"edited":[],"id":1,"note":"N",)"
                              R"("removed":[],"state":"applied")";
    // Puts the pieces in unchanged; an empty one makes an empty list, which is valid. Each
    // rejected row can so break one thing and keep the rest correct.
    const auto snapshot = [&](const QByteArray &s, const QByteArray &c) {
        return R"({"updated":3,"sessions":[)" + s + R"(],"changes":[)" + c + "]}";
    };
    struct Row
    {
        const char *name;
        QByteArray json;
        bool reads;
    };
    const Row rows[] = {
        {"the bare required keys", snapshot(session + "}", change + "}"), true},
        {"keys in any order and unknown keys", R"({"changes":[],"extra":{"x":1},"sessions":[],"updated":0})", true},
        {"optional fields null",
         snapshot(session + R"(,"task":null,"note":null,"noteID":null,"line":null})",
                  change + R"(,"session":null,"noteID":null,"line":null})"),
         true},
        {"a missing required key", snapshot(R"({"agent":"claude","lastActive":1,"name":"s","project":"p"})", ""),
         false},
        {"a required key null",
         snapshot("",
                  R"({"added":[],"agent":null,"at":2,"completed":[],"edited":[],"id":1,)"
                  R"("note":"N","removed":[],"state":"applied"})"),
         false},
        {"a line that is no whole number", snapshot(session + R"(,"line":1.5})", ""), false},
        {"an id written as text",
         snapshot("",
                  R"({"added":[],"agent":"a","at":2,"completed":[],"edited":[],)"
                  R"("id":"1","note":"N","removed":[],"state":"applied"})"),
         false},
        {"a list holding a number",
         snapshot("",
                  R"({"added":[1],"agent":"a","at":2,"completed":[],"edited":[],)"
                  R"("id":1,"note":"N","removed":[],"state":"applied"})"),
         false},
        {"a date written as text", R"({"changes":[],"sessions":[],"updated":"2024-01-01"})", false},
        {"no sessions list", R"({"changes":[],"updated":0})", false},
        {"not JSON", "agent.activity", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AgentActivity::fromJson(row.json).has_value(), row.reads) << row.json.toStdString();
    }
    // Picks the row with the null fields by its position, so the index has to move along if rows
    // are added before it.
    const auto nulls = AgentActivity::fromJson(rows[2].json);
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->sessions.first().task, std::nullopt);
    // 1.5 seconds after the epoch, read back as 1500 milliseconds.
    EXPECT_EQ(nulls->sessions.first().lastActive, QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
}

// The two lookups of the to-do listing over another device's snapshot.
TEST(AgentActivityReading, TheLookupsOfAnotherDevicesSessionsAndChanges)
{
    // Sets just what the lookup is tested on: name, status, task and note. The times, ids and
    // lines stay empty.
    const auto session = [](const char *name, const char *status, std::optional<QString> task, const char *note) {
        return AgentActivity::SessionInfo{name, "claude", "p", status, task, QString(note), QDateTime(), {}, {}};
    };
    const auto change = [](const char *agent, std::optional<QString> session, const char *state, QStringList added,
                           QStringList completed, QStringList edited) {
        return AgentActivity::Change{0,         agent,  session, "Plan", QDateTime(), added,
                                     completed, edited, {},      state,  {},          {}};
    };
    // Clears whatever an earlier test may have set, so that the first lookups really run without a
    // snapshot.
    AgentActivity::setRemote(std::nullopt);
    EXPECT_FALSE(AgentActivity::remoteSession("Write tests", "Plan"));
    EXPECT_TRUE(AgentActivity::remoteChanges("Write tests", "Plan").isEmpty());

    AgentActivity a;
    // The order is chosen so that the wrong entries come first. "resting" matches task and note
    // exactly and is passed over for being idle; "no task" has nothing to compare and "elsewhere"
    // is on another note. That leaves "finished", whose task begins with the text looked for.
    a.sessions = {session("resting", "idle", QString("Write tests"), "Plan"),
                  session("no task", "working", std::nullopt, "Plan"),
                  session("elsewhere", "working", QString("Write tests"), "Other"),
                  session("finished", "done", QString("Write tests for the parser"), "Plan")};
    // Listed newest first. The suggestion is skipped, then codex in s1 gives "added this" and its
    // older completion is dropped. Claude's edit matches because its text begins with "Write
    // tests", and claude's older addition is dropped in turn. The last entry is about another
    // to-do.
    a.changes = {change("codex", QString("s1"), "suggested", {}, {"Write tests"}, {}),
                 change("codex", QString("s1"), "applied", {"Write tests"}, {}, {}),
                 change("codex", QString("s1"), "applied", {}, {"Write tests"}, {}),
                 change("claude", std::nullopt, "applied", {}, {}, {"Write tests now"}),
                 change("claude", std::nullopt, "applied", {"Write tests"}, {}, {}),
                 change("gemini", std::nullopt, "applied", {"Other thing"}, {}, {})};
    AgentActivity::setRemote(a);
    struct Row
    {
        const char *task;
        const char *note;
        const char *session; // none: ""
    } rows[] = {
        {"Write tests", "Plan", "finished"}, // a done session can be; the idle one never
        {"Write tests for the parser and more", "Plan", "finished"}, // either text may begin the other
        {"Write tests", "Other", "elsewhere"},
        {"write tests", "Plan", ""}, // case counts
        {"Deploy", "Plan", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.task);
        const auto found = AgentActivity::remoteSession(row.task, row.note);
        // No session found is compared as an empty name, the same as "" in the table.
        EXPECT_EQ(found ? found->name : QString(), QString(row.session));
    }
    using R = AgentActivity::RemoteChange;
    EXPECT_EQ(AgentActivity::remoteChanges("Write tests", "Plan"),
              (QList<R>{{"codex", QString("s1"), "added this"}, {"claude", std::nullopt, "edited this"}}))
        << "suggestions skipped, newest first, one per agent and session";
    // All the changes are on Plan, so the same to-do text on another note finds none.
    EXPECT_TRUE(AgentActivity::remoteChanges("Write tests", "Other").isEmpty());
    AgentActivity::setRemote(std::nullopt);
}
