/*
 * Drives a whole StoreWindow with command strings and checks what comes of them in the view's
 * state, the store's notes, the panes and, for folder libraries, the files on disk. Each test
 * first opens a library, either built-in with given texts or a folder, then shows the window and
 * sends commands; folder contents are written before the folder is opened. Commands act on the
 * selected note, or on the marked notes once at least two are marked. Commands that need typed
 * input work in two steps: the command fills the prompt in the state, and the prompt sheet's
 * button or a cancel ends it. Where a result arrives through the event loop, the test calls settle
 * or waits for it before checking.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "StoreWindow.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EmptyEditor.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/KeyLayer.h"
#include "linkpanels/FolderPicker.h"
#include "list/NoteListView.h"
#include "notes/LockManager.h"
#include "notes/TagParser.h"
#include "platform/Defaults.h"
#include "sidebar/SidebarView.h"
#include "store/Favorites.h"
#include "todopane/TodoListView.h"
#include "window/PromptSheet.h"

// "new" from every place the window can show: the note's first text, its folder, and the keyboard
// in the editor with the caret on the title.
TEST(Commands, NewNoteFromEachPlace)
{
    // One folder serves all the rows while the window is new for each, so a later row may open on
    // notes an earlier one left. The checks therefore read the selected note and never count
    // notes.
    const QString root = testFolder();
    VellTest::writeFile(root + "/Projects/Plan.md", "# Plan\n");
    struct Row
    {
        const char *name;
        SidebarItem sidebar;
        QString text;
        QString folder;
        SidebarItem after;
    };
    // Only the folder row expects a folder for the note; the other places are no folders, so their
    // notes go to the root, written "". The tag here has a space in it, so its expected spelling
    // comes from TagParser::literal rather than being written by hand.
    const Row rows[] = {
        {"folder", SidebarItem::makeFolder("Projects"), "# ", "Projects", SidebarItem::makeFolder("Projects")},
        {"tag", SidebarItem::makeTag("big ideas"), "# \n\n" + TagParser::literal("big ideas"), "",
         SidebarItem::makeTag("big ideas")},
        {"to-dos", SidebarItem(SidebarItem::todo), "# \n\n- [ ] ", "", SidebarItem(SidebarItem::todo)},
        {"recent", SidebarItem(SidebarItem::recent), "# ", "", SidebarItem(SidebarItem::recent)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreWindow w;
        w.openFolder(root);
        w.show();
        w.view->setSidebar(row.sidebar);
        w.send("new");
        const auto note = w.selected();
        ASSERT_TRUE(note);
        EXPECT_EQ(textOf(w.store, note->id()), row.text);
        EXPECT_EQ(note->folderPath(), row.folder);
        // The command has to leave a file on disk, not just a note in the store.
        EXPECT_TRUE(QFileInfo::exists(*note->fileURL()));
        EXPECT_EQ(w.view->state().sidebar, row.after);
        EXPECT_EQ(w.view->state().search, QString());
        EXPECT_TRUE(KeyLayer::focusedEditor()) << "the editor takes the keyboard";
        EXPECT_EQ(KeyLayer::focusedEditor()->textCursor().blockNumber(), 0) << "on the title line";
    }
}

TEST(Commands, NewNoteFromTheTrashGoesToNotesAndTheEmptyEditorsButtonMakesOne)
{
    StoreWindow w;
    // An empty library leaves nothing to select, which is what puts the empty editor on show for
    // the steps below.
    w.openBuiltIn({});
    w.show();
    w.view->setSidebar(SidebarItem(SidebarItem::trash));
    ASSERT_FALSE(w.view->state().selection);
    // The empty editor's own button, as a user clicks it.
    EmptyEditor *empty = w.view->panes().editorColumn->pane()->emptyEditor();
    ASSERT_TRUE(empty->isVisible());
    // findChild gives null when there is no such child, so the button is asserted before it is
    // clicked.
    QPushButton *button = empty->findChild<QPushButton *>();
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::notes));
    ASSERT_TRUE(w.selected());
    // The bare "# " matters for the last check too: a note with nothing typed after it is the one
    // that goes when Ctrl+N makes another.
    EXPECT_EQ(textOf(w.store, w.selected()->id()), "# ");
    // And Ctrl+N from anywhere in the window.
    w.press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w.store.notes().size(), 1) << "the first, still empty, went when the second was made";
}

// Each command on the selected note, with the name its undo step carries and what undo restores.
TEST(Commands, SelectedNoteCommandsRegisterTheirUndoNames)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# Alpha\nwords", "# Beta\nwords"});
    w.show();
    w.view->setSelection(ids.at(0));
    struct Row
    {
        const char *command;
        const char *undoName;
        std::function<bool(const Note &)> done;
    };
    // The order counts, as one note runs through all the rows and each row ends with a redo. So
    // "pin" finds the note unpinned in the first row and pinned in the second, and the same goes
    // for "archive". Trash comes last because the restore step below starts from a trashed note.
    const Row rows[] = {
        {"pin", "Pin",
         [](const Note &n) {
             return n.pinned();
         }},
        {"pin", "Unpin",
         [](const Note &n) {
             return !n.pinned();
         }},
        {"archive", "Archive",
         [](const Note &n) {
             return n.archived();
         }},
        {"archive", "Unarchive",
         [](const Note &n) {
             return !n.archived();
         }},
        {"trash", "Move to Trash",
         [](const Note &n) {
             return n.trashed();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        // The sidebar and the selection are set again for each row, since archiving or trashing
        // can take the note out of the list and move the selection.
        w.view->setSidebar(SidebarItem(SidebarItem::notes));
        w.view->setSelection(ids.at(0));
        // A copy, so that it still holds the old flags after the command has changed the store.
        const Note before = *w.store.note(ids.at(0));
        w.send(row.command);
        const Note after = *w.store.note(ids.at(0));
        EXPECT_TRUE(row.done(after));
        // Read before undo() is called, because undoText names the step that would be undone next.
        EXPECT_EQ(w.view->undoStack()->undoText(), row.undoName);
        w.view->undoStack()->undo();
        EXPECT_EQ(w.store.note(ids.at(0))->pinned(), before.pinned());
        EXPECT_EQ(w.store.note(ids.at(0))->archived(), before.archived());
        EXPECT_EQ(w.store.note(ids.at(0))->trashed(), before.trashed());
        w.view->undoStack()->redo();
        EXPECT_TRUE(row.done(*w.store.note(ids.at(0))));
    }
    // Restore, from the Trash, where trashing left it.
    w.view->setSidebar(SidebarItem(SidebarItem::trash));
    w.view->setSelection(ids.at(0));
    w.send("restore");
    EXPECT_FALSE(w.store.note(ids.at(0))->trashed());
    EXPECT_EQ(w.view->undoStack()->undoText(), "Restore");
    // This also holds when nothing is selected, since an empty optional differs from every id.
    EXPECT_NE(w.view->state().selection, ids.at(0)) << "a restored note leaves the Trash's list";

    w.view->setSidebar(SidebarItem(SidebarItem::notes));
    w.view->setSelection(ids.at(1));
    // The copy becomes the selected note, so the original has to be selected again before the
    // commands that follow.
    w.send("duplicate");
    ASSERT_TRUE(w.selected());
    EXPECT_NE(w.selected()->id(), ids.at(1));
    EXPECT_EQ(textOf(w.store, w.selected()->id()), "# Beta\nwords");

    w.view->setSelection(ids.at(1));
    w.send("copyLink");
    // The link is made from the title, without the "# " of the heading line.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[[Beta]]");
    w.send("favoriteSelected");
    // favoriteSelected is a toggle. The first send must show both in the stored keys and in the
    // state the menu reads; the second must leave the list of favourites empty.
    EXPECT_TRUE(w.store.favoriteKeys().contains(w.store.favoriteKeys().key(*w.store.note(ids.at(1)))));
    EXPECT_TRUE(w.store.menu().note().favorite);
    w.send("favoriteSelected");
    EXPECT_TRUE(w.store.favorites().isEmpty());
    w.send("info");
    EXPECT_TRUE(w.view->state().showInfo);
    w.send("info");
    EXPECT_FALSE(w.view->state().showInfo);

    // What other parts of the application do is handed over, with the note.
    QSignalSpy handOffs(w.view, &ContentView::handOff);
    for (const char *c : {"export", "exportHTML", "print", "reveal", "openWindow", "postItSelected", "read"})
        w.send(c);
    // Seven commands must give seven signals in all. The note is the signal's second argument, and
    // a value of another type would read back as an empty optional and fail the comparison.
    EXPECT_EQ(handOffs.size(), 7);
    for (const auto &args : handOffs)
        EXPECT_EQ(args.at(1).value<std::optional<QUuid>>(), ids.at(1));
}

TEST(Commands, BulkCommandsActOnTheMarkedNotes)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B", "# C"});
    w.show();
    // One of the two marked notes is pinned beforehand, so the marks are mixed. The first "pin"
    // must then pin both instead of flipping each; the second finds both pinned and unpins both.
    w.store.togglePin(ids.at(0));
    w.view->setSelection(ids.at(2));
    w.view->setMarked({ids.at(0), ids.at(1)});
    w.send("pin");
    EXPECT_TRUE(w.store.note(ids.at(0))->pinned());
    EXPECT_TRUE(w.store.note(ids.at(1))->pinned());
    EXPECT_FALSE(w.store.note(ids.at(2))->pinned()) << "the selection is not among the marked";
    EXPECT_TRUE(w.view->state().marked.isEmpty());
    // The marks were cleared by the first command, so they are set again for the second.
    w.view->setMarked({ids.at(0), ids.at(1)});
    w.send("pin");
    EXPECT_FALSE(w.store.note(ids.at(0))->pinned());
    EXPECT_FALSE(w.store.note(ids.at(1))->pinned());

    // The same mixed start as for pinning: ids 0 is archived and ids 1 is not, and a plain toggle
    // would swap them.
    w.store.toggleArchive(ids.at(0));
    w.view->setMarked({ids.at(0), ids.at(1)});
    w.send("archive");
    EXPECT_TRUE(w.store.note(ids.at(0))->archived()) << "bulk archive never unarchives";
    EXPECT_TRUE(w.store.note(ids.at(1))->archived());

    // One marked note is no bulk: the selected note alone goes.
    w.view->setMarked({ids.at(1)});
    w.view->setSelection(ids.at(2));
    w.send("trash");
    EXPECT_TRUE(w.store.note(ids.at(2))->trashed());
    EXPECT_FALSE(w.store.note(ids.at(1))->trashed());
}

TEST(Commands, SectionsLayoutsAndSwipes)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    // The number is an index into the sidebar's sections, and index 2 is Recent.
    w.send("section:2");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::recent));
    // Hiding the other columns first makes it visible whether the section commands below bring
    // them back.
    w.send("layout3");
    EXPECT_EQ(w.view->state().columns, ContentView::Columns::detailOnly);
    EXPECT_FALSE(w.view->panes().noteList->isVisible());
    // A number out of range leaves the sidebar item alone but still counts as a section command,
    // so all the columns come back. "section:x" below holds no number and changes nothing, columns
    // included.
    w.send("section:99");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::recent));
    EXPECT_EQ(w.view->state().columns, ContentView::Columns::all);
    w.send("layout3");
    w.send("section:x");
    EXPECT_EQ(w.view->state().columns, ContentView::Columns::detailOnly) << "not an index: not a section command";

    using C = ContentView::Columns;
    // Starting from all columns, three hides make a full round: two columns, the editor alone,
    // then all again. Reveal steps the other way and wraps as well, so from all columns it lands
    // on the editor alone.
    w.send("layout1");
    QList<C> seen;
    for (int i = 0; i < 3; ++i) {
        w.send("swipeHide");
        seen << w.view->state().columns;
    }
    EXPECT_EQ(seen, (QList<C>{C::doubleColumn, C::detailOnly, C::all}));
    w.send("swipeReveal");
    EXPECT_EQ(w.view->state().columns, C::detailOnly);
    w.send("layout2");
    EXPECT_FALSE(w.view->panes().sidebarView->isVisible());
    EXPECT_TRUE(w.view->panes().noteList->isVisible());

    // The editor alone hides whatever the middle column shows, and gives the editor its room.
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    // The panes are swapped in the middle column only after events have run, so visibility is
    // checked after settling.
    w.settle();
    ASSERT_TRUE(w.view->panes().todoList->isVisible());
    w.send("layout3");
    EXPECT_FALSE(w.view->panes().todoList->isVisible());
    w.view->setSidebar(SidebarItem(SidebarItem::notes));
    w.settle();
    EXPECT_FALSE(w.view->panes().noteList->isVisible()) << "the list stays hidden when it comes back to the column";
    EXPECT_EQ(w.view->panes().editorColumn->width(), w.view->width());
}

TEST(Commands, AppCommandsOpenTheBarAndGoPlaces)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/a/b/c/d/Deep.md", "# Deep\n");
    VellTest::writeFile(root + "/a/Shallow.md", "# Shallow\n");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    QSignalSpy bar(w.view, &ContentView::quickOpenChanged);
    w.send("quickOpen");
    EXPECT_TRUE(w.view->state().showQuickOpen);
    w.send("quickOpen");
    EXPECT_FALSE(w.view->state().showQuickOpen);
    w.send("quickReminder");
    EXPECT_EQ(w.view->state().quickOpenQuery, "remind me ");
    w.send("search");
    EXPECT_TRUE(w.view->state().showQuickOpen);
    EXPECT_EQ(w.view->state().quickOpenQuery, "");
    // Four commands, four signals: open, close, open with the reminder text, and the change of
    // query. "search" does not toggle as "quickOpen" does; sent while the bar is open, it keeps it
    // open and empties the query.
    EXPECT_EQ(bar.size(), 4);

    w.view->setSearch("zz");
    w.send("go:reading");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::reading));
    w.send("go:archive"); // a folder library has no Archive
    EXPECT_EQ(w.beeps, 1);
    EXPECT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::reading));
    // An unknown place is refused like one the library lacks: a beep and no move. The beep counter
    // runs on through the test, hence 2 here.
    w.send("go:nowhere");
    EXPECT_EQ(w.beeps, 2);
    // In a folder library home is the root folder, whose path is the empty string.
    w.send("goHome");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder(""));
    w.send("tag:work");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeTag("work"));

    // Enclosing folder, one level at a time, and nothing above the root.
    w.send("openFolder:a/b");
    for (const char *expected : {"a", "", ""}) {
        w.send("upFolder");
        EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder(expected));
    }

    // The tree is revealed two levels above the note, the folders down to it announced.
    QSignalSpy reveal(&CommandBus::shared(), &CommandBus::vellRevealInTree);
    w.view->setSelection(w.store.noteTitled("Deep")->id());
    w.send("revealInTree");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("a/b"));
    ASSERT_EQ(reveal.size(), 1);
    // Deep.md lies in a/b/c/d. Two levels up is a/b, which the sidebar shows, and the folders from
    // there down to the note are listed from the outermost in: a/b/c, then a/b/c/d.
    EXPECT_EQ(reveal.at(0).at(0).toStringList(), (QStringList{"a/b/c", "a/b/c/d"}));
    // Shallow.md lies just one level down, so the climb of two stops at the root and "a" is the
    // one folder announced.
    w.view->setSelection(w.store.noteTitled("Shallow")->id());
    w.send("revealInTree");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder(""));
    EXPECT_EQ(reveal.at(1).at(0).toStringList(), QStringList{"a"});

    // No Inbox.md was written above, so the command has to create the note at the root as well as
    // select it.
    w.send("goInbox");
    ASSERT_TRUE(w.selected());
    EXPECT_EQ(w.selected()->title(), "Inbox");
    EXPECT_TRUE(QFileInfo::exists(root + "/Inbox.md"));
}

TEST(Commands, ArgumentCommandsTakeOnlyWhatTheyUnderstand)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Work/Plan.md", "# Plan\n");
    VellTest::writeFile(root + "/Home.md", "# Home\n");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    const QUuid plan = w.store.noteTitled("Plan")->id();
    const QUuid home = w.store.noteTitled("Home")->id();

    // Called directly because the return value is what counts: false says the command was not
    // taken. The arguments fail in turn for being no id, no id again, no number, and a path
    // without the newline that parts it from the new name. "section:" is not among the commands
    // this method takes.
    EXPECT_FALSE(w.view->handleArgumentCommand("moveNote:not-an-id"));
    EXPECT_FALSE(w.view->handleArgumentCommand("renameFile:nope"));
    EXPECT_FALSE(w.view->handleArgumentCommand("favoriteIndex:first"));
    EXPECT_FALSE(w.view->handleArgumentCommand("renameFolderTo:Work"));
    EXPECT_FALSE(w.view->handleArgumentCommand("section:1"));

    // A folder path is taken only when the library has that folder.
    w.send("openFolder:Work");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work"));
    // Each of these names a folder the library does not have: outside the root, missing, or
    // absolute. The last has its newline and a new name, so it is the path that gets it refused.
    // Neither the sidebar nor the prompt may change.
    for (const char *bad : {"openFolder:../..", "openFolder:Nowhere", "newFolderIn:/tmp", "renameFolder:..",
                            "renameFolderTo:Work/../..\nX"}) {
        SCOPED_TRACE(bad);
        w.send(bad);
        EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work"));
        EXPECT_FALSE(w.view->state().prompt);
    }

    w.view->setSelection(home);
    w.view->setMarked({plan, home});
    w.send("moveMarked");
    ASSERT_TRUE(w.view->state().moving);
    // Compared as sets, since the order of the notes to be moved does not matter.
    EXPECT_EQ(QSet<QUuid>(w.view->state().moving->cbegin(), w.view->state().moving->cend()), (QSet<QUuid>{plan, home}));
    // Closing the picker ends the first move, so the next command starts with nothing waiting.
    w.view->closeFolderPicker();
    w.view->setMarked({plan});
    w.send("moveSelected");
    EXPECT_EQ(*w.view->state().moving, QList<QUuid>{home}) << "one mark is no marking: the selected note moves";
    EXPECT_TRUE(w.view->panes().folderPicker->isVisible());
    // The root is offered as "" ahead of the folders.
    EXPECT_EQ(w.view->panes().folderPicker->shown(), (QStringList{"", "Work"}));
    // Picking a folder carries out the move and clears the moving state. The file itself goes from
    // the root into Work, and the whole move is one undo step.
    w.view->pickFolder("Work");
    EXPECT_TRUE(QFileInfo::exists(root + "/Work/Home.md"));
    EXPECT_FALSE(w.view->state().moving);
    EXPECT_EQ(w.view->undoStack()->undoText(), "Move");

    w.view->setMarked({});
    w.send("addTag:not-an-id"); // falls back to the selected note
    ASSERT_TRUE(w.view->state().prompt);
    EXPECT_EQ(w.view->state().prompt->kind, ContentView::Prompt::addTag);
    // The prompt holds the ids it will act on, so they are fixed when it opens and not when it is
    // confirmed.
    EXPECT_EQ(w.view->state().prompt->notes, QList<QUuid>{home});
    EXPECT_EQ(w.view->panes().promptSheet->title(), "Add Tag");
    // The earlier prompt is still open here; the new command replaces it, and the title changes to
    // give the number of notes.
    w.view->setMarked({plan, home});
    w.send("addTagMarked");
    EXPECT_EQ(w.view->panes().promptSheet->title(), "Add Tag to 2 Notes");
    EXPECT_EQ(w.view->panes().promptSheet->confirmButton()->text(), "Add");

    w.send("renameFile:" + home.toString(QUuid::WithoutBraces));
    // The field starts with the file's name without its ".md".
    EXPECT_EQ(w.view->state().promptText, "Home");
    EXPECT_EQ(w.view->panes().promptSheet->title(), "Rename File");
    w.send("renameFolder:Work");
    EXPECT_EQ(w.view->state().promptText, "Work");
    EXPECT_EQ(w.view->panes().promptSheet->confirmButton()->text(), "Rename");
    w.view->setSidebar(SidebarItem::makeFolder("Work"));
    w.send("newFolder");
    // The prompt's path is the parent for the new folder, taken from the folder the sidebar shows.
    EXPECT_EQ(w.view->state().prompt->path, "Work");
    EXPECT_EQ(w.view->state().promptText, "New Folder");
    EXPECT_EQ(w.view->panes().promptSheet->confirmButton()->text(), "Create");
    EXPECT_EQ(w.view->panes().promptSheet->field()->placeholderText(), "Name");
    w.view->cancelPrompt();
    EXPECT_FALSE(w.view->panes().promptSheet->isVisible());
}

TEST(Commands, FoldersPromptedCreatedAndRenamedAsTheSidebarFollows)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Work/Sub/x.md", "# X\n");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    w.view->setSidebar(SidebarItem::makeFolder("Work"));
    // The parent is the folder shown, Work, so the typed name must come out trimmed as Work/Trips,
    // and the sidebar moves there.
    w.send("newFolder");
    // What the user types, blanks and all, through the sheet itself.
    w.view->panes().promptSheet->field()->setText("  Trips \n");
    QTest::mouseClick(w.view->panes().promptSheet->confirmButton(), Qt::LeftButton);
    w.settle();
    EXPECT_TRUE(QFileInfo(root + "/Work/Trips").isDir());
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work/Trips"));
    EXPECT_FALSE(w.view->state().prompt);

    w.view->setSidebar(SidebarItem::makeFolder("Work/Sub"));
    // The argument is the old path, a newline and the new name. The sidebar shows a folder inside
    // the renamed one, so its path must be rewritten from Work/Sub to Jobs/Sub or it would point
    // at a folder that is gone.
    w.send("renameFolderTo:Work\nJobs");
    EXPECT_TRUE(QFileInfo(root + "/Jobs/Sub/x.md").exists());
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Jobs/Sub")) << "a subfolder keeps its place";
    // Its own name, blanks, or a path: nothing changes.
    for (const char *name : {"Jobs", "   ", "a/b"}) {
        w.send(QString("renameFolderTo:Jobs\n") + name);
        EXPECT_TRUE(QFileInfo(root + "/Jobs/Sub/x.md").exists()) << name;
    }
    // Of the three names just the one with a slash reports an error. The folder's own name and a
    // blank name are passed over silently, and the earlier steps must have reported nothing
    // either.
    EXPECT_EQ(w.errors.size(), 1) << "a name with a slash is refused with a sentence";
}

// Add Tag on one or several notes: blanks and "#" trimmed, nothing for an empty tag, locked notes
// skipped.
TEST(Commands, AddTagTrimsSkipsEmptyAndLockedNotes)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A\nbody", "# B\nbody"});
    w.show();
    struct Row
    {
        const char *typed;
        const char *expectedA;
    };
    // The rows build on one another, as the note is the same throughout. The first two leave the
    // text alone and the third adds the line "#work". The last trims down to the same tag, so it
    // must not add a second line.
    const Row rows[] = {
        {"", "# A\nbody"},
        {"  # ", "# A\nbody"},
        {"#work", "# A\nbody\n#work"},
        {" ##work ", "# A\nbody\n#work"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        w.view->setSelection(ids.at(0));
        w.send("addTagSelected");
        w.view->panes().promptSheet->field()->setText(row.typed);
        QTest::mouseClick(w.view->panes().promptSheet->confirmButton(), Qt::LeftButton);
        w.settle();
        EXPECT_EQ(textOf(w.store, ids.at(0)), row.expectedA);
    }
    // A locked note's stored text is its sealed form: it never gets a tag line.
    const QString sealed = LockManager::seal("secret", "B", QByteArray(LockManager::keyLength, 'k')).value();
    w.store.updateText(ids.at(1), sealed, false);
    // Without this the check below would prove nothing: the store has to see the sealed text as a
    // locked note.
    ASSERT_TRUE(w.store.note(ids.at(1))->isLocked());
    // The call succeeds although one of the two notes is skipped; the unlocked one still gets its
    // tag.
    EXPECT_TRUE(w.store.addTag("#home", QList<QUuid>{ids.at(0), ids.at(1)}).ok());
    EXPECT_EQ(textOf(w.store, ids.at(1)), sealed);
    EXPECT_TRUE(textOf(w.store, ids.at(0)).endsWith("#home"));
}

TEST(Commands, SavingFromAnAddressTakesOnlyWebAddresses)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    QStringList alerts;
    // The presenter is set for the whole process and captures a local list by reference, so it is
    // taken off again at the end of the test, before that list goes.
    Platform::setAlertPresenter([&](const QString &m, const QString &) { alerts << m; });
    QList<QUrl> asked;
    // Stands in for whoever fetches the page: it records the address, and the test gives the
    // answer itself through finishSaving.
    QObject::connect(w.view, &ContentView::saveRequested, w.view, [&](const QUrl &url, bool) { asked << url; });
    // Refused are empty and blank text, schemes other than web ones, and an address with no host.
    // The alerts are cleared for each row, so each must raise exactly one.
    for (const char *bad :
         {"", "   ", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/a", "https://"}) {
        SCOPED_TRACE(bad);
        alerts.clear();
        w.view->saveFromAddress(bad, false);
        EXPECT_EQ(alerts, QStringList{"Not a web address"});
        EXPECT_FALSE(w.view->state().savingArticle);
    }
    EXPECT_TRUE(asked.isEmpty());
    // Blanks are trimmed, a missing scheme becomes https, and the query is kept. While the save
    // runs, the state holds the host alone.
    w.view->saveFromAddress("  example.com/articles/one?x=1 ", false);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).toString(), "https://example.com/articles/one?x=1");
    EXPECT_EQ(w.view->state().savingArticle, "example.com");
    // No note and an error text mean failure: the saving state ends and the user is told.
    w.view->finishSaving(std::nullopt, false, "The page could not be read.");
    EXPECT_FALSE(w.view->state().savingArticle);
    EXPECT_EQ(alerts.last(), "Couldn’t save the article");

    // The clipboard fills the field when it holds a web address, with the blanks around it
    // trimmed. The file address further down is left out, and the field starts empty.
    QGuiApplication::clipboard()->setText("  https://example.com/cake  \n");
    w.send("saveRecipe");
    EXPECT_EQ(w.view->state().promptText, "https://example.com/cake");
    EXPECT_EQ(w.view->panes().promptSheet->title(), "Save Recipe");
    // The field asks for what the command wants: a web address, not a name.
    EXPECT_TRUE(w.view->panes().promptSheet->field()->placeholderText().startsWith("Web address"));
    w.view->cancelPrompt();
    QGuiApplication::clipboard()->setText("file:///etc/passwd");
    w.send("saveArticle");
    EXPECT_EQ(w.view->state().promptText, "");
    EXPECT_TRUE(w.view->panes().promptSheet->field()->placeholderText().startsWith("Web address"));

    Platform::setAlertPresenter(nullptr);
}

// Favourites by index count only those that still resolve; a favourite named from outside the
// application must be one of the user's.
TEST(Commands, FavoritesOpenWhereTheyLive)
{
    const QString root = testFolder();
    VellTest::writeFile(root + "/Work/Plan.md", "# Plan\n");
    VellTest::writeFile(root + "/Gone.md", "# Gone\n");
    const QString other = testFolder("Other");
    VellTest::writeFile(other + "/Far.md", "# Far\n");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    // Keys are a kind, a colon and the full path. The three are stored in the order Gone, Plan,
    // Work, and trashing Gone leaves the first without a note to open.
    const QString gone = "file:" + root + "/Gone.md";
    w.store.favoriteKeys().set(gone, true);
    w.store.favoriteKeys().set("file:" + root + "/Work/Plan.md", true);
    w.store.favoriteKeys().set("folder:" + root + "/Work", true);
    w.store.trash(w.store.noteTitled("Gone")->id());
    w.settle();

    w.send("favoriteIndex:0"); // the first stored favourite is gone: the second opens
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work"));
    EXPECT_EQ(w.selected()->title(), "Plan");
    // Moves away from Work first, so that opening the second remaining favourite, the folder
    // itself, shows as a change.
    w.view->setSidebar(SidebarItem::makeFolder(""));
    w.send("favoriteIndex:1");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work"));
    // Two favourites still resolve, so index 5 is out of range and nothing moves.
    w.send("favoriteIndex:5");
    EXPECT_EQ(w.view->state().sidebar, SidebarItem::makeFolder("Work"));

    // From a plug-in: only a key the user made a favourite.
    w.send("favorite:folder:" + other, CommandOrigin::outside);
    EXPECT_EQ(w.store.library().folderURL(), root);
    // A file outside the library: its folder opens and the note is selected once it is read.
    w.send("favorite:file:" + other + "/Far.md");
    // Opening another folder reads its notes later, so the test waits for the selection. The path
    // kept for that time must be cleared once the note is found.
    ASSERT_TRUE(VellTest::waitFor([&] { return w.selected() && w.selected()->title() == "Far"; }));
    EXPECT_EQ(w.store.library().folderURL(), other);
    EXPECT_FALSE(w.view->state().pendingFilePath);
}

TEST(Commands, NoteFavoritesOpenInPlaceOrInTheBuiltInLibraryThatHoldsThem)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# Kept\nwords"});
    // The note has to be stored now, because a folder replaces the built-in library below and the
    // last favourite must find the note there again.
    w.store.saveNow();
    w.show();
    // The id in the key is in upper case and has no braces.
    const QString key = "note:" + ids.at(0).toString(QUuid::WithoutBraces).toUpper();
    w.view->setSidebar(SidebarItem(SidebarItem::recent));
    w.send("favorite:" + key);
    EXPECT_EQ(w.view->state().selection, ids.at(0));

    const QString root = testFolder();
    VellTest::writeFile(root + "/A.md", "# A\n");
    w.openFolder(root);
    w.settle();
    // A key that names no note of either library leaves the folder open.
    w.send("favorite:note:" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_EQ(w.store.library().kind(), NoteStore::Library::folder);
    // The open folder does not hold this note but the built-in library does, so the window
    // switches back to that library and selects it.
    w.send("favorite:" + key);
    EXPECT_EQ(w.store.library().kind(), NoteStore::Library::builtIn);
    EXPECT_EQ(w.view->state().selection, ids.at(0));
}
