/*
 * Exercises what plug-in scripts may ask of the agent API and what comes back to them. Most tests
 * write a plug-in with addPlugin, start it with load, trigger its command with run, and then judge
 * the plug-in's log and the text of the notes. addPlugin must come before load, and load before
 * run, because the script registers its command while it is being loaded. Some checks skip the
 * script and call PluginHost directly, to compare its answer with the permission table or with the
 * answer of AgentAPI itself.
 */
#include "PluginSupport.h"
#include "agents/log/AgentLog.h"

using Calls = PluginTest;

namespace {
// A command that makes one call and logs what came back: "ok <result>" or "err <message>".
QString caller(const QString &expression)
{
    // The expression lands inside the try, so a refused call is logged as an "err " line and
    // doesn't surface as an error of the plug-in. An expression like vell.notes.read('Plan') thus
    // gives one log line per run, and the tests read it with last().
    return QString(R"(
        vell.commands.add({id: "go", name: "Go", run: function (ctx) {
            try { console.log("ok " + JSON.stringify(%1)); } catch (e) { console.log("err " + e.message); }
        }});
    )")
        .arg(expression);
}
} // namespace

// First checks the permission rule as a table of 51 rows (6 reads with 4 rows, 7 writes with 3,
// and 6 other methods), then shows through three scripts that the same rule stands between a
// script and the API.
TEST_F(Calls, EachMethodIsAllowedOrRefusedByThePermissions)
{
    struct Row
    {
        QString method;
        QStringList permissions;
        bool allowed;
    };
    // Either notes permission opens these methods: notes.write includes reading. The methods in
    // writes below need notes.write itself.
    const QStringList reads{"notes", "read", "todos", "current", "my_todos", "todo"};
    const QStringList writes{"add_todo", "complete_todo", "reopen_todo",   "append",
                             "replace",  "create_note",   "set_todo_state"};
    QList<Row> rows;
    // The last row of each read has a permission of another kind and one that differs in case
    // alone, so "Notes.read" must not count as "notes.read".
    for (const QString &m : reads) {
        rows.append({m, {"notes.read"}, true});
        rows.append({m, {"notes.write"}, true});
        rows.append({m, {}, false});
        rows.append({m, {"files.read", "Notes.read"}, false});
    }
    for (const QString &m : writes) {
        rows.append({m, {"notes.write"}, true});
        rows.append({m, {"notes.read"}, false});
        rows.append({m, {}, false});
    }
    // A method in neither list is refused even when both permissions are held. "Read" is among
    // them because method names are matched by case too.
    for (const char *other : {"ping", "sessions", "create_view", "delete_view", "Read", "events"})
        rows.append({other, {"notes.read", "notes.write"}, false});
    for (const Row &row : rows) {
        const QString &m = row.method;
        SCOPED_TRACE(m.toStdString() + " with " + row.permissions.join(",").toStdString());
        EXPECT_EQ(PluginHost::allows(m, row.permissions), row.allowed);
    }
    // No permission list at all is a different value from an empty list, and it must refuse as
    // well.
    EXPECT_FALSE(PluginHost::allows("read", std::nullopt));

    // Through a script: the refusal is the script's Error, and the agent API isn't reached.
    addPlugin("reader", caller("vell.notes.append('Plan', 'more')"), {"notes.read"});
    addPlugin("nothing", caller("vell.notes.read('Plan')"), {});
    addPlugin("other", caller("vell.call('create_view', {})"), {"notes.write"});
    load();
    run("reader", "go");
    // The refusal names the plug-in by its manifest name, which addPlugin makes from the id as
    // "reader Plugin", and the method by its API name, append, not by the shortcut the script
    // used.
    EXPECT_EQ(log("reader").last(),
              "err reader Plugin doesn\u2019t have permission for append (manifest.json permissions)");
    run("nothing", "go");
    EXPECT_EQ(log("nothing").last(),
              "err nothing Plugin doesn\u2019t have permission for read (manifest.json permissions)");
    run("other", "go");
    // vell.call takes a method name directly, so it could reach methods that have no shortcut. It
    // meets the same check, and notes.write doesn't open create_view.
    EXPECT_EQ(log("other").last(),
              "err other Plugin doesn\u2019t have permission for create_view (manifest.json permissions)");
    // The reader plug-in tried to append "more" to this note, so the unchanged text shows that the
    // refusal came before the write.
    EXPECT_EQ(text("Plan"), "# Plan\n\n- [ ] top task\n");
}

TEST_F(Calls, ReadsAnswerAsTheAgentAPIDoes)
{
    PluginManifest m;
    m.id = "p";
    m.name = "P";
    m.version = "1";
    m.permissions = QStringList{"notes.read"};
    // The agent is given as "P", the manifest's name, because the host's request acts under that
    // name and the two replies are compared whole.
    const QJsonObject direct = AgentAPI::handle(
        {{"method", "read"}, {"params", QJsonObject{{"note", "Plan"}}}, {"agent", "P"}}, std::nullopt);
    EXPECT_EQ(PluginHost::request("read", {{"note", "Plan"}}, m), direct);
    // Parameters that aren't an object are sent as none: the API then names what is missing.
    const QString reply = host->bridgeCall("p", m, "read", "[1,2]");
    EXPECT_EQ(QJsonDocument::fromJson(reply.toUtf8()).object(), PluginHost::request("read", {}, m));
    // The equality above would also hold for two replies without an error, so the error is checked
    // separately.
    EXPECT_TRUE(QJsonDocument::fromJson(reply.toUtf8()).object().contains("error"));
}

TEST_F(Calls, WritesActUnderThePluginsNameAndCanBeUndone)
{
    addPlugin("w", caller("vell.notes.append('Plan', 'from the plug-in')"), {"notes.write"});
    load();
    // Taken before the run; the change log is asked for this same note after the write.
    const Note plan = byPath("Plan");
    run("w", "go");
    ASSERT_TRUE(log("w").last().startsWith("ok ")) << log("w").last().toStdString();
    EXPECT_TRUE(text("Plan").contains("from the plug-in"));
    const QList<AgentChange> changes = AgentLog::changes(plan);
    // An assertion that ends the test, because the next lines index the list and dereference the
    // id of its first entry.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].agent, "w Plugin");
    // Undo goes by the id of the logged change, and the text afterwards shows that the appended
    // line is gone.
    ASSERT_EQ(AgentLog::undo(*changes[0].id), AgentLog::Outcome::done);
    EXPECT_FALSE(text("Plan").contains("from the plug-in"));
}

TEST_F(Calls, FolderAccessAndLockedNotesApply)
{
    struct Row
    {
        const char *name;
        QString expression;
        QString expectedStart;
    };
    // Every row runs with notes.write, which permits both append and read. An "err " here
    // therefore comes from the folder's access or the note's lock, not from the plug-in's
    // permissions.
    const QList<Row> rows{
        {"read-only folder", "vell.notes.append('ReadOnly/Spec', 'x')", "err "},
        {"hidden folder", "vell.notes.read('Private/Diary')", "err "},
        {"locked note", "vell.notes.read('Secret')", "err "},
        {"suggest-only folder", "vell.notes.append('Suggest/Draft', 'x')", "ok "},
        {"ordinary note", "vell.notes.read('Work/Ideas')", "ok "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share the id "a". Each addPlugin replaces the script and load starts it with a
        // fresh log, so last() belongs to the row at hand.
        addPlugin("a", caller(row.expression), {"notes.write"});
        load();
        run("a", "go");
        EXPECT_TRUE(log("a").last().startsWith(row.expectedStart)) << log("a").last().toStdString();
    }
    EXPECT_EQ(text("ReadOnly/Spec"), "# Spec\n");
    // The append was answered with "ok ", yet the note keeps its text: in a suggest-only folder
    // the change is held as one pending suggestion.
    EXPECT_EQ(text("Suggest/Draft"), "# Draft\nfirst\n"); // waits as a suggestion
    EXPECT_EQ(AgentLog::pendingCount(byPath("Suggest/Draft")), 1);
    // Nothing of the hidden folder or the locked note shows in a listing either.
    addPlugin("a", caller("vell.notes.list({}).map(function (n) { return n.title; })"), {"notes.read"});
    // The listing script logs the titles as one JSON line, so the two names can be looked for in
    // that line.
    load();
    run("a", "go");
    EXPECT_FALSE(log("a").last().contains("Diary"));
    EXPECT_FALSE(log("a").last().contains("Secret"));
}

TEST_F(Calls, ShortcutsSendTheAgentAPIsParameters)
{
    // The title in the options wins over the first argument of create, so the note is named "Made
    // by plug-in" and not "Ignored". The later calls address the note by that title.
    addPlugin("p", R"(
        vell.commands.add({id: "go", name: "Go", run: function () {
            var created = vell.notes.create("Ignored", {title: "Made by plug-in", folder: "Work"});
            console.log("created " + created.path);
            vell.todos.add("plug-in task", {note: "Made by plug-in"});
            vell.todos.complete("Made by plug-in", "plug-in task");
            console.log("current " + JSON.stringify(vell.notes.current()));
            vell.notes.replace("Made by plug-in", "plug-in task", "renamed task");
        }});
    )");
    load();
    run("p", "go");
    // The streamed message is evaluated on failure alone, that is when there is an error to
    // dereference.
    EXPECT_FALSE(record("p").error.has_value()) << record("p").error->toStdString();
    EXPECT_EQ(log("p").first(), "created Work/Made by plug-in");
    // One line proves three steps: the to-do was added, then ticked, then renamed by replace. The
    // tick has to survive the replace.
    EXPECT_TRUE(text("Work/Made by plug-in").contains("- [x] renamed task"))
        << text("Work/Made by plug-in").toStdString();
}

TEST_F(Calls, CommandsRunForTheirNote)
{
    addPlugin("p", R"(
        vell.commands.add({id: "c", name: "Declared later", run: function (ctx) { console.log("note " + ctx.note); }});
        vell.commands.add({id: "bad", name: "Bad", run: function () { throw new Error("no luck"); }});
    )");
    add("declared", R"({"id":"declared","name":"D","version":"1",
                        "commands":[{"id":"c","name":"Declared"},{"id":"only","name":"Only declared"}]})",
        "vell.commands.add({id: 'c', name: 'Scripted', run: function () {}});");
    load();

    // A script's command replaces the declared one and goes to the end.
    QStringList titles;
    for (const PluginHost::Command &c : record("declared").commands)
        titles.append(c.id() + "=" + c.title);
    EXPECT_EQ(titles, QStringList({"declared.only=Only declared", "declared.c=Scripted"}));
    run("declared", "only"); // declared, never added: nothing happens

    // Passing a note id to run puts it in ctx.note, written in upper case and without braces.
    const QUuid note = byPath("Plan").id();
    run("p", "c", note);
    EXPECT_EQ(log("p").last(), "note " + note.toString(QUuid::WithoutBraces).toUpper());
    // Without an id and with no note open, ctx.note is null and not undefined, which the joined
    // text shows.
    run("p", "c");
    EXPECT_EQ(log("p").last(), "note null");
    const QUuid open = byPath("Work/Ideas").id();
    // With a context set, the note it reports as open takes the place of the missing id. An id
    // given to run would not need it.
    AgentAPI::setContext([open] { return std::make_pair(std::optional<QUuid>(open), std::optional<QString>()); });
    run("p", "c");
    EXPECT_EQ(log("p").last(), "note " + open.toString(QUuid::WithoutBraces).toUpper());
    run("p", "bad");
    // A command that throws leaves two lines, the error and then a notification, both with the
    // bare message and without "Error: " in front.
    EXPECT_EQ(log("p").mid(log("p").size() - 2), QStringList({"error: no luck", "notify: no luck"}));
    run("gone", "c"); // silent
}

TEST_F(Calls, EventsReachListeningPluginsWithPermission)
{
    // One script serves three plug-ins, so their permissions alone make the difference. The "*"
    // listener is registered ahead of those for note_changed, which lets the order checks at the
    // end tell running order from registration order.
    const QString listener = R"(
        vell.events.on("todo_completed", function (e) { console.log("todo " + JSON.stringify(e)); });
        vell.events.on("*", function (e) { console.log("any " + e.type); });
        vell.events.on("note_changed", function (e) { throw new Error("listener broke"); });
        vell.events.on("note_changed", function (e) { console.log("after the broken one"); });
        vell.commands.add({id: "tick", name: "Tick", run: function () { vell.todos.complete("Plan", "top task"); }});
    )";
    addPlugin("doer", listener, {"notes.write"});
    addPlugin("hearer", listener, {"notes.read"});
    addPlugin("deaf", listener, {"files.read"});
    load();
    AgentEvents::start();

    run("doer", "tick");
    // Compares the notes with their earlier state, which is how the completed to-do becomes an
    // event; settle then lets it reach the scripts.
    AgentEvents::diffNotes(true);
    settle();

    const QString noteID = byPath("Plan").id().toString(QUuid::WithoutBraces).toUpper();
    QStringList heard;
    // The "*" listener logs the same event as an "any " line, so the lines are filtered before
    // they are counted.
    for (const QString &line : log("hearer"))
        if (line.startsWith("todo "))
            heard.append(line);
    ASSERT_EQ(heard.size(), 1);
    const QJsonObject event = QJsonDocument::fromJson(heard[0].mid(5).toUtf8()).object();
    EXPECT_EQ(event.value("type"), "todo_completed");
    EXPECT_EQ(event.value("note"), "Plan");
    EXPECT_EQ(event.value("noteID"), noteID);
    EXPECT_EQ(event.value("todo"), "top task");
    EXPECT_EQ(event.value("line"), 2);
    EXPECT_EQ(event.value("by"), "doer Plugin");
    EXPECT_TRUE(event.value("seq").isDouble());
    EXPECT_FALSE(event.contains("folder"));
    EXPECT_TRUE(log("hearer").contains("any todo_completed"));
    // Its own change doesn't come back to the plug-in that made it; without permission nothing comes.
    EXPECT_FALSE(log("doer").join("\n").contains("todo_completed"));
    EXPECT_TRUE(log("deaf").isEmpty());

    AgentEvents::Event e;
    e.type = "note_changed";
    e.note = "Plan";
    AgentEvents::append(e);
    settle();
    // The throw is logged with the event's type and doesn't keep the listeners after it from
    // running.
    EXPECT_TRUE(log("hearer").contains("error: event note_changed: listener broke"));
    EXPECT_EQ(log("hearer").last(), "any note_changed");
    EXPECT_TRUE(log("hearer").contains("after the broken one"));
    // "*" listeners run after those of the type itself.
    EXPECT_LT(log("hearer").indexOf("after the broken one"), log("hearer").indexOf("any note_changed"));
}
