/*
 * Covers the sidebar's other sections: locations, shared folders, invitations, plugin pages, agent
 * views, the library rows, tags under a scope, and the footer. Some sections are fed through the
 * process-wide SidebarSources, which a test fills and a SourcesReset empties again. The others
 * follow the note store, so a test changes the library, settles, and reads ids, tooltips and menus
 * back from the sidebar. Menu entries, clicks and drops are then tried, and their effect is
 * checked in the store or the view's state.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "SidebarSupport.h"
#include "base/SidebarSources.h"
#include "platform/Defaults.h"
#include "platform/VolatileDefaults.h"
#include "settings/SettingsWindow.h"
#include "sync/LocalStore.h"
#include "sync/SyncController.h"
#include "sync/SyncedLibraryRows.h"
#include "syncsetup/ControllerSyncService.h"
#include "theme/Prefs.h"

namespace {
// One name serves as both zone and mount. The defaults describe a folder with no named
// participants that may be written to.
SidebarSharedFolder shared(const QString &mount, bool owner, const QStringList &people = {},
                           const QString &permission = QStringLiteral("readWrite"))
{
    SidebarSharedFolder f;
    f.zone = mount;
    f.mount = mount;
    f.isOwner = owner;
    f.participantNames = people;
    f.permission = permission;
    return f;
}

// Leaves the shared sources as a fresh process has them.
struct SourcesReset
{
    // The sources outlive a test, so whatever it registered would appear in the next test's
    // sidebar. Doing this in a destructor also covers a failed ASSERT, which returns from the test
    // early.
    ~SourcesReset()
    {
        SidebarSources::shared().setSharedFolders({});
        SidebarSources::shared().setMirroredFolder(std::nullopt);
        SidebarSources::shared().setPluginPages({});
        SidebarSources::shared().setAgentViews({});
        SidebarSources::shared().setInvitations({});
    }
};
} // namespace

// With sync on, the synced notes are the mirrored folder's, one location: no second "Synced
// Notes" location shows the same notes (and a Trash of its own). The synced library keeps a row
// only while it is open.
TEST(SidebarSections, TheSyncedNotesAreOneLocationTheMirroredFolder)
{
    // Declared first so that it is destroyed last, after the window and the controller.
    SourcesReset reset;
    SidebarWindow w({{"Plan.md", "# Plan\n"}});
    SidebarView *sb = w.sidebar();
    VolatileDefaults defaults;
    SyncController controller(testFolder(QStringLiteral("sync")) + QStringLiteral("/Synced.sqlite"), defaults);
    ASSERT_TRUE(controller.store());
    // The synced library needs a note of its own, stored before sync is turned on.
    ASSERT_TRUE(controller.store()->createNote(QStringLiteral("# From the server\n"),
                                               QStringLiteral("From the server.md"), QUuid::createUuid(),
                                               QDateTime::currentDateTimeUtc()));
    ControllerSyncService service(controller, w.store);
    controller.setEnabled(true);
    w.settle();
    EXPECT_EQ(sb->entry(QStringLiteral("loc:synced")), nullptr) << "sync is on";

    SyncedLibraryRows::open(w.store, controller.store());
    // Opening takes time, so the row is looked for once the store reports the synced library and
    // has finished loading.
    ASSERT_TRUE(VellTest::waitFor([&] { return w.store.library().isSynced() && !w.store.isLoading(); }));
    w.settle();
    ASSERT_NE(sb->entry(QStringLiteral("loc:synced")), nullptr) << "the open library has its row";
    EXPECT_TRUE(sb->entry(QStringLiteral("loc:synced"))->selected);
    // The window was declared before the controller and so outlives it. Turning sync off and going
    // back to the built-in library ends the use of the controller's store while it still exists.
    controller.setEnabled(false);
    w.store.switchToBuiltIn();
}

// A folder offered to the user is a line of the Shared section, there before any folder is
// shared, and opens the invitations where it is accepted.
TEST(SidebarSections, AnInvitationIsALineOfTheSharedSection)
{
    SourcesReset reset;
    SidebarWindow w({{"Plan.md", "# Plan\n"}});
    SidebarView *sb = w.sidebar();
    int opened = 0;
    SidebarSources::Page line;
    line.title = QStringLiteral("Family \u2014 invitation");
    line.icon = QStringLiteral("folder.fill.badge.person.crop");
    // The counter is captured by reference, so the line must be withdrawn before the test's locals
    // are used up by a later click.
    line.open = [&opened] {
        ++opened;
    };
    SidebarSources::shared().setInvitations({line});
    w.settle();
    const QStringList ids = sidebarIDs(*sb);
    ASSERT_TRUE(ids.contains("invitation:0")) << ids.join(u' ').toStdString();
    // The number in the id is the invitation's place in the list that was set, and the line comes
    // directly under the header.
    EXPECT_EQ(ids.indexOf("invitation:0"), ids.indexOf("## Shared") + 1);
    EXPECT_EQ(sb->entry(QStringLiteral("invitation:0"))->title, QStringLiteral("Family \u2014 invitation"));
    sb->activate(QStringLiteral("invitation:0"));
    EXPECT_EQ(opened, 1);
    SidebarSources::shared().setInvitations({});
    w.settle();
    // With its last line gone the header goes too, as no shared folder keeps the section alive.
    EXPECT_FALSE(sidebarIDs(*sb).contains("## Shared"));
}

TEST(SidebarSections, SharedFoldersInsideTheLibraryAreListedWithWhoSharesThem)
{
    SourcesReset reset;
    SidebarWindow w({{"Team/", ""}, {"Solo/", ""}, {"Read/", ""}, {"Mine/", ""}, {"Plan.md", "# Plan\n"}});
    SidebarView *sb = w.sidebar();
    // The mirror is the library folder, reached through a link.
    const QString link = testFolder("Mirror");
    // The mirror's path and the library's differ as text but lead to the same folder, so comparing
    // the two strings would find no shared folders.
    ASSERT_TRUE(QFile::link(w.root, link));
    // Gone is the one mount without a folder in the library. The other four pair owner or guest
    // with the details that change the tooltip.
    SidebarSources::shared().setSharedFolders({shared("Team", true, {"Ann", "Bo"}), shared("Solo", true),
                                               shared("Gone", true), shared("Read", false, {}, "readOnly"),
                                               shared("Mine", false)});
    EXPECT_FALSE(sidebarIDs(*sb).contains("## Shared")) << "no mirrored folder";

    SidebarSources::shared().setMirroredFolder(link);
    w.settle();
    const QStringList ids = sidebarIDs(*sb);
    const qsizetype at = ids.indexOf("## Shared");
    ASSERT_GE(at, 0);
    // The rows keep the order in which the folders were set, with Gone skipped.
    EXPECT_EQ(ids.mid(at, 5), (QStringList{"## Shared", "shared:Team", "shared:Solo", "shared:Read", "shared:Mine"}))
        << "a mount the library's folders don't hold is left out";
    EXPECT_LT(ids.indexOf("loc:" + w.root), at);
    EXPECT_LT(at, ids.indexOf("## Library"));
    struct Row
    {
        const char *id, *tip;
    };
    // An owner's tooltip lists the people if there are some: Team names Ann and Bo, Solo nobody. A
    // guest's tells whether the folder is view only.
    for (const Row &row : {Row{"shared:Team", "Shared by you with Ann, Bo"}, Row{"shared:Solo", "Shared by you"},
                           Row{"shared:Read", "Shared with you (view only)"}, Row{"shared:Mine", "Shared with you"}}) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(sb->entry(row.id)->toolTip, QString::fromUtf8(row.tip));
        EXPECT_EQ(sb->entry(row.id)->icon, QStringLiteral("folder.fill.badge.person.crop"));
    }
    EXPECT_EQ(menuTitles(sb->contextMenu("shared:Team").get()), (QStringList{"Open", "Show in Files"}));

    // A click opens the folder; drops move notes and folders into it.
    sb->activate("shared:Team");
    w.settle();
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Team"));
    EXPECT_TRUE(sb->entry("shared:Team")->selected);
    // The row takes the same texts as a folder's row: Plan by its id and Solo by its path, both
    // ending up in Team.
    EXPECT_TRUE(sb->drop("shared:Team", {w.idText("Plan"), "folder:Solo"}, 14));
    EXPECT_EQ(w.store.noteTitled("Plan")->folderPath(), QStringLiteral("Team"));
    EXPECT_TRUE(w.store.folders().contains("Team/Solo"));
    EXPECT_FALSE(sb->drop("shared:Team", {"just words"}, 14));

    // The built-in library shows no Shared section.
    w.store.switchToBuiltIn();
    w.settle();
    EXPECT_FALSE(sidebarIDs(*sb).contains("## Shared"));
}

TEST(SidebarSections, PluginPagesAndAgentViewsShowWhatIsRegistered)
{
    SourcesReset reset;
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    EXPECT_FALSE(sidebarIDs(*sb).contains("## Plugins"));
    EXPECT_FALSE(sidebarIDs(*sb).contains("## Views"));
    EXPECT_TRUE(sb->anchorRect("sidebar.views").isNull());

    // The page adds 1 and the view adds 10, so a total of 11 shows that both ran once and neither
    // ran in place of the other.
    int opened = 0;
    SidebarSources::shared().setPluginPages({{"Kanban", "puzzlepiece.extension", [&] {
                                                  ++opened;
                                              }}});
    SidebarSources::shared().setAgentViews({{"Sprint", "checklist", [&] {
                                                 opened += 10;
                                             }}});
    const QStringList ids = sidebarIDs(*sb);
    // Rows of these two sections have empty ids, so they are told apart by the header above them.
    EXPECT_EQ(ids.mid(ids.indexOf("## Plugins"), 5), (QStringList{"## Plugins", "", "## Views", "", "## Library"}));
    // The anchor has a rectangle once a view is registered; before that it was null.
    EXPECT_FALSE(sb->anchorRect("sidebar.views").isNull());
    EXPECT_FALSE(sb->anchorRect("sidebar.todo").isNull());

    // Their rows are clicked, never walked by the keyboard cursor.
    QListView *list = sb->listView();
    // Having no id to look up, the row is found one below its header and clicked at its centre.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(int(ids.indexOf("## Plugins")) + 1, 0)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(int(ids.indexOf("## Views")) + 1, 0)).center());
    EXPECT_EQ(opened, 11);
    for (const SidebarView::Entry *e : sb->cursorEntries())
        EXPECT_FALSE(e->id.isEmpty());
    // Seven stops remain: the built-in location and the six library rows. The note has no tag, so
    // no tag row adds to them.
    EXPECT_EQ(sb->cursorEntries().size(), 7);
}

TEST(SidebarSections, LocationMenusOpenRevealAndForget)
{
    // The application's own store: it remembers the folders it opened.
    const QString other = testFolder("Other"), root = testFolder();
    QDir().mkpath(other);
    QDir().mkpath(root);
    // This store is shared by the whole program, so its remembered folders are cleared before the
    // test adds its own. The loop walks a copy of the list, because forgetting a folder changes
    // the list itself.
    NoteStore &store = NoteStore::shared();
    // Folders the shared store opened for earlier tests of this program are no part of this one.
    for (const QString &earlier : QStringList(store.recentFolders()))
        store.forgetRecent(earlier);
    // The folder opened last is the current one and heads the recent list, so root must come
    // second. Loading and scanning have to finish before the next folder is opened.
    for (const QString &folder : {other, root}) {
        store.openFolder(folder);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); }));
    }
    // The view is put together by hand here, around the shared store.
    StoreFeed feed(store);
    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    StoreWindow::settle();
    SidebarView *sb = view.panes().sidebarView;
    ASSERT_EQ(store.recentFolders(), (QStringList{root, other}));

    // This folder is remembered but not open. Its menu still offers to open and reveal it.
    EXPECT_EQ(menuTitles(sb->contextMenu("loc:" + other).get()),
              (QStringList{"Open", "Show in Files", "", "Remove from Locations"}));
    EXPECT_TRUE(triggerMenu(sb, "loc:" + other, "Remove from Locations"));
    EXPECT_EQ(store.recentFolders(), QStringList{root}) << "another folder is only forgotten";
    EXPECT_TRUE(store.library().isFolder());
    EXPECT_EQ(sb->entry("loc:" + other), nullptr);

    // Dropping on the open folder's row moves notes to the library root; other rows take nothing.
    EXPECT_TRUE(sb->acceptsDrops("loc:" + root));

    EXPECT_TRUE(triggerMenu(sb, "loc:" + root, "Remove from Locations"));
    EXPECT_TRUE(store.recentFolders().isEmpty());
    EXPECT_FALSE(store.library().isFolder()) << "the open folder gives way to the built-in library";
    // The built-in library can't be removed, and as it is now the open one there is no Open
    // either.
    EXPECT_EQ(menuTitles(sb->contextMenu("loc:builtin").get()), QStringList{"Show in Files"});
}

TEST(SidebarSections, LibraryMenusEmptyTheTrashOnlyWhenConfirmed)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    // Nothing is in the Trash yet, so the entry is there but disabled.
    EXPECT_EQ(menuTitles(sb->contextMenu("lib:trash").get()), QStringList{"Empty Trash… (off)"});
    EXPECT_EQ(menuTitles(sb->contextMenu("lib:archive").get()), QStringList{"Show Archive"});
    EXPECT_EQ(menuTitles(sb->contextMenu("lib:notes").get()), QStringList{"New Note"}) << "no folder to show";

    // One trashed note is enough to enable the entry. The other stays out of the Trash to show
    // that emptying spares it.
    w.store.trash(ids.at(0));
    w.settle();
    // The dialog doesn't block: the trigger returns while it is open, and the test can then press
    // its buttons.
    ASSERT_TRUE(triggerMenu(sb, "lib:trash", "Empty Trash…"));
    ASSERT_TRUE(sb->emptyTrashDialog());
    EXPECT_TRUE(sb->confirmingEmptyTrash());
    EXPECT_EQ(sb->emptyTrashDialog()->text(), QStringLiteral("Permanently delete the notes in the Trash?"));
    EXPECT_EQ(sb->emptyTrashDialog()->informativeText(), QStringLiteral("This can't be undone."));
    sb->emptyTrashDialog()->button(QMessageBox::Cancel)->click();
    w.settle();
    EXPECT_FALSE(sb->confirmingEmptyTrash());
    // Cancelling leaves the trashed note in the store, so it can be emptied in the second round.
    EXPECT_TRUE(w.store.note(ids.at(0)));

    ASSERT_TRUE(triggerMenu(sb, "lib:trash", "Empty Trash…"));
    // The confirming button is picked by its label, and the dialog is a fresh request after the
    // cancelled one.
    for (QAbstractButton *b : sb->emptyTrashDialog()->buttons())
        if (b->text() == "Empty Trash")
            b->click();
    w.settle();
    EXPECT_FALSE(w.store.note(ids.at(0))) << "gone for good";
    EXPECT_TRUE(w.store.note(ids.at(1)));
    EXPECT_FALSE(sb->confirmingEmptyTrash());

    EXPECT_TRUE(triggerMenu(sb, "lib:archive", "Show Archive"));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::archive));
    // A note made from the To-do row starts with an empty heading and an open checkbox, and the
    // view moves to that row's list.
    EXPECT_TRUE(triggerMenu(sb, "lib:todo", "New Note"));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::todo));
    ASSERT_TRUE(w.selected());
    EXPECT_TRUE(textOf(w.store, w.selected()->id()).startsWith("# \n\n- [ ] "));
}

TEST(SidebarSections, LibraryRowsOfAFolderLibraryUnderAScope)
{
    // Plan lies inside the scope with two open boxes and the tag p; Other lies outside it with the
    // tag o. That gives a count of 2 for one note, and no row for o.
    SidebarWindow w({{"Projects/2025/Plan.md", "# Plan\n- [ ] one\n- [ ] two\n#p"}, {"Other.md", "# Other\n#o"}});
    SidebarView *sb = w.sidebar();
    // Listing a folder also makes it the scope, which the library rows and tags then follow.
    w.view->setSidebar(SidebarItem::makeFolder("Projects/2025"));
    w.settle();
    ASSERT_EQ(w.view->state().scope, std::optional<QString>("Projects/2025"));
    EXPECT_EQ(menuTitles(sb->contextMenu("lib:notes").get()), (QStringList{"New Note", "", "Show in Files"}));
    EXPECT_EQ(sb->entry("lib:todo")->count, 2) << "open to-dos, not notes";
    // The header names the scope by the last part of its path.
    EXPECT_TRUE(sidebarIDs(*sb).contains("## Tags in 2025"));
    EXPECT_EQ(sb->entry("tag:o"), nullptr);

    // Under a scope the Notes row stands for the scope's folder; its New Note for plain Notes.
    sb->activate("lib:notes");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Projects/2025"));
    // What is selected is the folder, so the Notes row isn't highlighted even though it was the
    // row activated.
    EXPECT_FALSE(sb->entry("lib:notes")->selected);
    EXPECT_TRUE(triggerMenu(sb, "lib:notes", "New Note"));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::notes));
}

TEST(SidebarSections, FooterChoosesTheThemeAndOpensSettings)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    EXPECT_EQ(sb->themeButton()->toolTip(), QStringLiteral("Theme"));
    EXPECT_EQ(sb->settingsButton()->toolTip(), QStringLiteral("Settings (Ctrl+,)"));

    QMenu *menu = sb->themeButton()->menu();
    ASSERT_TRUE(menu);
    // The menu isn't popped up here, so the signal sent before showing is given by hand before its
    // entries and check marks are read.
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Automatic"));
    EXPECT_TRUE(menu->actions().first()->isChecked()) << "nothing stored means automatic";

    // Choosing a dark theme changes the setting and the window's colours at once.
    const QList<QAction *> items = menu->actions();
    // The themes follow their heading, so the entry after "Dark" is a dark one. If the heading
    // were missing, the search would give items.size(), and the check below would stop the test
    // before reading past the end.
    const qsizetype heading
        = std::find_if(items.begin(), items.end(), [](QAction *a) { return a->text() == "Dark"; }) - items.begin();
    ASSERT_LT(heading + 1, items.size());
    QAction *dark = items.at(heading + 1);
    // The entry may be a submenu of variants, which can't be chosen itself, so its first action is
    // taken.
    if (dark->menu())
        dark = dark->menu()->actions().first();
    // The colour is noted before the change, since the test asks for a different one and not for a
    // particular one.
    const QColor before = sb->palette().color(QPalette::Window);
    dark->trigger();
    w.settle();
    EXPECT_NE(Defaults::standard().stringValue(Prefs::theme), QStringLiteral("system"));
    EXPECT_NE(sb->palette().color(QPalette::Window), before);

    sb->settingsButton()->click();
    w.settle();
    // Checked with ASSERT because the lines below use the window through this pointer.
    ASSERT_TRUE(SettingsWindow::existing());
    EXPECT_TRUE(SettingsWindow::existing()->isVisible());
    SettingsWindow::existing()->close();
}
