/*
 * Runs small plug-ins, written to disk by the tests, through the places where the app shows them:
 * menus, settings pane, sidebar, toolbar, view windows and pages. A test usually adds plug-ins
 * with a script and a manifest, sets the defaults, calls load() and then acts on the widget or
 * menu. Results are read from the plug-in's log, the shared UI state, signals or the note files.
 * Plug-ins answer later than they are asked, so a test settles or waits for a condition before it
 * checks their effect. The suites share one fixture under several names.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QToolButton>

#include "PluginWindowsSupport.h"
#include "StoreWindow.h"
#include "base/CommandBus.h"
#include "base/SidebarSources.h"
#include "coach/Coach.h"
#include "pluginwindows/PluginMenus.h"
#include "pluginwindows/PluginToolbarButtons.h"
#include "pluginwindows/PluginViewWindow.h"
#include "pluginwindows/PluginWebView.h"
#include "settings/PluginGuide.h"
#include "settings/PluginSettingsPage.h"
#include "sidebar/PluginSidebarFeed.h"
#include "theme/Theme.h"
#include "viewpages/PluginBoardView.h"
#include "viewpages/PluginListView.h"
#include "viewpages/PluginPageView.h"

using PluginMenuItems = PluginWindowsTest;

namespace {
// Gives a plug-in one command that logs the note it was run for. The log is how a test learns
// which note reached the script; without one, the text ends in "null".
const QString commandLogger = R"(
    vell.commands.add({id: "who", name: "Which Note", run: function (ctx) { console.log("ran for " + ctx.note); }});
)";
}

TEST_F(PluginMenuItems, PluginsMenuWithoutPlugins)
{
    load();
    QMenu menu;
    // The last argument is the callback for the settings item. It may be empty as long as that
    // item isn't triggered.
    PluginMenus::fillPluginsMenu(&menu, host, {});
    EXPECT_EQ(titles(menu),
              QStringList({"No plugin commands", "---", "Plugins Folder", "Reload Plugins", "Plugin Settings\u2026"}));
}

TEST_F(PluginMenuItems, PluginsMenuListsViewsPagesAndCommandsOfEnabledPlugins)
{
    const QJsonObject views{
        {"views", QJsonArray{QJsonObject{{"id", "v"}, {"name", "Glance"}, {"file", "v.html"}, {"scope", "library"}}}}};
    addPlugin("a", commandLogger + "vell.ui.pages.add({id: 'pg', title: 'Board', load: function () {}});", views);
    addPlugin("b", "vell.commands.add({id: 'x', name: 'Other', run: function () {}});");
    addPlugin("c", "");
    // Has the same command and view as the first plug-in but is disabled, so neither may turn up
    // in the menu. Plug-in "c" is enabled but offers nothing, and so it gets no heading either.
    addPlugin("d-off", commandLogger, views);
    // Set before load(), so that the host already finds the plug-in disabled when it loads.
    Defaults::standard().setStringList("pluginsDisabled", {"d-off"});
    load();

    QMenu menu;
    bool settingsOpened = false;
    PluginMenus::fillPluginsMenu(&menu, host, [&] { settingsOpened = true; });
    EXPECT_EQ(titles(menu),
              QStringList({"Open Glance", "Show Board", "## a Plugin", "Which Note", "## b Plugin", "Other", "---",
                           "Plugins Folder", "Reload Plugins", "Plugin Settings\u2026"}));

    // The spy has to exist before the trigger, as it records only signals sent after it was made.
    QSignalSpy views_(&PluginUIState::shared(), &PluginUIState::viewRequested);
    action(menu, "Open Glance")->trigger();
    ASSERT_EQ(views_.size(), 1);
    // The three parts are the plug-in, the view and the folder. The folder is empty because the
    // view was opened from the menu bar.
    EXPECT_EQ(views_[0][0].value<PluginViewRef>(), (PluginViewRef{"a", "v", ""}));
    action(menu, "Show Board")->trigger();
    EXPECT_EQ(PluginUIState::shared().page(), (PluginUI::PageRef{"a", "pg", ""}));
    // A command from the menu bar runs for the open note, or none.
    action(menu, "Which Note")->trigger();
    settle();
    EXPECT_EQ(log("a").last(), "ran for null");
    action(menu, "Plugin Settings\u2026")->trigger();
    EXPECT_TRUE(settingsOpened);
}

// A plug-in the host turned off for its stops says so in the Plugins menu and in its row of the
// settings pane, each with a way to turn it on again.
TEST_F(PluginMenuItems, APluginTurnedOffSaysSoWithTheWayBack)
{
    addPlugin("stuck", commandLogger);
    addPlugin("mine", commandLogger);
    // Both plug-ins are disabled, but only "stuck" is also on the list of those turned off by the
    // host. That second list makes the difference: "mine" gets no notice and no button.
    Defaults::standard().setStringList("pluginsDisabled", {"mine", "stuck"});
    Defaults::standard().setStringList("pluginsTurnedOff", {"stuck"});
    load();

    QMenu menu;
    PluginMenus::fillPluginsMenu(&menu, host, {});
    EXPECT_EQ(titles(menu),
              QStringList({"No plugin commands", "## stuck Plugin", "Turned off: it was stopped 3 times in a row",
                           "Turn On Again", "---", "Plugins Folder", "Reload Plugins", "Plugin Settings\u2026"}));
    EXPECT_FALSE(action(menu, "Turned off: it was stopped 3 times in a row")->isEnabled());
    {
        PluginSettingsPage pane(host);
        // A plug-in's row is found by its object name, "plugin:" followed by the id.
        QWidget *row = pane.findChild<QWidget *>("plugin:stuck");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QLabel *>("error")->text(), PluginHost::turnedOffMessage());
        EXPECT_EQ(pane.findChild<QWidget *>("plugin:mine")->findChild<QPushButton *>("turnOn"), nullptr);
        QPushButton *again = row->findChild<QPushButton *>("turnOn");
        ASSERT_NE(again, nullptr);
        again->click();
        // The click leads to a reload, so the new state is waited for and not read straight away.
        ASSERT_TRUE(VellTest::waitFor([&] { return host.plugin("stuck")->enabled; }));
    }
    settle();
    EXPECT_TRUE(host.isRunning("stuck"));
    EXPECT_FALSE(host.plugin("mine")->enabled); // the user's own choice stays
    // The stored value must be present and empty. The getter returns an optional, and a missing
    // value would not compare equal to an empty list.
    EXPECT_EQ(Defaults::standard().stringList("pluginsTurnedOff"), QStringList());

    // Puts the plug-in back into the turned-off state, to try the other way out: the item in the
    // Plugins menu.
    Defaults::standard().setStringList("pluginsDisabled", {"stuck"});
    Defaults::standard().setStringList("pluginsTurnedOff", {"stuck"});
    load();
    QMenu again;
    PluginMenus::fillPluginsMenu(&again, host, {});
    action(again, "Turn On Again")->trigger();
    settle();
    EXPECT_TRUE(host.plugin("stuck")->enabled);
    // Both flags have to change. A plug-in that is enabled but still flagged would go on being
    // shown as turned off.
    EXPECT_FALSE(host.plugin("stuck")->turnedOff);
}

// Plug-ins load after the window is drawn and reload at any time; the menu bar follows, and its
// Plugin Settings item turns to the Plugins tab.
TEST_F(PluginMenuItems, TheMenuBarFollowsPluginsThatLoadAfterIt)
{
    StoreWindow w;
    w.openFolder(testFolder());
    // The menu is looked up once, before any plug-in exists, and the same pointer is read after
    // the load. The items must therefore be renewed inside this menu, not in a new one.
    QMenu *menu = w.menus->menu("Plugins");
    ASSERT_TRUE(menu);
    addPlugin("b", "vell.commands.add({id: 'x', name: 'Other', run: function () {}});");
    load();
    EXPECT_TRUE(VellTest::waitFor([&] { return titles(*menu).contains("Other"); }))
        << titles(*menu).join(", ").toStdString();
    bool opened = false;
    // Stands in for the window's own handler, so the test sees the request itself and doesn't
    // depend on a settings window.
    w.menus->setHandler(MenuBar::Operation::pluginSettings, [&] { opened = true; });
    action(*menu, "Plugin Settings\u2026")->trigger();
    EXPECT_TRUE(opened);
}

TEST_F(PluginMenuItems, NoteMenuRunsCommandsForThatNote)
{
    load();
    QMenu empty;
    PluginMenus::fillNoteCommands(&empty, host, byPath("Plan").id());
    // Without commands nothing at all is added, not even a separator at the end of the note's
    // menu.
    EXPECT_TRUE(empty.actions().isEmpty());

    addPlugin("a", commandLogger);
    load();
    // The open note is made a different one from the note the menu is for. If the command took its
    // note from the context, the log would show Ideas and not Plan.
    const QUuid open = byPath("Work/Ideas").id();
    AgentAPI::setContext([open] { return std::make_pair(std::optional<QUuid>(open), std::optional<QString>()); });
    QMenu menu;
    PluginMenus::fillNoteCommands(&menu, host, byPath("Plan").id());
    EXPECT_EQ(titles(menu), QStringList({"---", "> Plugins"}));
    // The added items are a separator and a submenu, so the command sits one level down, in the
    // menu of the last action.
    action(*menu.actions().last()->menu(), "Which Note")->trigger();
    settle();
    // Scripts see a note's id in capitals and without braces, so the expected text is built the
    // same way.
    EXPECT_EQ(log("a").last(), "ran for " + byPath("Plan").id().toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(PluginMenuItems, FolderMenuOffersPagesAndFolderViews)
{
    load();
    QMenu none;
    PluginMenus::fillFolderMenu(&none, host, "Work");
    EXPECT_TRUE(none.actions().isEmpty());

    // One view for each case of the scope: none, "folder", "library" and "Library". Only the exact
    // "library" keeps a view out of a folder's menu; a missing or unknown scope counts as usable
    // there. The ids "lib" and "Lib" also differ only in case.
    QJsonArray views{QJsonObject{{"id", "any"}, {"name", "Unscoped"}, {"file", "a.html"}},
                     QJsonObject{{"id", "folder"}, {"name", "Folder Wide"}, {"file", "a.html"}, {"scope", "folder"}},
                     QJsonObject{{"id", "lib"}, {"name", "Whole Library"}, {"file", "a.html"}, {"scope", "library"}},
                     QJsonObject{{"id", "Lib"}, {"name", "Cased"}, {"file", "a.html"}, {"scope", "Library"}}};
    addPlugin("a", "vell.ui.pages.add({id: 'pg', title: 'Board', load: function () {}});", {{"views", views}});
    load();
    QMenu menu;
    PluginMenus::fillFolderMenu(&menu, host, "Work/Sub");
    EXPECT_EQ(titles(menu),
              QStringList({"---", "Open Board for This Folder", "Open Unscoped for This Folder",
                           "Open Folder Wide for This Folder", "Open Cased for This Folder"}));
    action(menu, "Open Board for This Folder")->trigger();
    // The folder travels as the third part of the reference, with its whole path and not just
    // "Sub".
    EXPECT_EQ(PluginUIState::shared().page(), (PluginUI::PageRef{"a", "pg", "Work/Sub"}));
    QSignalSpy views_(&PluginUIState::shared(), &PluginUIState::viewRequested);
    action(menu, "Open Folder Wide for This Folder")->trigger();
    ASSERT_EQ(views_.size(), 1);
    EXPECT_EQ(views_[0][0].value<PluginViewRef>(), (PluginViewRef{"a", "folder", "Work/Sub"}));
}

using PluginSettingsPane = PluginWindowsTest;

TEST_F(PluginSettingsPane, PaneListsPluginsWithWhatTheyMayDo)
{
    load();
    {
        // The pane is made in a scope of its own, so it is gone before the plug-ins below are
        // written and loaded.
        PluginSettingsPage pane(host);
        EXPECT_NE(pane.findChild<QLabel *>("pluginsEmpty"), nullptr);
    }
    // A lone brace isn't valid JSON. The plug-in still has to get a row, so that the user can see
    // why it doesn't run.
    VellTest::writeFile(plugins + "/broken/manifest.json", "{");
    addPlugin("logger", "for (var i = 0; i < 200; i++) console.log('line ' + i);" + commandLogger,
              {{"permissions", QJsonArray{"notes.read", "notes.write"}}, {"description", "Logs a lot."}});
    addPlugin("off", commandLogger, {{"permissions", QJsonArray{"notes.read"}}});
    Defaults::standard().setStringList("pluginsDisabled", {"off"});
    load();
    PluginSettingsPage pane(host);
    QApplication::processEvents();

    // Looks the row up anew at each call, because a reload may replace the pane's rows and a kept
    // pointer could dangle. The row must exist when this is called.
    const auto texts = [&](const QString &id) {
        QStringList out;
        for (QLabel *l : pane.findChild<QWidget *>("plugin:" + id)->findChildren<QLabel *>())
            out.append(l->text());
        return out;
    };
    // With no readable manifest the folder's name serves as the title and "?" as the version. Only
    // the first four labels are compared, so later ones may vary.
    EXPECT_EQ(
        texts("broken").mid(0, 4),
        QStringList({"broken", "?", "Can run commands only (no access to notes)", "manifest.json can\u2019t be read"}));
    EXPECT_FALSE(pane.findChild<QWidget *>("plugin:broken")->findChild<QCheckBox *>()->isChecked());
    const QStringList logger = texts("logger");
    EXPECT_EQ(logger.mid(0, 5),
              QStringList({"logger Plugin", "1.2", "Logs a lot.", "Can read and change your notes",
                           "Commands: \u201CWhich Note\u201D (in a note\u2019s \u22EF and right-click menus, and the "
                           "Plugins menu for the open note)"}));
    QLabel *log = pane.findChild<QWidget *>("plugin:logger")->findChild<QLabel *>("log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->text().split('\n').size(), 30);
    EXPECT_TRUE(log->text().startsWith("line 170\n"));
    EXPECT_EQ(texts("off"), QStringList({"off Plugin", "1.2", "Can read your notes"})); // no "Commands:" line

    // The switch stores the choice and reloads; the pane follows.
    pane.findChild<QWidget *>("plugin:off")->findChild<QCheckBox *>()->click();
    ASSERT_TRUE(VellTest::waitFor([&] { return host.plugin("off")->enabled; }));
    // A missing value and an empty list are both accepted here; what counts is that "off" is no
    // longer in it.
    EXPECT_TRUE(Defaults::standard().stringList("pluginsDisabled").value_or(QStringList()).isEmpty());
    // The row had three labels while the plug-in was off. The fourth is the line about its
    // commands, which are known only once its script has run.
    ASSERT_TRUE(VellTest::waitFor([&] { return texts("off").size() == 4; }));
}

using PluginSidebar = PluginWindowsTest;

TEST_F(PluginSidebar, BadgesReadAsCountsOnlyWhenWhole)
{
    struct Row
    {
        std::optional<QString> badge;
        std::optional<int> count;
    };
    // The whole badge has to be an integer, with a sign if need be: "+3" gives 3 and "-2" gives
    // -2. A space, a word or a fraction makes it plain text, so "3 new" is not cut down to 3. An
    // empty badge and a missing one give no count either.
    for (const Row &row : QList<Row>{{"3", 3},
                                     {"+3", 3},
                                     {"-2", -2},
                                     {"3 new", std::nullopt},
                                     {" 3", std::nullopt},
                                     {"", std::nullopt},
                                     {std::nullopt, std::nullopt},
                                     {"1.5", std::nullopt},
                                     {"new", std::nullopt}})
        EXPECT_EQ(PluginSidebarFeed::count(row.badge), row.count) << row.badge.value_or("(none)").toStdString();
}

TEST_F(PluginSidebar, RowsOpenPagesAndFollowTheShownPage)
{
    SidebarSources sources;
    load();
    // The feed is made while there are no plug-ins, so the rows below can only come from its
    // following a later load.
    PluginSidebarFeed feed(host, PluginUIState::shared(), sources);
    EXPECT_TRUE(sources.pluginPages().isEmpty());

    addPlugin(
        "a",
        "vell.ui.sidebar.add({id: 's', name: 'Board', icon: 'star', page: 'pg', badge: function () { return 4; }});");
    // Uses the same row id and page id as the first plug-in, to show that a row is told apart by
    // its plug-in as well. It has no badge.
    addPlugin("b", "vell.ui.sidebar.add({id: 's', name: 'Other', page: 'pg'});");
    load();
    ASSERT_TRUE(VellTest::waitFor([&] { return sources.pluginPages().size() == 2; }));
    // This is a copy. Its selected flag doesn't change when the page opens, which is why the
    // checks after open() read the list again.
    const SidebarSources::Page first = sources.pluginPages()[0];
    EXPECT_EQ(first.title, "Board");
    EXPECT_EQ(first.icon, "star");
    EXPECT_EQ(first.count, 4);
    EXPECT_EQ(first.toolTip, "From the plugin a Plugin");
    EXPECT_FALSE(first.selected);
    first.open();
    EXPECT_EQ(PluginUIState::shared().page(), (PluginUI::PageRef{"a", "pg", ""}));
    EXPECT_TRUE(sources.pluginPages()[0].selected);
    EXPECT_FALSE(sources.pluginPages()[1].selected); // same page id, other plug-in
    // The same page opened for a folder is another reference.
    PluginUIState::shared().setPage(PluginUI::PageRef{"a", "pg", "Work"});
    // The row's reference has an empty folder and the shown page has "Work". All three parts must
    // match for a row to be selected.
    EXPECT_FALSE(sources.pluginPages()[0].selected);
}

using PluginToolbar = PluginWindowsTest;

TEST_F(PluginToolbar, ButtonsRunTheirCommandForThePanesNote)
{
    // The second button names a command that the plug-in never registers. It is still made, but a
    // click on it must do nothing.
    addPlugin("a", commandLogger + R"(
        vell.ui.toolbar.add({id: "t", title: "Which", command: "who"});
        vell.ui.toolbar.add({id: "dead", title: "Dead", command: "nothing"});
    )");
    load();
    PluginToolbarButtons buttons(host);
    QApplication::processEvents();
    const QUuid note = byPath("Plan").id();
    // The buttons have no note of their own; the pane tells them which one to pass to a command.
    buttons.setNote(note);
    auto *which = buttons.findChild<QToolButton *>("pluginButton:a.t");
    ASSERT_NE(which, nullptr);
    EXPECT_EQ(which->toolTip(), "Which");
    which->click();
    settle();
    EXPECT_EQ(log("a").last(), "ran for " + note.toString(QUuid::WithoutBraces).toUpper());
    // Counted before the click, as a command that ran by mistake would add a line to the log.
    const int lines = log("a").size();
    buttons.findChild<QToolButton *>("pluginButton:a.dead")->click();
    settle();
    EXPECT_EQ(log("a").size(), lines);
}

using PluginViewWindowTitle = PluginWindowsTest;

TEST_F(PluginViewWindowTitle, TitleAndTheme)
{
    addPlugin("a", "", {{"views", QJsonArray{QJsonObject{{"id", "v"}, {"name", "Glance"}, {"file", "v.html"}}}}});
    load();
    struct Row
    {
        std::optional<PluginViewRef> ref;
        QString title;
    };
    // The title is the view's name, then the last part of the folder's path if there is one:
    // "Work/Sub" and "Work/Sub/" both give "Sub". An unknown plug-in or view falls back to
    // "Plugin", and the folder is still added to that.
    for (const Row &row : QList<Row>{{std::nullopt, "Plugin"},
                                     {PluginViewRef{"a", "v", ""}, "Glance"},
                                     {PluginViewRef{"a", "v", "Work/Sub"}, "Glance \u00B7 Sub"},
                                     {PluginViewRef{"a", "v", "Work/Sub/"}, "Glance \u00B7 Sub"},
                                     {PluginViewRef{"a", "v", "Work"}, "Glance \u00B7 Work"},
                                     {PluginViewRef{"a", "gone", ""}, "Plugin"},
                                     {PluginViewRef{"gone", "v", "Work"}, "Plugin \u00B7 Work"}})
        EXPECT_EQ(PluginViewWindow::title(row.ref), row.title);

    // With no stored theme the window uses paper, and "system" gives the same here. Only the id of
    // a real theme changes it.
    EXPECT_EQ(PluginViewWindow::theme().id(), Theme::paper().id());
    Defaults::standard().setString("theme", "system");
    EXPECT_EQ(PluginViewWindow::theme().id(), Theme::paper().id());
    const Theme dark = Theme::graphite();
    Defaults::standard().setString("theme", dark.id());
    EXPECT_EQ(PluginViewWindow::theme().id(), dark.id());
}

using PluginPageAPI = PluginWindowsTest;

TEST_F(PluginPageAPI, ThemeAndLiterals)
{
    // Channels are cut to whole numbers, not rounded: 0.5 × 255 = 127.5 gives 127, and 0.2 × 255
    // gives 51. Alpha stays a fraction, with three decimals.
    EXPECT_EQ(PluginWebView::cssRGBA(QColor::fromRgbF(1, 0.5, 0.2, 0.25)), "rgba(255,127,51,0.250)");
    const QString script = PluginWebView::themeScript(Theme::paper());
    EXPECT_TRUE(script.startsWith("(function(){var s=document.getElementById('vell-theme');"));
    EXPECT_TRUE(script.contains(":root{--bg:rgba(")) << script.toStdString();
    EXPECT_TRUE(script.contains(";color-scheme:light}"));
    EXPECT_TRUE(PluginWebView::themeScript(Theme::graphite()).contains("color-scheme:dark"));
    // Quotes and backslashes get a backslash, so the \" already in the text becomes \\\" in the
    // literal. The newline turns into \n, while U+2028 goes through as the character itself.
    EXPECT_EQ(PluginWebView::jsStringLiteral("{\"a\":\"x\\\"y\"}\n\u2028"),
              "\"{\\\"a\\\":\\\"x\\\\\\\"y\\\"}\\n\u2028\"");
}

TEST_F(PluginPageAPI, MessagesAreAnsweredUnderThePluginsPermissions)
{
    addPlugin("reader", "", {{"permissions", QJsonArray{"notes.read"}}});
    load();
    const PluginViewRef ref{"reader", "v", ""};
    // The answer is a piece of script for the page to run: a call with the request's id and the
    // result as JSON inside a string literal.
    const std::optional<QString> read
        = PluginWebView::handleMessage(ref, {{"id", 1}, {"method", "read"}, {"params", QJsonObject{{"note", "Plan"}}}});
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->startsWith("__vellReply(1, \"{")) << read->toStdString();
    EXPECT_TRUE(read->contains("top task"));
    // A refusal is an answer too. The page gets it under its own id and so isn't left waiting for
    // a reply.
    const std::optional<QString> refused = PluginWebView::handleMessage(
        ref, {{"id", 2}, {"method", "append"}, {"params", QJsonObject{{"note", "Plan"}, {"text", "x"}}}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->contains("reader Plugin doesn\u2019t have permission for append (manifest.json permissions)"));
    // Not a call: no id, an id that isn't whole, no method; a plug-in that is gone gets no answer.
    for (const QJsonObject &body : QList<QJsonObject>{{{"method", "read"}},
                                                      {{"id", 1.5}, {"method", "read"}},
                                                      {{"id", 3}},
                                                      {{"open", QJsonObject{{"note", "not a uuid"}}}}})
        EXPECT_FALSE(PluginWebView::handleMessage(ref, body).has_value());
    // The body is a proper call, so the missing plug-in is the only reason for the silence.
    EXPECT_FALSE(PluginWebView::handleMessage({"gone", "v", ""}, {{"id", 1}, {"method", "read"}}).has_value());
}

TEST_F(PluginPageAPI, OpenRevealsTheLine)
{
    load();
    QSignalSpy reveal(&CommandBus::shared(), &CommandBus::vellRevealTask);
    const QUuid note = byPath("Plan").id();
    const QString id = note.toString(QUuid::WithoutBraces).toUpper();
    // Three messages, two signals: the last one names the note by its title, and opening takes
    // only an id.
    PluginWebView::handleMessage({"a", "v", ""}, {{"open", QJsonObject{{"note", id}, {"line", 2}}}});
    PluginWebView::handleMessage({"a", "v", ""}, {{"open", QJsonObject{{"note", id}}}});
    PluginWebView::handleMessage({"a", "v", ""}, {{"open", QJsonObject{{"note", "Plan"}, {"line", 2}}}});
    ASSERT_EQ(reveal.size(), 2);
    EXPECT_EQ(reveal[0][0].toMap().value("id").toUuid(), note);
    EXPECT_EQ(reveal[0][0].toMap().value("line").toInt(), 2);
    // Without a line in the message the value reads as 0.
    EXPECT_EQ(reveal[1][0].toMap().value("line").toInt(), 0);
}

TEST_F(PluginPageAPI, EventsReachPagesThatMayRead)
{
    addPlugin("reader", "", {{"permissions", QJsonArray{"notes.read"}}});
    addPlugin("none", "", {{"permissions", QJsonArray{}}});
    load();
    AgentEvents::Event e;
    e.type = "session_status";
    e.note = "Plan";
    e.by = "reader Plugin"; // its own change still reaches its pages
    // The line is set on purpose, to check below that it doesn't reach the page for this type of
    // event.
    e.line = 4;
    const std::optional<QString> script = PluginWebView::eventScript({"reader", "v", ""}, e);
    ASSERT_TRUE(script.has_value());
    // The script first tests whether the page has a handler, so a page without one gets no error
    // from an event.
    EXPECT_TRUE(script->startsWith("window.__vellEvent && __vellEvent(\"{"));
    // The event is JSON inside a JavaScript string, so its quotes arrive with a backslash before
    // them.
    EXPECT_TRUE(script->contains("\\\"by\\\":\\\"reader Plugin\\\""));
    EXPECT_FALSE(script->contains("line"));
    // Events tell about notes, so a plug-in without notes.read gets none.
    EXPECT_FALSE(PluginWebView::eventScript({"none", "v", ""}, e).has_value());
}

using PluginPage = PluginWindowsTest;

// A plug-in's page asks for its board and draws it when it comes, the window going on meanwhile;
// a card moved calls the plug-in's onMove, and the page loads again once the plug-in took the move,
// with what it refused in the banner.
TEST_F(PluginPage, TheBoardComesWhenThePluginAnswers)
{
    // The variable keeps the card's column between calls, and load reads it each time. A move to
    // "b" changes it; a move back to "a" throws before the assignment, so the card stays in "b".
    addPlugin("a", R"(
        var column = "a";
        vell.ui.pages.add({id: "pg", title: "Board", load: function () {
            return {columns: [{id: "a", title: "A"}, {id: "b", title: "B"}], cards: [{id: "1", column: column, title: "Card"}]};
        }, onMove: function (card, to) {
            if (to === "a") throw new Error("It stays in B.");
            column = to;
        }});
    )");
    load();
    PluginPageView page(PluginUI::PageRef{"a", "pg", QString()}, WindowTheme(), {});
    EXPECT_EQ(page.findChild<PluginBoardView *>(), nullptr); // asked, not answered yet
    PluginBoardView *board = nullptr;
    // Assigns the board inside the condition. The pointer is used for the rest of the test, so the
    // page has to refill this board after a move and not make another.
    ASSERT_TRUE(VellTest::waitFor([&] { return (board = page.findChild<PluginBoardView *>()) != nullptr; }));
    ASSERT_EQ(board->board().cards.size(), 1);
    EXPECT_EQ(board->board().cards[0].column, "a");

    EXPECT_TRUE(board->drop({"1"}, board->board().columns[1]));
    ASSERT_TRUE(VellTest::waitFor([&] { return board->board().cards[0].column == "b"; }));
    EXPECT_EQ(page.problem(), std::nullopt);
    // The drop is accepted here even though the plug-in will refuse the move. The refusal comes
    // later and shows up as the page's problem.
    EXPECT_TRUE(board->drop({"1"}, board->board().columns[0]));
    ASSERT_TRUE(VellTest::waitFor([&] { return page.problem().has_value(); }));
    EXPECT_EQ(page.problem(), QString("It stays in B."));
    settle();
    // The refused move left the plug-in's own column at "b", and the board must agree with it
    // after the reload.
    EXPECT_EQ(board->board().cards[0].column, "b");
}

// A card of a plug-in's list page names its to-do by its note and line, under an id of the
// plug-in's own: ticking it ticks that to-do in the note, as on a view's list.
TEST_F(PluginPage, TickingACardOfAPluginsListTicksItsToDo)
{
    addPlugin("l", R"(
        vell.ui.pages.add({id: "open", title: "Open", kind: "list", load: function () {
            var cards = vell.todos.list({every: true}).filter(function (t) { return t.text === "top task"; })
                .map(function (t) {
                    return {id: "todo-" + t.line, column: t.done ? "done" : "open", title: t.text,
                            note: t.noteID, line: t.line, done: !!t.done};
                });
            return {columns: [{id: "open", title: "Open"}, {id: "done", title: "Done"}], cards: cards};
        }});
    )",
              {{"permissions", QJsonArray{"notes.read", "notes.write"}}});
    load();
    PluginPageView page(PluginUI::PageRef{"l", "open", QString()}, WindowTheme(), {});
    page.resize(600, 400);
    page.show();
    QToolButton *tick = nullptr;
    // The list exists only once the plug-in has answered, so it is checked for null before its
    // tick button is looked up.
    ASSERT_TRUE(VellTest::waitFor([&] {
        auto *list = page.findChild<PluginListView *>();
        return list && (tick = list->findChild<QToolButton *>("tick")) != nullptr;
    }));
    tick->click();
    EXPECT_EQ(page.problem(), std::nullopt);
    // Reads the file again on each try, because the change reaches the disk after the click. The
    // whole line is matched, up to its newline.
    EXPECT_TRUE(VellTest::waitFor([&] {
        QFile file(root + "/Plan.md");
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("- [x] top task\n");
    }));
}

// Reload Plugins reaches a page on screen: it is asked of the plug-in's new script, and what it
// showed stays until the answer comes (never a board of no page, titled "Plugin", between).
TEST_F(PluginPage, AShownPageFollowsReloadPlugins)
{
    // Makes two scripts that differ only in the kind of page and the card's title, so a new title
    // proves that the new script has answered.
    const auto script = [](const QString &kind, const QString &title) {
        return QString(R"(
            vell.ui.pages.add({id: "pg", title: "Board", kind: "%1", load: function () {
                return {columns: [{id: "a", title: "A"}], cards: [{id: "1", column: "a", title: "%2"}]};
            }});
        )")
            .arg(kind, title);
    };
    addPlugin("r", script("board", "Before"));
    load();
    PluginPageView page(PluginUI::PageRef{"r", "pg", QString()}, WindowTheme(), {});
    page.show();
    // A replaced board may remain as a hidden child, so finding one isn't enough. isVisibleTo asks
    // whether it would show inside the page, whatever the state of the window around it.
    const auto shownBoard = [&]() -> PluginBoardView * {
        for (auto *board : page.findChildren<PluginBoardView *>())
            if (board->isVisibleTo(&page))
                return board;
        return nullptr;
    };
    // Gives an empty string while there is no board or no card, so it can be polled at any time.
    const auto cardTitle = [&] {
        PluginBoardView *board = shownBoard();
        return board && !board->board().cards.isEmpty() ? board->board().cards[0].title : QString();
    };
    ASSERT_TRUE(VellTest::waitFor([&] { return cardTitle() == "Before"; }));
    // Writes over the plug-in's files under the same id. The page object is left alone and has to
    // notice the reload by itself.
    addPlugin("r", script("board", "After"));
    host.loadAll();
    // Checked right after the reload with no waiting, to catch the time before the new script has
    // answered. The old board must still be there, under its own title.
    EXPECT_EQ(shownBoard()->title(), "Board");
    EXPECT_TRUE(VellTest::waitFor([&] { return cardTitle() == "After"; }, std::chrono::seconds(60)));

    // Now the kind changes as well, so the page has to swap its board for a list.
    addPlugin("r", script("list", "Listed"));
    host.loadAll();
    EXPECT_EQ(shownBoard()->title(), "Board");
    EXPECT_TRUE(VellTest::waitFor(
        [&] {
            auto *list = page.findChild<PluginListView *>();
            // Both halves matter: the list has to be visible and the board gone, or the two would
            // stand side by side.
            return list && list->isVisibleTo(&page) && !shownBoard();
        },
        std::chrono::seconds(60)));
}

// An agent view's page tells the coach it was opened; a plug-in's page doesn't.
TEST_F(PluginPage, OpeningAViewTellsTheCoach)
{
    addPlugin("c", R"(
        vell.ui.pages.add({id: "pg", title: "Board", load: function () { return {columns: [], cards: []}; }});
    )");
    load();
    {
        // The plug-in's page has to come first. Once the coach has seen a view opened, the check
        // that this page didn't count could no longer pass.
        PluginPageView page(PluginUI::PageRef{"c", "pg", QString()}, WindowTheme(), {});
        page.show();
        settle();
    }
    EXPECT_FALSE(Coach::shared().hasSeen("viewOpened"));
    // The first part marks this as an agent view and not a plug-in's page. No view called "gone"
    // is set up, as showing the page is enough to tell the coach.
    PluginPageView view(PluginUI::PageRef{PluginPageView::views, "gone", QString()}, WindowTheme(), {});
    EXPECT_FALSE(Coach::shared().hasSeen("viewOpened")); // made, not yet on screen
    view.show();
    EXPECT_TRUE(Coach::shared().hasSeen("viewOpened"));
}

// The plug-in guide's worked example, as the guide prints it, runs: its page lists the to-dos it
// names, its sidebar row counts them and its command adds one to the note it is run for. Settings
// › Plugins shows that same guide.
TEST_F(PluginPage, ThePluginGuidesExampleRunsAndSettingsShowsTheGuide)
{
    QFile file(QStringLiteral(VELL_SOURCE_ROOT "/docs/plugins.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    // The guide built into the app must equal the file in the source tree, character for
    // character.
    EXPECT_EQ(PluginGuide::text(), guide);
    // Cut at the heading, so that the search for code blocks can't pick one from an earlier
    // chapter.
    const QString example = guide.mid(guide.indexOf("## A worked example"));
    // Returns the first block of a language without its fences. The text starts behind the opening
    // fence and its newline: for "js" that is 6 characters, so a fence at 40 gives a start of 46.
    // It ends before the next closing fence.
    const auto block = [&](const QString &language) {
        const QString fence = "```" + language + "\n";
        const qsizetype start = example.indexOf(fence) + fence.size();
        return example.mid(start, example.indexOf("```\n", start) - start);
    };
    const QJsonObject manifest = QJsonDocument::fromJson(block("json").toUtf8()).object();
    // Stops the test early if the block isn't the expected manifest, since the folder below is
    // named after this id.
    ASSERT_EQ(manifest.value("id").toString(), "waiting-for");
    VellTest::writeFile(plugins + "/waiting-for/manifest.json", block("json").toUtf8());
    VellTest::writeFile(plugins + "/waiting-for/main.js", block("js").toUtf8());
    load();
    const auto plugin = host.plugin("waiting-for");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->error, std::nullopt) << plugin->error.value_or("").toStdString();
    // These counts are asserted and not just expected, because the first entry of each list is
    // used afterwards.
    ASSERT_EQ(plugin->pages.size(), 1);
    EXPECT_EQ(plugin->pages[0].kind, "list");
    ASSERT_EQ(plugin->sidebarItems.size(), 1);
    ASSERT_EQ(plugin->commands.size(), 1);

    // Run directly through the host for one given note, without a menu. The command adds the to-do
    // that the badge and the page then have to count.
    host.run(plugin->commands[0], byPath("Plan").id());
    settle();
    EXPECT_TRUE(text("Plan").contains("- [ ] Answer from \u2026 #waiting")) << text("Plan").toStdString();
    // The badge is text, here "1" for the to-do just added. It is worked out by the plug-in, so it
    // may arrive late.
    EXPECT_TRUE(VellTest::waitFor([&] { return host.badge(plugin->sidebarItems[0]) == QString("1"); },
                                  std::chrono::seconds(30)));
    PluginPageView page(PluginUI::PageRef{"waiting-for", "waiting", QString()}, WindowTheme(), {});
    page.resize(600, 400);
    page.show();
    EXPECT_TRUE(VellTest::waitFor([&] {
        auto *list = page.findChild<PluginListView *>();
        // One tick button means one listed to-do, the same number as on the badge.
        return list && list->findChildren<QToolButton *>("tick").size() == 1;
    }));

    PluginSettingsPage settings(host);
    auto *open = settings.findChild<QPushButton *>("guide");
    ASSERT_NE(open, nullptr);
    open->click();
    QWidget *shown = nullptr;
    // The guide opens in a window of its own, so it is searched among the application's top-level
    // widgets and not below the settings page.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "pluginGuide" && w->isVisible())
            shown = w;
    ASSERT_NE(shown, nullptr);
    const QString words = qobject_cast<QTextBrowser *>(shown)->toPlainText();
    // A sample of headings and API names from the guide, compared as plain text after the Markdown
    // has been rendered.
    for (const char *part : {"The manifest", "Permissions", "vell.notes", "vell.ui", "vell.events", "A worked example"})
        EXPECT_TRUE(words.contains(part)) << part;
    // Closed by hand, since the guide's window would otherwise stay open while later tests look
    // through the same top-level widgets.
    shown->close();
}
