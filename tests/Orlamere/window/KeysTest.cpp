/*
 * Checks the keyboard from the shortcut table to what the window does with a key. The table's own
 * rules come first: no two rows in overlapping scopes share a key, and its spelling is Qt's
 * portable one, so keys from menus, editor and welcome note can be compared as plain strings. The
 * tests after that open a small library in a real window, press keys and read the outcome from the
 * view's state, the store or a spy on the shared CommandBus. The bus, key monitors and settings
 * outlive a single test, so spies are cleared between steps and a changed setting is removed
 * again.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWindow>

#include "StoreWindow.h"
#include "base/CountsReveal.h"
#include "commandbar/BarCommand.h"
#include "commandbar/CommandShortcuts.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorShortcuts.h"
#include "editor/FindBar.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/FastShortcuts.h"
#include "keyboard/TripleCommand.h"
#include "keys/ShortcutTable.h"
#include "list/NoteListView.h"
#include "platform/Defaults.h"
#include "store/BuiltInLibrary.h"
#include "store/Favorites.h"
#include "window/PromptSheet.h"

namespace {

// Takes the first argument of each recorded signal in the order sent, so comparing the result with
// a list checks order and number as well as names: a command sent twice fails.
QStringList commandsOf(const QSignalSpy &spy)
{
    QStringList names;
    for (const auto &args : spy)
        names << args.at(0).toString();
    return names;
}

// Walks submenus depth first and returns only the end actions, since an action that opens a
// submenu is replaced by that submenu's contents. Separators come along too, but carry no
// shortcuts. The menu is used unchecked, so the callers rely on each entry of the menu bar having
// one.
QList<QAction *> menuActions(QMenu *menu)
{
    QList<QAction *> all;
    for (QAction *a : menu->actions()) {
        if (a->menu())
            all += menuActions(a->menu());
        else
            all << a;
    }
    return all;
}

} // namespace

// One key, one command, in any place the keyboard can be; every key written the Linux way; none
// of the keys desktops keep for themselves.
TEST(Keys, OneTableWithoutCollisions)
{
    const QList<ShortcutTable::Row> &rows = ShortcutTable::rows();
    const QStringList taken
        = {"Ctrl+Alt+T", "Ctrl+Alt+L", "Ctrl+Alt+Up", "Ctrl+Alt+Down", "Ctrl+Alt+Backspace", "Ctrl+Alt+Del"};
    for (int i = 0; i < rows.size(); ++i) {
        for (const QString &keys : rows[i].keys) {
            SCOPED_TRACE((rows[i].name + " " + keys).toStdString());
            const QKeySequence sequence(keys, QKeySequence::PortableText);
            // Reading the text and writing it back must give the same text. Other tests look these
            // strings up in sets built with toString, where another spelling of the same key would
            // count as missing.
            EXPECT_EQ(sequence.toString(QKeySequence::PortableText), keys);
            EXPECT_FALSE(taken.contains(keys));
            EXPECT_FALSE(keys.contains("Meta")) << "the Super key belongs to the desktop";
            // Starting at i + 1 compares each pair of rows once and never a row with itself. Rows
            // whose scopes don't overlap may share a key, because the keyboard can't be in both
            // places at the same time.
            for (int j = i + 1; j < rows.size(); ++j) {
                if (ShortcutTable::overlaps(rows[i].scope, rows[j].scope)) {
                    EXPECT_FALSE(rows[j].keys.contains(keys)) << rows[j].name.toStdString();
                }
            }
        }
    }
    for (const ShortcutTable::Moved &m : ShortcutTable::moved())
        EXPECT_EQ(ShortcutTable::keys(m.name), m.chosen) << m.name.toStdString();
    // The key here is the plus sign itself, which also joins the parts of a shortcut, so splitting
    // the text at each plus would lose it. The caps must still come out as Ctrl and +.
    EXPECT_EQ(ShortcutTable::keyCaps("textBigger"), (QStringList{"Ctrl", "+"}));
    EXPECT_EQ(ShortcutTable::keyCaps("newFolder"), (QStringList{"Ctrl", "Shift", "N"}));
    // A known name in braces becomes its keys and an unknown one stays as written, braces
    // included. That is why a brace left in the finished welcome text, looked for in the next
    // test, shows a name the table couldn't fill.
    EXPECT_EQ(ShortcutTable::fill("{qBold:} and {nothing}"), "Ctrl+B and {nothing}");

    // The menus built from it hold no key twice.
    StoreWindow w;
    w.openBuiltIn({"# A"});
    // Maps each key to the text of the action that has it. One map serves the whole menu bar, so a
    // key used in two different menus is caught as well, and the message names both actions.
    QHash<QString, QString> owner;
    for (QAction *top : w.window.menuBar()->actions())
        for (QAction *a : menuActions(top->menu()))
            for (const QKeySequence &k : a->shortcuts()) {
                const QString text = k.toString(QKeySequence::PortableText);
                EXPECT_FALSE(owner.contains(text)) << text.toStdString() << " " << a->text().toStdString() << " and "
                                                   << owner.value(text).toStdString();
                owner.insert(text, a->text());
            }
}

// Every key the welcome note teaches is answered, by the key layer, a menu or the editor.
TEST(Keys, EveryKeyOfTheWelcomeNoteIsAnswered)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    QSet<QString> menuKeys;
    for (QAction *top : w.window.menuBar()->actions())
        for (QAction *a : menuActions(top->menu()))
            for (const QKeySequence &k : a->shortcuts())
                menuKeys.insert(k.toString(QKeySequence::PortableText));
    // The editor's bindings go through QKeySequence into portable text like the menu keys above,
    // so that both sets can be searched with the table's strings.
    QSet<QString> editorKeys;
    for (const EditorShortcuts::Binding &b : EditorShortcuts::bindings())
        editorKeys.insert(QKeySequence(b.keys).toString(QKeySequence::PortableText));
    const QStringList names = ShortcutTable::namesIn(BuiltInLibrary::welcomeTemplate());
    // Without a lower limit, a template in which no names were found would leave the loop below
    // with nothing to check, and the test would pass.
    ASSERT_GE(names.size(), 20);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString keys = ShortcutTable::keys(name);
        // An assertion, not an expectation: a name without keys ends the test here, before its row
        // is looked up and dereferenced below.
        ASSERT_FALSE(keys.isEmpty());
        EXPECT_TRUE(BuiltInLibrary::welcomeText().contains(keys));
        const ShortcutTable::Row *row = ShortcutTable::row(name);
        const bool fixed = row->fixed;
        // Return in the list and Escape in the editor are the columns' own keys (tested below).
        const bool own = name == "listOpen" || name == "editorEscape";
        EXPECT_TRUE(fixed || own || menuKeys.contains(keys) || editorKeys.contains(keys));
    }
    EXPECT_FALSE(BuiltInLibrary::welcomeText().contains('{'));

    // The window's keys of the note, pressed as a user would.
    int opened = 0, settings = 0;
    // Counting handlers make the result exact: each press has to reach its menu operation once,
    // and a key answered by two layers would show as 2.
    w.menus->setHandler(MenuBar::Operation::openLibraryFolder, [&] { ++opened; });
    w.menus->setHandler(MenuBar::Operation::settings, [&] { ++settings; });
    w.show();
    w.settle();
    w.press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    w.press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings, 1);
    w.press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(w.view->state().showQuickOpen);
    // Ctrl+K has already opened quick open. The search key pressed on top of it must leave it
    // showing, not switch it off.
    w.press(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(w.view->state().showQuickOpen);
    w.press(Qt::Key_Return);
    EXPECT_TRUE(KeyLayer::focusedEditor()) << "Return in the list edits the note";
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(KeyLayer::focusedEditor()) << "Escape goes back to the list";
    EXPECT_EQ(w.view->currentColumn(), 1);
}

// The fixed keys act before the menus and the focused view; the others go on to them.
TEST(Keys, FixedKeysComeFirstAndTheRestPassOn)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A\nline", "# B\nline"});
    // A favorite note is stored under "note:" and its UUID in upper case without braces. Alt+1
    // means the first favorite, index 0, so A is made the favorite while B is selected; the jump
    // then shows as a changed selection.
    w.store.favoriteKeys().set("note:" + ids.at(0).toString(QUuid::WithoutBraces).toUpper(), true);
    w.show();
    QSignalSpy commands(&CommandBus::shared(), &CommandBus::vellCommand);

    // In the list.
    w.view->setSelection(ids.at(1));
    w.press(Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(commandsOf(commands), QStringList{"favoriteIndex:0"});
    EXPECT_EQ(w.view->state().selection, ids.at(0));
    w.send("focusList");
    commands.clear();
    w.press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(commandsOf(commands), QStringList{"search"});
    commands.clear();
    w.press(Qt::Key_B, Qt::ControlModifier); // Bold: the menu's, and nobody edits
    EXPECT_TRUE(commands.isEmpty());
    w.press(Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier); // Ctrl+Shift+] on a US keyboard
    EXPECT_EQ(commandsOf(commands), QStringList{"focusNext"});
    EXPECT_TRUE(KeyLayer::focusedEditor());

    // In the editor.
    MarkdownTextView *editor = KeyLayer::focusedEditor();
    commands.clear();
    // The same digit does different work by modifier: Alt+1 above went to a favorite, while Ctrl+1
    // turns the caret's line into a heading, "Title" into "# Title".
    editor->setPlainText("Title");
    w.press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), "# Title");
    w.press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(commands.isEmpty()) << "Ctrl+F in the editor finds in the note";
    EXPECT_TRUE(w.view->panes().findBar->isVisible());
    // The match follows the typing, and Return steps on round the note.
    editor->setPlainText("# Title\ntitle");
    // In "# Title\ntitle" the text "it" stands at 3 and at 9. Typing on to "itle" must keep the
    // match at 3 and only lengthen it; a search that moved on with each letter would land on 9.
    // Return then goes to 9, and the next one wraps to 3.
    QTest::keyClicks(w.view->panes().findBar->field(), "it");
    EXPECT_EQ(editor->textCursor().selectionStart(), 3);
    QTest::keyClicks(w.view->panes().findBar->field(), "le");
    EXPECT_EQ(editor->textCursor().selectedText(), "itle");
    EXPECT_EQ(editor->textCursor().selectionStart(), 3);
    QTest::keyClick(w.view->panes().findBar->field(), Qt::Key_Return);
    EXPECT_EQ(editor->textCursor().selectionStart(), 9);
    QTest::keyClick(w.view->panes().findBar->field(), Qt::Key_Return);
    EXPECT_EQ(editor->textCursor().selectionStart(), 3);
    w.view->panes().findBar->dismiss();
    editor->setPlainText("# Title");
    w.press(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    // The spy was last cleared before Ctrl+1, so finding only "search" here also proves that the
    // heading, the find bar and its steps sent no command on the bus.
    EXPECT_EQ(commandsOf(commands), QStringList{"search"});
    commands.clear();
    const int before = int(w.store.notes().size());
    w.press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w.store.notes().size(), before + 1);

    // Ctrl+Backspace in the list deletes the selection; in the editor it deletes a word.
    w.send("focusList");
    const QUuid doomed = *w.view->state().selection;
    w.view->panes().noteList->listView()->setFocus();
    w.press(Qt::Key_Backspace, Qt::ControlModifier);
    // Either outcome counts as deleted: the note is no longer in the store, or it is still there
    // but marked as trashed.
    EXPECT_FALSE(w.store.note(doomed) && !w.store.note(doomed)->trashed());
}

TEST(Keys, GoKeysAndTheirHint)
{
    StoreWindow w;
    const QList<QUuid> ids = w.openBuiltIn({"# A", "# B"});
    w.store.favoriteKeys().set("note:" + ids.at(0).toString(QUuid::WithoutBraces).toUpper(), true);
    w.show();
    w.send("focusList");
    QSignalSpy commands(&CommandBus::shared(), &CommandBus::vellCommand);
    struct Row
    {
        const char *keys; // typed one after another
        QStringList commands;
        int beeps;
        bool hintAfter;
    };
    // A shifted second letter counts like the plain one, so gT equals gt, but J and G alone do
    // nothing and don't beep. Digits count from 1 and the command from 0, so g3 sends
    // favoriteIndex:2, even with a single favorite in the store. A second key that leads nowhere
    // beeps once.
    const Row rows[] = {
        {"gt", {"go:todo"}, 0, false}, {"gT", {"go:todo"}, 0, false}, {"g3", {"favoriteIndex:2"}, 0, false},
        {"g0", {}, 1, false},          {"gz", {}, 1, false},          {"g", {}, 0, true},
        {"j", {"next"}, 0, false},     {"J", {}, 0, false},           {"G", {}, 0, false},
        {"c", {"new"}, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys);
        // Puts back what the row before changed: gt leaves the home folder, for one. The spy is
        // cleared after these two, so that it holds only what the row's own keys send. The beep
        // counter runs on through the test, hence the difference taken below.
        w.send("goHome");
        w.send("focusList");
        commands.clear();
        const int beeps = w.beeps;
        for (const char *k = row.keys; *k; ++k) {
            const char c = *k;
            const bool upper = c >= 'A' && c <= 'Z';
            // Sent to the QWindow rather than to a widget, so the key takes the way a real one
            // does and the key layer sees it first. Capitals need Shift passed along, as a
            // keyboard would report it.
            QTest::keyClick(w.window.windowHandle(), c, upper ? Qt::ShiftModifier : Qt::NoModifier);
        }
        w.settle();
        EXPECT_EQ(commandsOf(commands), row.commands);
        EXPECT_EQ(w.beeps - beeps, row.beeps);
        EXPECT_EQ(w.view->state().keyHint.has_value(), row.hintAfter);
        EXPECT_EQ(w.view->panes().keyHintToast->isVisible(), row.hintAfter);
        // The row with a lone g leaves go mode waiting. Ended here, it can't take the j of the
        // next row as its second key.
        FastShortcuts::endGoKeys();
    }
    w.send("focusList");
    QTest::keyClick(w.window.windowHandle(), 'g');
    EXPECT_EQ(w.view->state().keyHint, FastShortcuts::hintText());
    EXPECT_EQ(FastShortcuts::hintText(),
              QString::fromUtf8("g →  t To-Dos  ·  n Notes  ·  r Recent  ·  i Inbox  ·  h "
                                "Home folder  ·  a Archive  ·  d Trash  ·  1–9 Favorites"));
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(w.view->state().keyHint);
    // Unanswered, go mode ends by itself.
    QTest::keyClick(w.window.windowHandle(), 'g');
    // The hint going away is only half the check: the j pressed next must send "next", which shows
    // that the mode itself has ended and not just its toast.
    ASSERT_TRUE(VellTest::waitFor([&] { return !w.view->state().keyHint; }, std::chrono::seconds(4)));
    commands.clear();
    QTest::keyClick(w.window.windowHandle(), 'j');
    EXPECT_EQ(commandsOf(commands), QStringList{"next"});

    // In a text field letters are typing.
    w.press(Qt::Key_Return);
    ASSERT_TRUE(KeyLayer::focusedEditor());
    commands.clear();
    QTest::keyClick(w.window.windowHandle(), 'g');
    QTest::keyClick(w.window.windowHandle(), 'j');
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_FALSE(w.view->state().keyHint);
}

// Keys are tried at both windows: Ctrl+N at the main one must make no note, and j at the sheet's
// own must arrive as text in its field instead of moving through the list. The sheet has a window
// handle of its own to send to only once it is shown, so its visibility is asserted first.
TEST(Keys, NothingFiresWhileAPromptIsUp)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    w.send("addTagSelected");
    ASSERT_TRUE(w.view->panes().promptSheet->isVisible());
    QSignalSpy commands(&CommandBus::shared(), &CommandBus::vellCommand);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(w.view->panes().promptSheet->windowHandle(), 'j');
    w.settle();
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(w.store.notes().size(), 1);
    EXPECT_EQ(w.view->panes().promptSheet->field()->text(), "j");
}

TEST(Keys, TripleTapOfTheRightCtrlKey)
{
    TripleCommand &triple = TripleCommand::shared();
    triple.start();
    QSignalSpy commands(&CommandBus::shared(), &CommandBus::vellCommand);
    // Qt reports both Ctrl keys as Key_Control. Only the native scan code and key symbol passed
    // here tell right from left.
    const auto ctrl = [](QEvent::Type type, bool right) {
        return QKeyEvent(type, Qt::Key_Control, type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier,
                         right ? TripleCommand::rightControlCode : 37, right ? TripleCommand::rightControlSym : 0xffe3,
                         0);
    };
    // Times are seconds from the start of the row. They are handed to the monitor with each event,
    // so holds and pauses are tested without waiting.
    struct Tap
    {
        double down, up;
        bool right = true;
    };
    struct Row
    {
        const char *name;
        QList<Tap> taps;
        int fired;
    };
    // The held row fails by its second tap, down for 0.4 s where the others last 0.1 s. In the
    // last row taps two to four take only 0.5 s together and would fire again if the count weren't
    // cleared after the third.
    const Row rows[] = {
        {"three quick taps", {{0, 0.1}, {0.2, 0.3}, {0.4, 0.5}}, 1},
        {"the left key", {{0, 0.1, false}, {0.2, 0.3, false}, {0.4, 0.5, false}}, 0},
        {"one held too long", {{0, 0.1}, {0.2, 0.6}, {0.7, 0.8}}, 0},
        {"spread over more than 0.9 s", {{0, 0.1}, {0.5, 0.6}, {1.0, 1.1}}, 0},
        {"a fourth tap counts anew", {{0, 0.1}, {0.2, 0.3}, {0.4, 0.5}, {0.6, 0.7}}, 1},
    };
    // The clock moves on 10 s before each row, far more than the 0.9 s allowed, so a tap left over
    // from one row, like the fourth of the last, can't count in the next.
    double clock = 100;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        commands.clear();
        clock += 10;
        for (const Tap &t : row.taps) {
            const QKeyEvent down = ctrl(QEvent::KeyPress, t.right);
            const QKeyEvent up = ctrl(QEvent::KeyRelease, t.right);
            triple.handle(&down, clock + t.down);
            triple.handle(&up, clock + t.up);
        }
        EXPECT_EQ(commands.size(), row.fired);
    }
    // A key between the taps starts the count again.
    commands.clear();
    clock += 10;
    const QKeyEvent down = ctrl(QEvent::KeyPress, true), up = ctrl(QEvent::KeyRelease, true);
    // The taps have the times of the first row, which fires. The A at 0.15 s is the only
    // difference, and after it just two taps are left to count.
    const QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    triple.handle(&down, clock);
    triple.handle(&up, clock + 0.1);
    triple.handle(&other, clock + 0.15);
    triple.handle(&down, clock + 0.2);
    triple.handle(&up, clock + 0.3);
    triple.handle(&down, clock + 0.4);
    triple.handle(&up, clock + 0.5);
    EXPECT_TRUE(commands.isEmpty());

    // Through the key layer, as the desktop delivers them: the press comes as the shortcut check.
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    commands.clear();
    for (int i = 0; i < 3; ++i) {
        QKeyEvent press = ctrl(QEvent::ShortcutOverride, true);
        QKeyEvent release = ctrl(QEvent::KeyRelease, true);
        QCoreApplication::sendEvent(w.window.windowHandle(), &press);
        QCoreApplication::sendEvent(w.window.windowHandle(), &release);
    }
    w.settle();
    EXPECT_EQ(commandsOf(commands), QStringList{"revealInTree"});
}

TEST(Keys, HoldingCtrlAloneRevealsCounts)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    CountsReveal &reveal = CountsReveal::shared();
    reveal.start();
    QTest::keyPress(w.window.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    // Holding Ctrl for 600 ms must not be enough, so a normal shortcut doesn't flash the counts.
    // After that they get up to two more seconds to appear.
    VellTest::spin(std::chrono::milliseconds(600));
    EXPECT_FALSE(reveal.shows());
    ASSERT_TRUE(VellTest::waitFor([&] { return reveal.shows(); }, std::chrono::seconds(2)));
    w.press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_FALSE(reveal.shows()) << "any key hides them again";
    QTest::keyRelease(w.window.windowHandle(), Qt::Key_Control);
    // Ctrl with Shift never reveals.
    QTest::keyPress(w.window.windowHandle(), Qt::Key_Control, Qt::ControlModifier | Qt::ShiftModifier);
    // Something that must not happen gives no signal to wait for, so the time is fixed. It has to
    // stay longer than the hold that reveals the counts with Ctrl alone, or the check would prove
    // nothing.
    VellTest::spin(std::chrono::milliseconds(1200));
    EXPECT_FALSE(reveal.shows());
    QTest::keyRelease(w.window.windowHandle(), Qt::Key_Control);
}

TEST(Keys, ATwoFingerSwipeShowsAndHidesTheSideColumns)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    const QPointingDevice touchpad(QStringLiteral("touchpad"), 7, QInputDevice::DeviceType::TouchPad,
                                   QPointingDevice::PointerType::Finger, QInputDevice::Capability::Scroll, 2, 0);
    SwipeMonitor &monitor = SwipeMonitor::shared();
    qint64 now = 1000;
    // Plays one gesture: a begin, an update for each further delta and an end with no movement, 16
    // apart on a clock that runs on between gestures. Momentum replaces the phase of all the
    // events. Without touch the pixel delta is empty and only the angle delta is filled, as with a
    // wheel mouse.
    const auto gesture = [&](QList<QPoint> deltas, bool touch = true, bool momentum = false) {
        QList<Qt::ScrollPhase> phases;
        for (int i = 0; i < deltas.size(); ++i)
            phases << (i == 0 ? Qt::ScrollBegin : Qt::ScrollUpdate);
        phases << Qt::ScrollEnd;
        deltas << QPoint();
        for (int i = 0; i < deltas.size(); ++i) {
            const Qt::ScrollPhase phase = momentum ? Qt::ScrollMomentum : phases.at(i);
            QWheelEvent e(QPointF(10, 10), QPointF(10, 10), touch ? deltas.at(i) : QPoint(), deltas.at(i) * 2,
                          Qt::NoButton, Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedBySystem,
                          touch ? &touchpad : QPointingDevice::primaryPointingDevice());
            monitor.handleScroll(&e, &w.window, now += 16);
        }
        w.settle();
    };
    using C = ContentView::Columns;
    struct Row
    {
        const char *name;
        QList<QPoint> deltas;
        bool touch;
        bool momentum;
        C after;
    };
    // The rows share one window and build on each other: the second hides a column and the third
    // brings it back. 70 across with 30 down is refused and with 20 down accepted, so the limit
    // lies between these slopes. The second row's extra 40 comes in the same gesture and must not
    // hide another column.
    const Row rows[] = {
        {"70 across, 30 down: too steep", {{35, 15}, {35, 15}}, true, false, C::all},
        {"70 across, 20 down: hide, once", {{35, 10}, {35, 10}, {40, 0}}, true, false, C::doubleColumn},
        {"the other way: reveal", {{-35, 10}, {-35, 10}}, true, false, C::all},
        {"a wheel mouse", {{-100, 0}}, false, false, C::all},
        {"momentum after the fingers lifted", {{-100, 0}}, true, true, C::all},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        gesture(row.deltas, row.touch, row.momentum);
        EXPECT_EQ(w.view->state().columns, row.after);
    }
    Defaults::standard().setBool("swipeToToggle", false);
    gesture({{-100, 0}});
    EXPECT_EQ(w.view->state().columns, C::all);
    // Removed rather than set to true, so the default decides again for later tests. The check
    // above is an expectation, which lets this line run even when it fails.
    Defaults::standard().remove("swipeToToggle");
}

TEST(Keys, ColumnRoutersAndTheirTests)
{
    // Qt has separate codes for the keypad's Enter and the main Return key; the router must treat
    // them as one.
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(KeyRouter::key(&enter), KeyRouter::Key::ret);
    StoreWindow w;
    w.openBuiltIn({"# A", "# B"});
    w.show();
    w.send("focusList");
    EXPECT_TRUE(KeyRouter::listOwnsKeys(ListFocus::list));
    EXPECT_FALSE(KeyRouter::listOwnsKeys(ListFocus::sidebar));
    // The list's own keys come before the menus: Ctrl+A marks every note instead of Select All.
    w.press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.view->state().marked.size(), 2);
    // Declared after w, so it is destroyed first and takes itself out of its parent. The other way
    // round, the view would try to delete an object that lives on the stack.
    QLineEdit field(w.view);
    field.show();
    field.setFocus();
    w.settle();
    EXPECT_FALSE(KeyRouter::listOwnsKeys(ListFocus::list)) << "a text field has the keys";
}

// What the coach is told: a click reports the command's keys, a key press a keyboard use.
TEST(Keys, CommandsTellHowTheyWereInvoked)
{
    StoreWindow w;
    w.openBuiltIn({"# A"});
    w.show();
    QSignalSpy used(&CommandBus::shared(), &CommandBus::commandUsed);
    w.press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(used.size(), 1);
    EXPECT_EQ(used.at(0).at(1).value<CommandBus::Trigger>(), CommandBus::Trigger::key);
    used.clear();
    // Sent from code with no key behind it, the command must report no trigger; the one from the
    // key press before must not stick.
    sendCommand("pin");
    EXPECT_EQ(used.at(0).at(1).value<CommandBus::Trigger>(), CommandBus::Trigger::none);

    // The coach's titles and keys are the command bar's: its command rows that show keys.
    const QList<BarCommand> builtIn = BarCommand::all(w.store);
    const auto table = CommandShortcuts::build(builtIn);
    EXPECT_EQ(table.value("new"), (CommandShortcuts::Entry{"New Note", {"Ctrl", "N"}}));
    EXPECT_EQ(table.value("next").keys, (QStringList{"Alt", "Down"}));
    EXPECT_TRUE(table.contains("archive"));
    // Keys in the shortcut table aren't enough for an entry: newFolder has Ctrl+Shift+N there, and
    // "qBold:" has Ctrl+B, yet neither may appear here.
    EXPECT_FALSE(table.contains("newFolder"));
    EXPECT_FALSE(table.contains("reveal"));
    for (const char *none : {"clearScope", "lockAll", "section:1", "openFolder:a", "qBold:", "settings", ""})
        EXPECT_FALSE(table.contains(none)) << none;
    for (const BarCommand &row : builtIn) {
        // A row's action is a variant, and rows that hold something other than a command give null
        // here and are skipped. Bar rows that send the same command must therefore agree on their
        // title.
        const auto *command = std::get_if<BarCommand::Command>(&row.action);
        if (command && table.contains(command->name)) {
            EXPECT_EQ(table.value(command->name).title, row.title) << row.title.toStdString();
        }
    }
    for (const CommandShortcuts::Entry &entry : table) {
        EXPECT_FALSE(entry.keys.isEmpty() || entry.keys.contains("Current")) << entry.title.toStdString();
    }
    // The entries depend on the kind of library open, so the table is built anew after the switch:
    // archive goes, and reveal, absent before, appears as "Show in Files".
    w.openFolder(testFolder());
    const auto folders = CommandShortcuts::build(BarCommand::all(w.store));
    EXPECT_FALSE(folders.contains("archive"));
    EXPECT_EQ(folders.value("reveal").title, "Show in Files");
    EXPECT_EQ(folders.value("focusNext").keys, (QStringList{"Ctrl", "Shift", "]"}));
}
