/*
 * Drives the tag rows of a sidebar in a real store window and checks what pinning, copying,
 * renaming, deleting and dropping do to the note texts, the saved pins and the selection. The
 * tests open a built-in library from literal note texts, take the sidebar from the window's panes
 * and act through a row's menu, through direct calls or through a drop. A dialog is reached
 * through the sidebar and answered by clicking the button with a given text, then settle() runs
 * before results are read. Pins live in Defaults::standard(), which outlasts a test's window.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "SidebarSupport.h"
#include "notes/LockManager.h"
#include "platform/Defaults.h"

namespace {
QString textOfTitle(StoreWindow &w, const QString &title)
{
    // The title has to name a note of the store, because the result is dereferenced without a
    // check.
    return textOf(w.store, w.store.noteTitled(title)->id());
}

// The search covers the whole tree below the dialog, so buttons nested in a button box are found
// too. The text must match exactly, down to an ampersand for a shortcut.
QPushButton *button(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
} // namespace

TEST(SidebarTags, MenuPinsCopiesAndStartsNewNotes)
{
    // A tag an earlier test of this program left opening as to-dos would open the to-do pane here.
    Defaults::standard().remove(QStringLiteral("tagShowsTodos"));
    StoreWindow w;
    w.openBuiltIn({"# A\n#work", "# B\n#work/plans", "# C\n#reading list#"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    // The smart pointer lives until the end of the statement, so the menu is still there while its
    // titles are read. The empty strings stand for separators.
    EXPECT_EQ(menuTitles(sb->contextMenu("tag:work").get()),
              (QStringList{"New Note with Tag", "", "Pin Tag", "", "Rename Tag…", "Copy Tag", "", "Delete Tag…"}));

    EXPECT_TRUE(triggerMenu(sb, "tag:work", "Pin Tag"));
    EXPECT_EQ(Defaults::standard().stringValue("pinnedTags"), QStringLiteral("work"));
    ASSERT_NE(sb->entry("pin:work"), nullptr);
    EXPECT_EQ(sb->entry("pin:work")->icon, QStringLiteral("pin"));
    // One note carries work itself and one carries work/plans: a nested tag counts for the tag
    // above it.
    EXPECT_EQ(sb->entry("pin:work")->count, 2);
    EXPECT_TRUE(menuTitles(sb->contextMenu("pin:work").get()).contains("Unpin Tag"));

    // A hand-edited value: duplicates and empty lines go the next time it is written.
    Defaults::standard().setString("pinnedTags", "work\n\nreading list\nwork\n");
    // Pinning a tag that is already in the list still rewrites it: work stood first and last, and
    // afterwards stands once, behind reading list.
    SidebarView::setPinned("work", true);
    EXPECT_EQ(Defaults::standard().stringValue("pinnedTags"), QStringLiteral("reading list\nwork"));
    EXPECT_TRUE(triggerMenu(sb, "pin:work", "Unpin Tag"));
    EXPECT_EQ(Defaults::standard().stringValue("pinnedTags"), QStringLiteral("reading list"));

    // A tag with a space needs its closing #, or the copied text would not show where the tag
    // ends. The first pair is spelled out to fix the element type for the braces after it.
    for (const auto &[tag, literal] : {std::pair{"tag:reading list", "#reading list#"}, {"tag:work", "#work"}}) {
        EXPECT_TRUE(triggerMenu(sb, tag, "Copy Tag"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(literal));
    }

    EXPECT_TRUE(triggerMenu(sb, "tag:work", "New Note with Tag"));
    // The command also moves the sidebar to the tag, so the new note shows in the list it was made
    // for.
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeTag("work"));
    ASSERT_TRUE(w.selected());
    EXPECT_EQ(w.selected()->tags(), QStringList{"work"});
}

TEST(SidebarTags, RenameFollowsTheSelectionAcrossNotesButSkipsLockedOnes)
{
    StoreWindow w;
    // The sealed text is kept in a variable so that the note can be compared with it, character
    // for character, after the renames.
    const QString sealed = LockManager::seal("Secret #work\nbody", "Secret", QByteArray(32, 'k')).value();
    const QUuid locked = w.openBuiltIn({"# A\n#work", "# B\n#work/plans", "# C\n#workshop/x", sealed}).at(3);
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    ASSERT_TRUE(w.store.note(locked)->isLocked());

    struct Row
    {
        const char *name;
        // tag is the one renamed and selected the one chosen in the sidebar beforehand; typed goes
        // into the dialog, and selectedAfter is where the selection must end up.
        QString tag, selected, typed, selectedAfter;
    };
    // The rows build on each other in one library, so their order matters: work becomes job, then
    // reading list, stays so for the empty name, and the last row turns it back into work. That is
    // why the note texts after the loop equal those the test began with.
    const Row rows[] = {
        {"a nested tag follows", "work", "work/plans", "Job", "job/plans"},
        {"the tag itself follows, typed with # and capitals", "job", "job", "#Reading List", "reading list"},
        {"an empty name changes nothing", "reading list", "reading list", " # ", "reading list"},
        {"a tag that only begins alike stays", "reading list", "workshop/x", "work", "workshop/x"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        w.view->setSidebar(SidebarItem::makeTag(row.selected));
        w.settle();
        // section() gives the part before the first slash; the tags renamed here have none, so the
        // menu is that of the tag itself.
        ASSERT_TRUE(triggerMenu(sb, "tag:" + row.tag.section('/', 0, 0), "Rename Tag…"));
        ASSERT_TRUE(sb->renameDialog());
        EXPECT_EQ(sb->renaming(), row.tag);
        auto *field = sb->renameDialog()->findChild<QLineEdit *>();
        EXPECT_EQ(field->text(), row.tag) << "the field opens holding the name";
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Tag name"));
        field->setText(row.typed);
        button(sb->renameDialog(), "Rename")->click();
        w.settle();
        EXPECT_FALSE(sb->renameDialog());
        EXPECT_EQ(sb->renaming(), std::nullopt);
        EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeTag(row.selectedAfter));
    }
    EXPECT_EQ(textOfTitle(w, "A"), QStringLiteral("# A\n#work"));
    EXPECT_EQ(textOfTitle(w, "B"), QStringLiteral("# B\n#work/plans"));
    EXPECT_EQ(textOf(w.store, locked), sealed) << "a locked note keeps its sealed text";

    // Cancel closes without touching a note.
    sb->beginRename("workshop");
    ASSERT_TRUE(sb->renameDialog());
    // Sets the name without going through the field; Cancel has to drop it all the same.
    sb->setNewTagName("elsewhere");
    button(sb->renameDialog(), "Cancel")->click();
    w.settle();
    EXPECT_EQ(sb->renaming(), std::nullopt);
    EXPECT_EQ(textOfTitle(w, "C"), QStringLiteral("# C\n#workshop/x"));
}

TEST(SidebarTags, DeleteAsksThenRemovesTheTagFamily)
{
    StoreWindow w;
    // The plans tag of the third note stands at the top level and is another tag than work/plans,
    // though the last part is alike.
    w.openBuiltIn({"# A\none #work two", "# B\n#work/plans", "# C\n#plans"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;

    sb->beginDelete("plans");
    ASSERT_TRUE(sb->deleteDialog());
    EXPECT_EQ(sb->deleteDialog()->windowTitle(), QStringLiteral("Delete #plans?"));
    EXPECT_EQ(sb->deleteDialog()->informativeText(),
              QStringLiteral("The tag is removed from the text of every note. The notes themselves are kept."));
    button(sb->deleteDialog(), "Cancel")->click();
    w.settle();
    EXPECT_EQ(sb->deleting(), std::nullopt);
    EXPECT_EQ(textOfTitle(w, "C"), QStringLiteral("# C\n#plans"));

    // Selecting the nested tag first makes the deletion of its parent take the selected row away,
    // which forces the fallback to Notes.
    w.view->setSidebar(SidebarItem::makeTag("work/plans"));
    w.settle();
    ASSERT_TRUE(triggerMenu(sb, "tag:work", "Delete Tag…"));
    button(sb->deleteDialog(), "Delete Tag")->click();
    w.settle();
    // Just the tag goes: the spaces on both sides of it stay, so two stand between the words.
    EXPECT_EQ(textOfTitle(w, "A"), QStringLiteral("# A\none  two"));
    EXPECT_EQ(textOfTitle(w, "B"), QStringLiteral("# B\n"));
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::notes)) << "the selected tag was below the deleted one";

    // Deleting another tag leaves the selection alone.
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    // Commits without the dialog's button, so this covers the deletion itself and its effect on an
    // unrelated selection.
    sb->beginDelete("plans");
    sb->commitDelete();
    w.settle();
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::todo));
}

TEST(SidebarTags, DroppedNotesTakeTheTag)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A\n#work", "# B", "# C"});
    w.show();
    SidebarView *sb = w.view->panes().sidebarView;
    auto idText = [&](int i) {
        return ids.at(i).toString(QUuid::WithoutBraces).toUpper();
    };

    EXPECT_FALSE(sb->drop("tag:work", {"folder:Somewhere"}, 14)) << "only a folder";
    EXPECT_FALSE(sb->drop("tag:work", {QUuid::createUuid().toString()}, 14)) << "no note of this library";
    // A mixed drop is accepted for the notes in it, and the folder among them is passed over.
    EXPECT_TRUE(sb->drop("tag:work", {idText(1), "folder:Somewhere", idText(2)}, 14));
    EXPECT_EQ(w.store.note(ids.at(1))->tags(), QStringList{"work"});
    EXPECT_EQ(w.store.note(ids.at(2))->tags(), QStringList{"work"});

    // Ids arrive as plain text from anywhere; they still have to name notes of the store.
    auto *data = new QMimeData;
    data->setText(idText(0));
    // The home row exists only once a note carries the tag, so another note gets it first and the
    // test waits for the row before dropping on it.
    ASSERT_TRUE(w.store.addTag("home", QList<QUuid>{ids.at(1)}).ok());
    ASSERT_TRUE(VellTest::waitFor([&] { return sb->entry("tag:home") != nullptr; }));
    EXPECT_TRUE(dropOnRow(sb, "tag:home", data));
    // The events only borrow the data, so the test deletes it, and not before the drop has been
    // handled.
    delete data;
    EXPECT_TRUE(w.store.note(ids.at(0))->tags().contains("home"));
}
