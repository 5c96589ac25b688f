#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include "StoreWindow.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/KeyLayer.h"
#include "linkpanels/FolderPicker.h"
#include "list/NoteListView.h"
#include "store/BuiltInLibrary.h"
#include "window/PromptSheet.h"

namespace {

// The files of a folder library, with what they hold, relative to the folder.
QStringList files(const QString &root)
{
    QStringList out;
    QDir dir(root);
    for (const QFileInfo &f : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (f.isDir()) {
            out << f.fileName() + "/";
            for (const QString &inner : files(f.filePath()))
                out << f.fileName() + "/" + inner;
        } else {
            out << f.fileName() + ": " + QString::fromUtf8(VellTest::readFile(f.filePath())).replace('\n', "\\n");
        }
    }
    return out;
}

// The built-in library's file, note by note: title and the flags the steps change.
QStringList library(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"(no file)"};
    QStringList out;
    const Result<QList<Note>> notes = BuiltInLibrary::decode(file.readAll());
    for (const Note &n : notes.value())
        out << n.title() + (n.trashed() ? " (trash)" : "");
    out.sort();
    return out;
}

void answer(StoreWindow &w, const QString &text)
{
    PromptSheet *sheet = w.view->panes().promptSheet;
    ASSERT_TRUE(sheet->isVisible());
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), text);
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    // The desktop hands the keyboard back to the window the sheet came from.
    QApplication::setActiveWindow(&w.window);
    w.settle();
}

} // namespace

// A user's first session, by keyboard and menus as far as they reach, each step checked on disk:
// an empty folder, a new note typed, a second one, switching, renaming the file, a new folder and
// a move into it with its undo and redo, the Trash; then the built-in library's Trash with
// restore and undo.
TEST(Walkthrough, AFirstSessionEndsWithTheExpectedFilesOnDisk)
{
    const QString root = testFolder("Empty Folder");
    StoreWindow w;
    w.openFolder(root);
    w.show();
    const auto saved = [&] {
        w.store.saveNow();
        return files(root);
    };
    EXPECT_EQ(saved(), QStringList{});

    w.press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(saved(), QStringList{"Untitled.md: # "});
    w.type("Groceries");
    w.press(Qt::Key_Return);
    w.type("milk");
    EXPECT_EQ(saved(), QStringList{"Groceries.md: # Groceries\\nmilk"});

    w.press(Qt::Key_N, Qt::ControlModifier);
    w.type("Plans");
    EXPECT_EQ(saved(), (QStringList{"Groceries.md: # Groceries\\nmilk", "Plans.md: # Plans"}));

    // Back to the list and to the other note.
    w.press(Qt::Key_Escape);
    EXPECT_EQ(w.view->currentColumn(), 1);
    w.press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_EQ(w.selected()->title(), "Groceries");
    w.press(Qt::Key_Up, Qt::AltModifier);
    ASSERT_EQ(w.selected()->title(), "Plans");
    w.press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_EQ(w.selected()->title(), "Groceries");

    // Rename the file from the Note menu.
    w.menus->item("Note", "Rename File…")->trigger();
    w.settle();
    EXPECT_EQ(w.view->panes().promptSheet->field()->text(), "Groceries");
    answer(w, "Shopping");
    EXPECT_EQ(saved(), (QStringList{"Plans.md: # Plans", "Shopping.md: # Groceries\\nmilk"}));

    // A new folder, and the note moved into it through the folder picker.
    w.press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    answer(w, "Errands");
    EXPECT_EQ(saved(), (QStringList{"Errands/", "Plans.md: # Plans", "Shopping.md: # Groceries\\nmilk"}));
    ASSERT_EQ(w.selected()->title(), "Groceries");
    // From the editor, the picker closed by Escape and then used: the keyboard comes back each time.
    w.send("focusEditor");
    ASSERT_EQ(w.view->currentColumn(), 2);
    w.press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(w.view->panes().folderPicker->isVisible());
    QTest::keyClick(w.view->panes().folderPicker->filterField(), Qt::Key_Escape);
    w.settle();
    EXPECT_FALSE(w.view->panes().folderPicker->isVisible());
    EXPECT_EQ(w.view->currentColumn(), 2);
    w.press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClicks(w.view->panes().folderPicker->filterField(), "err");
    QTest::keyClick(w.view->panes().folderPicker->filterField(), Qt::Key_Return);
    w.settle();
    EXPECT_EQ(w.view->currentColumn(), 2);
    const QStringList moved = {"Errands/", "Errands/Shopping.md: # Groceries\\nmilk", "Plans.md: # Plans"};
    EXPECT_EQ(saved(), moved);

    // Undo and redo the move, from the list.
    w.send("focusList");
    w.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(saved(), (QStringList{"Errands/", "Plans.md: # Plans", "Shopping.md: # Groceries\\nmilk"}));
    w.press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(saved(), moved);

    // The Trash: the file goes to the desktop's Trash, where it can be put back.
    w.view->setSelection(w.store.noteTitled("Plans")->id());
    w.press(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(saved(), (QStringList{"Errands/", "Errands/Shopping.md: # Groceries\\nmilk"}));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_TRUE(QFileInfo::exists(trash + "/Plans.md"));
    EXPECT_EQ(w.view->undoStack()->undoText(), "Move") << "a file in the desktop's Trash has no undo here";

    // The built-in library keeps its Trash: trash, restore and undo each.
    w.store.switchToBuiltIn();
    w.settle();
    const QString notesFile = w.store.libraryURL();
    w.press(Qt::Key_N, Qt::ControlModifier);
    w.type("Ideas");
    w.press(Qt::Key_Escape);
    w.store.saveNow();
    EXPECT_EQ(library(notesFile), (QStringList{"Ideas", "Welcome to Tobu"}));
    const QUuid ideas = w.store.noteTitled("Ideas")->id();
    w.view->setSelection(ideas);
    w.press(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    w.store.saveNow();
    EXPECT_EQ(library(notesFile), (QStringList{"Ideas (trash)", "Welcome to Tobu"}));
    w.press(Qt::Key_Z, Qt::ControlModifier);
    w.store.saveNow();
    EXPECT_EQ(library(notesFile), (QStringList{"Ideas", "Welcome to Tobu"}));
    w.press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Go to the Trash ("g" then "d") and restore it from the Note menu.
    w.send("focusList");
    QTest::keyClick(w.window.windowHandle(), 'g');
    QTest::keyClick(w.window.windowHandle(), 'd');
    w.settle();
    ASSERT_EQ(w.view->state().sidebar, SidebarItem(SidebarItem::trash));
    w.view->setSelection(ideas);
    w.settle();
    w.menus->item("Note", "Restore")->trigger();
    w.store.saveNow();
    EXPECT_EQ(library(notesFile), (QStringList{"Ideas", "Welcome to Tobu"}));
    w.press(Qt::Key_Z, Qt::ControlModifier);
    w.store.saveNow();
    EXPECT_EQ(library(notesFile), (QStringList{"Ideas (trash)", "Welcome to Tobu"}));
}
