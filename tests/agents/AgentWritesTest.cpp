/*
 * Sends read, append and replace calls to a notes library and checks three things that have to
 * agree: the answer, the note's text and the change log. Versions tie the calls together, since
 * one taken from an earlier answer can go along with the next write, which is refused once the
 * text has moved on. In a folder that takes suggestions only, an edit waits in the log until it is
 * accepted. The last test needs no library and checks which line an edit is placed at.
 */
#include "AgentSupport.h"

#include "agents/base/AgentEdits.h"
#include "agents/records/AgentEvents.h"

TEST_F(AgentLibraryTest, ReadsAndAppendsWithVersions)
{
    const QJsonObject read = result("read", {{"note", "Work/Plan"}}).toObject();
    EXPECT_EQ(read.value("text"), "# Plan\nwork plan BUDGET\n");
    EXPECT_EQ(read.value("version"), AgentEdits::version("# Plan\nwork plan BUDGET\n"));
    EXPECT_FALSE(read.contains("suggestions_waiting"));

    // The answer carries the version of the text after the write, so an agent can chain writes
    // without reading again in between.
    const QJsonObject appended
        = result("append", {{"note", "Work/Plan"}, {"text", "more"}, {"version", read.value("version")}}).toObject();
    // The added text has no newline of its own, yet it ends up as a whole line, which lets the
    // next append start on a fresh one.
    EXPECT_EQ(text("Work/Plan"), "# Plan\nwork plan BUDGET\nmore\n");
    EXPECT_EQ(appended.value("version"), AgentEdits::version("# Plan\nwork plan BUDGET\nmore\n"));
    EXPECT_EQ(appended.value("path"), "Work/Plan");

    // The version the agent read is stale now.
    EXPECT_EQ(error("append", {{"note", "Work/Plan"}, {"text", "again"}, {"version", read.value("version")}}),
              "\"Plan\" changed since you read it; read it again");
    EXPECT_EQ(text("Work/Plan"), "# Plan\nwork plan BUDGET\nmore\n");
    // Without a version (or an empty one) the write goes to the current text.
    EXPECT_TRUE(call("append", {{"note", "Work/Plan"}, {"text", "again"}, {"version", ""}}).contains("result"));
    EXPECT_EQ(text("Work/Plan"), "# Plan\nwork plan BUDGET\nmore\nagain\n");

    // Both appends came from one agent and session within the window: one change, which undoes.
    const QList<AgentChange> changes = AgentLog::changes(byPath("Work/Plan"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().agent, "Terminal");
    EXPECT_EQ(AgentEvents::lastWriter().value(byPath("Work/Plan").id()), "Terminal");
    // Undoing the merged change goes back to the text before the first append, so "more" and
    // "again" disappear together.
    EXPECT_EQ(AgentLog::undo(*changes.first().id), AgentLog::Outcome::done);
    EXPECT_EQ(text("Work/Plan"), "# Plan\nwork plan BUDGET\n");
}

TEST_F(AgentLibraryTest, FailuresComeInTheirOrder)
{
    struct Case
    {
        const char *method;
        QJsonObject params;
        QString error;
    };
    // Several rows break more than one rule, and the error shows which check comes first. A stale
    // version is reported before the missing "text", and a text that isn't in the note before the
    // note being read only.
    const QList<Case> cases = {
        {"append", {{"text", "x"}}, "missing \"note\""},
        {"append", {{"note", "Nowhere"}, {"text", "x"}}, "no note \"Nowhere\""},
        {"append",
         {{"note", "Plan"}, {"version", "000000000000"}},
         "\"Plan\" changed since you read it; read it again"},
        {"append", {{"note", "Plan"}}, "missing \"text\""},
        {"append", {{"note", "Plan"}, {"text", "x"}, {"under", "Nope"}}, "no heading \"Nope\" in the note"},
        {"replace", {{"note", "Plan"}, {"new", "x"}}, "missing \"old\""},
        {"replace", {{"note", "Plan"}, {"old", "absent"}}, "the text to replace isn't in the note"},
        {"replace", {{"note", "ReadOnly/Spec"}, {"old", "absent"}}, "the text to replace isn't in the note"},
        {"replace", {{"note", "ReadOnly/Spec"}, {"old", "Spec"}, {"new", "X"}}, "\"Spec\" is read only for agents"},
        {"append", {{"note", "ReadOnly/Spec"}, {"text", "x"}}, "\"Spec\" is read only for agents"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.params).toJson().toStdString());
        EXPECT_EQ(error(c.method, c.params), c.error);
    }
    // A refused call leaves no trace: neither the texts nor the log may differ after all the rows.
    EXPECT_EQ(text("Plan"), "# Plan\n\n- [ ] top task\n");
    EXPECT_EQ(text("ReadOnly/Spec"), "# Spec\n");
    EXPECT_TRUE(AgentLog::recentChanges(10).isEmpty());
}

TEST_F(AgentLibraryTest, ReplacesAndSkipsTheLogForNoChange)
{
    // Cleared first, so that the entry found below can only come from this replace.
    AgentEvents::lastWriter().clear();
    // Replacing "top" with itself succeeds and answers with the unchanged text's version. It still
    // counts as a write for the last writer, but leaves nothing in the log to undo.
    const QJsonObject same = result("replace", {{"note", "Plan"}, {"old", "top"}, {"new", "top"}}).toObject();
    EXPECT_EQ(same.value("version"), AgentEdits::version("# Plan\n\n- [ ] top task\n"));
    EXPECT_TRUE(AgentLog::recentChanges(10).isEmpty());
    EXPECT_TRUE(AgentEvents::lastWriter().contains(byPath("Plan").id()));

    call("replace", {{"note", "Plan"}, {"old", "top task"}, {"new", "first task"}},
         {{"agent", "tobu"}, {"session", "S 1"}});
    EXPECT_EQ(text("Plan"), "# Plan\n\n- [ ] first task\n");
    const AgentChange change = AgentLog::recentChanges(1).first();
    EXPECT_EQ(change.agent, "Vell");
    // The session "S 1" is kept in a normalized form, lower case with a dash. When a session is
    // given, the last writer is that session; the calls without one above leave the agent's name
    // there.
    EXPECT_EQ(change.session, QString("s-1"));
    EXPECT_EQ(AgentEvents::lastWriter().value(byPath("Plan").id()), "s-1");
}

TEST_F(AgentLibraryTest, SuggestOnlyFoldersKeepTheNote)
{
    const QJsonObject reply = result("append", {{"note", "Draft"}, {"text", "second"}}).toObject();
    EXPECT_EQ(reply.value("suggested"), true);
    EXPECT_EQ(reply.value("message"), AgentAPI::suggestedMessage);
    // The version is that of the text still in the note, not of the suggested one, so it stays
    // usable for the next call.
    EXPECT_EQ(reply.value("version"), AgentEdits::version("# Draft\nfirst\n"));
    EXPECT_EQ(text("Suggest/Draft"), "# Draft\nfirst\n");
    EXPECT_EQ(result("read", {{"note", "Draft"}}).toObject().value("suggestions_waiting"), 1);

    const qint64 id = *AgentLog::changes(byPath("Suggest/Draft")).first().id;
    EXPECT_EQ(AgentLog::accept(id), AgentLog::Outcome::done);
    EXPECT_EQ(text("Suggest/Draft"), "# Draft\nfirst\nsecond\n");
    EXPECT_FALSE(result("read", {{"note", "Draft"}}).toObject().contains("suggestions_waiting"));

    // An edit that changes nothing is no suggestion.
    EXPECT_EQ(result("replace", {{"note", "Draft"}, {"old", "first"}, {"new", "first"}}).toObject().value("suggested"),
              true);
    // The answer to such an edit still says "suggested", so only the count of pending entries
    // shows that nothing was stored.
    EXPECT_EQ(AgentLog::pendingCount(byPath("Suggest/Draft")), 0);

    // A suggestion the log can't keep is not reported as waiting.
    AgentLog::useDatabase(nullptr);
    EXPECT_EQ(error("append", {{"note", "Draft"}, {"text", "third"}}),
              "couldn't store the suggestion for \"Draft\"; nothing was changed");
    EXPECT_EQ(text("Suggest/Draft"), "# Draft\nfirst\nsecond\n");
}

TEST_F(AgentLibraryTest, TheGateReportsATextTheStoreCouldNotTake)
{
    // Fetched before the deletion, because the path leads nowhere afterwards. The gate is then
    // called directly with the texts before and after the edit.
    const Note gone = byPath("Home/Ideas");
    store->deletePermanently(gone.id());
    EXPECT_EQ(AgentAPI::writeGate(gone, "# Ideas\n", "# Ideas\nnew\n").error(),
              "couldn't read \"Ideas\" (still downloading?)");
    EXPECT_TRUE(AgentLog::recentChanges(10).isEmpty());
}

// A note whose file links outside the library is read, never written: the agent hears the store's
// reason at every try, though the user is told of it once.
class AgentLinkedNoteTest : public AgentLibraryTest
{
protected:
    // The fresh UUID keeps the file apart from those of other tests under the same home root.
    QString outside = VellTest::homeRoot() + "/outside-" + QUuid::createUuid().toString(QUuid::Id128) + ".md";

    // The base library comes first, so the link is added to a folder that already has its usual
    // notes.
    void writeLibrary() override
    {
        AgentLibraryTest::writeLibrary();
        VellTest::writeFile(outside, "# Linked\n");
        QFile::link(outside, root + "/Linked.md");
    }
};

TEST_F(AgentLinkedNoteTest, AnEditTheStoreRefusesIsAnsweredWithItsReasonEveryTime)
{
    QStringList told;
    store->setErrorPresenter([&](const QString &message) { told.append(message); });

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString answer = error("append", {{"note", "Linked"}, {"text", "more"}});
        EXPECT_TRUE(answer.startsWith("couldn't change \"Linked\" (“Linked” can't be changed."))
            << answer.toStdString();
        EXPECT_TRUE(answer.contains("outside the library")) << answer.toStdString();
    }
    // Messages to the user may still be queued as events. Without this, a second one could arrive
    // after the count and go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(VellTest::readFile(outside), "# Linked\n");
    EXPECT_TRUE(AgentLog::recentChanges(10).isEmpty());
}

TEST(AgentWrites, EditedLine)
{
    struct Case
    {
        QString before, after;
        int line;
    };
    // Lines count from zero. In the first row the new text has a, b, a blank line and "new", so
    // the answer is 3. When ten lines are cut to eight, the first difference lies past the end and
    // the last remaining line, 7, is given. An emptied text gives 0.
    const QList<Case> cases = {
        {"a\nb", "a\nb\n\nnew", 3}, // past the blank separator to the appended line
        {"a\nb\n", "a\nb\nnew\n", 2}, {"0\n1\n2\n3\n4\n5\n6\n7\n8\n9", "0\n1\n2\n3\n4\n5\n6\n7", 7}, {"x", "", 0},
        {"a\nb", "a\nB", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentAPI::editedLine(c.before, c.after), c.line) << c.after.toStdString();
}
