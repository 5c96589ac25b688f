/*
 * Drives the Markdown editor through real key events and through named commands, and compares both
 * the text and the selection afterwards. The tests are mostly tables: an editor is built from a
 * starting text and selection, one action is applied, and the result is checked. Typing rules,
 * shortcuts, links, blocks, dates, task ticking, undo names and table cells are covered. Tests
 * that need a known day fix the shared clock before acting.
 */
#include <QApplication>
#include <QClipboard>
#include <QShortcut>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/EditorFixture.h"
#include "editor/EditorShortcuts.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"
#include "store/CompletionFeedback.h"

namespace {

// One expected change. Ranges are location and length, so {4, 4} in "one word" selects "word", and
// a length of 0 is a bare caret.
struct Edit
{
    const char *given;
    TextRange selection;
    const char *expected;
    TextRange after;
};

} // namespace

TEST(EditorTyping, BracketsSpaceAndPairCharactersFollowTheTypingRules)
{
    struct Case
    {
        Edit edit;
        char typed;
    };
    // The box rule works only at the start of a line, after indentation or an existing bullet: "*
    // []" becomes "- [ ] " and the caret goes from 4 to 6, while in "a []" the space is just a
    // space. With a selection, a space replaces it. Pair characters wrap a selection and keep it
    // selected; without one, "(" is typed alone.
    const Case cases[] = {
        {{"[]", {2, 0}, "- [ ] ", {6, 0}}, ' '},
        {{"\t  [ ]", {6, 0}, "\t  - [ ] ", {9, 0}}, ' '},
        {{"* []", {4, 0}, "- [ ] ", {6, 0}}, ' '},
        // Only the part before the caret counts; the rest follows the box.
        {{"[]milk", {2, 0}, "- [ ] milk", {6, 0}}, ' '},
        {{"a []", {4, 0}, "a [] ", {5, 0}}, ' '},
        {{"[]", {0, 2}, " ", {1, 0}}, ' '},
        {{"one word", {4, 4}, "one *word*", {5, 4}}, '*'},
        {{"one word", {4, 4}, "one (word)", {5, 4}}, '('},
        {{"one word", {4, 4}, "one 'word'", {5, 4}}, '\''},
        {{"one ", {4, 0}, "one (", {5, 0}}, '('},
        // Between brackets an opening bracket makes a wiki link.
        {{"see [Alpha]", {5, 5}, "see [[Alpha]]", {6, 5}}, '['},
        {{"a\nb", {0, 3}, "[a\nb]", {1, 3}}, '['},
    };
    for (const Case &c : cases) {
        Editor e(c.edit.given, c.edit.selection);
        // The character goes in as a key press, since the rules belong to typing and would not run
        // if the text were set directly.
        QTest::keyClick(e.tv(), c.typed);
        EXPECT_EQ(e.text(), QString(c.edit.expected)) << c.edit.given << " + " << c.typed;
        EXPECT_EQ(e.selection(), c.edit.after) << c.edit.given << " + " << c.typed;
    }
}

TEST(EditorTyping, ARuleTakesTheKeystrokeAsOneUndoStep)
{
    Editor e("[]", {2, 0});
    QTest::keyClick(e.tv(), ' ');
    ASSERT_EQ(e.text(), "- [ ] ");
    QTest::keyClick(e.tv(), Qt::Key_Z, Qt::ControlModifier);
    // One undo brings back "[]" and not "[] ", so the typed space never became a step of its own.
    EXPECT_EQ(e.text(), "[]");
}

TEST(EditorShortcuts, EveryAdvertisedKeyReachesItsCommand)
{
    // The date shortcut in the last row writes the current day, so the clock must stand still on
    // 15 December.
    Clock::setFixedNow(QDateTime(QDate(2026, 12, 15), QTime(10, 0), QTimeZone::utc()));
    struct Case
    {
        Edit edit;
        Qt::KeyboardModifiers mods;
        Qt::Key key;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::ControlModifier | Qt::AltModifier;
    // Wrapping commands keep the word selected and move it by the length of the opening mark: bold
    // takes {4, 4} to {6, 4}, italic to {5, 4}. Commands that change a line's prefix from a bare
    // caret at its start leave the caret at the line's end, as "### Title" does at 9. Return and
    // the keypad's Enter are separate keys and both have to tick a task.
    const Case cases[] = {
        {{"one word", {4, 4}, "one **word**", {6, 4}}, ctrl, Qt::Key_B},
        {{"one word", {4, 4}, "one *word*", {5, 4}}, ctrl, Qt::Key_I},
        {{"one word", {4, 4}, "one ~~word~~", {6, 4}}, shift, Qt::Key_X},
        {{"one word", {4, 4}, "one ==word==", {6, 4}}, shift, Qt::Key_H},
        {{"one word", {4, 4}, "one `word`", {5, 4}}, shift, Qt::Key_K},
        {{"Title", {0, 0}, "### Title", {9, 0}}, ctrl, Qt::Key_3},
        {{"## Title", {0, 0}, "Title", {5, 0}}, alt, Qt::Key_0},
        {{"item", {0, 0}, "> item", {6, 0}}, ctrl, Qt::Key_Apostrophe},
        {{"item", {0, 0}, "- item", {6, 0}}, ctrl, Qt::Key_L},
        {{"item", {0, 0}, "1. item", {7, 0}}, shift, Qt::Key_L},
        {{"buy milk", {0, 0}, "- [ ] buy milk", {14, 0}}, ctrl, Qt::Key_T},
        {{"- [ ] buy", {0, 0}, "- [x] buy", {9, 0}}, ctrl, Qt::Key_Return},
        {{"- [ ] buy", {0, 0}, "- [x] buy", {9, 0}}, ctrl, Qt::Key_Enter},
        {{"- item", {3, 0}, "\t- item", {4, 0}}, alt, Qt::Key_BracketRight},
        {{"\t- item", {4, 0}, "- item", {3, 0}}, alt, Qt::Key_BracketLeft},
        {{"a\nb", {2, 1}, "b\na", {0, 1}}, shift, Qt::Key_Up},
        {{"a\nb", {0, 0}, "b\na", {2, 0}}, shift, Qt::Key_Down},
        {{"text", {4, 0}, "text\n```\n\n```", {9, 0}}, alt, Qt::Key_K},
        {{"text", {0, 0}, "text\n---\n", {9, 0}}, alt, Qt::Key_Minus},
        {{"on ", {3, 0}, "on 2026-12-15", {13, 0}}, shift, Qt::Key_D},
    };
    for (const Case &c : cases) {
        Editor e(c.edit.given, c.edit.selection);
        QTest::keyClick(e.tv(), c.key, c.mods);
        // The readable key name appears in a failure message, where the command itself isn't
        // named.
        const QString keys = QKeySequence(QKeyCombination(c.mods, c.key)).toString();
        EXPECT_EQ(e.text(), QString(c.edit.expected)) << qPrintable(keys);
        EXPECT_EQ(e.selection(), c.edit.after) << qPrintable(keys);
    }
}

TEST(EditorShortcuts, EditorKeysWinOverTheWindowsShortcutsWhileTheTextHasTheFocus)
{
    Editor e("\titem", {1, 0});
    int windowShortcut = 0;
    // This shortcut uses the same keys as the editor's outdent command. The counter staying at 0
    // while the text loses its tab shows that the editor took the key.
    QShortcut outdent(QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_BracketLeft), &e.view);
    QObject::connect(&outdent, &QShortcut::activated, [&] { ++windowShortcut; });
    QShortcut search(QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_F), &e.view);
    QObject::connect(&search, &QShortcut::activated, [&] { ++windowShortcut; });

    QTest::keyClick(e.tv(), Qt::Key_BracketLeft, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e.text(), "item");
    EXPECT_EQ(windowShortcut, 0);
    // Keys the editor does not bind still reach the window.
    QTest::keyClick(e.tv(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(windowShortcut, 1);
    EXPECT_EQ(EditorShortcuts::keysFor("qBold:"),
              QKeySequence(Qt::ControlModifier | Qt::Key_B).toString(QKeySequence::NativeText));
}

TEST(EditorCommands, LinkUsesAnAddressFromTheClipboard)
{
    struct Case
    {
        Edit edit;
        const char *clipboard;
    };
    // The clipboard counts as an address only when, trimmed, it is one. The caret goes where
    // typing is needed next: after the finished link at 27, between the round brackets at 11 when
    // the address is lacking, or between the square ones at 5 when there is no link text.
    const Case cases[] = {
        {{"see docs", {4, 4}, "see [docs](https://x.org/a)", {27, 0}}, "  https://x.org/a\n"},
        {{"see docs", {4, 4}, "see [docs]()", {11, 0}}, "not an address"},
        {{"see ", {4, 0}, "see [](https://x.org)", {5, 0}}, "https://x.org"},
        {{"see ", {4, 0}, "see []()", {5, 0}}, "two words"},
    };
    for (const Case &c : cases) {
        QGuiApplication::clipboard()->setText(c.clipboard);
        Editor e(c.edit.given, c.edit.selection);
        e.tv()->perform("qLink:");
        EXPECT_EQ(e.text(), QString(c.edit.expected)) << c.clipboard;
        EXPECT_EQ(e.selection(), c.edit.after) << c.clipboard;
    }
}

TEST(EditorCommands, BlocksRulesDatesAndMovedLines)
{
    struct Case
    {
        Edit edit;
        const char *command;
    };
    // A code block around a selection ends up selected whole, fences included: 3 + 1 + 3 + 1 + 3 =
    // 11 characters. A rule goes below the last selected line, or takes the place of an empty one,
    // with the caret on the line after it. Moved lines carry the selection along at the same
    // columns: {5, 1} in "two" becomes {1, 1}. Indenting passes over empty lines.
    const Case cases[] = {
        {{"a\nb\nc", {2, 3}, "a\n```\nb\nc\n```", {2, 11}}, "qCodeBlock:"},
        {{"", {0, 0}, "```\n\n```", {4, 0}}, "qCodeBlock:"},
        {{"ab\ncd", {1, 0}, "ab\n---\n\ncd", {7, 0}}, "qRule:"},
        {{"\nx", {0, 0}, "---\n\nx", {4, 0}}, "qRule:"},
        {{"a\nb\nc", {0, 3}, "a\nb\n---\n\nc", {8, 0}}, "qRule:"},
        {{"one\ntwo", {5, 1}, "two\none", {1, 1}}, "qMoveUp:"},
        {{"one\ntwo\nthree\n", {4, 2}, "two\none\nthree\n", {0, 2}}, "qMoveUp:"},
        {{"one\ntwo", {0, 0}, "one\ntwo", {0, 0}}, "qMoveUp:"},
        {{"one\ntwo\nthree", {0, 5}, "three\none\ntwo", {6, 5}}, "qMoveDown:"},
        {{"one\ntwo", {5, 0}, "one\ntwo", {5, 0}}, "qMoveDown:"},
        // A selection that ends where a line starts does not take that line along.
        {{"one\ntwo\nthree", {0, 4}, "two\none\nthree", {4, 4}}, "qMoveDown:"},
        {{"a\n\tb\nc", {0, 0}, "\ta\n\tb\nc", {1, 0}}, "qIndent:"},
        {{"a\n\n b", {0, 5}, "\ta\n\n\t b", {0, 7}}, "qIndent:"},
    };
    for (const Case &c : cases) {
        Editor e(c.edit.given, c.edit.selection);
        // A known command returns true even when there is nothing to do, as when the first line is
        // moved up; only an unknown name gives false.
        EXPECT_TRUE(e.tv()->perform(c.command));
        EXPECT_EQ(e.text(), QString(c.edit.expected)) << c.command << " on " << c.edit.given;
        EXPECT_EQ(e.selection(), c.edit.after) << c.command << " on " << c.edit.given;
    }
    Editor e("x", {0, 0});
    EXPECT_FALSE(e.tv()->perform("qNoSuchCommand:"));
}

TEST(EditorCommands, TheDateIsTheLocalDayAsMarkersWriteIt)
{
    // Near midnight UTC the user's own calendar day is already the next one.
    Clock::setTimeZone(QTimeZone("Pacific/Kiritimati"));
    // Kiritimati is 14 hours ahead of UTC, so 20:00 on the 15th is 10:00 on the 16th there.
    Clock::setFixedNow(QDateTime(QDate(2026, 12, 15), QTime(20, 0), QTimeZone::utc()));
    Editor e("", {0, 0});
    e.tv()->perform("qDate:");
    EXPECT_EQ(e.text(), "2026-12-16");
    Clock::setTimeZone(QTimeZone("America/Los_Angeles"));
    // The opposite case: Los Angeles is 8 hours behind in December, so 03:00 UTC on the 16th is
    // still 19:00 on the 15th. The second date lands right after the first because the caret stays
    // behind inserted text.
    Clock::setFixedNow(QDateTime(QDate(2026, 12, 16), QTime(3, 0), QTimeZone::utc()));
    e.tv()->perform("qDate:");
    EXPECT_EQ(e.text(), "2026-12-162026-12-15");
    Clock::reset();
}

TEST(EditorCommands, TickingGivesFeedbackAndRollsRepeatingTasksForward)
{
    int feedback = 0;
    // The replacement player counts calls instead of making a sound.
    CompletionFeedback::setSoundPlayer([&] { ++feedback; });
    const QDateTime now(QDate(2026, 12, 15), QTime(9, 0));
    Clock::setFixedNow(now);

    // The selection of 15 covers both lines. While one task is open the command completes them
    // together, and one command gives one feedback; once both are done it reopens them silently.
    Editor mixed("- [ ] a\n- [x] b", {0, 15});
    mixed.tv()->perform("qToggleDone:");
    EXPECT_EQ(mixed.text(), "- [x] a\n- [x] b");
    EXPECT_EQ(feedback, 1);

    mixed.tv()->perform("qToggleDone:");
    EXPECT_EQ(mixed.text(), "- [ ] a\n- [ ] b");
    EXPECT_EQ(feedback, 1);

    const QString repeating = "- [ ] Water plants @when(2026-12-15) @every(day)";
    Editor rolled(repeating, {3, 0});
    rolled.tv()->perform("qToggleDone:");
    // A repeating task is not ticked: its box stays open and the line is replaced by the one
    // advanceRecurring gives for the same moment. The fallback "?" makes the comparison fail if
    // that function returns nothing.
    EXPECT_EQ(rolled.text(), TaskMarkers::advanceRecurring(repeating, now).value_or("?"));
    EXPECT_TRUE(rolled.text().startsWith("- [ ] "));
    EXPECT_EQ(feedback, 2);

    // A view that refuses the change gives no feedback.
    Editor locked("- [ ] a", {0, 0});
    locked.tv()->setReadOnly(true);
    locked.tv()->perform("qToggleDone:");
    EXPECT_EQ(locked.text(), "- [ ] a");
    EXPECT_EQ(feedback, 2);
    // The player refers to the local counter, so it has to be cleared before the test returns.
    CompletionFeedback::setSoundPlayer({});
    Clock::reset();
}

TEST(EditorCommands, ACommandIsItsOwnNamedUndoStep)
{
    Editor e("", {0, 0});
    QTest::keyClicks(e.tv(), "abc");
    QTest::keyClick(e.tv(), Qt::Key_B, Qt::ControlModifier);
    // Without a selection, bold inserts both pairs of marks at once. The undo below removes these
    // four characters and leaves the typed letters, so the command did not merge with the typing
    // before it.
    ASSERT_EQ(e.text(), "abc****");
    EXPECT_EQ(e.tv()->undoStack()->undoText(), "Bold");
    QTest::keyClick(e.tv(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.text(), "abc");

    // A command that changes nothing leaves no name behind for the next typing.
    e.tv()->setSelection({0, 0});
    // The text has a single line, so there is nothing to move. If the command's name were kept,
    // the letter typed next would be listed under it instead of "Typing".
    e.tv()->perform("qMoveUp:");
    e.tv()->setSelection({3, 0});
    QTest::keyClicks(e.tv(), "d");
    EXPECT_EQ(e.tv()->undoStack()->undoText(), "Typing");
}

TEST(EditorCommands, EscapeGoesToTheHostWhenItListens)
{
    Editor e("text", {2, 0});
    int escapes = 0;
    QObject::connect(e.tv(), &MarkdownTextView::escapePressed, [&] { ++escapes; });
    QTest::keyClick(e.tv(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(e.text(), "text");
}

TEST(EditorTables, CellsLieBetweenUnescapedPipes)
{
    struct Case
    {
        const char *row;
        QList<TextRange> cells;
    };
    // Ranges leave out the spaces around a cell's text: in "| a | bc |" they are {2, 1} and {6,
    // 2}. An escaped pipe belongs to its cell, so "a \| b" is one cell of 6 characters. An empty
    // cell still gives a caret position, one space after its pipe where there is room.
    const Case cases[] = {
        {"| a | bc |", {{2, 1}, {6, 2}}},
        {"a | b", {{0, 1}, {4, 1}}},
        {"| a \\| b | c", {{2, 6}, {11, 1}}},
        {"|  | x |", {{2, 0}, {5, 1}}},
        {"||", {{1, 0}}},
        {"no pipes", {{0, 8}}},
    };
    for (const Case &c : cases) {
        const QString row = c.row;
        Editor e(row);
        EXPECT_EQ(e.tv()->cellRanges({0, row.size()}), c.cells) << c.row;
    }
    Editor e("x | a \\| b `|`");
    // The escaped pipe at 7 is left out, but the one inside the code span at 12 counts: backquotes
    // do not protect a pipe.
    EXPECT_EQ(e.tv()->pipePositions({0, 14}), (QList<qsizetype>{2, 12}));
}

TEST(EditorTables, TabAndShiftTabWalkTheCellsAndTheLastTabAddsARow)
{
    const QString table = "| A | B |\n| --- | --- |\n| 1 | 2 |";
    Editor e("intro\n\n" + table + "\n\nafter", {9, 0}); // in "A"
    ASSERT_TRUE(e.tv()->tableAtCaret());
    // Shift+Tab arrives from a keyboard as Backtab with Shift held, so the modifier is sent along
    // with it.
    auto press = [&](Qt::Key key) {
        QTest::keyClick(e.tv(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    };
    // "intro" and two newlines take 7 characters. Offsets below count from the table's first pipe,
    // where the rows start at 0, 10 and 24.
    const qsizetype start = 7;

    press(Qt::Key_Backtab); // the first cell: nothing
    EXPECT_EQ(e.selection(), TextRange(start + 2, 0));
    press(Qt::Key_Tab);
    EXPECT_EQ(e.selection(), TextRange(start + 7, 0)); // end of "B"
    press(Qt::Key_Tab); // past the delimiter row
    EXPECT_EQ(e.selection(), TextRange(start + 27, 0)); // end of "1"
    press(Qt::Key_Tab);
    press(Qt::Key_Backtab);
    EXPECT_EQ(e.selection(), TextRange(start + 27, 0));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab); // the last cell adds a row
    EXPECT_EQ(e.text(), "intro\n\n" + table + "\n|  |  |\n\nafter");
    // The new row starts one newline after the table's 33 characters, at 34, and its first cell's
    // caret is two further, at 36. After "x" is typed the second cell is at 40, which is the size
    // plus 7.
    EXPECT_EQ(e.selection(), TextRange(start + table.size() + 3, 0));
    QTest::keyClicks(e.tv(), "x");
    press(Qt::Key_Tab);
    EXPECT_EQ(e.text(), "intro\n\n" + table + "\n| x |  |\n\nafter");
    EXPECT_EQ(e.selection(), TextRange(start + table.size() + 7, 0));

    // Outside the table Tab is the list rule again: a tab character.
    e.tv()->setSelection({0, 0});
    EXPECT_FALSE(e.tv()->tableAtCaret());
    press(Qt::Key_Tab);
    EXPECT_TRUE(e.text().startsWith("\tintro"));
}
