#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QMenuBar>

#include "StoreWindow.h"
#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "agents/boards/BoardFigures.h"
#include "base/SyncService.h"
#include "commandbar/BarCommand.h"
#include "desktop/Updates.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/KeyLayer.h"
#include "keys/ShortcutTable.h"
#include "platform/Defaults.h"
#include "store/Favorites.h"
#include "theme/Prefs.h"
#include "viewpages/PluginBoardView.h"
#include "viewpages/ShownPage.h"
#include "window/SyncMenuItems.h"

namespace {

QStringList titles(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("—") : a->text());
    return out;
}

QString keysOf(QAction *a)
{
    return a ? a->shortcut().toString(QKeySequence::PortableText) : QStringLiteral("(absent)");
}

} // namespace

// The Note menu follows the selected note and the library: what is enabled, present and named.
TEST(Menus, TheNoteMenuFollowsTheSelectedNote)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    MenuModel &model = w.store.menu();
    using S = MenuModel::SelectedNote;
    struct Row
    {
        const char *name;
        S note;
        bool folder;
        QStringList enabled;
        QStringList disabled;
        QStringList absent;
    };
    const Row rows[] = {
        {"no note",
         S{},
         false,
         {"Pin to Top", "Duplicate", "Move to Trash", "Lock Note…", "Note Info", "Archive"},
         {"Open in New Window", "Show as Post-it", "Read", "Add to Favorites", "Add Tag…", "Move To…", "Rename File…",
          "Copy Link to Note", "Show in Files"},
         {"Show Changes", "Restore", "Unpin"}},
        {"a locked note",
         S{true, false, false, false, true, false, false, false, false},
         false,
         {"Lock or Unlock", "Add Tag…"},
         {"Open in New Window", "Show as Post-it", "Read"},
         {"Lock Note…"}},
        {"a note in the Trash",
         S{true, true, true, true, false, true, false, true, true},
         false,
         {"Restore", "Unpin", "Unarchive", "Remove from Favorites", "Show Changes", "Read"},
         {},
         {"Move to Trash", "Pin to Top"}},
        {"a folder library",
         S{true, false, false, false, false, false, true, true, false},
         true,
         {"Move To…", "Show in Files", "Rename File…"},
         {"Archive"},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        model.setIsFolder(row.folder);
        model.setNote(row.note);
        w.menus->rebuild();
        for (const QString &t : row.enabled) {
            ASSERT_TRUE(w.menus->item("Note", t)) << t.toStdString();
            EXPECT_TRUE(w.menus->item("Note", t)->isEnabled()) << t.toStdString();
        }
        for (const QString &t : row.disabled) {
            ASSERT_TRUE(w.menus->item("Note", t)) << t.toStdString();
            EXPECT_FALSE(w.menus->item("Note", t)->isEnabled()) << t.toStdString();
        }
        for (const QString &t : row.absent)
            EXPECT_FALSE(w.menus->item("Note", t)) << t.toStdString();
    }
    // A trashed note's menu: Restore has no key of its own, and no item has Move to Trash's key.
    model.setNote(rows[2].note);
    w.menus->rebuild();
    EXPECT_EQ(keysOf(w.menus->item("Note", "Restore")), "");
    EXPECT_EQ(keysOf(w.menus->item("Note", "Unpin")), "Ctrl+Shift+P") << "a title that changes keeps its key";
    for (QAction *a : w.menus->menu("Note")->actions())
        EXPECT_NE(keysOf(a), ShortcutTable::keys("trash"));
    EXPECT_EQ(titles(w.menus->menu("Note")).count("—"), 5) << "separators stay around absent items";

    model.setIsFolder(true);
    w.menus->rebuild();
    EXPECT_TRUE(w.menus->item("File", "New Folder…")->isEnabled());
    EXPECT_TRUE(w.menus->item("Go", "Enclosing Folder")->isEnabled());
    model.setIsFolder(false);
    w.menus->rebuild();
    EXPECT_FALSE(w.menus->item("File", "New Folder…")->isEnabled());
    EXPECT_FALSE(w.menus->item("Go", "Enclosing Folder")->isEnabled());
}

TEST(Menus, TheSelectedNotesStateReachesTheMenus)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B"});
    w.show();
    w.view->setSelection(ids.at(0));
    w.send("pin");
    w.settle();
    EXPECT_TRUE(w.store.menu().note().pinned);
    EXPECT_TRUE(w.menus->item("Note", "Unpin"));
    w.view->setSelection(std::nullopt);
    w.settle();
    EXPECT_EQ(w.store.menu().note(), MenuModel::SelectedNote{});
    EXPECT_FALSE(w.menus->item("Note", "Add Tag…")->isEnabled());
}

// Linux places: Settings in Edit, Quit and Close Window in File, About and the credits in Help;
// no update item without an update feed, no sync item where nothing syncs.
TEST(Menus, TheApplicationMenusItemsWhereLinuxUsersLook)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    QStringList top;
    for (QAction *a : w.window.menuBar()->actions())
        top << QString(a->text()).remove('&');
    EXPECT_EQ(top, (QStringList{"File", "Edit", "Format", "View", "Note", "Plugins", "Go", "Help"}));
    EXPECT_EQ(keysOf(w.menus->item("File", "Quit")), "Ctrl+Q");
    EXPECT_EQ(keysOf(w.menus->item("File", "Close Window")), "Ctrl+W");
    EXPECT_EQ(keysOf(w.menus->item("File", "Open Folder…")), "Ctrl+O");
    EXPECT_EQ(keysOf(w.menus->item("Edit", "Settings…")), "Ctrl+,");
    EXPECT_TRUE(w.menus->item("Help", "About Tobu"));
    EXPECT_TRUE(w.menus->item("Help", "Acknowledgements"));
    EXPECT_EQ(keysOf(w.menus->item("Help", "Keyboard Shortcuts")), "Ctrl+/");
    EXPECT_TRUE(w.menus->item("File", "New Post-it   Ctrl+Alt+Shift+N"));
    EXPECT_FALSE(w.menus->item("Help", "Check for Updates…")) << "this build names no update feed";
    // With a feed, the item follows "About Tobu" and is enabled while a check may start.
    Updates updates(QStringLiteral("https://updates.example.com/tobu.json"));
    w.menus->setUpdates(updates);
    w.menus->rebuild();
    const QStringList help = titles(w.menus->menu("Help"));
    ASSERT_GE(help.size(), 2);
    EXPECT_EQ(help.mid(help.size() - 2), (QStringList{"About Tobu", "Check for Updates…"}));
    EXPECT_TRUE(w.menus->item("Help", "Check for Updates…")->isEnabled());
    w.menus->setUpdates(Updates::shared());
    w.menus->rebuild();
    w.menus->setSyncEnabled(false);
    w.menus->rebuild();
    EXPECT_FALSE(w.menus->item("File", "Sync with the Sync Server"));
    EXPECT_TRUE(w.menus->item("File", "Open Recent")->menu()->actions().isEmpty());
    EXPECT_FALSE(w.menus->item("Edit", "Settings…")->isEnabled()) << "until the settings window registers";
    w.menus->setHandler(MenuBar::Operation::settings, [] {});
    w.menus->rebuild();
    EXPECT_TRUE(w.menus->item("Edit", "Settings…")->isEnabled());

    const QStringList catalogue = [&] {
        QStringList titles;
        for (const BarCommand &c : BarCommand::all(w.store))
            titles << c.title;
        return titles;
    }();
    // The onboarding is built: enabled, and offered by the command bar.
    ASSERT_TRUE(w.menus->item("Help", "Restart Onboarding"));
    EXPECT_TRUE(w.menus->item("Help", "Restart Onboarding")->isEnabled());
    EXPECT_TRUE(catalogue.contains("Restart Onboarding"));
    // Saving from the web is built: enabled, and offered by the command bar.
    for (const char *title : {"Save Article…", "Save Recipe…"}) {
        EXPECT_TRUE(w.menus->item("File", title)->isEnabled()) << title;
        EXPECT_TRUE(catalogue.contains(title)) << title;
    }
    EXPECT_TRUE(w.menus->item("File", "New Recipe")->isEnabled());
    EXPECT_TRUE(catalogue.contains("New Recipe"));
}

// The File menu's sync items follow the service: nothing where no server is set up, turning sync
// on while it is off, and the folders offered to this account while it is on, so an invitation is
// reachable with no folder in the library.
TEST(Menus, TheFileMenusSyncItemsFollowTheSyncService)
{
    struct Service : NoSyncService
    {
        bool server = false;
        bool on = false;
        bool canSync() const override { return server; }
        bool isEnabled() const override { return on; }
        void tell(bool hasServer, bool enabled)
        {
            server = hasServer;
            on = enabled;
            emit changed();
        }
    } sync;
    StoreWindow w;
    w.openBuiltIn({"# A"});
    int enabled = 0, shown = 0;
    SyncMenuItems::follow(
        *w.menus, sync, [&] { ++enabled; }, [&] { ++shown; });
    const auto items = [&] {
        w.settle();
        return QStringList{w.menus->item("File", "Sync with the Sync Server") ? "turn on" : "",
                           w.menus->item("File", "Folders Shared with You…") ? "invitations" : ""};
    };
    EXPECT_EQ(items(), (QStringList{"", ""})) << "no server set up";
    sync.tell(true, false);
    EXPECT_EQ(items(), (QStringList{"turn on", ""}));
    w.menus->item("File", "Sync with the Sync Server")->trigger();
    EXPECT_EQ(enabled, 1);
    sync.tell(true, true);
    EXPECT_EQ(items(), (QStringList{"", "invitations"}));
    w.menus->item("File", "Folders Shared with You…")->trigger();
    EXPECT_EQ(shown, 1);
    sync.tell(false, false);
    EXPECT_EQ(items(), (QStringList{"", ""}));
}

TEST(Menus, ViewMenuLibraryItemsAndTextSize)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.settle();
    QStringList sections;
    for (QAction *a : w.menus->menu("View")->actions())
        if (a->data().toString().startsWith("section:"))
            sections << a->text() + " " + keysOf(a);
    EXPECT_EQ(sections,
              (QStringList{"Notes Ctrl+Shift+1", "To-Dos Ctrl+Shift+2", "Recent Ctrl+Shift+3", "Reading Ctrl+Shift+4",
                           "Archive Ctrl+Shift+5", "Trash Ctrl+Shift+6"}));
    w.openFolder(testFolder());
    w.settle();
    int count = 0;
    for (QAction *a : w.menus->menu("View")->actions())
        count += a->data().toString().startsWith("section:");
    EXPECT_EQ(count, 4);

    struct Row
    {
        double from;
        const char *item;
        double to;
    };
    const Row rows[]
        = {{26, "Make Text Bigger", 26},  {12, "Make Text Smaller", 12},    {30, "Make Text Bigger", 26},
           {30, "Make Text Smaller", 29}, {20.5, "Make Text Bigger", 21.5}, {22, "Make Text Normal Size", 16}};
    for (const Row &row : rows) {
        Defaults::standard().setDouble(Prefs::size, row.from);
        w.menus->item("View", row.item)->trigger();
        EXPECT_EQ(Defaults::standard().doubleValue(Prefs::size), row.to) << row.item << " from " << row.from;
    }
    QAction *markup = w.menus->item("View", "Hide Markdown");
    EXPECT_TRUE(markup->isChecked());
    markup->trigger();
    EXPECT_FALSE(Defaults::standard().boolValue(Prefs::hideMarkup, true));
    EXPECT_FALSE(w.menus->item("View", "Hide Post-its")->isEnabled()) << "no post-its yet";
}

// The Go menu lists at most nine favourites that still resolve, with Alt and a digit, titled
// from their keys.
TEST(Menus, GoMenuFavorites)
{
    const QString root = testFolder();
    for (int i = 0; i < 10; ++i)
        QDir().mkpath(root + QString("/F%1").arg(i));
    QDir().mkpath(root + "/Ideas.old");
    VellTest::writeFile(root + "/Plan.v2.md", "# Plan\n");
    VellTest::writeFile(root + "/Gone.md", "# Gone\n");
    StoreWindow w;
    w.openFolder(root);
    w.store.favoriteKeys().set("file:" + root + "/Gone.md", true);
    w.store.favoriteKeys().set("folder:" + root + "/Ideas.old", true);
    w.store.favoriteKeys().set("file:" + root + "/Plan.v2.md", true);
    for (int i = 0; i < 10; ++i)
        w.store.favoriteKeys().set("folder:" + root + QString("/F%1").arg(i), true);
    w.store.trash(w.store.noteTitled("Gone")->id());
    w.settle();
    w.menus->rebuild();
    QStringList favorites;
    bool inSection = false;
    for (QAction *a : w.menus->menu("Go")->actions()) {
        if (a->text() == "Favorites")
            inSection = true;
        else if (inSection)
            favorites << a->text() + " " + keysOf(a) + " " + a->data().toString();
    }
    EXPECT_EQ(favorites.size(), 9);
    EXPECT_EQ(favorites.first(), "Ideas.old Alt+1 favoriteIndex:0") << "a folder keeps the dot in its name";
    EXPECT_EQ(favorites.at(1), "Plan.v2 Alt+2 favoriteIndex:1") << "a file loses its extension only";
    EXPECT_EQ(favorites.last(), "F6 Alt+9 favoriteIndex:8");
    EXPECT_EQ(MenuBar::favoriteTitle("note:" + QUuid::createUuid().toString(), w.store), "Note");

    // Choosing an entry opens the favourite it names.
    w.show();
    w.menus->item("Go", "Plan.v2")->trigger();
    w.settle();
    EXPECT_EQ(w.selected()->title(), "Plan");
}

// A favourite note's title in the Go menu follows what is typed once typing pauses; the keystrokes
// themselves leave the menu alone (checking every favourite can walk the whole library).
TEST(Menus, GoMenuFavoriteFollowsTypingWhenItPauses)
{
    StoreWindow w;
    const QUuid id = w.openBuiltIn({"# Plan"}).at(0);
    w.store.favoriteKeys().set(w.store.favoriteKeys().key(*w.store.note(id)), true);
    w.settle();
    QAction *shown = w.menus->item("Go", "Plan");
    ASSERT_TRUE(shown);

    w.store.updateTextWhileTyping(id, "# Plans");
    w.settle();
    EXPECT_EQ(w.menus->item("Go", "Plan"), shown) << "not rebuilt per keystroke";
    w.store.flushTyping();
    w.settle();
    EXPECT_TRUE(w.menus->item("Go", "Plans"));
}

// Edit › Undo names the focused editor's last step, as it stands when the menu opens.
TEST(Menus, UndoNamesTheEditorsLastStep)
{
    StoreWindow w;
    w.openBuiltIn({"# A\n\nword"});
    w.show();
    w.send("focusEditor");
    MarkdownTextView *editor = KeyLayer::focusedEditor();
    ASSERT_TRUE(editor);
    QTextCursor word = editor->textCursor();
    word.movePosition(QTextCursor::End);
    word.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    editor->setTextCursor(word);
    ASSERT_TRUE(editor->perform(QStringLiteral("qBold:")));
    emit w.menus->menu("Edit")->aboutToShow();
    QAction *undo = w.menus->item("Edit", "Undo Bold");
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    emit w.menus->menu("Edit")->aboutToShow();
    EXPECT_TRUE(w.menus->item("Edit", "Redo Bold"));
    EXPECT_EQ(editor->toPlainText(), "# A\n\nword");
}

// A view page shown over the note takes the keys from the editor it covers: Edit › Undo names
// and undoes the page's last move, and leaves what was typed in the note behind it alone.
TEST(Menus, UndoOnAViewPageUndoesItsLastMove)
{
    StoreWindow w;
    const QString root = testFolder();
    VellTest::writeFile(root + "/Plan.md", "# Plan\n- [ ] first\n- [ ] second\n");
    w.openFolder(root);
    AgentStore::set(&w.store);
    ViewSpec board;
    board.schema = ViewSpec::schemaName;
    board.id = "board";
    board.title = "Board";
    board.kind = "board";
    board.groupBy = "state";
    board.source = ViewSpec::Source();
    ASSERT_TRUE(AgentViews::save(board));
    w.show();
    w.send("focusEditor");
    ASSERT_TRUE(KeyLayer::focusedEditor());
    w.type("x");
    const QUuid plan = w.store.notes().first().id();
    const QString typed = textOf(w.store, plan);

    ShownPage::shared().setPage(ShownPage::view("board"));
    w.settle();
    auto *page = w.view->findChild<PluginBoardView *>();
    ASSERT_TRUE(page);
    EXPECT_FALSE(KeyLayer::focusedEditor());
    const PluginUI::Board::Card card = page->board().cards.first();
    ASSERT_TRUE(page->drop({card.id}, page->board().columns[1])); // to Working
    w.settle();
    EXPECT_TRUE(textOf(w.store, plan).contains(card.title + " @working"));
    emit w.menus->menu("Edit")->aboutToShow();
    EXPECT_TRUE(w.menus->item("Edit", "Undo Move"));

    w.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(textOf(w.store, plan), typed);
    // The page shows the undone move at once, without waiting for the agents' feed.
    page = w.view->findChild<PluginBoardView *>();
    EXPECT_EQ(BoardFigures::cardsOf(page->board().cards, "todo").size(), 2);
    ShownPage::shared().setPage(std::nullopt);
    AgentStore::set(nullptr);
}

// Each menu drawn, for a look by eye: VELL_SHOT_DIR names the folder the pictures go to.
TEST(Menus, EveryMenuDrawn)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# Groceries\n- [ ] milk", "# Plans"});
    w.show();
    w.view->setSelection(ids.at(0));
    w.settle();
    const QString dir = qEnvironmentVariable("VELL_SHOT_DIR");
    for (QAction *top : w.window.menuBar()->actions()) {
        QMenu *menu = top->menu();
        menu->popup(w.window.mapToGlobal(QPoint(20, 20)));
        w.settle();
        const QImage shot = menu->grab().toImage();
        EXPECT_GT(shot.height(), 20) << menu->title().toStdString();
        if (!dir.isEmpty())
            shot.save(dir + "/menu-" + QString(menu->title()).remove('&') + ".png");
        menu->hide();
    }
}

// Only the main window has the menu bar; its close, quit and settings keys still work in the
// other windows (a note window, the settings), and Close Window closes the window in front.
TEST(Menus, WindowKeysReachWindowsWithoutTheMenuBar)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    int quits = 0, settings = 0;
    w.menus->setHandler(MenuBar::Operation::quit, [&] { ++quits; });
    w.menus->setHandler(MenuBar::Operation::settings, [&] { ++settings; });
    w.menus->rebuild();
    w.show();

    QWidget other(nullptr, Qt::Window);
    other.resize(300, 200);
    other.show();
    QApplication::setActiveWindow(&other);
    QTest::keyClick(other.windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(other.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quits, 1);

    QTest::keyClick(other.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(w.window.isVisible()) << "Close Window closes the window in front, not the main window";
}

// Note and folder names with "&" read as written in the Go menu's favourites and locations and
// in File › Open Recent, not with the "&" taken for a shortcut mark.
TEST(Menus, NamesWithAmpersandsShowAsWritten)
{
    const QString root = testFolder(QStringLiteral("R&D"));
    QDir().mkpath(root + "/Salt & Pepper");
    VellTest::writeFile(root + "/Q&A.md", "# Q&A\n");
    StoreWindow w;
    w.openFolder(root);
    w.store.favoriteKeys().set("file:" + root + "/Q&A.md", true);
    w.store.favoriteKeys().set("folder:" + root + "/Salt & Pepper", true);
    w.store.menu().setRecentFolders({root});
    w.settle();
    w.menus->rebuild();
    QStringList go;
    for (QAction *a : w.menus->menu("Go")->actions())
        go << a->iconText();
    EXPECT_TRUE(go.contains("R&D")) << go.join(", ").toStdString();
    EXPECT_TRUE(go.contains("Q&A")) << go.join(", ").toStdString();
    EXPECT_TRUE(go.contains("Salt & Pepper")) << go.join(", ").toStdString();
    QStringList recent;
    for (QAction *a : w.menus->item("File", "Open Recent")->menu()->actions())
        recent << a->iconText();
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_TRUE(recent.first().endsWith("/R&D")) << recent.first().toStdString();

    // Chosen by what it shows, the favourite opens its note.
    w.show();
    ASSERT_TRUE(w.menus->item("Go", "Q&A"));
    w.menus->item("Go", "Q&A")->trigger();
    w.settle();
    ASSERT_TRUE(w.selected());
    EXPECT_EQ(w.selected()->title(), "Q&A");
}
