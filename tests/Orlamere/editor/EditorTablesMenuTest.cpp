/*
 * Drives the Markdown editor as a user would, with synthetic keys, mouse events, named commands
 * and context menu actions, then compares the note's text, selection and clipboard with exact
 * expected values. Click points are worked out from geometry the view reports at that moment, so
 * the tests don't depend on font sizes. Beeps, alerts, the completion sound and the clock are
 * replaced through static hooks shared by the whole process. Whatever a test puts there has to be
 * taken out before the test ends, since several of the replacements refer to its local variables.
 */
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/EditorFixture.h"
#include "editor/EditorPane.h"
#include "editor/SpellChecker.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"

namespace {

// Counts beeps for as long as it lives. The installed callback holds this object's address, so the
// object must stay where it was built, and the destructor has to unhook it. There is one beeper,
// so a second instance would take over from the first.
struct Beeps
{
    int count = 0;
    Beeps()
    {
        Platform::setBeeper([this] { ++count; });
    }
    ~Beeps() { Platform::setBeeper(nullptr); }
};

// Mouse events have to go to the viewport, the child widget that shows the text, and the points
// given with them are in its coordinates.
QWidget *surface(const Editor &e)
{
    return e.tv()->viewport();
}

// Finds the nth checkbox, counting from 0 in the order of the decorations list; other kinds don't
// advance the count, because the kind is tested before seen is raised. The result is a copy, so it
// outlives a rebuild of the list. With too few boxes it is empty, and callers here dereference it
// without asking.
std::optional<Decoration> box(const Editor &e, int nth = 0)
{
    int seen = 0;
    for (const Decoration &d : e.tv()->decorations)
        if (d.kind == Decoration::Kind::checkbox && seen++ == nth)
            return d;
    return std::nullopt;
}

// Separators become "-", so a test can compare the grouping of a menu along with its items.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Searches depth first in menu order. An item's own title is tried before its submenu, so "Format"
// gives the item that opens the submenu, while "Markdown" is found inside "Copy As". A title that
// isn't there gives null, which callers here dereference directly.
QAction *action(const QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == title)
            return a;
        if (a->menu())
            if (QAction *inner = action(a->menu(), title))
                return inner;
    }
    return nullptr;
}

} // namespace

TEST(EditorTables, InsertAndTidyRunAsCommandsAndTidyBeepsOutsideATable)
{
    Beeps beeps;
    // The caret stands inside "one", yet the table must not split the word: it goes below that
    // line, with a blank line on either side.
    Editor e("one\ntwo", {1, 0});
    EXPECT_TRUE(e.tv()->perform("qInsertTable:"));
    EXPECT_EQ(e.text(), "one\n\n| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n|  |  |  |\n\ntwo");
    // The first header comes selected, so the keys typed next replace it instead of adding to it.
    EXPECT_EQ(e.tv()->textIn(e.selection()), "Column 1");
    QTest::keyClicks(e.tv(), "Name");
    QTest::keyClick(e.tv(), Qt::Key_Tab); // the next placeholder, selected
    QTest::keyClicks(e.tv(), "Qty");
    EXPECT_TRUE(e.text().contains("| Name | Qty | Column 3 |")) << e.text().toStdString();

    EXPECT_TRUE(e.tv()->perform("qTidyTable:"));
    // Each column is padded to its widest cell: Name, Qty and Column 3 are 4, 3 and 8 characters
    // wide, and so are their dashes and the blanks of the empty row.
    EXPECT_TRUE(e.text().contains("| Name | Qty | Column 3 |\n| ---- | --- | -------- |\n|      |     |          |"))
        << e.text().toStdString();
    EXPECT_EQ(beeps.count, 0);

    const QString before = e.text();
    // Position 0 is in "one", outside the table: the command has nothing to tidy, so it beeps and
    // leaves the text as it was.
    e.tv()->setSelection({0, 0});
    e.tv()->perform("qTidyTable:");
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(e.text(), before);
}

TEST(EditorMouse, ClicksAndCtrlClicksInADrawnTable)
{
    Beeps beeps;
    const QString text = "intro\n\n| A | B |\n| --- | --- |\n| [go](Missing.md) here | x |\n\nend";
    Editor e(text, {0, 0});
    // The table is drawn while the caret is outside it; the caret inside shows its Markdown.
    QRectF body;
    qreal firstWidth = 0;
    // Has to run before each click, because a click in the table moves the caret there and the
    // grid gives way to Markdown. It puts the caret back in "intro", lets the view catch up and
    // measures the grid afresh. Two rows are expected since the line of dashes isn't drawn as one.
    // A failed ASSERT in here leaves only the lambda, not the test.
    const auto away = [&] {
        e.tv()->setSelection({2, 0});
        QApplication::processEvents();
        ASSERT_EQ(e.tv()->tables.size(), 1);
        const MarkdownTable table = e.tv()->tables.first();
        ASSERT_TRUE(table.rendered);
        const QList<QRectF> rows = e.tv()->rowRects(table);
        ASSERT_EQ(rows.size(), 2);
        body = rows[1];
        firstWidth = table.columnWidths[0];
    };
    // The x is character 57 of the text, so the caret belongs at 58, before the space and the
    // closing bar.
    const qsizetype endOfX = text.indexOf("x |") + 1;

    // A plain click in the second column puts the caret at the end of that cell's text.
    away();
    QTest::mouseClick(surface(e), Qt::LeftButton, {},
                      QPoint(int(body.left() + firstWidth + 30), int(body.center().y())));
    EXPECT_EQ(e.selection(), TextRange(endOfX, 0));
    // Right of the last column's text: still the last cell.
    away();
    QTest::mouseClick(surface(e), Qt::LeftButton, {}, QPoint(int(body.right() - 3), int(body.center().y())));
    EXPECT_EQ(e.selection(), TextRange(endOfX, 0));
    // Alt-click still lands in the cell; Shift-click is the base class's.
    away();
    QTest::mouseClick(surface(e), Qt::LeftButton, Qt::AltModifier,
                      QPoint(int(body.left() + 12), int(body.center().y())));
    // The cell's text ends with "here", so the click near its left edge still puts the caret after
    // that word: 49 + 5 = 54.
    EXPECT_EQ(e.selection(), TextRange(text.indexOf(" here") + 5, 0));
    away();
    QTest::mouseClick(surface(e), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(int(body.left() + firstWidth + 30), int(body.center().y())));
    EXPECT_NE(e.selection(), TextRange(endOfX, 0));

    // The link of the first cell is hit by its drawn text, with the row's first character.
    away();
    std::optional<MarkdownTextView::LinkHit> hit;
    QPoint onLink;
    // Tries one pixel after another from the row's left edge, as the padding and the width of the
    // text aren't known here. The loop stops at the first hit, which leaves onLink on a point that
    // is inside the link.
    for (int x = int(body.left()); x < int(body.left() + firstWidth) && !hit; ++x) {
        onLink = QPoint(x, int(body.center().y()));
        hit = e.tv()->tableLinkHit(onLink);
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->link, "Missing.md");
    EXPECT_EQ(hit->index, text.indexOf("| [go]"));
    ASSERT_FALSE(hit->rects.isEmpty());
    // The margin allows for onLink being cut to whole pixels while the rectangles are fractional.
    EXPECT_TRUE(hit->rects.first().adjusted(-1, -2, 1, 2).contains(onLink));
    // Plain text of a cell is no link.
    EXPECT_FALSE(e.tv()->tableLinkHit(QPoint(int(body.left() + firstWidth - 12), int(body.center().y()))));

    // Ctrl held over it marks it; a Ctrl-click follows it (a missing file is refused with a beep)
    // and leaves the caret alone.
    QMouseEvent hover(QEvent::MouseMove, onLink, surface(e)->mapToGlobal(onLink), Qt::NoButton, Qt::NoButton,
                      Qt::ControlModifier);
    // QTest::mouseMove takes no modifier keys, so the move with Ctrl held is built by hand.
    // sendEvent delivers it before returning, and the marks can be checked on the next line.
    QApplication::sendEvent(surface(e), &hover);
    EXPECT_EQ(e.tv()->hoverRects, hit->rects);
    QTest::mouseClick(surface(e), Qt::LeftButton, Qt::ControlModifier, onLink);
    EXPECT_EQ(beeps.count, 1);
    // Still the position that the last away() set; the click on the link also takes the hover
    // marks away.
    EXPECT_EQ(e.selection(), TextRange(2, 0));
    EXPECT_TRUE(e.tv()->hoverRects.isEmpty());
}

TEST(EditorTaskBoxes, AClickTicksAndAMoveOfMoreThanFourPointsDragsInstead)
{
    int feedback = 0;
    CompletionFeedback::setSoundPlayer([&] { ++feedback; });
    // Position 15 is the end of the text, away from both boxes, so a click that moved the caret
    // would show up below.
    Editor e("- [ ] a\n- [X] b", {15, 0});
    const QPoint first = e.tv()->boxRect(*box(e, 0)).center().toPoint();
    QTest::mousePress(surface(e), Qt::LeftButton, {}, first);
    // Three pixels are within the allowance of four, so press, move and release still count as a
    // click and tick the box.
    QTest::mouseMove(surface(e), first + QPoint(3, 0));
    QTest::mouseRelease(surface(e), Qt::LeftButton, {}, first + QPoint(3, 0));
    EXPECT_EQ(e.text(), "- [x] a\n- [X] b");
    EXPECT_EQ(feedback, 1);
    EXPECT_EQ(e.selection(), TextRange(15, 0));

    // The box is looked up again because the first tick changed the text. A capital X counts as
    // ticked too, so this click clears it, and clearing gives no feedback: the count stays at 1.
    const QPoint second = e.tv()->boxRect(*box(e, 1)).center().toPoint();
    QTest::mouseClick(surface(e), Qt::LeftButton, {}, second + QPoint(0, 4));
    EXPECT_EQ(e.text(), "- [x] a\n- [ ] b");
    EXPECT_EQ(feedback, 1);
    // With Alt held the box is text like any other.
    QTest::mouseClick(surface(e), Qt::LeftButton, Qt::AltModifier, second);
    EXPECT_EQ(e.text(), "- [x] a\n- [ ] b");
    // The player refers to the local counter, so it must be gone before the test returns.
    CompletionFeedback::setSoundPlayer({});
}

TEST(EditorTaskBoxes, DraggingABoxMovesTheToDoWithItsChildrenAsOneStep)
{
    const QString text = "- [ ] a\n\t- [ ] child\n- [ ] b\nplain";
    Editor e(text, {0, 0});
    const QPoint start = e.tv()->boxRect(*box(e, 0)).center().toPoint();
    const QRectF last = *e.tv()->lineRect(3);
    const QRectF b = *e.tv()->lineRect(2);

    // Over its own child nothing is shown; over b's middle the to-do would go inside it.
    EXPECT_FALSE(e.tv()->dropTarget(e.tv()->lineRect(1)->center().toPoint(), {0, 2}));
    const auto inside = e.tv()->dropTarget(b.center().toPoint(), {0, 2});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->position, TaskMove::Position::inside);
    EXPECT_EQ(e.tv()->dropTarget(QPoint(int(b.center().x()), int(b.top() + 1)), {0, 2})->position,
              TaskMove::Position::before);
    // A plain line: above in its upper half, below in its lower one.
    const QPoint belowPlain(int(last.center().x()), int(last.bottom() - 2));
    EXPECT_EQ(e.tv()->dropTarget(belowPlain, {0, 2}), (MarkdownTextView::TodoDrop{3, TaskMove::Position::after}));
    EXPECT_EQ(e.tv()->dropTarget(QPoint(int(last.center().x()), int(last.top() + 2)), {0, 2})->position,
              TaskMove::Position::before);

    QTest::mousePress(surface(e), Qt::LeftButton, {}, start);
    // Five pixels are more than the four a click may wander, so this move turns the press into a
    // drag; the next one carries it to the target.
    QTest::mouseMove(surface(e), start + QPoint(0, 5));
    QTest::mouseMove(surface(e), belowPlain);
    QTest::mouseRelease(surface(e), Qt::LeftButton, {}, belowPlain);
    const auto expected = TaskMove::edit(text, 0, 3, TaskMove::Position::after);
    ASSERT_TRUE(expected);
    const QString moved = text.left(expected->range.location) + expected->replacement + text.mid(expected->range.end());
    EXPECT_EQ(e.text(), moved);
    EXPECT_TRUE(e.text().endsWith("plain\n- [ ] a\n\t- [ ] child")) << e.text().toStdString();
    EXPECT_EQ(e.selection(), TextRange(expected->movedLineStart, 0));
    EXPECT_EQ(e.tv()->undoStack()->undoText(), "Move To-Do");
    // One undo has to bring back the whole text, so removing the to-do and inserting it elsewhere
    // are a single step.
    e.tv()->undoStack()->undo();
    EXPECT_EQ(e.text(), text);
}

TEST(EditorTaskBoxes, ATickedRepeatingToDoRollsLaterEvenAfterTheNoteIsLeft)
{
    // With the time fixed, the advance computed here and the one the editor makes later start from
    // the same moment. What is tested is when and where the roll happens, not the date arithmetic.
    Clock::setFixedNow(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    const QString repeating = "- [ ] Water plants @when(2026-12-15) @every(day)";
    const QString ticked = QString(repeating).replace("[ ]", "[x]");
    // If nothing could be advanced, "?" makes the comparisons below fail instead of the test
    // reading an empty optional.
    const QString next = TaskMarkers::advanceRecurring(ticked, Clock::now()).value_or("?");

    // In the view: ticked at once, rolled 0.6 s later with the caret kept.
    {
        // The caret is set after the "e" of "end", two characters past the to-do's line. The roll
        // may change that line's length, so the caret is later expected at next.size() + 2, the
        // same place in the words.
        Editor e(repeating + "\nend", {repeating.size() + 2, 0});
        QTest::mouseClick(surface(e), Qt::LeftButton, {}, e.tv()->boxRect(*box(e)).center().toPoint());
        EXPECT_EQ(e.text(), ticked + "\nend");
        // The wait runs the event loop, which the delayed roll needs, and the extra 150 ms leave
        // room for a slow machine.
        QTest::qWait(MarkdownTextView::rollDelay + 150);
        EXPECT_EQ(e.text(), next + "\nend");
        EXPECT_EQ(e.selection(), TextRange(next.size() + 2, 0));

        // Typing in the line meanwhile cancels the roll.
        Editor typed(repeating, {0, 0});
        // Offset 2 is the opening bracket in "- [ ]".
        typed.tv()->toggleTaskBox(2);
        typed.tv()->setSelection({ticked.size(), 0});
        QTest::keyClicks(typed.tv(), "!");
        QTest::qWait(MarkdownTextView::rollDelay + 150);
        EXPECT_EQ(typed.text(), ticked + "!");
    }

    // Another note shown before the roll: the store rolls the note's own text.
    NoteStore store(VellTest::homeRoot() + "/iso");
    store.loadBuiltIn();
    const QUuid water = store.create(repeating, QString()).id();
    const QUuid other = store.create("# Other", QString()).id();
    // Held by pointer so that the whole pane can be destroyed while the roll is still due.
    auto pane = std::make_unique<EditorPane>();
    pane->setStore(&store);
    pane->resize(700, 500);
    pane->show();
    pane->showNote(water, repeating);
    QApplication::processEvents();
    ASSERT_TRUE(pane->editor()->textView()->toggleTaskBox(2));
    // The tick has to be in the store before the note is left, since from then on the store's text
    // is the one that gets rolled.
    EXPECT_TRUE(VellTest::waitFor([&] { return store.note(water)->loadText(false) == ticked; }));
    pane->showNote(other, "# Other");
    pane.reset(); // even with the view gone
    QTest::qWait(MarkdownTextView::rollDelay + 150);
    EXPECT_EQ(store.note(water)->loadText(false).value_or(""), next);
    Clock::reset();
}

TEST(EditorContextMenu, CorrectionsOfTheWordUnderThePointerComeFirst)
{
    if (!SpellChecker::shared().isAvailable())
        GTEST_SKIP() << "no dictionary is installed";
    // The view is built here with its own style so that spell checking is on whatever the
    // preferences say.
    EditorStyle style = EditorStyle::fromPreferences(ColorScheme::light);
    style.spellcheck = true;
    EditorView view(style);
    view.resize(700, 500);
    view.show();
    const QString text = QStringLiteral("A sentance here\nmore");
    view.update(QUuid::createUuid(), text);
    QApplication::processEvents();
    MarkdownTextView *tv = view.textView();
    // The caret goes to the far end, so corrections can only come from the word under the pointer.
    // Position 4 below lies within "sentance", which starts at 2.
    tv->setSelection({text.size(), 0});
    QTextCursor onWord(tv->document());
    onWord.setPosition(4);
    std::unique_ptr<QMenu> menu(tv->contextMenu(tv->cursorRect(onWord).center()));
    const QStringList all = titles(menu.get());
    ASSERT_TRUE(all.contains("sentence")) << all.join(", ").toStdString();
    // indexOf gives -1 for a missing title, so this also fails when "Ignore Spelling" isn't in the
    // menu. The next check allows exactly one entry between "Learn Spelling" and "Format".
    EXPECT_LT(all.indexOf("sentence"), all.indexOf("Ignore Spelling"));
    EXPECT_EQ(all.indexOf("Format"), all.indexOf("Learn Spelling") + 2);
}

TEST(EditorContextMenu, ItemsFollowTheSelectionTheLineAndTheClipboard)
{
    Editor e("First line\n\nthird", {0, 0});
    QApplication::clipboard()->setText("code");
    // Ten pixels right of the caret at position 0 is still over the first line's text.
    const QPoint onFirst = e.tv()->cursorRect().center() + QPoint(10, 0);
    std::unique_ptr<QMenu> menu(e.tv()->contextMenu(onFirst));
    QStringList top = titles(menu.get()).mid(0, 6);
    EXPECT_EQ(top, (QStringList{"Format", "Copy As", "-", "New Note from Line…", "Paste as Code Block", "-"}));
    EXPECT_TRUE(action(menu.get(), "New Note from Line…")->isEnabled());
    EXPECT_TRUE(action(menu.get(), "Paste as Code Block")->isEnabled());
    // The count includes the separators, which titles() lists as well.
    EXPECT_EQ(titles(action(menu.get(), "Format")->menu()).size(), 19);
    EXPECT_EQ(titles(action(menu.get(), "Copy As")->menu()),
              (QStringList{"Markdown", "Plain Text", "HTML", "Rich Text"}));
    EXPECT_FALSE(titles(menu.get()).last() == "-");

    // An empty line has nothing to make a note of; a selection names itself.
    QTextCursor empty(e.tv()->document());
    // "First line" has ten characters and a line break, so 11 is the start of the empty line.
    empty.setPosition(11);
    menu.reset(e.tv()->contextMenu(e.tv()->cursorRect(empty).center()));
    EXPECT_FALSE(action(menu.get(), "New Note from Line…")->isEnabled());
    e.tv()->setSelection({0, 5});
    menu.reset(e.tv()->contextMenu(onFirst));
    EXPECT_TRUE(action(menu.get(), "New Note from Selection…")->isEnabled());

    // Read-only: Format is all disabled, Copy As still works, nothing pastes.
    QApplication::clipboard()->clear();
    e.tv()->setReadOnly(true);
    menu.reset(e.tv()->contextMenu(onFirst));
    for (const QAction *a : action(menu.get(), "Format")->menu()->actions())
        EXPECT_FALSE(a->isEnabled() && !a->isSeparator()) << a->text().toStdString();
    EXPECT_FALSE(action(menu.get(), "Paste as Code Block")->isEnabled());
    EXPECT_FALSE(action(menu.get(), "New Note from Selection…")->isEnabled());
    // The selection of "First" made above outlives the switch to read-only, and copying uses it.
    action(menu.get(), "Markdown")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "First");
}

TEST(EditorContextMenu, CopyAsWritesEachFormAndKeepsTheRangeOfTheMenu)
{
    const QString text = "# Title\n\n- [x] **done** & <b>";
    Editor e(text, {0, 0});
    QClipboard *clip = QApplication::clipboard();

    std::unique_ptr<QMenu> menu(e.tv()->contextMenu(QPoint(5, 5)));
    e.tv()->setSelection({2, 3}); // a later change of selection doesn't move the menu's range
    action(menu.get(), "Markdown")->trigger();
    EXPECT_EQ(clip->text(), text) << "nothing selected: the whole note";

    action(menu.get(), "HTML")->trigger();
    const QString html = clip->mimeData()->html();
    EXPECT_TRUE(html.startsWith("<meta charset=\"utf-8\">\n"));
    // The plain text form is the HTML source itself, without the charset line that only the HTML
    // form carries.
    EXPECT_EQ(clip->text(), html.mid(QString("<meta charset=\"utf-8\">\n").size()));
    EXPECT_TRUE(html.contains("&lt;b&gt;"));
    // The tag typed in the note must come out escaped; the bold word is marked up with some other
    // tag, so no bare one may appear.
    EXPECT_FALSE(html.contains("<b>"));

    action(menu.get(), "Plain Text")->trigger();
    EXPECT_FALSE(clip->text().contains("**"));
    EXPECT_TRUE(clip->text().contains("done"));

    action(menu.get(), "Rich Text")->trigger();
    EXPECT_TRUE(clip->mimeData()->hasHtml());
    EXPECT_FALSE(clip->mimeData()->hasFormat("text/rtf"));
    EXPECT_TRUE(clip->text().contains("done"));
    EXPECT_FALSE(clip->text().contains("**"));

    // The selection at the time of the menu.
    e.tv()->setSelection({2, 5});
    // Characters 2 to 6 are "Title". The menu takes its range when it is built, so clearing the
    // selection afterwards changes nothing.
    menu.reset(e.tv()->contextMenu(QPoint(5, 5)));
    e.tv()->setSelection({0, 0});
    action(menu.get(), "Markdown")->trigger();
    EXPECT_EQ(clip->text(), "Title");
}

TEST(EditorContextMenu, PasteAsCodeBlockFencesTheClipboardOnLinesOfItsOwn)
{
    struct Case
    {
        const char *clip;
        const char *text;
        TextRange selection;
        const char *expected;
    };
    // Line breaks at the end of the clipboard are dropped, and breaks are added around the block
    // only where a line is cut. A clipboard with three backticks gets a fence of four. In the
    // second case the selected space is replaced; in the third nothing is selected, so the space
    // stays in front of "after". In the last, "two" already starts its line and ends the note, so
    // no break is added.
    const Case cases[] = {
        {"x = 1\n\n", "", {0, 0}, "```\nx = 1\n```"},
        {"a\n```\nb\r\n", "before after", {6, 1}, "before\n````\na\n```\nb\n````\nafter"},
        {"z", "before after", {6, 0}, "before\n```\nz\n```\n after"},
        {"y", "one\ntwo", {4, 3}, "one\n```\ny\n```"},
    };
    for (const Case &c : cases) {
        Editor e(c.text, c.selection);
        QApplication::clipboard()->setText(c.clip);
        EXPECT_TRUE(e.tv()->perform("qPasteAsCodeBlock:"));
        EXPECT_EQ(e.text(), QString(c.expected)) << c.clip;
    }
}

TEST(EditorImages, PicturesLandOnLinesOfTheirOwnAndAFailureStopsAfterTheStoredOnes)
{
    const QString folder = VellTest::homeRoot() + "/pictures";
    QDir().mkpath(folder);
    // All three files hold the same bytes, which aren't a real picture, so only the name can tell
    // the text file from the images.
    for (const char *name : {"one.png", "two.png", "notes.txt"})
        VellTest::writeFile(folder + "/" + name, "bytes");
    QStringList stored;
    std::optional<QString> failOn;
    Editor e("abcdef", {0, 0});
    // Takes the place of storing a picture: it fails for the name in failOn and otherwise returns
    // the Markdown to insert. Files arrive with their name minus the extension, picture data
    // without a name. Two empty optionals compare equal, so a nameless picture would fail while
    // failOn is unset; the nameless one below comes after it is set.
    e.view.attachImage = [&](const QUuid &, const QByteArray &, const std::optional<QString> &name) -> Result<QString> {
        if (name == failOn)
            return Result<QString>::failure("The disk is full.");
        stored << name.value_or("pasted");
        return "![](" + name.value_or("pasted") + ".png)";
    };
    QStringList alerts;
    Platform::setAlertPresenter([&](const QString &m, const QString &i) { alerts << m + " / " + i; });

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(folder + "/one.png"), QUrl::fromLocalFile(folder + "/notes.txt"),
                   QUrl::fromLocalFile(folder + "/two.png")});
    // Position 3 is the middle of "abcdef", so the line is broken on both sides. The text file is
    // passed over and the pictures keep their order.
    EXPECT_TRUE(e.tv()->insertImages(&files, 3));
    EXPECT_EQ(e.text(), "abc\n![](one.png)\n![](two.png)\ndef");

    failOn = "two";
    Editor second("x", {1, 0});
    second.view.attachImage = e.view.attachImage;
    // The call still returns true when the second picture fails: the first one stays in the text,
    // and the user gets one alert.
    EXPECT_TRUE(second.tv()->insertImages(&files, 1));
    EXPECT_EQ(second.text(), "x\n![](one.png)");
    EXPECT_EQ(alerts, QStringList{"Couldn’t add the image / The disk is full."});

    // An address as text with picture data is a picture; other text is pasted as text.
    QMimeData browser;
    browser.setText("https://example.org/cat.png");
    browser.setData("image/png", "png bytes");
    browser.setImageData(QImage(2, 2, QImage::Format_RGB32));
    EXPECT_TRUE(second.tv()->insertImages(&browser, 0));
    EXPECT_TRUE(second.text().startsWith("![](pasted.png)\nx"));
    QMimeData words;
    words.setText("a https://example.org/cat.png");
    words.setImageData(QImage(2, 2, QImage::Format_RGB32));
    // Here the address is only part of the text, so the picture is declined and false leaves the
    // paste to be handled as text.
    EXPECT_FALSE(second.tv()->insertImages(&words, 0));
    // The presenter writes to the local list, so it is removed before that list goes away.
    Platform::setAlertPresenter(nullptr);
}
