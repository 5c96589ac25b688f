/*
 * Builds the context menus of a note, a folder and a set of marked notes, and checks both what
 * they offer and what their items do. A test fills a QMenu from a context that holds the store and
 * a hand-off callback, triggers items by title, and then looks at the store, the clipboard or the
 * recorded hand-offs. The menu is filled from the note as it is at that moment, so after a change
 * a new menu is filled to see the new labels. The last test goes through the note list instead,
 * which picks the menu for a row.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>

#include "StoreWindow.h"
#include "TestSupport.h"
#include "list/BulkNoteActions.h"
#include "list/FolderActions.h"
#include "list/NoteActions.h"
#include "list/NoteListView.h"
#include "list/PermanentDelete.h"
#include "store/Favorites.h"

namespace {
QStringList titles(const QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

// Matches the whole text, so the "…" of a title has to be given too. A missing title records a
// failure and yields a shared blank action, which lets the caller's trigger() do nothing instead
// of going through a null pointer.
QAction *item(const QMenu &menu, const QString &title)
{
    for (QAction *a : menu.actions())
        if (a->text() == title)
            return a;
    ADD_FAILURE() << "no item " << title.toStdString();
    static QAction none;
    return &none;
}

struct MenuWindow : StoreWindow
{
    QList<std::pair<ContentView::HandOff, QUuid>> handOffs;
    NoteMenuContext context()
    {
        NoteMenuContext c;
        c.store = &store;
        // Runs when an item is triggered, after context() has returned, and writes to this
        // window's list. The window therefore has to outlive the menus filled from it.
        c.handOff = [this](ContentView::HandOff what, const QUuid &id) {
            handOffs.append({what, id});
        };
        return c;
    }
    // The id must name a note the store still holds, in the Trash or not, because the lookup is
    // dereferenced at once.
    std::unique_ptr<QMenu> noteMenu(const QUuid &id, const std::optional<QString> &tag = std::nullopt)
    {
        auto menu = std::make_unique<QMenu>();
        NoteActions::fill(menu.get(), context(), *store.note(id), tag);
        return menu;
    }
};
} // namespace

TEST(NoteMenus, OneNoteMenuFollowsTheNotesState)
{
    MenuWindow w;
    const auto ids = w.openBuiltIn({"# Groceries\nmilk #work/ideas", "# Other\n#workshop"});
    w.show();
    const QUuid groceries = ids.at(0);

    // The note carries #work/ideas and not #work itself. A tag below the given one is enough for
    // the "Remove Tag #work" item.
    auto menu = w.noteMenu(groceries, QStringLiteral("work"));
    EXPECT_EQ(titles(*menu),
              (QStringList{"Read",
                           "—",
                           "Lock Note…",
                           "—",
                           "Open in New Window",
                           "Show as Post-it",
                           "—",
                           "Pin to Top",
                           "Archive",
                           "Duplicate",
                           "Add Tag…",
                           "Remove Tag #work",
                           "Add to Favorites",
                           "—",
                           "Copy Link to Note",
                           "Copy Markdown",
                           "Export as Markdown…",
                           "Export as HTML…",
                           "—",
                           "Move to Trash"}));
    EXPECT_FALSE(titles(*w.noteMenu(ids.at(1), QStringLiteral("work"))).contains("Remove Tag #work"))
        << "workshop is no tag below work";

    item(*menu, "Copy Link to Note")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[[Groceries]]"));
    item(*menu, "Copy Markdown")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("# Groceries\nmilk #work/ideas"));
    item(*menu, "Export as HTML…")->trigger();
    // Exactly one entry also shows that the two copy items before it went to the clipboard without
    // a hand-off.
    ASSERT_EQ(w.handOffs.size(), 1);
    EXPECT_EQ(w.handOffs.at(0), std::make_pair(ContentView::HandOff::exportHTML, groceries));

    item(*menu, "Pin to Top")->trigger();
    EXPECT_TRUE(w.store.note(groceries)->pinned());
    // Removing "work" takes the nested #work/ideas along. That was the note's one tag, so nothing
    // may be left.
    item(*menu, "Remove Tag #work")->trigger();
    EXPECT_TRUE(w.store.note(groceries)->tags().isEmpty());
    item(*menu, "Add to Favorites")->trigger();
    EXPECT_TRUE(w.store.favoriteKeys().contains(w.store.favoriteKeys().key(*w.store.note(groceries))));
    EXPECT_TRUE(titles(*w.noteMenu(groceries)).contains("Remove from Favorites"));

    // An archived note: the pin greyed, "Unarchive" offered.
    item(*menu, "Archive")->trigger();
    auto archived = w.noteMenu(groceries);
    EXPECT_TRUE(titles(*archived).contains("Unarchive"));
    // Items are counted with their separators: Read is 0, Lock Note… 2, Open in New Window 4, Show
    // as Post-it 5 and the pin 7. On failure the text shows which item stood there instead.
    EXPECT_FALSE(archived->actions().at(7)->isEnabled()) << archived->actions().at(7)->text().toStdString();

    // Duplicate selects the copy.
    item(*w.noteMenu(ids.at(1)), "Duplicate")->trigger();
    w.settle();
    ASSERT_TRUE(w.selected());
    // The title alone can't tell the copy from its original, as both are "Other"; the id can.
    EXPECT_NE(w.selected()->id(), ids.at(1));
    EXPECT_EQ(w.selected()->title(), QStringLiteral("Other"));

    // In the Trash: restore, copy, and a permanent delete that asks first.
    w.store.trash(ids.at(1));
    auto trashed = w.noteMenu(ids.at(1));
    EXPECT_EQ(titles(*trashed), (QStringList{"Restore", "Copy Markdown", "—", "Delete Permanently…"}));
    QStringList asked;
    // Takes the place of the question to the user. It notes the message and answers no, so the
    // note must still exist after the trigger.
    PermanentDelete::setPresenter([&](const PermanentDelete::Question &q) {
        asked << q.message;
        return false;
    });
    item(*trashed, "Delete Permanently…")->trigger();
    // The presenter outlives this scope unless it is reset, and it refers to the local list of
    // messages.
    PermanentDelete::setPresenter({});
    EXPECT_EQ(asked, QStringList{"Delete \u201COther\u201D permanently?"});
    EXPECT_TRUE(w.store.note(ids.at(1)).has_value());
    item(*trashed, "Restore")->trigger();
    EXPECT_FALSE(w.store.note(ids.at(1))->trashed());
}

TEST(NoteMenus, FileItemsAndFolderMenuInAFolderLibrary)
{
    MenuWindow w;
    const QString root = testFolder();
    VellTest::writeFile(root + "/Plan.md", "# Plan\n");
    VellTest::writeFile(root + "/Work/Todo.md", "# Todo\n");
    w.openFolder(root);
    w.show();
    // The order of the two notes isn't relied on: if the first one isn't Plan, the second must be.
    const QUuid plan
        = w.store.notes().at(0).title() == "Plan" ? w.store.notes().at(0).id() : w.store.notes().at(1).id();

    const QStringList items = titles(*w.noteMenu(plan));
    for (const char *t : {"Rename File…", "Move To…", "Copy Path", "Show in Files"})
        EXPECT_TRUE(items.contains(t)) << t;
    EXPECT_FALSE(items.contains("Archive"));
    item(*w.noteMenu(plan), "Copy Path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), root + "/Plan.md");

    QMenu folder;
    // The folder is named by its path inside the library, "Work", while its favorite key and the
    // copied path below carry the library's root in front.
    FolderActions::fill(&folder, w.context(), QStringLiteral("Work"));
    EXPECT_EQ(titles(folder),
              (QStringList{"Open", "—", "New Note in Folder", "New Folder Inside…", "—", "Rename…", "Agent Access",
                           "Add to Favorites", "Copy Path", "Show in Files", "—", "Move to Trash"}));
    item(folder, "Add to Favorites")->trigger();
    EXPECT_TRUE(w.store.favoriteKeys().contains("folder:" + root + "/Work"));
    item(folder, "Copy Path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), root + "/Work");
    item(folder, "New Note in Folder")->trigger();
    w.settle();
    ASSERT_TRUE(w.selected());
    EXPECT_EQ(w.selected()->folderPath(), QStringLiteral("Work"));
    // The new note is not only selected: the sidebar has moved to the folder that holds it.
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work"));
}

TEST(NoteMenus, MarkedNotesMenu)
{
    MenuWindow w;
    const auto ids = w.openBuiltIn({"# A\none", "# B\ntwo", "# C\nthree", "# D"});
    w.show();
    // Two of the three marked notes are pinned beforehand. One unpinned note is enough for the
    // label to stay "Pin 3 Notes", and the action must pin that one without toggling the other
    // two.
    w.store.togglePin(ids.at(0));
    w.store.togglePin(ids.at(1));
    const QSet<QUuid> marked{ids.at(0), ids.at(1), ids.at(2)};

    QMenu menu;
    // None of the notes has #tagged, yet its item is expected: for marked notes the tag passed in
    // decides, not the notes' own tags.
    BulkNoteActions::fill(&menu, w.context(), marked, QStringLiteral("tagged"));
    EXPECT_EQ(titles(menu),
              (QStringList{"Pin 3 Notes", "Archive 3 Notes", "Add Tag to 3 Notes…", "Remove Tag #tagged", "—",
                           "Copy Links", "Copy Markdown", "—", "Move 3 Notes to Trash"}));
    item(menu, "Pin 3 Notes")->trigger();
    for (const QUuid &id : marked)
        EXPECT_TRUE(w.store.note(id)->pinned());
    QMenu pinned;
    BulkNoteActions::fill(&pinned, w.context(), marked, std::nullopt);
    EXPECT_EQ(titles(pinned).at(0), QStringLiteral("Unpin 3 Notes"));

    item(menu, "Copy Links")->trigger();
    const QStringList links = QGuiApplication::clipboard()->text().split(u'\n');
    // Compared as sets, since a QSet gives its ids in no fixed order.
    EXPECT_EQ(QSet<QString>(links.begin(), links.end()), (QSet<QString>{"[[A]]", "[[B]]", "[[C]]"}));
    QMenu two;
    BulkNoteActions::fill(&two, w.context(), {ids.at(0), ids.at(1)}, std::nullopt);
    item(two, "Copy Markdown")->trigger();
    const QString joined = QGuiApplication::clipboard()->text();
    // Two notes can come out in two orders, and both are accepted. The text between them, a "---"
    // with a blank line on each side, has to be exact.
    EXPECT_TRUE(joined == "# A\none\n\n---\n\n# B\ntwo" || joined == "# B\ntwo\n\n---\n\n# A\none")
        << joined.toStdString();

    // All in the Trash: restore or delete for good; a deleted id lowers the count.
    item(menu, "Move 3 Notes to Trash")->trigger();
    // The id stays in the marked set though its note is gone, so the next menu is filled with
    // three ids and two notes.
    w.store.deletePermanently(ids.at(2));
    QMenu trash;
    BulkNoteActions::fill(&trash, w.context(), marked, std::nullopt);
    EXPECT_EQ(titles(trash), (QStringList{"Restore 2 Notes", "—", "Delete 2 Notes Permanently…"}));
    // Says yes only when the button carries the right count. With any other label the notes would
    // stay and the checks below would fail.
    PermanentDelete::setPresenter(
        [](const PermanentDelete::Question &q) { return q.deleteButton == "Delete 2 Notes"; });
    item(trash, "Delete 2 Notes Permanently…")->trigger();
    PermanentDelete::setPresenter({});
    EXPECT_FALSE(w.store.note(ids.at(0)));
    EXPECT_FALSE(w.store.note(ids.at(1)));
    // The fourth note was never marked, so it must survive.
    EXPECT_TRUE(w.store.note(ids.at(3)));
}

// The list hands each row its menu: the marked-notes menu on a marked card when several are
// marked, the one-note menu otherwise, the folder menu on folder rows.
TEST(NoteMenus, RowsChooseTheirMenu)
{
    StoreWindow w;
    const QString root = testFolder();
    VellTest::writeFile(root + "/One.md", "# One\n");
    VellTest::writeFile(root + "/Two.md", "# Two\n");
    VellTest::writeFile(root + "/Three.md", "# Three\n");
    VellTest::writeFile(root + "/Sub/Inner.md", "# Inner\n");
    w.openFolder(root);
    w.show();
    NoteListView *list = w.view->panes().noteList;
    // Three notes at the root and the folder Sub make four rows; Inner.md lies inside Sub and gets
    // none here.
    ASSERT_EQ(list->rows().size(), 4);
    ASSERT_TRUE(list->rows().at(0).isFolder);
    // The menu is made without a parent widget, so the caller owns it and has to delete it.
    std::unique_ptr<QMenu> folder(list->contextMenu(0, nullptr));
    EXPECT_EQ(folder->actions().at(0)->text(), QStringLiteral("Open"));

    w.view->setMarked({list->rows().at(1).noteID, list->rows().at(2).noteID});
    std::unique_ptr<QMenu> bulk(list->contextMenu(1, nullptr));
    EXPECT_EQ(bulk->actions().at(0)->text(), QStringLiteral("Pin 2 Notes"));
    // A library made of files adds this item, which the built-in library's menu for marked notes
    // doesn't have.
    EXPECT_TRUE(titles(*bulk).contains("Move 2 Notes To…"));
    // Row 3 isn't marked. It gets the one-note menu even while two other rows are marked.
    std::unique_ptr<QMenu> single(list->contextMenu(3, nullptr));
    EXPECT_EQ(single->actions().at(0)->text(), QStringLiteral("Read"));
}
