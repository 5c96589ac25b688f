// The to-do, session and event methods on a real library folder.
#include <QRandomGenerator>
#include <QTimeZone>

#include "AgentSupport.h"
#include "agents/api/TodoRecordTexts.h"
#include "agents/base/AgentAccess.h"
#include "agents/base/AgentBrand.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentSessions.h"
#include "agents/base/AgentTasks.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"
#include "todos/TodoGroups.h"

namespace {

// Runs the to-do methods on a library of its own, which replaces the base one. Requests sent with
// over carry a connection and an agent and so act within a session, while the inherited call,
// error and result have neither. Sessions, events and the clock are shared by the whole process,
// so they are reset around each test.
class AgentTodosTest : public AgentLibraryTest
{
protected:
    void writeLibrary() override
    {
        // Lines count from zero, which the expected numbers below rely on: the heading is 0,
        // "today task" 2, "## Later" 5, "fix the parser" 6, its details 7 and "someday" 8.
        write("Plan.md",
              "# Plan\n\n- [ ] today task @today\n- [ ] evening task @evening\n- [x] done one\n"
              "## Later\n- [ ] @claude fix the parser\n  details here\n- [ ] someday @someday\n");
        write("Work/Jobs.md", "# Jobs\n- [ ] @codex deploy\n- [x] @codex shipped\n- [ ] @claude-code review\n");
        write("Workshop/Tools.md", "# Tools\n- [ ] sharpen\n");
        write("ReadOnly/Spec.md", "# Spec\n- [ ] @claude check\n");
        write("Private/Diary.md", "# Diary\n- [ ] @claude secret\n");
        write("Suggest/Draft.md", "# Draft\n- [ ] idea\n");
        // Sixty finished to-dos, more than the fifty a listing of done ones returns when no limit
        // is given.
        for (int i = 0; i < 60; ++i)
            write(QStringLiteral("Log/Done %1.md").arg(i), QStringLiteral("# Done %1\n- [x] finished %1\n").arg(i));
    }
    void SetUp() override
    {
        AgentSessions::resetForTesting();
        AgentEvents::resetForTesting();
        AgentLibraryTest::SetUp();
    }
    void TearDown() override
    {
        AgentSessions::resetForTesting();
        AgentEvents::resetForTesting();
        Clock::reset();
        AgentLibraryTest::TearDown();
    }

    // The connection number is also the session's id here: connection 1's session is looked up as
    // 1 in the registry.
    QJsonObject over(int connection, const QString &method, const QJsonObject &params = {},
                     const QString &agent = "Claude Code")
    {
        return AgentAPI::handle({{"method", method}, {"params", params}, {"agent", agent}}, connection);
    }
    QStringList texts(const QJsonValue &records)
    {
        QStringList out;
        for (const QJsonValue &r : records.toArray())
            out.append(r.toObject().value("text").toString());
        return out;
    }
};

} // namespace

TEST_F(AgentTodosTest, ListsGroupsNotesAndEveryTodo)
{
    // Without a list the answer is today's, which includes the evening's to-dos. The list's name
    // may be in any case.
    EXPECT_EQ(texts(result("todos")), QStringList({"today task", "evening task"}));
    EXPECT_EQ(texts(result("todos", {{"list", "TODAY"}})), QStringList({"today task", "evening task"}));
    EXPECT_EQ(error("todos", {{"list", "tomorrow"}}),
              "no list \"tomorrow\"; one of: today, evening, upcoming, someday, anytime, all, logbook");
    // The library has 62 finished to-dos outside the hidden folder (60 in Log, one each in Plan
    // and Jobs), so the 50 is the default limit at work.
    EXPECT_EQ(result("todos", {{"list", "done"}}).toArray().size(), 50);
    EXPECT_EQ(result("todos", {{"list", "logbook"}, {"limit", 3}}).toArray().size(), 3);
    EXPECT_EQ(texts(result("todos", {{"list", "someday"}})), QStringList({"someday"}));
    // A note: its open to-dos whatever the list, the done ones on request.
    EXPECT_EQ(texts(result("todos", {{"note", "Jobs"}, {"list", "logbook"}})),
              QStringList({"@codex deploy", "@claude-code review"}));
    // The two open to-dos and "shipped", which is done.
    EXPECT_EQ(result("todos", {{"note", "Jobs"}, {"done", true}}).toArray().size(), 3);

    // Every mode: folder Work but not Workshop, done ones by default, sections, exact states.
    const QJsonArray work = result("todos", {{"every", true}, {"folder", "Work"}}).toArray();
    EXPECT_EQ(texts(work), QStringList({"@codex deploy", "@codex shipped", "@claude-code review"}));
    EXPECT_TRUE(work.first().toObject().contains("noteModified"));
    const QJsonArray plan = result("todos", {{"every", true}, {"note", "Plan"}, {"sections", true}}).toArray();
    EXPECT_EQ(plan[0].toObject().value("section"), "Plan");
    // Done to-dos count in this mode, so index 2 is "done one" and index 3 is the first to-do
    // below "## Later". Those above it belong to the note's title heading.
    EXPECT_EQ(plan[3].toObject().value("section"), "Later");
    // The state is compared as it stands: "none" doesn't mean to-dos without a state, it simply
    // matches nothing.
    EXPECT_TRUE(result("todos", {{"every", true}, {"state", "none"}}).toArray().isEmpty());
    // Hidden folders never show.
    EXPECT_FALSE(texts(result("todos", {{"every", true}})).contains("secret"));
}

TEST_F(AgentTodosTest, AddsTodosToNotesAndTheInbox)
{
    // The text is made to fit one line: a marker the agent already wrote is dropped rather than
    // doubled, and the line break becomes a space.
    const QJsonObject added
        = result("add_todo", {{"note", "Plan"}, {"text", "- [ ] two\nlines"}, {"under", "Later"}}).toObject();
    EXPECT_EQ(added.value("added").toObject().value("text"), "two lines");
    EXPECT_EQ(added.value("added").toObject().value("line").toInt(), 9);
    EXPECT_TRUE(text("Plan").contains("- [ ] someday @someday\n- [ ] two lines"));

    // No Inbox yet: one is made at the top level.
    result("add_todo", {{"text", "call the bank"}});
    EXPECT_EQ(text("Inbox"), "# Inbox\n- [ ] call the bank\n");
}

TEST_F(AgentTodosTest, TheInboxRespectsTheTopLevelAccess)
{
    const auto inboxes = [&] {
        return std::count_if(store->notes().begin(), store->notes().end(),
                             [](const Note &n) { return n.title() == "Inbox"; });
    };
    // The empty path is the top level, where a new Inbox would go.
    AgentAccess::set(AgentAccess::Level::read, "");
    EXPECT_EQ(error("add_todo", {{"text", "x"}}), "\"Inbox\" is read only for agents");
    AgentAccess::set(AgentAccess::Level::suggest, "");
    // Suggesting needs an existing note to suggest a change in, so making the Inbox is refused,
    // and the empty quotes in the message are the top level's name.
    EXPECT_EQ(error("add_todo", {{"text", "x"}}), "agents can only suggest changes in \"\", not create notes there");
    EXPECT_EQ(inboxes(), 0);
    // Takes the setting away again, so the refusal below comes from the lock and not from the
    // access level.
    AgentAccess::set(std::nullopt, "");

    // A locked Inbox is no Inbox: its sealed text stays as it is and no second one is made.
    write("Inbox.md", "\U0001F512 Inbox\n\nvell-locked:v1:AAAA\n");
    // The file was written past the store, which learns of it only through a scan that may finish
    // later.
    store->rescan(false);
    ASSERT_TRUE(VellTest::waitFor([&] { return inboxes() == 1; }));
    EXPECT_EQ(error("add_todo", {{"text", "x"}}), "no Inbox");
    EXPECT_EQ(inboxes(), 1);
}

TEST_F(AgentTodosTest, AnAgentClaimsBlocksAndCompletesATodo)
{
    Clock::setFixedNow(QDateTime(QDate(2026, 3, 4), QTime(10, 0), Clock::timeZone()));
    EXPECT_EQ(over(1, "hello", {{"name", "Fixer"}}).value("result").toObject().value("name"), "fixer");
    // The two sessions start a second apart, and the reminder set further down counts from
    // 10:00:01.
    Clock::setFixedNow(Clock::now().addSecs(1));
    over(2, "hello", {{"name", "Other"}}, "Codex");

    // Setting the state does two things: it writes the marker on the line and claims the to-do for
    // session 1, which the refusal to session 2 shows.
    QJsonObject working
        = over(1, "set_todo_state", {{"note", "Plan"}, {"todo", "fix the parser"}, {"state", "working"}});
    EXPECT_EQ(working.value("result").toObject().value("todo").toObject().value("state"), "working");
    EXPECT_TRUE(text("Plan").contains("- [ ] @claude fix the parser @working\n"));
    EXPECT_EQ(
        over(2, "set_todo_state", {{"note", "Plan"}, {"todo", "fix the parser"}, {"state", "working"}}).value("error"),
        "Claude Code's session fixer is already working on this to-do; pick another, or pass take_over to "
        "take it over");
    // The claim's holder sees it as its own, while another session is given the holder's name, as
    // in my_todos below.
    EXPECT_EQ(
        over(1, "todo", {{"note", "Plan"}, {"todo", "fix the parser"}}).value("result").toObject().value("claimed_by"),
        "you (this session)");
    // Details are the indented lines below the to-do, returned with their indentation.
    EXPECT_EQ(
        over(2, "todo", {{"note", "Plan"}, {"todo", "fix the parser"}}).value("result").toObject().value("details"),
        "  details here");

    // "Blocked" is recognised in spite of its capital, and the message is required before anything
    // is written.
    EXPECT_EQ(
        over(1, "set_todo_state", {{"note", "Plan"}, {"todo", "fix the parser"}, {"state", "Blocked"}}).value("error"),
        "blocked needs a message: the question for the user");
    over(1, "set_todo_state",
         {{"note", "Plan"}, {"todo", "fix the parser"}, {"state", "blocked"}, {"message", "which (branch)?"}});
    // The new state replaces @working. Round brackets in the message become square ones, because a
    // ")" would end the marker early. The reminder is 10:00:01 plus a minute, rounded up from
    // 10:01:01 to 10:02.
    EXPECT_TRUE(
        text("Plan").contains("- [ ] @claude fix the parser @remind(2026-03-04 10:02) @blocked(which [branch]?)\n"))
        << text("Plan").toStdString();
    const Note plan = byPath("Plan");
    // A claimed to-do that is blocked makes its session wait for the user, with no hook involved.
    EXPECT_EQ(AgentSessions::status(AgentSessions::sessions().value(1), Clock::now()), AgentSessions::Status::needsYou);

    const QJsonArray sessions = over(1, "sessions").value("result").toArray();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].toObject().value("status"), "needs you");
    EXPECT_EQ(sessions[0].toObject().value("you"), true);
    EXPECT_EQ(sessions[0].toObject().value("working_on").toArray()[0].toObject().value("note"), "Plan");
    EXPECT_EQ(sessions[1].toObject().value("you"), false);

    // my_todos: the asker's own claim shows, another's is left out unless asked for.
    // Short forms match both ways: "claude" is for "Claude Code" and "claude-code" for "claude".
    QStringList mine = texts(over(1, "my_todos").value("result"));
    mine.sort();
    EXPECT_EQ(mine, QStringList({"@claude check", "@claude fix the parser"}));
    QStringList others = texts(over(2, "my_todos", {{"agent", "claude"}}).value("result"));
    others.sort();
    EXPECT_EQ(others, QStringList({"@claude check", "@claude-code review"}));
    // With claimed ones included, the to-do held by session 1 joins the two listed before.
    const QJsonArray all
        = over(2, "my_todos", {{"agent", "claude"}, {"include_claimed", true}}).value("result").toArray();
    EXPECT_EQ(all.size(), 3);
    for (const QJsonValue &r : all) {
        const QJsonObject o = r.toObject();
        if (o.value("text") == "@claude fix the parser") {
            EXPECT_EQ(o.value("claimed_by"), "fixer");
        }
        // To-dos in a folder agents can't write to are listed all the same, with the access level
        // so that the agent knows before it tries.
        if (o.value("note") == "ReadOnly/Spec") {
            EXPECT_EQ(o.value("access"), "read");
        }
    }

    const QJsonObject done
        = over(1, "complete_todo", {{"note", "Plan"}, {"todo", "fix the parser"}}).value("result").toObject();
    EXPECT_EQ(done.value("todo").toObject().value("done"), true);
    // Completing takes off the blocked marker together with the reminder that came with it and
    // releases the claim. The assignee stays.
    EXPECT_TRUE(text("Plan").contains("- [x] @claude fix the parser\n")) << text("Plan").toStdString();
    EXPECT_TRUE(AgentSessions::claims().isEmpty());
    // Again: nothing to write, the current version comes back.
    const QJsonObject again = over(1, "complete_todo", {{"note", "Plan"}, {"line", 6}}).value("result").toObject();
    EXPECT_EQ(again.value("version"), AgentEdits::version(text("Plan")));
    // A line alone was enough just above, but an empty text isn't treated as a missing one and is
    // refused even though the line is right.
    EXPECT_EQ(over(1, "complete_todo", {{"note", "Plan"}, {"todo", ""}, {"line", 6}}).value("error"),
              "missing \"todo\" (its text or line)");
    (void)plan;
}

TEST_F(AgentTodosTest, AStaleVersionOrASuggestOnlyFolderChangesNothingElse)
{
    over(1, "hello");
    // The version of some other text can't match the note's. One set of parameters serves the
    // three methods, each being refused for the version before it changes the note.
    const QString stale = AgentEdits::version("old");
    for (const char *method : {"add_todo", "complete_todo", "set_todo_state"}) {
        EXPECT_EQ(
            over(1, method,
                 {{"note", "Plan"}, {"text", "x"}, {"todo", "today task"}, {"state", "failed"}, {"version", stale}})
                .value("error"),
            "\"Plan\" changed since you read it; read it again");
    }
    const QJsonObject suggested = over(1, "set_todo_state", {{"note", "Draft"}, {"todo", "idea"}, {"state", "working"}})
                                      .value("result")
                                      .toObject();
    // In a folder open to suggestions the call succeeds, but the change becomes a suggestion and
    // the file keeps its text.
    EXPECT_TRUE(suggested.value("suggested").toBool());
    EXPECT_EQ(AgentSessions::claims().size(), 1); // taken before the write, kept after a suggestion
    EXPECT_EQ(text("Suggest/Draft"), "# Draft\n- [ ] idea\n");
}

// The marker keeps minutes only, so a blocked to-do rings at the next whole minute at least a
// minute on, never earlier.
TEST(AgentTasks, BlockedReminderRoundsUpToAWholeMinute)
{
    const QDate day(2026, 3, 4);
    // The rule is a minute added, then up to the next whole minute unless already on one. 10:00:18
    // gives 10:01:18 and so 10:02, exactly 10:00 gives 10:01, one millisecond more gives 10:02,
    // and 23:59:30 runs over into the next day at 00:01.
    const struct
    {
        QTime now;
        QString expected;
    } cases[] = {
        {QTime(10, 0, 18), "- [ ] x @remind(2026-03-04 10:02) @blocked(needs you)"},
        {QTime(10, 0, 0, 1), "- [ ] x @remind(2026-03-04 10:02) @blocked(needs you)"},
        {QTime(10, 0, 59, 999), "- [ ] x @remind(2026-03-04 10:02) @blocked(needs you)"},
        {QTime(10, 0), "- [ ] x @remind(2026-03-04 10:01) @blocked(needs you)"},
        {QTime(23, 59, 30), "- [ ] x @remind(2026-03-05 00:01) @blocked(needs you)"},
    };
    for (const auto &c : cases) {
        const QDateTime now(day, c.now, Clock::timeZone());
        EXPECT_EQ(AgentTasks::setting(NoteTask::AgentState::blocked, std::nullopt, "- [ ] x", now), c.expected)
            << c.now.toString("HH:mm:ss.zzz").toStdString();
        const QDateTime rings = AgentTasks::blockedReminder(now);
        // The bounds of that rounding: at least 60 seconds, and at most 119.999, reached a
        // millisecond after a whole minute.
        EXPECT_GE(now.secsTo(rings), 60);
        EXPECT_LT(now.msecsTo(rings), 120'000);
    }
}

TEST(AgentTasks, StateMarkersOnTheLine)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0), Clock::timeZone());
    using S = NoteTask::AgentState;
    // The old state marker is taken off before the new one is added at the end. A reminder goes
    // only together with @blocked, whose reminder it is taken to be; beside @working it stays.
    // "@working(x)" isn't a state marker, so it stays as text and a real one is added.
    const struct
    {
        // No state means that the line is only cleared of its marker.
        std::optional<S> state;
        // Without a message the state supplies its own words, such as "needs you", while an empty
        // message is kept as given and writes @failed(). Line breaks become spaces, since the
        // marker has to stay on the to-do's line.
        std::optional<QString> message;
        QString line, expected;
    } cases[] = {
        {S::working, {}, "- [ ] Fix the parser @blocked(which branch?)", "- [ ] Fix the parser @working"},
        {S::blocked, "use (a) or\n(b)", "- [ ] x", "- [ ] x @remind(2026-03-04 10:01) @blocked(use [a] or [b])"},
        {S::blocked, {}, "- [ ] x", "- [ ] x @remind(2026-03-04 10:01) @blocked(needs you)"},
        {S::failed, {}, "- [ ] x @working", "- [ ] x @failed(couldn't do it)"},
        {S::failed, "", "- [ ] x", "- [ ] x @failed()"},
        {{}, {}, "- [ ] x @remind(2026-03-04 09:00) @blocked(q)", "- [ ] x"},
        {{}, {}, "- [ ] x @remind(2026-03-04 09:00) @working", "- [ ] x @remind(2026-03-04 09:00)"},
        {S::working, {}, "- [ ] x @working(x) #tag @claude", "- [ ] x @working(x) #tag @claude @working"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentTasks::setting(c.state, c.message, c.line, now), c.expected) << c.line.toStdString();

    // A to-do without an assignee is for no agent in particular, so it matches none.
    EXPECT_FALSE(AgentTasks::isFor(std::nullopt, "Codex"));
    EXPECT_TRUE(AgentTasks::isFor("codex", "Codex"));
    EXPECT_TRUE(AgentTasks::isFor("tobu", "vell"));
    EXPECT_TRUE(AgentTasks::isFor("claude", "Claude Code"));
    EXPECT_TRUE(AgentTasks::isFor("claude-code", "claude"));
    EXPECT_FALSE(AgentTasks::isFor("codex", "claude"));
}

TEST_F(AgentTodosTest, TheFeedReportsTodoChangesToAgentsAndListeners)
{
    // Started before the changes, so the library as it stands is the baseline and only what
    // follows is news.
    AgentEvents::start();
    QList<QString> heard;
    AgentEvents::listeners().insert(QUuid::createUuid(), [&](const AgentEvents::Event &e) { heard.append(e.type); });
    over(1, "hello", {}, "Codex");
    over(1, "add_todo", {{"note", "Jobs"}, {"text", "@claude migrate"}}, "Codex");
    result("complete_todo", {{"note", "Jobs"}, {"todo", "deploy"}});
    // Runs the comparison at once instead of waiting for the pass that a change signal sets off.
    AgentEvents::diffNotes(true);
    // The note's own event follows those of its to-dos. The order of the other two isn't part of
    // this check, hence the sort.
    EXPECT_EQ(heard.last(), "note_changed");
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, QList<QString>({"note_changed", "todo_assigned", "todo_completed"}));

    // The agent's own write is left out unless it asks for it; "mine" keeps its assignments.
    const QJsonObject own = over(1, "events", {{"since", 0}}, "Codex").value("result").toObject();
    // Three events exist in all. The number counts them even where the reply leaves some out.
    EXPECT_EQ(own.value("latest").toInt(), 3);
    EXPECT_EQ(over(1, "events", {}, "Codex").value("result").toObject().value("events").toArray().size(), 0);
    const QJsonArray claude = over(2, "events", {{"since", 0}, {"mine", true}}, "claude")
                                  .value("result")
                                  .toObject()
                                  .value("events")
                                  .toArray();
    ASSERT_EQ(claude.size(), 1);
    EXPECT_EQ(claude[0].toObject().value("todo"), "@claude migrate");
    // Asking for events is what makes an agent count as listening. The name is compared without
    // regard to case.
    EXPECT_TRUE(AgentEvents::isListening("Claude", Clock::now()));
    // The changed note is in Work, and Workshop isn't a folder inside it.
    EXPECT_EQ(over(2, "events", {{"since", 0}, {"folder", "Workshop"}})
                  .value("result")
                  .toObject()
                  .value("events")
                  .toArray()
                  .size(),
              0);
    // Connection 2 asks here as Codex, the agent that made the change, so the note's event shows
    // only because own writes are included.
    EXPECT_EQ(over(2, "events", {{"since", 0}, {"types", QJsonArray{"note_changed"}}, {"include_own", true}}, "Codex")
                  .value("result")
                  .toObject()
                  .value("events")
                  .toArray()
                  .size(),
              1);
    (void)own;
}

TEST_F(AgentTodosTest, TheRosterAndBrands)
{
    AgentAssignees::resetForTesting();
    over(1, "hello", {}, "Gemini");
    // claude 2 (Plan, Spec; Diary counts too: the roster is the user's, not an agent's view), codex 2.
    const QStringList names = AgentAssignees::known(store->notes());
    EXPECT_EQ(names.mid(0, 2), QStringList({"claude", "codex"}));
    EXPECT_TRUE(names.contains("claude-code"));
    // Gemini is known only from its hello and has no to-do assigned, so it stands after the names
    // found in the notes.
    EXPECT_EQ(names.last(), "gemini");

    EXPECT_EQ(AgentBrand::of("Claude Code")->colorIndex, 6);
    // With two known names in one, claude decides.
    EXPECT_EQ(AgentBrand::of("claude codex")->icon, "claude");
    EXPECT_EQ(AgentBrand::of("Codex CLI")->icon, "openai");
    EXPECT_EQ(AgentBrand::of("ChatGPT")->colorIndex, 7);
    EXPECT_FALSE(AgentBrand::of("opencode"));
    EXPECT_FALSE(AgentBrand::of(""));
}

// The socket's text of the group lists is written from kept record texts: it must read exactly as
// the records built afresh, and follow every edit, rename, new note and time-zone change.
TEST_F(AgentTodosTest, ListTextsEqualTheRecordsAndFollowChanges)
{
    // Compares the two ways to answer the same request byte for byte: handle builds JSON records
    // and handleText joins kept texts. The small limit makes longer lists be cut, which both must
    // do at the same place. It is run after each change below, while texts from the step before
    // are still kept.
    const auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        for (const char *list : {"today", "evening", "upcoming", "someday", "anytime", "all", "open", "logbook"}) {
            SCOPED_TRACE(list);
            const QJsonObject request{{"method", "todos"}, {"params", QJsonObject{{"list", list}, {"limit", 7}}}};
            const QByteArray built = QJsonDocument(AgentAPI::handle(request, 1)).toJson(QJsonDocument::Compact);
            EXPECT_EQ(AgentAPI::handleText(request, 1), built);
        }
    };
    check("first listing");
    check("kept texts");

    const Note plan = byPath("Plan");
    // The edit finishes one to-do and moves another from this evening to a reminder in 2030, so
    // several lists change at once.
    ASSERT_TRUE(store->updateText(
        plan.id(), "# Plan\n\n- [x] today task @today\n- [ ] evening task @remind(2030-01-02 09:00)\n", true));
    check("after an edit");
    EXPECT_EQ(texts(result("todos", {{"list", "all"}})).contains("today task"), false);
    store->renameFile(byPath("Workshop/Tools").id(), "Instruments");
    store->moveNote(byPath("Work/Jobs").id(), "Workshop");
    check("after a rename and a move");
    // Neither the rename nor the move touches a to-do's own text, but the records name the note by
    // its path, so kept texts have to be made again.
    EXPECT_TRUE(AgentAPI::handleText({{"method", "todos"}, {"params", QJsonObject{{"list", "all"}}}}, 1)
                    .contains("Workshop/Jobs"));
    store->createNamed("Fresh", QString(), QStringLiteral("# Fresh\n- [ ] brand new @today\n"));
    check("after a new note");
    Clock::setTimeZone(QTimeZone("Asia/Kolkata"));
    check("in another time zone");
    // Dates are written with their offset from UTC, so a new time zone makes a kept text wrong
    // although no note changed.
    EXPECT_TRUE(AgentAPI::handleText({{"method", "todos"}, {"params", QJsonObject{{"list", "upcoming"}}}}, 1)
                    .contains("+05:30"));
    // An error has to read the same both ways too.
    EXPECT_EQ(AgentAPI::handleText({{"method", "todos"}, {"params", QJsonObject{{"list", "tomorrow"}}}}, 1),
              QJsonDocument(AgentAPI::handle({{"method", "todos"}, {"params", QJsonObject{{"list", "tomorrow"}}}}, 1))
                  .toJson(QJsonDocument::Compact));

    // Nothing in the library changes, yet the lists do: a day arrives, a folder is hidden, a
    // note is archived.
    Clock::setFixedNow(QDateTime(QDate(2030, 1, 2), QTime(12, 0), QTimeZone("Asia/Kolkata")));
    check("on the reminder's day");
    // The clock now stands at noon on the day of the 09:00 reminder, which brings the to-do into
    // today's list without an edit.
    EXPECT_TRUE(texts(result("todos")).contains("evening task"));
    AgentAccess::set(AgentAccess::Level::hidden, "Workshop");
    check("with a folder hidden");
    EXPECT_FALSE(AgentAPI::handleText({{"method", "todos"}, {"params", QJsonObject{{"list", "all"}}}}, 1)
                     .contains("Workshop/Jobs"));
    store->toggleArchive(byPath("Plan").id());
    check("with a note archived");
}

// Random edits, one after another, with the lists asked for in between: every list's text, made
// from what the previous one kept, reads as the records built afresh.
TEST_F(AgentTodosTest, ListTextsFollowRandomEdits)
{
    // A fixed seed gives the same edits in each run, so a failing step can be repeated.
    QRandomGenerator random(30);
    static const QStringList markers = {"",
                                        " @today",
                                        " @evening",
                                        " @someday",
                                        " @due(2025-07-10)",
                                        " @remind(2030-01-02 19:30)",
                                        " @every(week) @due(2031-02-03)",
                                        " @claude"};
    const auto randomText = [&](const QString &title) {
        QString text = "# " + title + "\n";
        for (int i = random.bounded(1, 7); i > 0; --i)
            text += QString(random.bounded(2) * 2, u' ') + (random.bounded(4) ? "- [ ] " : "- [x] ") + "step "
                + QString::number(random.bounded(5)) + markers[random.bounded(int(markers.size()))] + "\n";
        return text;
    };
    QList<QUuid> ids;
    for (int n = 0; n < 8; ++n)
        ids << store
                   ->createNamed(QStringLiteral("R%1").arg(n), n % 2 ? QStringLiteral("Rand") : QString(),
                                 randomText(QStringLiteral("R%1").arg(n)))
                   .id();
    const char *lists[] = {"today", "all", "anytime", "upcoming", "logbook"};
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        const QUuid id = ids[random.bounded(int(ids.size()))];
        switch (random.bounded(4)) {
        case 0:
        case 1: ASSERT_TRUE(store->updateText(id, randomText(store->note(id)->title()), true)); break;
        case 2: store->toggleTask(id, 1, false); break;
        default: ids << store->createNamed(QStringLiteral("N%1").arg(step), QString(), randomText("N")).id(); break;
        }
        // The open to-dos from a collection made afresh, past every list kept.
        QList<Note> visible;
        // The notes are copied into a new list and grouped from nothing, so no state kept from
        // earlier steps can hide a mistake that the two answers below might share.
        for (const Note *note : AgentAPI::visibleNoteRefs())
            if (!note->archived())
                visible << *note;
        QStringList open;
        for (const TodoItem &item : TodoGroups(visible).open())
            open << item.task().text();
        ASSERT_EQ(texts(result("todos", {{"list", "all"}})), open);
        // Asks once or twice among five lists, so a list may be several edits behind when its turn
        // comes and has to catch up on all of them.
        for (int ask = random.bounded(1, 3); ask > 0; --ask) {
            const QJsonObject request{{"method", "todos"},
                                      {"params", QJsonObject{{"list", lists[random.bounded(5)]}, {"limit", 20}}}};
            ASSERT_EQ(AgentAPI::handleText(request, 1),
                      QJsonDocument(AgentAPI::handle(request, 1)).toJson(QJsonDocument::Compact));
        }
    }
}

// The records of the lists are written as text without JSON objects: every key, date and string
// must come out exactly as serialising the record does, in any time zone.
TEST_F(AgentTodosTest, RecordTextsEqualTheSerialisedRecords)
{
    // Title and folder hold quotes, a backslash and characters beyond ASCII, so what the record
    // says of the note needs escaping as well as the to-do's text.
    const Note odd = store->createNamed(QStringLiteral("Café \\ 中文 😀 \"q\""), QStringLiteral("Odd \"Folder\""),
                                        QStringLiteral("# x\n- [ ] x\n"));
    const auto task = [](const QString &text) {
        NoteTask t(7, text, false, 0);
        t.setText(text);
        return t;
    };
    // Half an hour after Central Europe's clocks go forward at 01:00 UTC that day, so Berlin reads
    // 03:30 at +02:00. A writer using the winter offset would be an hour out.
    const QDateTime morning(QDate(2025, 3, 30), QTime(1, 30), QTimeZone::utc());
    // At 3:30 behind UTC this is 02:15 UTC on 1 January 2032, so the day, the month and the year
    // all depend on the zone it is written in.
    const QDateTime evening(QDate(2031, 12, 31), QTime(22, 45), QTimeZone("America/St_Johns"));
    struct Row
    {
        const char *name;
        // A function rather than a ready task, so each zone and note gets a task built anew under
        // the time zone then in force.
        std::function<NoteTask()> make;
    };
    const Row rows[] = {
        {"plain",
         [&] {
             return task("buy milk");
         }},
        {"done, nested and deep",
         [&] {
             NoteTask t = task("step");
             t.done = true;
             t.depth = 3;
             return t;
         }},
        {"quotes, backslashes and DEL",
         [&] {
             // Quotes and backslashes must be escaped in JSON. DEL need not be, although it is a
             // control character, so the two writers could easily differ on it.
             return task(QStringLiteral("say \"hi\" to C:\\temp\\ \x7f end"));
         }},
        {"accents, CJK and an emoji",
         [&] {
             return task(QStringLiteral("café 中文 😀 ∑"));
         }},
        {"control characters",
         [&] {
             return task(QStringLiteral("tab\tbell\x07 nul") + QChar(0) + "x\u001f");
         }},
        {"lone surrogates",
         [&] {
             // A high surrogate without its partner at the start and a low one at the end. Neither
             // has a valid UTF-8 form, so both writers have to treat them alike.
             return task(QString(QChar(0xd83d)) + "ab" + QChar(0xdc00));
         }},
        {"a line far down",
         [&] {
             NoteTask t = task("far");
             // The largest value an int holds, so the number is written at its full ten digits.
             t.line = 2147483647;
             return t;
         }},
        {"every optional key",
         [&] {
             // Fills the optional fields together, so the order of the keys and the commas between
             // them are compared as well as the values.
             NoteTask t = task("all of it");
             t.setAssignee(QStringLiteral("claude \"code\""));
             t.due = morning;
             t.remind = evening;
             t.when = morning;
             t.isToday = t.isEvening = t.isSomeday = true;
             t.setRecurrence(Recurrence(Recurrence::Unit::week, 2));
             t.setAgentState(NoteTask::AgentState::blocked);
             t.setAgentNote(QStringLiteral("which \"one\"?\n"));
             return t;
         }},
        {"today",
         [&] {
             NoteTask t = task("t");
             t.isToday = true;
             return t;
         }},
        {"evening over today",
         [&] {
             NoteTask t = task("e");
             // Both flags are set, so the text has to make the same choice between them as the
             // record does.
             t.isToday = t.isEvening = true;
             return t;
         }},
        {"someday",
         [&] {
             NoteTask t = task("s");
             t.isSomeday = true;
             return t;
         }},
        {"failed with a note",
         [&] {
             NoteTask t = task("f");
             t.setAgentState(NoteTask::AgentState::failed);
             t.setAgentNote(QStringLiteral("no ✓"));
             return t;
         }},
    };
    for (const char *zone : {"Europe/Berlin", "Asia/Kolkata", "UTC", "America/St_Johns"}) {
        Clock::setTimeZone(QTimeZone(zone));
        for (const Note &note : {byPath("Plan"), odd}) {
            for (const Row &row : rows) {
                SCOPED_TRACE(std::string(zone) + " " + AgentAPI::notePath(note).toStdString() + " " + row.name);
                const NoteTask t = row.make();
                QByteArray written = "[";
                // The shared instance serves all four zones in turn, so a date text it kept from
                // the zone before would show up here.
                TodoRecordTexts::shared().appendRecord(note, t, written);
                // The brackets are added by hand because the record is serialised inside an array
                // for the comparison.
                written += ']';
                EXPECT_EQ(written,
                          QJsonDocument(QJsonArray{AgentAPI::todoRecord(note, t)}).toJson(QJsonDocument::Compact));
            }
        }
    }
}

namespace {

// A library of many notes with open to-dos, arriving after the feed started: more events in one
// pass than the feed keeps.
class AgentArrivalTest : public AgentTodosTest
{
protected:
    void writeLibrary() override
    {
        AgentTodosTest::writeLibrary();
        // Adds 800 open to-dos in 400 notes. With at least one event for each to-do and each note,
        // a single pass brings 1200 or more, well beyond what the feed keeps.
        for (int i = 0; i < 400; ++i)
            write(QStringLiteral("Many/Job %1.md").arg(i),
                  QStringLiteral("# Job %1\n- [ ] first %1\n- [ ] @claude second %1\n").arg(i));
    }
};

} // namespace

TEST_F(AgentArrivalTest, ALibraryArrivingAfterTheStartKeepsTheNewestEventsAndTheBaselineOfItsTodos)
{
    // The feed starts on a store without notes, so its baseline is empty and the whole library
    // counts as new once it is swapped in.
    NoteStore empty(VellTest::homeRoot() + "/empty-" + QUuid::createUuid().toString(QUuid::Id128));
    AgentStore::set(&empty);
    AgentEvents::start();
    // From here on nothing reaches agents through the empty store, which is gone when the test
    // returns.
    AgentStore::set(store.get());
    int heard = 0;
    AgentEvents::listeners().insert(QUuid::createUuid(), [&](const AgentEvents::Event &) { ++heard; });
    AgentEvents::diffNotes(true);

    // Every open to-do of the library and every note was heard; the newest 500 are kept, in order.
    EXPECT_GT(heard, 1000);
    // Events are numbered from 1 without gaps, and those no longer kept still count.
    EXPECT_EQ(AgentEvents::latest(), heard);
    const QList<AgentEvents::Event> &kept = AgentEvents::events();
    ASSERT_EQ(kept.size(), AgentEvents::kept);
    // With 1300 heard and 500 kept, for example, the kept ones run from 801 to 1300.
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].seq, heard - AgentEvents::kept + 1 + int(i));
    EXPECT_EQ(kept.last().type, "note_changed");

    // The baseline holds the library's to-dos: ticking one is a completion, and nothing else is new.
    heard = 0;
    QStringList types;
    // The counting listener goes first, so that only the new one hears the completion.
    AgentEvents::listeners().clear();
    AgentEvents::listeners().insert(QUuid::createUuid(), [&](const AgentEvents::Event &e) { types.append(e.type); });
    result("complete_todo", {{"note", "Job 7"}, {"todo", "@claude second 7"}});
    AgentEvents::diffNotes(true);
    // Had the arrival not moved the baseline on, this pass would report the whole library again.
    EXPECT_EQ(types, QStringList({"todo_completed", "note_changed"}));
}

namespace {

// A library arriving with to-dos that repeat a key, in a short note and in a long one.
class AgentArrivalKeysTest : public AgentArrivalTest
{
protected:
    void writeLibrary() override
    {
        AgentArrivalTest::writeLibrary();
        write("Keys/Short.md", "# Short\n- [ ] same\n- [ ] other\n- [x] same\n- [x] shut\n- [ ] shut\n");
        QString lines = "# Long\n- [x] twice\n";
        for (int i = 0; i < 40; ++i)
            lines += QStringLiteral("- [ ] step %1\n").arg(i);
        lines += "- [ ] twice\n- [ ] step 3\n";
        write("Keys/Long.md", lines);
    }

    // The feed's kept events as agents read them, without the moment they were made.
    static QJsonArray keptRecords()
    {
        QJsonArray out;
        for (const AgentEvents::Event &e : AgentEvents::events()) {
            QJsonObject r = AgentEvents::record(e);
            // Each arrival happens at a moment of its own, so with the time left in, no two runs
            // would compare equal.
            r.remove("at");
            out.append(r);
        }
        return out;
    }
};

} // namespace

TEST_F(AgentArrivalKeysTest, ALibraryArrivingReportsEachOpenTodoOnceWhetherOrNotAnyoneListens)
{
    NoteStore empty(VellTest::homeRoot() + "/empty-" + QUuid::createUuid().toString(QUuid::Id128));
    // Plays the arrival from the start and returns what was heard. The reset makes numbering begin
    // again, and starting on the empty store before swapping in the library makes all of it new
    // each time.
    const auto arrive = [&](bool listening, bool debounced) {
        AgentEvents::resetForTesting();
        AgentStore::set(&empty);
        AgentEvents::start();
        AgentStore::set(store.get());
        QList<AgentEvents::Event> heard;
        if (listening)
            AgentEvents::listeners().insert(QUuid::createUuid(), [&](const AgentEvents::Event &e) { heard.append(e); });
        // The signal has to come from the empty store, because that is the one the feed was
        // started on.
        if (debounced) {
            // The pass the store's change signal starts runs in slices, between other work.
            emit empty.notesChanged();
            // Both conditions are needed: before the pass begins none is running, and after its
            // first slice there are already events though more are to come.
            EXPECT_TRUE(VellTest::waitFor([] { return AgentEvents::latest() > 0 && !AgentEvents::passRunning(); }));
        } else {
            AgentEvents::diffNotes(true);
        }
        // The listener writes into heard, a local of this call, so it must be gone before the call
        // returns.
        AgentEvents::listeners().clear();
        return heard;
    };

    const QList<AgentEvents::Event> heard = arrive(true, false);
    const QJsonArray kept = keptRecords();
    ASSERT_EQ(kept.size(), AgentEvents::kept);
    EXPECT_EQ(AgentEvents::latest(), heard.size());
    // A key written twice is one to-do, in the place it first appears and the state of its last line.
    const auto of = [&](const QString &note) {
        // One line of text for each event of the note: its type and, if it concerns a to-do, the
        // to-do and its line. A note_changed has neither and stands alone.
        QStringList out;
        for (const AgentEvents::Event &e : heard)
            if (e.note == note)
                out.append(e.type + (e.todo ? " " + *e.todo + " " + QString::number(*e.line) : QString()));
        return out;
    };
    EXPECT_EQ(of("Keys/Short"), QStringList({"todo_added other 2", "todo_added shut 5", "note_changed"}));
    QStringList long_ = {"todo_added twice 42"};
    for (int i = 0; i < 40; ++i)
        long_.append(QStringLiteral("todo_added step %1 %2").arg(i).arg(i == 3 ? 43 : i + 2));
    long_.append("note_changed");
    EXPECT_EQ(of("Keys/Long"), long_);

    // Nobody listening, or the debounced pass in slices: the same numbers and the same kept events.
    for (const auto &[listening, debounced] : {std::pair{false, false}, {false, true}, {true, true}}) {
        const QList<AgentEvents::Event> again = arrive(listening, debounced);
        EXPECT_EQ(AgentEvents::latest(), heard.size()) << listening << debounced;
        EXPECT_EQ(keptRecords(), kept) << listening << debounced;
        // Without a listener nothing is heard, yet the events are numbered and kept just the same.
        EXPECT_EQ(again.size(), listening ? heard.size() : 0);
    }

    // The baseline moved on in the sliced pass too: ticking one to-do is one completion.
    QStringList types;
    // The last arrival of the loop was a sliced one, so this ticks a to-do against the baseline
    // which that pass left behind.
    AgentEvents::listeners().insert(QUuid::createUuid(), [&](const AgentEvents::Event &e) { types.append(e.type); });
    result("complete_todo", {{"note", "Job 7"}, {"todo", "@claude second 7"}});
    AgentEvents::diffNotes(true);
    EXPECT_EQ(types, QStringList({"todo_completed", "note_changed"}));
}
