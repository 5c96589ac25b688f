/*
 * Sends JSON requests to the agent entry point over the fixture's library of notes and compares
 * the exact answers, error wording included. Some tests go through the fixture's call, result and
 * error helpers, others call AgentAPI directly to reach the steps behind a request: resolving a
 * note or folder, building a record, naming the agent and session. The library on disk, the note
 * store, the clock and the store that AgentAPI answers from are shared state, so a test that
 * changes files behind the store or sets the clock has to bring them back in step itself. Notes
 * that are locked or in a hidden folder exist in the library throughout, which lets the tests show
 * that they are kept out of answers.
 */
#include "AgentSupport.h"

#include <QFileInfo>

#include "agentmethods/AgentMethods.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentIdentity.h"
#include "agents/base/AgentSessions.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"

namespace {
// Compared as one string with the end of the "unknown method" message and with
// AgentAPI::methods(), so the order and the ", " between names count too. Adding, renaming or
// moving a listed method means changing this text as well.
const QString allMethods = "ping, notes, read, todos, add_todo, complete_todo, reopen_todo, append, replace, "
                           "create_note, current, my_todos, set_todo_state, hello, sessions, todo, events, ui_catalog, "
                           "list_views, create_view, update_view, delete_view, pin_view, unpin_view";

// Keeps the order of the answer, so a test for which order doesn't matter has to sort first. A
// value that is no array gives an empty list, and a record without a path gives an empty string
// rather than being skipped.
QStringList paths(const QJsonValue &records)
{
    QStringList out;
    for (const QJsonValue &r : records.toArray())
        out.append(r.toObject().value("path").toString());
    return out;
}
} // namespace

// Method names match by exact case, and an unknown one is quoted back just as it was sent. The
// empty name takes the same way out as a wrong one.
TEST_F(AgentLibraryTest, EntryWrapsEveryAnswer)
{
    EXPECT_EQ(call("").value("error").toString(), "unknown method \"\"; one of: " + allMethods);
    EXPECT_EQ(error("PING"), "unknown method \"PING\"; one of: " + allMethods);
    // The post-it methods are answered although the list leaves them out.
    EXPECT_EQ(error("show_postit"), "give a note, or text for a new post-it");
    EXPECT_EQ(error("hello"), "hello is for sessions");
    // With nothing to match, a hook still succeeds: the answer is a result that says so, not an
    // error.
    EXPECT_EQ(result("hook"), QJsonObject({{"matched", false}}));
    EXPECT_EQ(result("presence"), QJsonObject({{"ok", true}}));

    const QJsonObject ping = result("ping").toObject();
    EXPECT_EQ(ping.value("app"), "Tobu");
    // The library's name is the last part of its folder's path, so the full path on disk isn't
    // told. The built-in store has no such name and answers differently, see
    // ArchivedNotesGiveWayToActiveOnes.
    EXPECT_EQ(ping.value("library"), QFileInfo(root).fileName());
    EXPECT_EQ(ping.value("notes").toInt(), 10); // neither the locked note nor the hidden folder's
    EXPECT_TRUE(ping.value("version").isString());

    // Params that are no object count as none.
    const QJsonObject listParams = AgentAPI::handle({{"method", "read"}, {"params", QJsonArray{1}}}, std::nullopt);
    // The array is dropped rather than refused, so read goes on and fails over its own first
    // required parameter.
    EXPECT_EQ(listParams, QJsonObject({{"error", "missing \"note\""}}));
}

// The table's parameters are what the handlers ask for: a method that declares a required
// parameter misses the first of them in an empty request, and one that declares none doesn't say
// a parameter is missing; every name of the table is answered by a handler of its own.
TEST_F(AgentLibraryTest, TheTableDeclaresWhatEachHandlerRequires)
{
    // Walks the real table, so a method added there is covered without a change to this loop.
    for (const AgentMethods::Method &m : AgentMethods::all()) {
        SCOPED_TRACE(m.name.data());
        // Each request is sent without parameters. A method that succeeds has no "error" value,
        // which reads as an empty string and passes both of the startsWith checks.
        const QString answer = call(m.name).value("error").toString();
        EXPECT_FALSE(answer.startsWith("unknown method"));
        // Finds the first required parameter in table order. A handler must therefore ask for its
        // parameters in the order the table lists them; swapping two required ones on one side
        // alone makes the names differ here.
        const auto required = std::find_if(m.params.begin(), m.params.end(),
                                           [](const auto &p) { return p.need == AgentMethods::Need::required; });
        if (required != m.params.end()) {
            EXPECT_EQ(answer, QStringLiteral("missing \"%1\"").arg(required->key));
        } else {
            // Other errors are fine for such a method; just a message starting with "missing"
            // would contradict the table.
            EXPECT_FALSE(answer.startsWith("missing"));
        }
        // A plug-in granted only reading is never let into a method that writes.
        if (m.grant == AgentMethods::Grant::read) {
            // The check goes one way: a method that only reads may still ask for a grant other
            // than read.
            EXPECT_TRUE(m.readOnly);
        }
    }
    EXPECT_EQ(AgentAPI::methods().join(", "), allMethods);
}

TEST_F(AgentLibraryTest, EntryNamesTheAgentAndSession)
{
    struct Case
    {
        QJsonObject request;
        QString agent;
        std::optional<QString> session;
    };
    // The agent's name falls back to "Terminal" when it is absent, empty or no string. " TOBU\n"
    // is recognised despite its case and white space, while a name that isn't recognised is kept
    // as sent, trailing space included. Session names become keys: "My Feature!! (v2)" is put in
    // lower case, each run of other characters turns into one hyphen and none is left at the end,
    // giving "my-feature-v2". "---" leaves nothing, hence no session. A session of the wrong type
    // doesn't hide the one in the params.
    const QList<Case> cases = {
        {{{"agent", " TOBU\n"}}, "Vell", std::nullopt},
        {{{"agent", "Claude "}}, "Claude ", std::nullopt},
        {{{"agent", ""}}, "Terminal", std::nullopt},
        {{{"agent", 7}}, "Terminal", std::nullopt},
        {{{"session", "My Feature!! (v2)"}}, "Terminal", QString("my-feature-v2")},
        {{{"params", QJsonObject{{"session", "From Params"}}}}, "Terminal", QString("from-params")},
        {{{"session", 3}, {"params", QJsonObject{{"session", "p"}}}}, "Terminal", QString("p")},
        {{{"session", "---"}}, "Terminal", std::nullopt},
    };
    for (const Case &c : cases) {
        QJsonObject request = c.request;
        request.insert("method", "ping");
        // The answer itself is of no interest. The agent and session are read back right after it,
        // before the next request replaces them.
        AgentAPI::handle(request, std::nullopt);
        SCOPED_TRACE(QJsonDocument(request).toJson().toStdString());
        EXPECT_EQ(AgentAPI::requestAgent(), c.agent);
        EXPECT_EQ(AgentAPI::requestSession(), c.session);
    }
    // Sixty letters are cut to 48, the longest key this test allows for.
    EXPECT_EQ(AgentSessions::sessionKey(QString(60, 'a'))->size(), 48);
    // Two names are the same agent if they differ in case or are known spellings of one agent.
    // White space isn't trimmed here, so "claude " stays a different name.
    EXPECT_TRUE(AgentIdentity::isSameAgent("quorl", "Vell"));
    EXPECT_TRUE(AgentIdentity::isSameAgent("Claude", "claude"));
    EXPECT_FALSE(AgentIdentity::isSameAgent("claude ", "claude"));
    EXPECT_EQ(AgentIdentity::spellings("tobu"), QStringList({"Vell", "vell", "tobu", "quorl"}));
}

TEST_F(AgentLibraryTest, ResolvesNoteReferences)
{
    // Both are taken from the store, so their ids are real. The cases below then fail because
    // agents may not see the notes, not because the reference is wrong.
    const Note locked = byPath("Secret");
    const Note hidden = byPath("Private/Diary");
    struct Case
    {
        QString reference;
        QString expected; // a path, or the failure
    };
    // The message about an ambiguous title lists the notes in the order of visibleNoteRefs, so the
    // expected text is built from that order instead of assuming one.
    QStringList ideas;
    for (const Note *n : AgentAPI::visibleNoteRefs())
        if (n->title() == "Ideas")
            ideas.append(AgentAPI::notePath(*n));
    // Paths match without regard to case, surrounding white space or a final ".md". An exact path
    // goes before titles: "Plan" gives the top-level note although Work/Plan and Home/Plan have
    // that title too. For the locked and the hidden note the answer is "no note", even by id, so
    // the message doesn't reveal that they exist.
    const QList<Case> cases = {
        {"plan", "Plan"}, // the top-level note's path is its title
        {"Work/Plan", "Work/Plan"},
        {"work/plan.md", "Work/Plan"},
        {" \tWORK/PLAN.MD ", "Work/Plan"},
        {"2024-05-02", "Work/Standup"}, // the file name
        {"Standup", "Work/Standup"},
        {byPath("Home/Plan").id().toString(QUuid::WithoutBraces), "Home/Plan"},
        {"Ideas", "2 notes are called \"Ideas\": " + ideas.join("; ") + "; use the folder too"},
        {locked.id().toString(QUuid::WithoutBraces), "no note \"" + locked.id().toString(QUuid::WithoutBraces) + "\""},
        {hidden.id().toString(QUuid::WithoutBraces), "no note \"" + hidden.id().toString(QUuid::WithoutBraces) + "\""},
        {"Diary", "no note \"Diary\""},
        {"Secret", "no note \"Secret\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference.toStdString());
        const Result<Note> found = AgentAPI::resolveNote(c.reference);
        // On success the path is compared, on failure the message, so one column of the table
        // serves both.
        EXPECT_EQ(found ? AgentAPI::notePath(found.value()) : found.error(), c.expected);
    }

    // A lazily held note whose file is gone can't be read.
    const Note deep = byPath("Work/Sub/Deep");
    // Removing the file isn't enough by itself: a text still held by the store could answer the
    // read. Forgetting it makes the read go to the disk, where the file is gone.
    ASSERT_TRUE(QFile::remove(*deep.fileURL()));
    store->bodies()->forget(deep.id());
    EXPECT_EQ(error("read", {{"note", "Deep"}}), "couldn't read \"Deep\" (still downloading?)");
}

TEST_F(AgentLibraryTest, ArchivedNotesGiveWayToActiveOnes)
{
    NoteStore builtIn(VellTest::homeRoot() + "/builtin");
    builtIn.switchToBuiltIn();
    // From here on AgentAPI answers from this store and no longer from the fixture's library.
    AgentStore::set(&builtIn);
    const Note active = builtIn.create("# Old\n", QString());
    const Note archived = builtIn.create("# Old\n", QString());
    builtIn.toggleArchive(archived.id());
    // Two notes share the title, yet this isn't ambiguous, since the archived one counts only when
    // no active note matches.
    EXPECT_EQ(AgentAPI::resolveNote("old").value().id(), active.id());
    EXPECT_EQ(result("ping").toObject().value("library"), "On This Computer");
    builtIn.toggleArchive(active.id());
    // With both archived neither goes first, so the reference is ambiguous again. Notes without a
    // folder have just their title as path, which is why the list repeats "Old".
    EXPECT_EQ(AgentAPI::resolveNote("Old").error(), "2 notes are called \"Old\": Old; Old; use the folder too");

    QStringList seven;
    for (int i = 0; i < 7; ++i)
        builtIn.create("# Same\n", QString());
    // The count tells the true number, seven, while the list stops after five paths.
    EXPECT_EQ(AgentAPI::resolveNote("Same").error(),
              "7 notes are called \"Same\": Same; Same; Same; Same; Same; use the folder too");
}

TEST_F(AgentLibraryTest, RecordsShowNotesAndTodos)
{
    const QJsonObject standup = AgentAPI::noteRecord(byPath("Work/Standup"));
    EXPECT_EQ(standup.value("todos"), QJsonObject({{"open", 2}, {"total", 3}}));
    EXPECT_EQ(standup.value("folder"), "Work");
    // Records write ids in upper case without braces. References in lower case are still accepted,
    // see ResolvesNoteReferences.
    EXPECT_EQ(standup.value("id"), byPath("Work/Standup").id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(standup.contains("access"));
    EXPECT_FALSE(standup.contains("archived"));
    EXPECT_FALSE(AgentAPI::noteRecord(byPath("Home/Ideas")).contains("todos"));
    // The "access" key appears where agents are restricted; a note they may edit freely, such as
    // Work/Standup, has none.
    EXPECT_EQ(AgentAPI::noteRecord(byPath("Suggest/Draft")).value("access"),
              "suggest only: your edits wait for the user's OK");
    EXPECT_EQ(AgentAPI::noteRecord(byPath("ReadOnly/Spec")).value("access"), "read only");

    struct Case
    {
        QString raw;
        QJsonObject expected; // the keys beyond note, noteID, line, text and done
    };
    // Tags in the raw text become keys of their own. @evening adds none, so just the date of @when
    // is left; with @today and @someday together, someday wins.
    const QList<Case> cases = {
        {"plain", {}},
        {"late @evening @when(2025-03-04)", {{"when", "2025-03-04"}}},
        {"both @today @someday", {{"when", "someday"}}},
        {"pay @due(2025-05-01) @every(2 weeks)", {{"due", "2025-05-01"}, {"repeats", "2 weeks"}}},
        {"ask @blocked(which API?)", {{"state", "blocked"}, {"state_note", "which API?"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        QJsonObject record = AgentAPI::todoRecord(byPath("Plan"), NoteTask(4, c.raw, false, 0));
        // Each take removes the key it checks. What is left at the end must equal the expected
        // object exactly, so an unexpected extra key fails the case.
        EXPECT_EQ(record.take("note"), "Plan");
        EXPECT_EQ(record.take("line"), 4);
        EXPECT_EQ(record.take("done"), false);
        record.remove("noteID");
        record.remove("text");
        EXPECT_EQ(record, c.expected);
    }
    NoteTask nested(1, "x", false, 0);
    // The records above were compared whole and had no "depth", so the key is there for nested
    // to-dos alone.
    nested.depth = 2;
    EXPECT_EQ(AgentAPI::todoRecord(byPath("Plan"), nested).value("depth"), 2);

    const QString details = "- [ ] a\n  - b\n\n  - c\n\nparagraph\n- [ ] d\n- [ ] e";
    EXPECT_EQ(AgentAPI::taskDetails(NoteTask(0, "a", false, 0), details), QString("  - b\n\n  - c"));
    EXPECT_FALSE(AgentAPI::taskDetails(NoteTask(6, "d", false, 0), details));

    // The half second is there to show that isoDate drops fractions. Each zone then shifts the
    // same moment: 08:15 is 09:15 in Paris and 04:45 in St. John's, whose offset has a half hour,
    // and UTC is written as "Z" instead of an offset.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1'741'076'100'500, Qt::UTC); // 2025-03-04 08:15:00.5
    Clock::setTimeZone(QTimeZone("Europe/Paris"));
    EXPECT_EQ(AgentAPI::isoDate(moment), "2025-03-04T09:15:00+01:00");
    Clock::setTimeZone(QTimeZone("America/St_Johns"));
    EXPECT_EQ(AgentAPI::isoDate(moment), "2025-03-04T04:45:00-03:30");
    Clock::setTimeZone(QTimeZone::utc());
    EXPECT_EQ(AgentAPI::isoDate(moment), "2025-03-04T08:15:00Z");
    // The zone is shared by the whole process, so it must not stay set for the tests that follow.
    Clock::reset();
}

TEST_F(AgentLibraryTest, ListsAndSearchesNotes)
{
    // "/" means the top level alone, while a named folder includes its subfolders: "work" also
    // brings Work/Sub/Deep.
    EXPECT_EQ(paths(result("notes", {{"folder", "/"}})), QStringList({"Plan"}));
    QStringList work = paths(result("notes", {{"folder", "work"}}));
    work.sort();
    EXPECT_EQ(work, QStringList({"Work/Ideas", "Work/Plan", "Work/Standup", "Work/Sub/Deep"}));
    // The other notes called Plan aren't found, so a note has to match both words and not just
    // one.
    EXPECT_EQ(paths(result("notes", {{"query", "plan budget"}})), QStringList({"Work/Plan"}));
    EXPECT_EQ(paths(result("notes", {{"query", "secret"}})), QStringList());
    // Zero is a real limit and gives an empty list; it isn't taken as "no limit", as a negative
    // number is below.
    EXPECT_EQ(result("notes", {{"limit", 0}}), QJsonArray());
    EXPECT_EQ(result("notes", {{"limit", 2}}).toArray().size(), 2);
    EXPECT_EQ(result("notes", {{"limit", 2.5}}).toArray().size(), 10); // not an integer: absent
    // A folder path that leads out of the library gives an empty list here, whereas create_note
    // answers such a path with an error.
    EXPECT_EQ(result("notes", {{"folder", "../Library"}}), QJsonArray());

    // Together with the ten notes already visible this makes 65, enough to show that the answer
    // stops at 50 when no limit is given.
    for (int i = 0; i < 55; ++i)
        store->create("# n" + QString::number(i), "Many");
    EXPECT_EQ(result("notes").toArray().size(), 50);
    EXPECT_EQ(result("notes", {{"limit", -1}}).toArray().size(), 50); // a negative limit is no limit given

    // Newest first.
    store->updateText(byPath("Home/Ideas").id(), "# Ideas\nfresh\n", true);
    EXPECT_EQ(paths(result("notes", {{"limit", 1}})), QStringList({"Home/Ideas"}));
}

// A text that couldn't be read once (a file being replaced) is read again by the next search.
TEST_F(AgentLibraryTest, SearchReadsAgainATextThatWasUnreadable)
{
    const QString file = root + "/Work/Plan.md", aside = root + "/Plan.aside";
    ASSERT_TRUE(QFile::rename(file, aside));
    // The search finds nothing but must not keep that as the note's text: no rescan runs before
    // the second search, which has to go back to the file.
    EXPECT_EQ(paths(result("notes", {{"query", "budget"}})), QStringList());
    ASSERT_TRUE(QFile::rename(aside, file));
    EXPECT_EQ(paths(result("notes", {{"query", "budget"}})), QStringList({"Work/Plan"}));
}

TEST_F(AgentLibraryTest, ResolvesFolderPaths)
{
    // These folders are made directly on disk, so the store learns of them through the rescan
    // below. Home/Sub is the second folder called Sub, which makes that name ambiguous.
    QDir(root).mkpath("Clients/Acme");
    QDir(root).mkpath("Home/Sub");
    store->rescan(true);
    struct Case
    {
        QString path;
        QString expected;
    };
    // Extra slashes are dropped and an existing folder gets its real case. A single matching name
    // is completed to its full path, also when a new part follows: "Acme/New" becomes
    // "Clients/Acme/New". An unknown path such as "Brand/New" is returned as given, so success
    // doesn't mean that the folder exists. Parts starting with a dot are refused.
    const QList<Case> cases = {
        {"", ""},
        {"//work//", "Work"},
        {"Acme", "Clients/Acme"},
        {"Acme/New", "Clients/Acme/New"},
        {"Work/Later", "Work/Later"},
        {"Brand/New", "Brand/New"},
        {"Sub", "\"Sub\" could be \"Home/Sub\" or \"Work/Sub\"; give the folder's full path"},
        {"../x", "no folder \"../x\""},
        {"Work/./Sub", "no folder \"Work/./Sub\""},
        {".git", "no folder \".git\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<QString> folder = AgentAPI::resolveFolder(c.path);
        EXPECT_EQ(folder ? folder.value() : folder.error(), c.expected);
    }
}

TEST_F(AgentLibraryTest, CreatesNotes)
{
    // The line break in the title becomes a space, since the title is written as a one-line
    // heading. Blank lines at the start of the text are cut and replaced by the single one after
    // the heading.
    const QJsonObject made
        = result("create_note", {{"title", "A\nB"}, {"text", "\n\nHello\n"}, {"folder", "Work/New/"}}).toObject();
    EXPECT_EQ(made.value("path"), "Work/New/A B");
    EXPECT_EQ(text("Work/New/A B"), "# A B\n\nHello\n");
    // The version is worked out from the whole stored text, heading included, not from the text
    // that was sent.
    EXPECT_EQ(made.value("version"), AgentEdits::version("# A B\n\nHello\n"));
    EXPECT_TRUE(QFileInfo(root + "/Work/New").isDir());
    EXPECT_EQ(AgentEvents::lastWriter().value(byPath("Work/New/A B").id()), "Terminal");
    const QList<AgentChange> logged = AgentLog::changes(byPath("Work/New/A B"));
    ASSERT_EQ(logged.size(), 1);
    // Creating a note is logged as a change from an empty text.
    EXPECT_EQ(logged.first().before, "");

    struct Case
    {
        QJsonObject params;
        QString error;
    };
    // Titles in one folder are compared without regard to case, so "a b" clashes with "A B".
    // Restrictions reach down: a folder inside Private is refused like Private itself.
    const QList<Case> cases = {
        {{{"title", ""}}, "missing \"title\""},
        {{{"title", "a b"}, {"folder", "work/new"}}, "there's already a note \"a b\" there"},
        {{{"title", "X"}, {"folder", "ReadOnly"}}, "agents can't create notes in \"ReadOnly\""},
        {{{"title", "X"}, {"folder", "Private/Inner"}}, "agents can't create notes in \"Private/Inner\""},
        {{{"title", "X"}, {"folder", "Suggest"}},
         "agents can only suggest changes in \"Suggest\", not create notes there"},
        {{{"title", "X"}, {"folder", "../outside"}}, "no folder \"../outside\""},
        {{{"title", "X"}, {"folder", "Link"}}, "no folder \"Link\""},
    };
    QDir().mkpath(VellTest::homeRoot() + "/outside");
    // A link inside the library that points out of it, needed by the last case. The checks after
    // the loop make sure that nothing was written at its target.
    ASSERT_TRUE(QFile::link(VellTest::homeRoot() + "/outside", root + "/Link"));
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.params).toJson().toStdString());
        EXPECT_EQ(error("create_note", c.params), c.error);
    }
    EXPECT_TRUE(QDir(VellTest::homeRoot() + "/outside").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(VellTest::homeRoot() + "/outside.md"));

    // The same title elsewhere is fine; a trailing part of the folder isn't compared.
    EXPECT_TRUE(call("create_note", {{"title", "A B"}}).contains("result"));
    EXPECT_TRUE(call("create_note", {{"title", "A B"}, {"folder", "New"}}).contains("result"));
}

TEST_F(AgentLibraryTest, TellsWhatTheUserHasOpen)
{
    const QJsonObject closed{{"open", false}};
    EXPECT_EQ(result("current"), closed);
    std::pair<std::optional<QUuid>, std::optional<QString>> shown{byPath("Work/Plan").id(), QString("budget")};
    // The lambda holds a reference, so changing shown below is enough for the next "current" to
    // see it.
    AgentAPI::setContext([&shown] { return shown; });
    const QJsonObject open = result("current").toObject();
    EXPECT_EQ(open.value("path"), "Work/Plan");
    EXPECT_EQ(open.value("open"), true);
    EXPECT_EQ(open.value("selection"), "budget");

    // An empty selection and a missing one both leave the key out.
    shown.second = QString();
    EXPECT_FALSE(result("current").toObject().contains("selection"));
    shown.second = std::nullopt;
    EXPECT_EQ(result("current").toObject().value("open"), true);
    shown = {byPath("ReadOnly/Spec").id(), std::nullopt};
    EXPECT_EQ(result("current").toObject().value("access"), "read only");
    for (const QString &path : {QString("Secret"), QString("Private/Diary")}) {
        shown = {byPath(path).id(), QString("text")};
        // An open note that agents may not see gives the same answer as no open note, and the
        // selected text is withheld with it.
        EXPECT_EQ(result("current"), closed) << path.toStdString();
    }
    shown = {QUuid::createUuid(), std::nullopt};
    EXPECT_EQ(result("current"), closed);
}
