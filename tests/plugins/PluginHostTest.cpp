/*
 * Covers the life of plug-ins in PluginHost: finding folders, reading manifests, running main
 * scripts, and keeping what the scripts register and log. A test puts folders on disk and settings
 * in Defaults first, then calls load, which starts the scripts; after that it reads the records
 * with record and log or calls back into a script with run, board, move or badge. Errors are kept
 * per plug-in, so one failing script must leave the others and its own earlier registrations
 * working. The last two tests cover PluginUIState, which tells navigating commands apart and
 * announces page changes.
 */
#include <QSignalSpy>

#include "PluginSupport.h"
#include "agents/boards/AgentViews.h"
#include "plugins/PluginUIState.h"

using Host = PluginTest;

// The folder names begin with letters so that the scan order is known: which of two equal ids is
// kept depends on that order.
TEST_F(Host, ScanListsFoldersInPathOrderWithBrokenAndDuplicateOnes)
{
    add("a-first", R"({"id":"dup","name":"First","version":"1","commands":[{"id":"c","name":"C"}]})", "");
    add("b-second", R"({"id":"dup","name":"Second","version":"2"})", "");
    add("c-broken", R"({"id":"broken","name":"Broken"})"); // no version
    // This id equals the folder name of the broken plug-in before it. A broken plug-in is listed
    // under its folder name, so the id is already taken and this one is left out.
    add("d-later", R"({"id":"c-broken","name":"Same id as the broken folder","version":"1"})", "");
    add("e-off", R"({"id":"off","name":"Off","version":"1","commands":[{"id":"x","name":"X"}],
                     "views":[{"id":"v","name":"V","file":"v.html"}]})",
        "");
    // Neither a folder without a manifest nor a plain file is listed, not even as a broken
    // plug-in.
    VellTest::writeFile(plugins + "/f-no-manifest/main.js", "");
    VellTest::writeFile(plugins + "/plain-file", "");
    // Stored before load, which reads it to decide what to start.
    Defaults::standard().setStringList("pluginsDisabled", {"off"});

    load();

    QStringList ids;
    for (const PluginHost::Plugin &p : host->plugins())
        ids.append(p.manifest.id);
    // Of five folders with a manifest three remain: b-second loses to a-first over "dup", and
    // d-later to the broken folder over "c-broken".
    EXPECT_EQ(ids, QStringList({"dup", "c-broken", "off"}));
    EXPECT_EQ(record("dup").manifest.name, "First");
    const PluginHost::Plugin broken = record("c-broken");
    EXPECT_FALSE(broken.enabled);
    // The manifest does hold a name, "Broken", but nothing of an unreadable manifest is used: the
    // folder name stands in for id and name, and "?" for the version.
    EXPECT_EQ(broken.manifest.name, "c-broken");
    EXPECT_EQ(broken.manifest.version, "?");
    EXPECT_EQ(broken.error, QString("manifest.json can\u2019t be read"));
    EXPECT_FALSE(host->isRunning("c-broken"));
    EXPECT_FALSE(record("off").enabled);
    EXPECT_FALSE(host->isRunning("off"));
    EXPECT_TRUE(host->isRunning("dup"));
    // Only enabled plug-ins offer commands and views.
    ASSERT_EQ(host->commands().size(), 1);
    EXPECT_EQ(host->commands()[0].id(), "dup.c");
    // The one view declared belongs to the plug-in that is switched off.
    EXPECT_TRUE(host->views().isEmpty());
}

TEST_F(Host, AnEmptyOrMissingFolderGivesNoPluginsAndIsMade)
{
    load();
    EXPECT_TRUE(host->plugins().isEmpty());
    EXPECT_TRUE(QDir(plugins).exists());
}

TEST_F(Host, SwitchingOffIsStoredAndReloads)
{
    addPlugin("p", "vell.commands.add({id:'c', name:'C', run:function(){}});");
    load();
    ASSERT_EQ(host->commands().size(), 1);
    // Takes effect at once: the commands are gone without another call to load in the test.
    setEnabled("p", false);
    EXPECT_EQ(Defaults::standard().stringList("pluginsDisabled"), QStringList({"p"}));
    EXPECT_FALSE(record("p").enabled);
    EXPECT_TRUE(host->commands().isEmpty());
    setEnabled("not-installed", false);
    // An id that isn't installed is stored all the same. The list is kept sorted, since
    // "not-installed" was added after "p" but stands before it.
    EXPECT_EQ(Defaults::standard().stringList("pluginsDisabled"), QStringList({"not-installed", "p"}));
    setEnabled("p", true);
    EXPECT_TRUE(host->isRunning("p"));
}

TEST_F(Host, MainScriptIsFoundInsideThePluginFolderOnly)
{
    struct Row
    {
        const char *name;
        QString main;
        QString expectedError; // empty: runs
    };
    // The file exists, so the row with its absolute path fails because of where it lies and not
    // because there is nothing to find.
    VellTest::writeFile(VellTest::homeRoot() + "/outside.js", "console.log('outside ran')");
    const QList<Row> rows{
        {"default main.js", QString(), QString()},
        {"a script in a subfolder", "lib/start.js", QString()},
        {"a subfolder that isn't there", "missing/gone.js", "no gone.js"},
        {"a way out of the folder", "../../outside.js", "no outside.js"},
        {"an absolute path", VellTest::homeRoot() + "/outside.js", "no outside.js"},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Ids run from p0 to p4 in row order; n starts again at 0 in the second loop so that each
        // row finds its own plug-in.
        const QString id = QString("p%1").arg(n++);
        QJsonObject m{{"id", id}, {"name", id}, {"version", "1"}};
        // A null main leaves the key out of the manifest, which is how the default main.js gets
        // tested.
        if (!row.main.isNull())
            m.insert("main", row.main);
        // Rows that name a main script get theirs at lib/start.js. For the failing rows a script
        // is therefore there but must not be run in place of the one named.
        add(id, QJsonDocument(m).toJson(), "console.log('ran')", row.main.isNull() ? "main.js" : "lib/start.js");
    }
    load();
    n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const PluginHost::Plugin p = record(QString("p%1").arg(n++));
        if (row.expectedError.isEmpty()) {
            EXPECT_EQ(p.log, QStringList({"ran"}));
            EXPECT_FALSE(p.error.has_value());
        } else {
            EXPECT_EQ(p.error, row.expectedError);
            // The message carries just the file name: "../../outside.js" becomes "no outside.js".
            EXPECT_EQ(p.log, QStringList({"error: " + row.expectedError}));
            // Unlike a broken manifest, a missing script leaves the plug-in enabled, with the
            // error beside it.
            EXPECT_TRUE(p.enabled);
        }
    }
}

TEST_F(Host, ConsoleAndLog)
{
    addPlugin("p", R"(
        console.log(42, {a: 1});
        console.error("bad", 2);
        for (var i = 0; i < 205; i++) console.log("line " + i);
    )");
    load();
    const PluginHost::Plugin p = record("p");
    ASSERT_EQ(p.log.size(), PluginHost::maxLogLines);
    EXPECT_EQ(p.log.first(), "line 5");
    EXPECT_EQ(p.log.last(), "line 204");
    EXPECT_FALSE(p.error.has_value()); // console.error logs only

    // The same two calls without the loop, so that their lines stay in the log. Arguments are
    // joined with a space, and an object is written as JavaScript turns it into text.
    addPlugin("p", "console.log(42, {a: 1}); console.error('bad', 2);");
    load();
    EXPECT_EQ(log("p"), QStringList({"42 [object Object]", "error: bad 2"}));
}

// The command is registered before the throw, and a failed main script doesn't take it back.
TEST_F(Host, UncaughtErrorIsRecordedAndWhatCameBeforeStays)
{
    addPlugin("p", R"(
        vell.commands.add({id: "c", name: "C", run: function () { console.log("still runs"); }});
        throw new Error("boom");
    )");
    load();
    EXPECT_EQ(record("p").error, QString("Error: boom"));
    // The first "error: " is the log's prefix and the second part is the text of the thrown Error,
    // so both words appear.
    EXPECT_EQ(log("p"), QStringList({"error: Error: boom"}));
    ASSERT_EQ(host->commands().size(), 1);
    run("p", "c");
    EXPECT_EQ(log("p").last(), "still runs");
}

TEST_F(Host, NotifyLogsAndPostsOnlyInTheApplication)
{
    addPlugin("p", "vell.ui.notify(7);");
    load();
    // The argument is a number and is logged as text.
    EXPECT_EQ(log("p"), QStringList({"notify: 7"}));
}

// A script that notifies in a loop posts a few and logs the rest: the log says once that they are
// held back, and every text is still in it.
TEST_F(Host, NotificationsPastTheBoundAreLoggedOnly)
{
    // The bound holds for posted notifications, so the host has to believe it runs in the
    // application.
    PluginHost::setInApplication(true);
    addPlugin("p", "for (var i = 0; i < 8; i++) vell.ui.notify('n' + i);");
    load();
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        expected << QString("notify: n%1").arg(i);
        // With the bound of 5 named in the message, the sixth text, n5, is the first one held
        // back. It is logged, the remark follows, and n6 and n7 bring no second remark: nine lines
        // in total.
        if (i == PluginHost::maxNotifications)
            expected << "notifications held back: more than 5 in 10 s";
    }
    EXPECT_EQ(log("p"), expected);
}

TEST_F(Host, ARunawayScriptIsStoppedAndThePluginGoesOn)
{
    // Set before load, because one of the scripts spins while it is being loaded. 300 ms is what
    // the message gives as 0.3 s.
    host->setTimeLimitMs(300);
    addPlugin("loop", R"(
        vell.commands.add({id: "spin", name: "Spin", run: function () { for (;;) {} }});
        vell.commands.add({id: "ok", name: "OK", run: function () { console.log("ok"); }});
        vell.ui.pages.add({id: "pg", load: function () { while (true) {} }});
    )");
    // Comes before z-after in folder order, so the load can't reach the last plug-in unless this
    // script is stopped.
    addPlugin("main-loop", "console.log('before'); while (true) {}");
    addPlugin("z-after", "console.log('later plug-in started');");
    load();

    const QString stopped = "stopped: the script ran longer than 0.3 s";
    EXPECT_EQ(record("main-loop").error, stopped);
    EXPECT_EQ(log("main-loop"), QStringList({"before", "error: " + stopped}));
    EXPECT_EQ(log("z-after"), QStringList({"later plug-in started"}));

    run("loop", "spin");
    EXPECT_EQ(record("loop").error, stopped);
    // The stop must end the one call and not the script's engine: another command of the same
    // plug-in runs afterwards.
    run("loop", "ok");
    EXPECT_EQ(log("loop").last(), "ok");
    // A page's load function is under the same limit, and the board request returns the stop as
    // its error.
    EXPECT_EQ(board({"loop", "pg", ""}).error(), stopped);
}

TEST_F(Host, RegistrationFilesItemsUnderThePlugin)
{
    // Mixes good, repeated and incomplete registrations. An item without something it needs, such
    // as a sidebar item without a page or a toolbar item without a title, is dropped without a log
    // line.
    addPlugin("p", R"(
        vell.ui.sidebar.add({id: "s", name: "Old", page: "pg"});
        vell.ui.sidebar.add({id: "t", name: "T", page: "pg", badge: function () { return 3; }});
        vell.ui.sidebar.add({id: "s", name: "New", page: "pg", icon: "star"});
        vell.ui.sidebar.add({id: "nopage", name: "No page", badge: function () { return 9; }});
        vell.ui.pages.add({id: "pg", load: function () { return {columns: [], cards: []}; }});
        vell.ui.toolbar.add({id: "b", title: "B", command: "c"});
        vell.ui.toolbar.add({id: "untitled", command: "c"});
        __vellUI("sidebar", JSON.stringify({id: "x", name: "X", icon: "i", page: "pg", plugin: "other"}));
        __vellUI("menu", "{}");
    )");
    load();
    const PluginHost::Plugin p = record("p");
    QStringList sidebar;
    for (const PluginUI::SidebarItem &s : p.sidebarItems)
        sidebar.append(s.id + "=" + s.name + "/" + s.icon + "/" + s.plugin);
    // The second "s" replaces the first and goes to the end, behind "t". An item without an icon
    // gets a default one, and "x", which claimed to belong to "other", is filed under p, the
    // plug-in that made the call.
    EXPECT_EQ(sidebar, QStringList({"t=T/square.grid.2x2/p", "s=New/star/p", "x=X/i/p"}));
    // A page without a title takes its id as the title.
    EXPECT_EQ(p.pages, QList<PluginUI::Page>({{"pg", "pg", "board"}}));
    EXPECT_EQ(p.toolbarItems, QList<PluginUI::ToolbarItem>({{"b", "B", "puzzlepiece.extension", "c", "p"}}));
    // The unknown kind "menu" is passed over silently too.
    EXPECT_TRUE(p.log.isEmpty());
    // The badge function given with a dropped item is kept by the script all the same.
    EXPECT_EQ(badge({"nopage", "", "", "", "p"}), QString("9"));
}

// A page is held to the rule of views that applies to it, its title: one that fails is listed
// under what a title may hold and is never loaded, its problem told where it would be drawn.
TEST_F(Host, APageWhoseTitleNoViewMayHaveIsListedWithItsProblem)
{
    addPlugin("p",
              QString(R"(
        vell.ui.pages.add({id: "long", title: "%1", load: function () { return {columns: [], cards: []}; }});
        vell.ui.pages.add({id: "blank", title: "   ", load: function () { return {columns: [], cards: []}; }});
        vell.ui.pages.add({id: "fine", title: "%2", load: function () { return {columns: [], cards: []}; }});
    )")
                  .arg(QString(61, u'x'), QString(60, u'y')));
    load();
    const PluginHost::Plugin p = record("p");
    ASSERT_EQ(p.pages.size(), 3);
    // Cut to 59 characters and an ellipsis, which makes exactly the 60 that a title may have. The
    // title of 60 characters below is left as it is.
    EXPECT_EQ(p.pages[0].title, QString(59, u'x') + QChar(0x2026));
    // A title of spaces counts as missing, so the id is shown in its place, though the problem is
    // still reported.
    EXPECT_EQ(p.pages[1].title, "blank");
    EXPECT_EQ(p.pages[2].title, QString(60, u'y'));
    EXPECT_EQ(AgentViews::pageProblem("p", "long"), "a view needs a title (at most 60 characters)");
    EXPECT_EQ(AgentViews::pageProblem("p", "blank"), "a view needs a title (at most 60 characters)");
    EXPECT_FALSE(AgentViews::pageProblem("p", "fine"));
    // Registered again with a title that fits, it is a page like any other.
    addPlugin("p", "vell.ui.pages.add({id: 'long', title: 'Long', load: function () { return {columns: []}; }});");
    load();
    // The problem belongs to the registration: loading the script with a shorter title clears it
    // for the same page id.
    EXPECT_FALSE(AgentViews::pageProblem("p", "long"));
}

// Items follow the order of their plug-ins, and within a plug-in the order in which they were
// added. The switched-off b leaves no gap between a2 and c1.
TEST_F(Host, SidebarAndToolbarItemsComeFromEnabledPluginsInOrder)
{
    addPlugin("a",
              "vell.ui.sidebar.add({id:'a1',name:'A1',page:'x'}); vell.ui.sidebar.add({id:'a2',name:'A2',page:'x'});");
    addPlugin("b", "vell.ui.sidebar.add({id:'b1',name:'B1',page:'x'});");
    addPlugin("c", "vell.ui.sidebar.add({id:'c1',name:'C1',page:'x'});");
    Defaults::standard().setStringList("pluginsDisabled", {"b"});
    load();
    QStringList ids;
    for (const PluginUI::SidebarItem &s : host->sidebarItems())
        ids.append(s.id);
    EXPECT_EQ(ids, QStringList({"a1", "a2", "c1"}));
}

TEST_F(Host, BoardsOfPages)
{
    // The first page puts ctx.folder and ctx.page into the board, so the titles show that the page
    // reference reached the script. The others each fail in their own way: a throw, missing cards,
    // no return value, and a board that also carries __error.
    addPlugin("p", R"(
        vell.ui.pages.add({id: "ok", title: "OK", load: function (ctx) {
            return {columns: [{id: "c", title: ctx.folder}], cards: [{id: "1", column: "c", title: ctx.page}]};
        }});
        vell.ui.pages.add({id: "throws", load: function () { throw new Error("no data"); }});
        vell.ui.pages.add({id: "nocards", load: function () { return {columns: []}; }});
        vell.ui.pages.add({id: "nothing", load: function () {}});
        vell.ui.pages.add({id: "both", load: function () { return {columns: [], cards: [], __error: "says no"}; }});
    )");
    add("off", manifest("off", {"notes.read"}),
        "vell.ui.pages.add({id:'pg', load:function(){return {columns:[],cards:[]};}});");
    Defaults::standard().setStringList("pluginsDisabled", {"off"});
    load();

    const Result<PluginUI::Board> ok = board({"p", "ok", "Work"});
    // Ends the test on failure, since the board is dereferenced below.
    ASSERT_TRUE(ok.ok()) << ok.error().toStdString();
    EXPECT_EQ(ok->columns[0].title, "Work");
    EXPECT_EQ(ok->cards[0].title, "ok");
    EXPECT_EQ(host->page({"p", "ok", ""})->title, "OK");
    EXPECT_FALSE(host->page({"p", "absent", ""}).has_value());

    struct Row
    {
        const char *page;
        QString error;
        // Set where the end of the message isn't fixed by the test. For content that isn't a board
        // the check is that something follows the prefix.
        bool prefixOnly;
    };
    const QString notBoard = "The page\u2019s content isn\u2019t a board: ";
    for (const Row &row : QList<Row>{{"throws", "no data", false},
                                     {"nocards", notBoard, true},
                                     {"nothing", notBoard, true},
                                     {"both", "says no", false},
                                     {"never-added", "Cannot read property 'load' of undefined", true}}) {
        SCOPED_TRACE(row.page);
        const Result<PluginUI::Board> b = board({"p", row.page, ""});
        ASSERT_FALSE(b.ok());
        // For "both" the exact text shows that __error wins over a board that is otherwise
        // complete.
        if (!row.prefixOnly) {
            EXPECT_EQ(b.error(), row.error);
        } else if (row.error == notBoard) {
            EXPECT_TRUE(b.error().startsWith(notBoard) && b.error().size() > notBoard.size())
                << b.error().toStdString();
        }
    }
    // A switched-off plug-in and one that doesn't exist get the same answer, as neither has a
    // script to ask.
    EXPECT_EQ(board({"off", "pg", ""}).error(), "The plugin isn\u2019t running.");
    EXPECT_EQ(board({"gone", "pg", ""}).error(), "The plugin isn\u2019t running.");
    // The log line names the page by its id, which here is "throws".
    EXPECT_TRUE(log("p").contains("error: page throws: no data"));
}

TEST_F(Host, MovesReachOnMove)
{
    addPlugin("p", R"(
        vell.ui.pages.add({id: "plain", load: function () {}});
        vell.ui.pages.add({id: "moves", load: function () {}, onMove: function (card, column, ctx) {
            console.log("moved " + card.id + " " + card.title + " to " + column + " in " + ctx.folder);
            if (column === "locked") throw new Error("That column is closed.");
            if (column === "u") throw "undefined";
        }});
    )");
    load();
    PluginUI::Board::Card card;
    card.id = "7";
    card.column = "a";
    card.title = "Card";
    // A page without onMove accepts the move: nullopt means that there is no problem to show.
    EXPECT_EQ(move(card, "b", {"p", "plain", ""}), std::nullopt);
    EXPECT_EQ(move(card, "b", {"p", "moves", "Work"}), std::nullopt);
    EXPECT_EQ(log("p").last(), "moved 7 Card to b in Work");
    // The caller gets the bare message for the user, while the log line puts "move: " in front of
    // it.
    EXPECT_EQ(move(card, "locked", {"p", "moves", ""}), QString("That column is closed."));
    EXPECT_EQ(log("p").last(), "error: move: That column is closed.");
    // Throwing the plain text "undefined" is expected to count as no problem.
    EXPECT_EQ(move(card, "u", {"p", "moves", ""}), std::nullopt);
    EXPECT_EQ(move(card, "b", {"gone", "moves", ""}), QString("The plugin isn\u2019t running."));
}

// A write the library refuses inside a move on a plug-in's board (the note's file links outside
// the library) is told once, at each move: in the board's banner, in the store's words, whatever
// the plug-in does with its request's answer, and with no alert of the store's beside it. The
// plug-in's request answers as an agent's does. The store's alert stays for its other callers.
TEST_F(Host, ARefusedWriteInAMoveIsToldOnceOnTheBoard)
{
    // The random part keeps this file apart from those of other runs.
    const QString outside = VellTest::homeRoot() + "/outside-" + QUuid::createUuid().toString(QUuid::Id128) + ".md";
    VellTest::writeFile(outside, "# Linked\n- [ ] out there\n");
    ASSERT_TRUE(QFile::link(outside, root + "/Linked.md"));
    store->rescan(true);
    // Looked up anew at each use, because the note has no id until the scan has found the link.
    auto linked = [&] {
        for (const Note &n : store->notes())
            if (n.title() == "Linked")
                return n.id();
        return QUuid();
    };
    ASSERT_TRUE(VellTest::waitFor([&] { return !linked().isNull(); }));
    QStringList presented;
    // Collects the store's alerts in place of showing them, so that a second telling of the same
    // refusal can be noticed.
    store->setErrorPresenter([&](const QString &message) { presented << message; });
    addPlugin("p", R"(
        vell.ui.pages.add({id: "board", load: function () {}, onMove: function (card, column) {
            try {
                vell.todos.complete(card.note, card.title);
            } catch (e) {
                console.log("answer: " + e.message);
                if (column === "rethrows") throw e;
            }
        }});
    )");
    load();
    PluginUI::Board::Card card;
    card.id = "1";
    card.note = linked().toString(QUuid::WithoutBraces).toUpper();
    card.title = "out there";
    const QString why = "\u201CLinked\u201D can't be changed. \u201CLinked.md\u201D is a link to a file outside the "
                        "library: it can be read here but not changed.";

    // One column makes the script swallow the error and the other makes it throw again; the board
    // must give the store's words in both cases. The third move repeats the first, because the
    // refusal is told at each move and not just once.
    for (const char *column : {"swallows", "rethrows", "swallows"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(move(card, column, {"p", "board", ""}), why);
    }
    // Gives a late alert time to arrive before its absence is checked.
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(VellTest::readFile(outside), "# Linked\n- [ ] out there\n");

    // The same refusal outside a move: here the store's own alert must appear, once and in the
    // same words.
    EXPECT_FALSE(store->updateText(linked(), "# Linked\n- [ ] typed\n", true));
    VellTest::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(presented, QStringList{why});
    const QString answer = error("complete_todo", {{"note", *card.note}, {"todo", "out there"}});
    EXPECT_FALSE(answer.isEmpty());
    QStringList answers;
    for (const QString &line : log("p"))
        if (line.startsWith("answer: "))
            answers << line.mid(8);
    // One answer for each of the three moves, each equal to what an agent gets for the same
    // request.
    EXPECT_EQ(answers, QStringList({answer, answer, answer}));
}

TEST_F(Host, BadgesAreCachedPerPluginAndItem)
{
    // The counter is raised by "n" and "zero" alone, so it tells how often these two functions
    // really ran.
    addPlugin("a", R"(
        var calls = 0;
        function item(id, fn) { vell.ui.sidebar.add({id: id, name: id, page: "x", badge: fn}); }
        item("n", function () { calls++; return 5; });
        item("zero", function () { calls++; return 0; });
        item("null", function () { return null; });
        item("undef", function () {});
        item("empty", function () { return ""; });
        item("word", function () { return "new"; });
        item("throws", function () { throw new Error("x"); });
        vell.commands.add({id: "calls", name: "calls", run: function () { console.log("calls " + calls); }});
    )");
    addPlugin("b", "vell.ui.sidebar.add({id: 'n', name: 'n', page: 'x', badge: function () { return 1; }});");
    load();
    // Builds the sidebar item from its id, name, icon, page and plug-in, in that order.
    const auto badgeOf = [&](const QString &plugin, const QString &id) {
        return badge({id, id, "", "x", plugin});
    };
    EXPECT_EQ(badgeOf("a", "n"), QString("5"));
    // Both plug-ins have an item "n". Getting 1 and not 5 shows that a cached badge isn't shared
    // between them.
    EXPECT_EQ(badgeOf("b", "n"), QString("1"));
    // Zero, null, undefined, an empty text and a throw all mean no badge, as does an item that was
    // never added.
    for (const char *none : {"zero", "null", "undef", "empty", "throws", "nobadge"})
        EXPECT_EQ(badgeOf("a", none), std::nullopt) << none;
    EXPECT_EQ(badgeOf("a", "word"), QString("new"));
    // Asked again: from the cache, a "no badge" answer too.
    badgeOf("a", "n");
    badgeOf("a", "zero");
    run("a", "calls");
    // "n" and "zero" were asked twice each, so without the cache the count would be 4.
    EXPECT_EQ(log("a").last(), "calls 2");
}

TEST_F(Host, BadgesRefreshOnceAfterABurstOfEventsOnlyInTheApplication)
{
    addPlugin("a", R"(
        var value = 1;
        vell.ui.sidebar.add({id: "n", name: "n", page: "x", badge: function () { return value; }});
        vell.commands.add({id: "bump", name: "bump", run: function () { value++; }});
    )");
    load();
    const PluginUI::SidebarItem item{"n", "n", "", "x", "a"};
    // Puts "1" in the cache, which the refresh below needs as the value to compare with.
    ASSERT_EQ(badge(item), QString("1"));
    QSignalSpy changed(host.get(), &PluginHost::badgesChanged);
    AgentEvents::Event e;
    e.type = "note_changed";
    host->eventArrived(e);
    EXPECT_FALSE(host->badgeRefreshPending()); // not in the application

    PluginHost::setInApplication(true);
    // Even in the application this kind of event doesn't ask for a refresh.
    e.type = "session_status";
    host->eventArrived(e);
    EXPECT_FALSE(host->badgeRefreshPending());
    // Raises the value to 2 before the events arrive; with an unchanged badge the refresh would
    // send no signal to wait for.
    run("a", "bump");
    e.type = "note_changed";
    // Ten events in a row must share one pending refresh, seen below as a single signal.
    for (int i = 0; i < 10; ++i)
        host->eventArrived(e);
    EXPECT_TRUE(host->badgeRefreshPending());
    ASSERT_TRUE(VellTest::waitFor([&] { return changed.size() > 0; }));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(badge(item), QString("2"));
    // A refresh that finds the same badges says nothing.
    host->eventArrived(e);
    // Waits for the refresh itself to end, since no signal is expected that could be waited for.
    ASSERT_TRUE(VellTest::waitFor([&] { return !host->badgeRefreshPending(); }));
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(Host, AddingExamplesKeepsTheUsersCopies)
{
    // The user's plug-in sits in a folder named stamp but has the id "mine". That no plug-in with
    // the id "stamp" appears afterwards shows that the folder wasn't overwritten.
    add("stamp", R"({"id":"mine","name":"Mine","version":"9"})", "");
    host->addExamples();
    settle();
    EXPECT_EQ(record("mine").manifest.version, "9");
    ASSERT_TRUE(host->plugin("todo-board").has_value());
    EXPECT_TRUE(host->isRunning("todo-board"));
    EXPECT_FALSE(record("todo-board").error.has_value()) << record("todo-board").error->toStdString();
    EXPECT_FALSE(host->plugin("stamp").has_value());
    EXPECT_EQ(host->views().size(), 1);
    // The example's board loads from the library.
    const Result<PluginUI::Board> todos = board({"todo-board", "board", ""});
    ASSERT_TRUE(todos.ok()) << todos.error().toStdString();
    // The library of the fixture holds to-dos, so a board without cards would mean that the
    // example didn't reach them.
    EXPECT_FALSE(todos->cards.isEmpty());
}

TEST(PluginUIStateTest, NavigatingCommands)
{
    // "open:x" and "favorite:note:1" carry an argument after the colon, so commands of this form
    // must be recognised without it being known in advance.
    for (const char *yes : {"newShoppingList", "newRecipe", "reader", "next", "prev", "focusList", "open:x",
                            "favorite:note:1", "goToday", "back", "search"})
        EXPECT_TRUE(PluginUIState::navigates(yes)) << yes;
    // "Next" is refused while "next" is accepted: the match depends on case. An empty command
    // doesn't navigate either.
    for (const char *no : {"focusSidebar", "pin", "archive", "trash", "layout1", "section:", "", "New", "Next"})
        EXPECT_FALSE(PluginUIState::navigates(no)) << no;
}

TEST(PluginUIStateTest, SettingTheSamePageAgainIsAnnounced)
{
    PluginUIState &state = PluginUIState::shared();
    QSignalSpy spy(&state, &PluginUIState::pageChanged);
    const PluginUI::PageRef ref{"p", "pg", ""};
    state.setPage(ref);
    state.setPage(ref);
    // The two references are equal, yet both calls signal, so asking for the page already shown is
    // still noticed by listeners.
    EXPECT_EQ(spy.size(), 2);
    // The state is shared by the whole process, so the page is cleared for whatever runs next.
    // This comes after the count and doesn't add to it.
    state.setPage(std::nullopt);
}
