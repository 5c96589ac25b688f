// The to-do pane in the real window over a folder library on disk: what the sections show, what
// clicks, keys, ticks and drops do to the notes.
#include <QAbstractScrollArea>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TodoWindowSupport.h"
#include "editor/EditorColumn.h"
#include "platform/Calendar.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"
#include "todos/TodoListView.h"
#include "window/ContentView.h"
#include "window/CountsReveal.h"
#include "window/StoreFeed.h"

namespace {
using Kind = TodoListView::Row::Kind;

// Adds to the test window a way to read the pane as plain text and to send it real key and mouse
// events.
struct PaneWindow : TodoWindow
{
    // One string for each row, so a whole pane compares in one go: to-dos indented by two spaces a
    // level, a note's title in brackets, and other headers, day labels among them, after "# ". A
    // step one level down reads "  step".
    QStringList shown() const
    {
        QStringList out;
        for (const auto &r : pane()->rows()) {
            switch (r.kind) {
            case Kind::todo: out << QString(r.item->level() * 2, ' ') + r.item->task().text; break;
            case Kind::emptyState: out << "(empty)"; break;
            case Kind::noteHeader: out << "[" + r.item->note().title() + "]"; break;
            default: out << "# " + r.title;
            }
        }
        return out;
    }
    // The file on disk, which can lag behind the store, so tests wait for it.
    QString text(const QString &file) const { return QString::fromUtf8(VellTest::readFile(root + '/' + file)); }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Sent straight to the list, then the event loop runs once, so work the key queued is done
        // before the caller looks.
        QTest::keyClick(pane()->listWidget(), Qt::Key(k), mods);
        QApplication::processEvents();
    }
    void click(int row, bool twice = false)
    {
        // In a scroll area the mouse events belong to the viewport, so the click is sent there at
        // the row's position.
        QWidget *viewport = static_cast<QAbstractScrollArea *>(pane()->listWidget())->viewport();
        const QPoint at = pane()->rowRect(row).center() + QPoint(60, 0);
        if (twice)
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    }
};
} // namespace

TEST(TodoPane, SectionsAndTheEmptyState)
{
    PaneWindow w;
    w.open({{"Plan.md",
             "# Plan\n- [ ] today one @today\n  - [x] step\n- [ ] tonight @evening\n"
             "- [ ] soon @when(2099-01-02)\n- [ ] plain\n- [ ] maybe @someday\n- [x] finished\n"},
            {"Empty.md", "# Empty\nno to-dos\n"}});
    ASSERT_NE(w.pane(), nullptr);
    EXPECT_TRUE(w.pane()->isVisible());
    // The markers decide the section: a plain to-do falls under By Note below its note's title,
    // and a future date gets a day label. The ticked step stays under its open parent in Today.
    // Completed comes last and closed, so its header is the last row, which the click below relies
    // on.
    EXPECT_EQ(w.shown(),
              (QStringList{"# Today", "today one", "  step", "# This Evening", "tonight", "# Upcoming",
                           "# " + TodoListView::dayLabel(Calendar::startOfDay(QDate(2099, 1, 2))), "soon", "# By Note",
                           "[Plan]", "plain", "# Someday", "maybe", "# Completed"}));
    // The completed to-dos show when their header is clicked.
    w.click(int(w.pane()->rows().size()) - 1);
    // The last three rows are the header and its two to-dos. The step is listed here as well,
    // without the indent it has under its parent.
    EXPECT_EQ(w.shown().mid(w.shown().size() - 3), (QStringList{"# Completed", "step", "finished"}));

    // Only completed to-dos: their header alone; nothing at all: the empty state.
    w.store->updateText(w.id("Plan"), "# Plan\n- [x] finished\n", true);
    // The pane follows a change in the store a little later, so the new rows are waited for.
    ASSERT_TRUE(VellTest::waitFor([&] { return w.shown().first() == "# Completed"; }));
    w.store->updateText(w.id("Plan"), "# Plan\nall gone\n", true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.shown() == QStringList{"(empty)"}; }));
    // The empty state is a single row, and the parts of its height add up to 200.
    EXPECT_EQ(w.pane()->rows().first().height, 120 + 30 + 8 + 18 + 8 + 16);
}

TEST(TodoPane, ClicksSelectAndOpenTheLine)
{
    PaneWindow w;
    w.open({{"A.md", "# A\n- [ ] first @today\n"}, {"B.md", "# B\n\nwords\n- [ ] second @today\n"}});
    w.click(w.row("second"));
    EXPECT_EQ(w.view->selection(), w.id("B"));
    EXPECT_TRUE(w.view->editorColumn()->shownText().startsWith("# B"));
    EXPECT_EQ(w.pane()->selected(), (TodoKey{w.id("B"), 3}));
    EXPECT_TRUE(w.pane()->listWidget()->hasFocus()) << "a single click leaves the keyboard in the list";
    w.click(w.row("first"), true);
    EXPECT_EQ(w.view->selection(), w.id("A"));
    EXPECT_TRUE(VellTest::waitFor([&] { return !w.pane()->listWidget()->hasFocus(); }))
        << "a double click opens the note for typing";
}

TEST(TodoPane, KeysStepTickIndentAndReorder)
{
    PaneWindow w;
    w.open({{"N.md", "# N\n- [ ] one @today\n- [ ] two @today\n- [ ] three @today\n"}});
    w.pane()->focusList();
    w.key(Qt::Key_Up);
    EXPECT_EQ(w.pane()->selected()->line, 3) << "Up with nothing selected takes the last";
    w.key(Qt::Key_Down);
    EXPECT_EQ(w.pane()->selected()->line, 3) << "held at the end";
    w.key(Qt::Key_Up);
    EXPECT_EQ(w.pane()->selected()->line, 2);

    w.key(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] one @today\n- [ ] three @today\n- [ ] two @today\n");
    EXPECT_EQ(w.pane()->selected()->line, 3) << "the selection follows the moved to-do";
    w.key(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    // A refused move beeps and leaves the text alone; the count runs on through the test, so the
    // next refusal makes it 2.
    EXPECT_EQ(w.beeps, 1) << "the last sibling can't go further down";

    // Tab puts one tab character before the line, which makes "two" a child of "three"; Backtab
    // takes it away again.
    w.key(Qt::Key_Tab);
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] one @today\n- [ ] three @today\n\t- [ ] two @today\n");
    // Qt reports Shift+Tab as the Backtab key with Shift held, so the test sends both.
    w.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] one @today\n- [ ] three @today\n- [ ] two @today\n");
    w.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.beeps, 2) << "nothing to outdent";

    // Ctrl with an arrow is not the list's; Ctrl+Alt+Shift neither.
    const auto before = w.pane()->selected();
    w.key(Qt::Key_Down, Qt::ControlModifier);
    w.key(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.pane()->selected(), before);
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] one @today\n- [ ] three @today\n- [ ] two @today\n");

    // Space ticks after the grace time; the row shows ticked at once.
    w.key(Qt::Key_Space);
    // Checked right after the key, while the grace time still runs: the row is pending and the
    // stored text unchanged. The tick then reaches the store first and the file after it.
    EXPECT_TRUE(w.pane()->isPending(*w.pane()->selected()));
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] one @today\n- [ ] three @today\n- [ ] two @today\n");
    ASSERT_TRUE(VellTest::waitFor([&] { return w.stored("N").endsWith("- [x] two @today\n"); }));
    EXPECT_TRUE(VellTest::waitFor([&] { return w.text("N.md").endsWith("- [x] two @today\n"); }));
}

TEST(TodoPane, TickWritesTheClickedToDoEvenWhenLinesMoved)
{
    PaneWindow w;
    w.open({{"N.md", "# N\n- [ ] pay rent @today\n- [ ] water @today @every(day)\n"}});
    const QUuid id = w.id("N");
    w.pane()->toggle(w.item("pay rent"));
    // Someone writes above the to-do during the grace time.
    w.store->updateText(
        id, "# N\nnew first line\n- [ ] call mum @today\n- [ ] pay rent @today\n- [ ] water @today @every(day)\n",
        true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.stored("N").contains("- [x] pay rent"); }));
    EXPECT_TRUE(w.stored("N").contains("- [ ] call mum")) << "the to-do now on the clicked line is left alone";

    // A to-do gone meanwhile: nothing is written and the user hears it.
    w.pane()->toggle(w.item("call mum"));
    w.store->updateText(id, "# N\n- [ ] water @today @every(day)\n", true);
    // Nothing is expected to happen, so there is no condition to wait for; the test lets the whole
    // grace time pass, with 200 ms to spare.
    VellTest::spin(std::chrono::milliseconds(TodoListView::tickDelayMs + 200));
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] water @today @every(day)\n");
    EXPECT_EQ(w.beeps, 1);

    // A repeating to-do rolls forward instead of closing.
    w.pane()->toggle(w.item("water"));
    // The rule @every(day) swaps @today for a @when date and leaves the box open. Only the start
    // is compared, because the date depends on the day the test runs.
    ASSERT_TRUE(VellTest::waitFor([&] { return !w.stored("N").contains("@today"); }));
    EXPECT_TRUE(w.stored("N").startsWith("# N\n- [ ] water @when(")) << w.stored("N").toStdString();

    // Unticking a done to-do writes at once.
    w.store->updateText(id, "# N\n- [x] done one\n", true);
    // The pane has to have taken in the new text before its list of completed to-dos has a first
    // entry to toggle.
    ASSERT_TRUE(VellTest::waitFor([&] { return !w.pane()->groups().logbook().isEmpty(); }));
    w.pane()->toggle(w.pane()->groups().logbook().first());
    // No wait before this check, so a grace time on unticking would make it fail.
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] done one\n");
}

TEST(TodoPane, DraggingReordersWithinANote)
{
    PaneWindow w;
    w.open({{"N.md", "# N\n- [ ] a @today\n- [ ] b @today\n- [ ] c @today\n"}, {"O.md", "# O\n- [ ] other @today\n"}});
    // A point in a row by its height: 0 is the top edge, 0.5 the middle, 0.9 near the bottom. The
    // height within the row decides what a drop there means.
    const auto point = [&](const QString &onto, qreal fraction) {
        const QRect r = w.pane()->rowRect(w.row(onto));
        return QPointF(r.center().x(), r.top() + r.height() * fraction);
    };
    // Without beginDrag() even a good position is turned down.
    EXPECT_FALSE(w.pane()->dragMoved(point("b", 0.5))) << "nothing dragged from the pane";
    w.pane()->beginDrag(w.item("a"));
    EXPECT_FALSE(w.pane()->dragMoved(point("other", 0.5))) << "another note's to-do takes no drop";
    EXPECT_FALSE(w.pane()->dropTarget());
    EXPECT_TRUE(w.pane()->dragMoved(point("c", 0.5)));
    // The middle of a row means inside that to-do, and 0.9 of its height means after it.
    EXPECT_EQ(w.pane()->dropTarget()->position, TaskMove::Position::inside);
    ASSERT_TRUE(w.pane()->dragMoved(point("c", 0.9)));
    EXPECT_EQ(w.pane()->dropTarget()->position, TaskMove::Position::after);
    EXPECT_TRUE(w.pane()->dropped(point("c", 0.9)));
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] b @today\n- [ ] c @today\n- [ ] a @today\n");
    EXPECT_EQ(w.pane()->selected(), (TodoKey{w.id("N"), 3}));
    EXPECT_FALSE(w.pane()->dropTarget());
}

TEST(TodoPane, NotesOfTheSameTitleAreToldApart)
{
    PaneWindow w;
    w.open({{"Work/2024/Plan.md", "# Plan\n- [ ] work plan @today\n"},
            {"Home/Plan.md", "# Plan\n- [ ] home plan @today\n"},
            {"Plan.md", "# Plan\n- [ ] top plan @today\n"}});
    // The pane learns which titles are shared after it opens, so the labels are compared only once
    // "Plan" is among them.
    ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->sharedNames().contains("Plan"); }));
    // A note at the top of the library has no folder of its own to name, so its label uses the
    // library folder's name.
    const QString library = QFileInfo(w.root).fileName();
    EXPECT_EQ(w.pane()->noteLabel(w.item("work plan").note()), "Plan · 2024");
    EXPECT_EQ(w.pane()->noteLabel(w.item("top plan").note()), "Plan · " + library);
    // The switch is shared by the whole process. While it is on, the label has the full folder
    // path and not just the nearest folder; it is turned off again so later tests see short
    // labels.
    CountsReveal::shared().setShows(true);
    EXPECT_EQ(w.pane()->noteLabel(w.item("work plan").note()), "Plan · Work › 2024");
    CountsReveal::shared().setShows(false);
}
