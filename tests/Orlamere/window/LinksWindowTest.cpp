// Links between notes in the real window: the inline picker, the link panel, Ctrl-clicks on links,
// "Linked from" and the folder picker, driven by keys and clicks as a user would.
#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>

#include "StoreWindow.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/MarkdownTextView.h"
#include "linkpanels/BacklinksSection.h"
#include "linkpanels/FolderPicker.h"
#include "linkpanels/LinkDesktop.h"
#include "linkpanels/LinkPanel.h"
#include "linkpanels/LinkPicker.h"
#include "noteinfo/NoteInfoView.h"
#include "notetoolbar/EditorToolbar.h"

namespace {

using Files = QList<std::pair<QString, QString>>;

// A folder library in the real window with the note titled `open` in the editor, keyboard in its text.
struct LinksWindow : StoreWindow
{
    // Declared before the constructor body runs, so the files can be written under it. The tests
    // also build paths from it to check what really lands on disk.
    QString root = testFolder();
    // Null until edit() finds the editor's text view, so edit() has to run before ctrlClick() or
    // any key typed into `text`.
    MarkdownTextView *text = nullptr;

    // Each pair is a path relative to `root` and the file's text. The files are written before the
    // folder is opened, so the library finds them on its first read.
    explicit LinksWindow(const Files &files)
    {
        for (const auto &[name, body] : files)
            VellTest::writeFile(root + "/" + name, body.toUtf8());
        openFolder(root);
        show();
    }

    // Selects the note through the window, then looks up its text view and puts the caret there. A
    // note with this title must exist, since the lookup is dereferenced at once. The default caret
    // of -1 means the end of the text, which suits typing; link tests pass 0 to keep the caret
    // away from the links.
    void edit(const QString &title, qsizetype caret = -1)
    {
        view->setSelection(store.noteTitled(title)->id());
        settle();
        text = view->panes().editorColumn->findChild<MarkdownTextView *>();
        ASSERT_NE(text, nullptr);
        text->setFocus();
        // A selection is a start and a length, so length 0 is a bare caret.
        text->setSelection({caret < 0 ? text->plainText().size() : caret, 0});
        settle();
    }

    // A Ctrl-click on the middle of the first occurrence of `word` in the text.
    void ctrlClick(const QString &word)
    {
        // Half the word's length is added so the click can't land on the brackets around it. For
        // "Budget" in the Plan note of the Ctrl-click test, the word starts at 14 and the target
        // is 14 + 3 = 17, between "d" and "g". The word must occur in the text.
        const qsizetype at = text->plainText().indexOf(word) + word.size() / 2;
        QTextCursor c(text->document());
        c.setPosition(int(at));
        const QRect r = text->cursorRect(c);
        // cursorRect() answers in viewport coordinates, so the click goes to the viewport and not
        // to the text view itself. The extra pixel moves it off the caret's edge onto the
        // following letter.
        QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center() + QPoint(1, 0));
        settle();
    }
};

} // namespace

TEST(LinksWindow, InlinePickerWritesLinksAndMakesNotes)
{
    LinksWindow w(Files{{"work/Plan.md", "# Plan\n\n"}, {"home/Shopping list.md", "# Shopping list\n"}});
    w.edit("Plan");
    QTest::keyClicks(w.text, "Buy [[Sho");
    LinkPickerController &picker = w.text->linkPicker();
    ASSERT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.model()->results.first().title(), "Shopping list");
    // A partial match doesn't hide the offer to create: "Sho" finds "Shopping list", but no note
    // has exactly that title.
    EXPECT_EQ(picker.model()->createTitle, "Sho");
    QTest::keyClick(w.text, Qt::Key_Return);
    EXPECT_FALSE(picker.isVisible());
    // Accepting replaces the typed "[[Sho" with a whole Markdown link. The path is relative to the
    // note being edited, so from work/ it climbs out with "../home/", and the space is written as
    // %20.
    EXPECT_EQ(w.text->plainText(), "# Plan\n\nBuy [Shopping list](../home/Shopping%20list.md)");

    // A title nobody has: the create row makes the note beside this one and links to it.
    QTest::keyClicks(w.text, " and [[Trip ideas");
    ASSERT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.model()->createTitle, "Trip ideas");
    QTest::keyClick(w.text, Qt::Key_Up); // from the first row up to the last: the create row
    EXPECT_EQ(picker.model()->index, picker.model()->rowCount() - 1);
    QTest::keyClick(w.text, Qt::Key_Tab);
    EXPECT_TRUE(w.text->plainText().endsWith(" and [Trip ideas](Trip%20ideas.md)"));
    // The file is on disk as soon as the row is accepted, with the title as its heading. It sits
    // in work/ like Plan, which is why the link above has no folder part.
    EXPECT_EQ(QString::fromUtf8(VellTest::readFile(w.root + "/work/Trip ideas.md")), "# Trip ideas\n\n");

    // "|" and Escape close it; Return with nothing to choose breaks the line.
    QTest::keyClick(w.text, Qt::Key_Return);
    QTest::keyClicks(w.text, "[[Pl");
    EXPECT_TRUE(picker.isVisible());
    QTest::keyClicks(w.text, "|");
    EXPECT_FALSE(picker.isVisible());
    // With the picker closed, Return reaches the text again and starts a fresh line for the next
    // "[[".
    QTest::keyClick(w.text, Qt::Key_Return);
    QTest::keyClicks(w.text, "[[x/y");
    ASSERT_TRUE(picker.isVisible());
    // The picker stays open with no rows at all: nothing matches "x/y", and the slash rules out
    // the create row.
    EXPECT_EQ(picker.model()->rowCount(), 0) << "a path never offers a note to make";
    QTest::keyClick(w.text, Qt::Key_Escape);
    EXPECT_FALSE(picker.isVisible());
    // Escape closes only the picker; what was typed stays in the text.
    EXPECT_TRUE(w.text->plainText().endsWith("[[x/y"));
}

TEST(LinksWindow, CtrlClickFollowsLinksAndNeverRunsPrograms)
{
    QList<LinkClick> desktop;
    // The handler collects the clicks bound for the desktop, so the test can check the action
    // chosen for each.
    LinkDesktop::setHandler([&](const LinkClick &click) { desktop << click; });
    LinksWindow w(Files{{"Plan.md",
                         "# Plan\n\nSee [[Budget]] and [[Ideas]], [tool](run.sh), [site](https://example.com) "
                         "and [odd](ftp://example.com/x)\n"},
                        {"Budget.md", "# Budget\n"},
                        {"run.sh", "#!/bin/sh\n"}});
    // The owner's execute bit makes the script a runnable program, the case where following the
    // link must show the file instead of starting it.
    QFile::setPermissions(w.root + "/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    w.edit("Plan", 0);
    const QString before = w.text->plainText();

    w.ctrlClick("Budget");
    EXPECT_EQ(w.selected()->title(), "Budget");
    // Following a wiki link selects the target note, so Plan has to be selected again before its
    // next link can be clicked.
    w.edit("Plan", 0);
    w.ctrlClick("Ideas");
    EXPECT_EQ(w.selected()->title(), "Ideas") << "a wiki link to no note makes it";
    ASSERT_TRUE(w.store.noteTitled("Ideas"));
    w.edit("Plan", 0);
    w.ctrlClick("tool");
    w.ctrlClick("site");
    // Two entries, from "tool" and "site" only: the wiki links were followed inside the window and
    // never reached the handler. These two also leave Plan selected, so no edit() is needed
    // between them.
    ASSERT_EQ(desktop.size(), 2);
    EXPECT_EQ(desktop[0].action, LinkClick::Action::revealFile);
    EXPECT_EQ(desktop[1].action, LinkClick::Action::openAddress);
    const int beeps = w.beeps;
    w.ctrlClick("odd");
    EXPECT_EQ(w.beeps, beeps + 1) << "other schemes are refused";
    EXPECT_EQ(desktop.size(), 2);
    // Making the "Ideas" note from its link must not rewrite the link in Plan.
    EXPECT_EQ(w.text->plainText(), before);
    EXPECT_EQ(w.text->selection(), (TextRange{0, 0})) << "following a link leaves the caret";
    // The handler holds a reference to the local `desktop` list, so it must be removed before the
    // list goes out of scope.
    LinkDesktop::setHandler(nullptr);
}

TEST(LinksWindow, LinkPanelLinksAndUndoesAsOneStep)
{
    LinksWindow w(Files{{"Plan.md", "# Plan\n\n- [ ] call Anna @today\n"}, {"Anna Karenina.md", "# Anna Karenina\n"}});
    w.edit("Plan");
    const QString before = w.text->plainText();
    const qsizetype anna = before.indexOf("Anna");
    // "Anna" starts at 19, after 8 characters of heading and blank line and 11 of "- [ ] call ".
    // Length 4 leaves " @today" outside, so the tag must survive the linking.
    w.text->setSelection({anna, 4});
    w.text->perform("qLinkToNote:");
    w.settle();
    LinkPanelController &panel = w.text->linkPanel();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.field()->text(), "Anna");
    EXPECT_TRUE(panel.field()->hasFocus());
    // The create row comes first here even though "Anna Karenina" begins with the same word, so a
    // plain Return makes a new note.
    ASSERT_EQ(panel.model()->rows().first().kind, LinkPanelModel::Row::Kind::create) << "the suggestion leads";
    QTest::keyClick(panel.field(), Qt::Key_Return);
    w.settle();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(w.text->hasFocus());
    EXPECT_EQ(w.text->plainText(), "# Plan\n\n- [ ] call [Anna](Anna.md) @today\n");
    ASSERT_TRUE(w.store.noteTitled("Anna"));
    EXPECT_EQ(w.text->undoStack()->undoText(), "New Note from Selection");
    // One undo has to take back both halves, the link in the text and the note with its file; redo
    // then brings both back.
    w.text->undoStack()->undo();
    w.settle();
    EXPECT_EQ(w.text->plainText(), before);
    EXPECT_FALSE(w.store.noteTitled("Anna")) << "the unedited note is deleted for good";
    EXPECT_FALSE(QFileInfo::exists(w.root + "/Anna.md"));
    w.text->undoStack()->redo();
    w.settle();
    EXPECT_TRUE(w.store.noteTitled("Anna"));

    // Typing picks an existing note; Escape gives back the selection the panel replaced.
    w.text->undoStack()->undo();
    w.settle();
    // The undo has restored the text to `before`, so the offset taken from it is valid again.
    w.text->setSelection({anna, 4});
    w.text->perform("qLinkToNote:");
    w.settle();
    QTest::keyClicks(panel.field(), "Anna K");
    ASSERT_EQ(panel.model()->rows().first().note->title(), "Anna Karenina");
    QTest::keyClick(panel.field(), Qt::Key_Return);
    w.settle();
    // The selected word stays as the link's label; only the target takes the chosen note's full
    // title.
    EXPECT_EQ(w.text->plainText(), "# Plan\n\n- [ ] call [Anna](Anna%20Karenina.md) @today\n");
    EXPECT_EQ(w.text->undoStack()->undoText(), "Link to Note");
    w.text->setSelection({2, 2});
    w.text->perform("qLinkToNote:");
    w.settle();
    QTest::keyClick(panel.field(), Qt::Key_Escape);
    w.settle();
    EXPECT_EQ(w.text->selection(), (TextRange{2, 2}));
}

TEST(LinksWindow, MoveIntoNewNoteRefusesTextThatShiftedUnderThePanel)
{
    LinksWindow w(Files{{"Plan.md", "# Plan\n\nalpha\nbeta\ngamma\n"}});
    w.edit("Plan");
    // The id is kept because Ctrl-Return later selects the new note, and Plan must still be
    // readable through the store.
    const QUuid plan = w.store.noteTitled("Plan")->id();
    const QString text = w.text->plainText();
    // 16 covers "alpha", "beta" and "gamma" with the two line breaks between them (5 + 1 + 4 + 1 +
    // 5). The last line break stays outside.
    w.text->setSelection({text.indexOf("alpha"), 16});
    w.text->perform("qNewNoteFromSelection:");
    w.settle();
    LinkPanelController &panel = w.text->linkPanel();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.model()->mode.kind, LinkPanelModel::Mode::Kind::move);
    EXPECT_EQ(panel.field()->text(), "alpha");
    // An agent writes above the lines without making the text shorter.
    ASSERT_TRUE(w.store.updateText(plan, "# Plan\n\nnew\nalpha\nbeta\ngamma\n", true));
    w.settle();
    const int notes = int(w.store.notes().size());
    const int beeps = w.beeps;
    QTest::keyClick(panel.field(), Qt::Key_Return);
    w.settle();
    EXPECT_EQ(w.beeps, beeps + 1);
    EXPECT_EQ(w.store.notes().size(), notes) << "no note is made";
    EXPECT_EQ(w.text->plainText(), "# Plan\n\nnew\nalpha\nbeta\ngamma\n");

    // Unchanged text moves: the lines go into the new note, a link takes their place.
    const QString now = w.text->plainText();
    // The start is looked up again because the lines now begin at 12.
    w.text->setSelection({now.indexOf("alpha"), 16});
    w.text->perform("qNewNoteFromSelection:");
    w.settle();
    QTest::keyClick(panel.field(), Qt::Key_Return, Qt::ControlModifier);
    w.settle();
    // The line break left out of the selection is what still ends the line after the link.
    EXPECT_EQ(textOf(w.store, plan), "# Plan\n\nnew\n[alpha](alpha.md)\n");
    // The title comes from the first moved line, which is also kept in the body, so "alpha"
    // appears twice.
    EXPECT_EQ(QString::fromUtf8(VellTest::readFile(w.root + "/alpha.md")), "# alpha\n\nalpha\nbeta\ngamma\n");
    EXPECT_EQ(w.selected()->title(), "alpha") << "Ctrl-Return opens the new note";
}

TEST(LinksWindow, LinkedFromListsBacklinksNewestFirst)
{
    Files files{{"Budget.md", "# Budget\n"}};
    // Thirteen linking notes are one more than the twelve the section shows, which gives "and 1
    // more" below.
    for (int i = 0; i < 13; ++i)
        files.append(std::pair(QString("Note %1.md").arg(i), QString("# Note %1\n\nsee [[Budget]]\n").arg(i)));
    files.append(std::pair(QString("Self.md"), QString("# Self\n\n[[Self]]\n")));
    LinksWindow w(files);
    // The list lives in the note's information panel, opened afresh for each note.
    EditorToolbar *bar = w.view->panes().editorToolbar;
    // Closes the panel, switches notes and opens it again, so the section found belongs to the
    // note just selected. It returns null when there is no panel, which the callers assert on
    // before using the result.
    auto sectionFor = [&](const QString &title) {
        bar->setInfoShown(false);
        w.edit(title);
        bar->setInfoShown(true);
        w.settle();
        return bar->infoView() ? bar->infoView()->findChild<BacklinksSection *>() : nullptr;
    };
    BacklinksSection *section = sectionFor("Budget");
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(section->isVisible());
    EXPECT_EQ(section->shownNotes().size(), 12);
    EXPECT_EQ(section->moreText(), "and 1 more");
    section = sectionFor("Self");
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->isVisible()) << "a note linking to itself is not listed";
    section = sectionFor("Budget");
    QList<QPushButton *> rows = section->findChildren<QPushButton *>("backlink");
    ASSERT_FALSE(rows.isEmpty());
    // The id is taken before the click, because the click changes the selected note and with it
    // what the panel is about.
    const QUuid first = section->shownNotes().first();
    rows.first()->click();
    w.settle();
    EXPECT_EQ(w.view->state().selection, first);
}

TEST(LinksWindow, FolderPickerFindsFoldersByAnyPartOfTheirPath)
{
    LinksWindow w(Files{{"Inbox.md", "# Inbox\n"}, {"work/plans/Q3.md", "# Q3\n"}, {"home/List.md", "# List\n"}});
    w.view->setSelection(w.store.noteTitled("Inbox")->id());
    w.settle();
    w.send("moveSelected");
    FolderPicker *picker = w.view->panes().folderPicker;
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->shown().first(), "") << "the top level first";
    EXPECT_EQ(picker->filterField()->placeholderText(), "Move to folder…");
    // The empty path stands for the library's top folder, where Inbox.md lies, so that row is
    // marked as the note's current place.
    EXPECT_TRUE(picker->isCurrent(""));
    QTest::keyClick(picker->filterField(), Qt::Key_Return);
    w.settle();
    EXPECT_FALSE(picker->isVisible()) << "the note's own folder only closes the picker";
    EXPECT_TRUE(QFileInfo::exists(w.root + "/Inbox.md"));

    w.send("moveSelected");
    // The filter matches across the slash: "rk/pl" is the end of "work" and the start of "plans".
    QTest::keyClicks(picker->filterField(), "rk/pl");
    EXPECT_EQ(picker->shown().first(), "work/plans");
    QTest::keyClick(picker->filterField(), Qt::Key_Up);
    // Unlike the link picker, where Up from the first row goes to the last, this list stops at its
    // ends here, so Return still picks "work/plans".
    EXPECT_EQ(picker->index(), 0) << "no wrap at the top";
    QTest::keyClick(picker->filterField(), Qt::Key_Return);
    w.settle();
    EXPECT_TRUE(QFileInfo::exists(w.root + "/work/plans/Inbox.md"));
}

// A linking note's title with "&" reads as written on its backlink button.
TEST(LinksWindow, BacklinkTitlesShowAsWritten)
{
    LinksWindow w(Files{{"Budget.md", "# Budget\n"}, {"Q&A.md", "# Q&A\n\nsee [[Budget]]\n"}});
    EditorToolbar *bar = w.view->panes().editorToolbar;
    w.edit("Budget");
    bar->setInfoShown(true);
    w.settle();
    ASSERT_TRUE(bar->infoView());
    auto *section = bar->infoView()->findChild<BacklinksSection *>();
    ASSERT_TRUE(section);
    const QList<QPushButton *> rows = section->findChildren<QPushButton *>("backlink");
    ASSERT_EQ(rows.size(), 1);
    // In a button's text Qt reads a single "&" as the mark of a shortcut letter and doesn't draw
    // it. The accessible name shows what a reader gets after that, so it must still hold the "&".
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows.first())->text(QAccessible::Name), "Q&A");
    // An unescaped "Q&A" would yield Alt+A here; an empty result shows the title made no shortcut.
    EXPECT_TRUE(QKeySequence::mnemonic(rows.first()->text()).isEmpty());
}
