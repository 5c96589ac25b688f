// The to-do pane in the real window over a folder library on disk: what the sections show, what
// clicks, keys, ticks and drops do to the notes.
#include <QAbstractScrollArea>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TodoWindowSupport.h"
#include "base/CountsReveal.h"
#include "base/StoreFeed.h"
#include "editor/EditorColumn.h"
#include "notes/BodyLoader.h"
#include "platform/Calendar.h"
#include "platform/Platform.h"
#include "platform/Workers.h"
#include "store/FolderScanner.h"
#include "store/NoteStore.h"
#include "todopane/TodoListView.h"
#include "window/ContentView.h"

namespace {
using Kind = TodoListView::Row::Kind;

struct PaneWindow : TodoWindow
{
    QStringList shown() const
    {
        QStringList out;
        for (const auto &r : pane()->rows()) {
            switch (r.kind) {
            case Kind::todo: out << QString(r.item().level() * 2, ' ') + r.item().task().text(); break;
            case Kind::emptyState: out << "(empty)"; break;
            case Kind::noteHeader: out << "[" + r.item().note().title() + "]"; break;
            default: out << "# " + pane()->title(r);
            }
        }
        return out;
    }
    QString text(const QString &file) const { return QString::fromUtf8(VellTest::readFile(root + '/' + file)); }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(pane()->listWidget(), Qt::Key(k), mods);
        QApplication::processEvents();
    }
    void click(int row, bool twice = false)
    {
        QWidget *viewport = static_cast<QAbstractScrollArea *>(pane()->listWidget())->viewport();
        const QPoint at = pane()->rowRect(row).center() + QPoint(60, 0);
        if (twice)
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    }
};

// Every list-making thread held busy until `release`, so a list asked for meanwhile is still being made.
struct BusyPool
{
    WorkerPool &pool = TodoGroups::pool();
    const int threads = pool.maxThreads();
    QSemaphore started, gate;
    bool hold()
    {
        for (int i = 0; i < threads; ++i)
            pool.start([this] {
                started.release();
                gate.acquire();
            });
        return VellTest::waitFor([this] { return started.available() == threads; });
    }
    void release() { gate.release(threads); }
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
    EXPECT_EQ(w.shown(),
              (QStringList{"# Today", "today one", "  step", "# This Evening", "tonight", "# Upcoming",
                           "# " + TodoListView::dayLabel(Calendar::startOfDay(QDate(2099, 1, 2))), "soon", "# By Note",
                           "[Plan]", "plain", "# Someday", "maybe", "# Completed"}));
    // The completed to-dos show when their header is clicked.
    w.click(int(w.pane()->rows().size()) - 1);
    EXPECT_EQ(w.shown().mid(w.shown().size() - 3), (QStringList{"# Completed", "step", "finished"}));

    // Only completed to-dos: their header alone; nothing at all: the empty state.
    w.store->updateText(w.id("Plan"), "# Plan\n- [x] finished\n", true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.shown().first() == "# Completed"; }));
    w.store->updateText(w.id("Plan"), "# Plan\nall gone\n", true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.shown() == QStringList{"(empty)"}; }));
    EXPECT_EQ(w.pane()->rows().first().height, 120 + 30 + 8 + 18 + 8 + 16);
}

TEST(TodoPane, ClicksSelectAndOpenTheLine)
{
    PaneWindow w;
    w.open({{"A.md", "# A\n- [ ] first @today\n"}, {"B.md", "# B\n\nwords\n- [ ] second @today\n"}});
    w.click(w.row("second"));
    EXPECT_EQ(w.view->state().selection, w.id("B"));
    EXPECT_TRUE(w.view->panes().editorColumn->shownText().startsWith("# B"));
    EXPECT_EQ(w.pane()->selected(), (TodoKey{w.id("B"), 3}));
    EXPECT_TRUE(w.pane()->listWidget()->hasFocus()) << "a single click leaves the keyboard in the list";
    w.click(w.row("first"), true);
    EXPECT_EQ(w.view->state().selection, w.id("A"));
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
    EXPECT_EQ(w.beeps, 1) << "the last sibling can't go further down";

    w.key(Qt::Key_Tab);
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] one @today\n- [ ] three @today\n\t- [ ] two @today\n");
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
    // The beep tells the grace time is over: a loaded machine may run its timer late.
    EXPECT_TRUE(VellTest::waitFor([&] { return w.beeps == 1; }));
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] water @today @every(day)\n");

    // A repeating to-do rolls forward instead of closing.
    w.pane()->toggle(w.item("water"));
    ASSERT_TRUE(VellTest::waitFor([&] { return !w.stored("N").contains("@today"); }));
    EXPECT_TRUE(w.stored("N").startsWith("# N\n- [ ] water @when(")) << w.stored("N").toStdString();

    // Unticking a done to-do writes at once.
    w.store->updateText(id, "# N\n- [x] done one\n", true);
    ASSERT_TRUE(VellTest::waitFor([&] { return !w.pane()->groups().logbook().isEmpty(); }));
    w.pane()->toggle(w.pane()->groups().logbook().first());
    EXPECT_EQ(w.stored("N"), "# N\n- [ ] done one\n");
}

TEST(TodoPane, DraggingReordersWithinANote)
{
    PaneWindow w;
    w.open({{"N.md", "# N\n- [ ] a @today\n- [ ] b @today\n- [ ] c @today\n"}, {"O.md", "# O\n- [ ] other @today\n"}});
    const auto point = [&](const QString &onto, qreal fraction) {
        const QRect r = w.pane()->rowRect(w.row(onto));
        return QPointF(r.center().x(), r.top() + r.height() * fraction);
    };
    EXPECT_FALSE(w.pane()->dragMoved(point("b", 0.5))) << "nothing dragged from the pane";
    w.pane()->beginDrag(w.item("a"));
    EXPECT_FALSE(w.pane()->dragMoved(point("other", 0.5))) << "another note's to-do takes no drop";
    EXPECT_FALSE(w.pane()->dropTarget());
    EXPECT_TRUE(w.pane()->dragMoved(point("c", 0.5)));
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
    ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->sharedNames().contains("Plan"); }));
    const QString library = QFileInfo(w.root).fileName();
    EXPECT_EQ(w.pane()->noteLabel(w.item("work plan").note()), "Plan · 2024");
    EXPECT_EQ(w.pane()->noteLabel(w.item("top plan").note()), "Plan · " + library);
    CountsReveal::shared().setShows(true);
    EXPECT_EQ(w.pane()->noteLabel(w.item("work plan").note()), "Plan · Work › 2024");
    CountsReveal::shared().setShows(false);
}

// Rows are laid out at estimates and measured as they come near the view: a row scrolled to after
// a to-do above it grew to three lines is drawn where its rectangle says, and a click there picks it.
TEST(TodoPane, RowsMeasuredAsTheyComeIntoViewAreDrawnWhereClicksHitThem)
{
    PaneWindow w;
    QString text = "# Long\n";
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("- [ ] item %1\n").arg(i);
    w.open({{"Long.md", text}});
    auto *list = static_cast<QAbstractScrollArea *>(w.pane()->listWidget());
    list->viewport()->repaint();
    const auto &rows = w.pane()->rows();
    EXPECT_FALSE(rows[w.row("item 300")].measured); // far below the view: an estimate

    // Scrolled past item 5, which then grows to three lines.
    list->verticalScrollBar()->setValue(int(rows[w.row("item 120")].top));
    list->viewport()->repaint();
    const QString words = QString("many words that wrap ").repeated(20);
    w.store->updateText(w.id("Long"), QString(text).replace("- [ ] item 5\n", "- [ ] item 5 " + words + "\n"), true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.row("item 5") < 0; }));

    for (const QString &name : {QStringLiteral("item 300"), QStringLiteral("item 2")}) {
        SCOPED_TRACE(name.toStdString());
        list->verticalScrollBar()->setValue(int(w.pane()->rows()[w.row(name)].top) - 100);
        list->viewport()->repaint();
        const int target = w.row(name);
        const QRect rect = w.pane()->rowRect(target);
        ASSERT_TRUE(list->viewport()->rect().contains(rect));
        EXPECT_TRUE(w.pane()->rows()[target].measured);
        // The rows drawn follow each other without gap or overlap.
        for (int i = target - 3; i < target + 3; ++i)
            EXPECT_EQ(w.pane()->rows()[i].top + w.pane()->rows()[i].height, w.pane()->rows()[i + 1].top);
        w.click(target);
        ASSERT_TRUE(w.pane()->selected());
        EXPECT_EQ(w.pane()->selected()->line, w.item(name).line());
        // The selection is painted over the row's rectangle, not over its neighbours.
        const QImage shot = list->viewport()->grab().toImage();
        const QColor inside = shot.pixelColor(rect.left() + 4, rect.center().y());
        const QColor above = shot.pixelColor(rect.left() + 4, rect.top() - 3);
        const QColor below = shot.pixelColor(rect.left() + 4, rect.bottom() + 4);
        EXPECT_NE(inside, above);
        EXPECT_NE(inside, below);
    }
    // The grown to-do, when it comes into view, takes its three lines.
    const int grown = [&] {
        for (int i = 0; i < w.pane()->rows().size(); ++i)
            if (w.pane()->rows()[i].kind == Kind::todo
                && w.pane()->rows()[i].item().task().text().startsWith("item 5 "))
                return i;
        return -1;
    }();
    ASSERT_GE(grown, 0);
    list->verticalScrollBar()->setValue(0);
    list->viewport()->repaint();
    EXPECT_TRUE(w.pane()->rows()[grown].measured);
    EXPECT_GT(w.pane()->rows()[grown].height, 2 * w.pane()->rows()[grown + 1].height);
}

// A hidden pane makes its next list aside; shown, it is the same list a build then would make, and
// a change that came after that list was made still shows.
TEST(TodoPane, AListMadeWhileHiddenShowsTheNotesAsTheyAre)
{
    PaneWindow w;
    w.open({{"Plan.md", "# Plan\n- [ ] today one @today\n- [ ] plain\n"}, {"Other.md", "# Other\n- [ ] more\n"}},
           false);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->hasPreparedList(); }));
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    QApplication::processEvents();
    EXPECT_FALSE(w.pane()->hasPreparedList());
    const QStringList first = w.shown();
    EXPECT_EQ(first, (QStringList{"# Today", "today one", "# By Note", "[Other]", "more", "[Plan]", "plain"}));

    // Changed while hidden, and shown before a new list is made aside: the change shows.
    w.view->setSidebar(SidebarItem(SidebarItem::notes));
    w.store->updateText(w.id("Other"), "# Other\n- [ ] more\n- [ ] and again @today\n", true);
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    QApplication::processEvents();
    EXPECT_EQ(w.shown().first(), "# Today");
    EXPECT_TRUE(w.shown().contains("and again"));

    // A list made aside, then a note trashed and another changed before the click: the list
    // shown is built on the one made aside, and holds neither the trashed note nor the old text.
    w.view->setSidebar(SidebarItem(SidebarItem::notes));
    w.store->updateText(w.id("Other"), "# Other\n- [ ] more\n- [ ] and again @today\n- [ ] a third\n", true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->hasPreparedList(); }));
    w.store->trash(w.id("Plan"));
    w.store->updateText(w.id("Other"), "# Other\n- [ ] more, reworded\n- [ ] and again @today\n", true);
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    QApplication::processEvents();
    EXPECT_EQ(w.shown(), (QStringList{"# Today", "and again", "# By Note", "[Other]", "more, reworded"}));
}

TEST(TodoPane, ALibraryReadUnderTheShownPaneIsListedAsideWhileItsRowsStay)
{
    // A library read while the pane shows (opened, or the rest of it after the notes read first):
    // a large one's list takes a while, so it is made on another thread and the rows shown stay
    // until it is made. The list-making threads are held busy, so it is still being made.
    PaneWindow w;
    w.open({{"Plan.md", "# Plan\n- [ ] plain\n"}});
    ASSERT_EQ(w.shown(), (QStringList{"# By Note", "[Plan]", "plain"}));
    BusyPool busy;
    ASSERT_TRUE(busy.hold());

    VellTest::writeFile(w.root + "/Other.md", "# Other\n- [ ] more @today\n");
    w.store->openFolder(w.root);
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    const QStringList meanwhile = w.shown();
    ASSERT_TRUE(VellTest::waitFor([&] { return !w.store->isLoading() && !w.store->isScanning(); }));
    EXPECT_TRUE(w.pane()->isPreparing());
    EXPECT_EQ(w.shown(), meanwhile);

    busy.release();
    const QStringList all{"# Today", "more", "# By Note", "[Plan]", "plain"};
    EXPECT_TRUE(VellTest::waitFor([&] { return w.shown() == all; })) << w.shown().join('|').toStdString();
    EXPECT_FALSE(w.pane()->isPreparing());
    for (const auto &r : w.pane()->rows()) {
        if (r.kind == Kind::todo) {
            EXPECT_EQ(r.key(), TodoKey::of(r.item()));
        }
    }

    // Read to its end, the library's changes are listed at once again.
    w.store->updateText(w.id("Plan"), "# Plan\n- [ ] plain, reworded\n", true);
    ASSERT_TRUE(VellTest::waitFor([&] { return w.shown().contains("plain, reworded"); }));
    EXPECT_FALSE(w.pane()->isPreparing());
}

TEST(TodoPane, ALibraryJustReadIsListedAsideAtOnceAndFollowsWhatChangesMeanwhile)
{
    // The pane hidden as a library is read: its list is begun the moment the library is in, not
    // after the events waiting in line (a click among them would make its own on the main
    // thread). It is made from the store's own notes, which a change meanwhile must not reach.
    PaneWindow w;
    w.open({{"Plan.md", "# Plan\n- [ ] plain\n"}}, false);
    BusyPool busy;
    ASSERT_TRUE(busy.hold());
    VellTest::writeFile(w.root + "/Other.md", "# Other\n- [ ] more @today\n");
    std::optional<bool> begunWhenRead;
    QObject::connect(w.store.get(), &NoteStore::isLoadingChanged, w.pane(), [&] {
        if (!w.store->isLoading())
            begunWhenRead = w.pane()->isPreparing();
    });
    w.store->openFolder(w.root);
    ASSERT_TRUE(VellTest::waitFor([&] { return begunWhenRead.has_value(); }));
    EXPECT_TRUE(*begunWhenRead);
    ASSERT_TRUE(VellTest::waitFor([&] { return !w.store->isScanning(); }));

    w.store->updateText(w.id("Other"), "# Other\n- [ ] more, reworded @today\n", true);
    w.view->setSidebar(SidebarItem(SidebarItem::todo));
    busy.release();
    const QStringList all{"# Today", "more, reworded", "# By Note", "[Plan]", "plain"};
    EXPECT_TRUE(VellTest::waitFor([&] { return w.shown() == all; })) << w.shown().join('|').toStdString();
}

TEST(TodoPane, RowsMadeAsideFollowHeadingsNestingAndLinesThatChanged)
{
    // Rows name their to-dos and headings by place in a note's record: a list made aside and the
    // one built on it after a change must name the note as it is now, whether the click comes
    // before or after the next list is made aside.
    const QString before = "# Plan\n## Home\n- [ ] paint\n  - [ ] buy brushes\n## Work\n- [ ] report\n";
    const QString after = "# Plan\n## Intro\n## House\n- [ ] report @someday\n- [ ] paint\n\t- [ ] buy brushes\n"
                          "\t\t- [x] find shop\n## Work\n";
    const QStringList shownBefore{"# By Note", "[Plan]", "# Home", "paint", "  buy brushes", "# Work", "report"};
    const QStringList shownAfter{"# By Note",     "[Plan]",    "# House", "paint",      "  buy brushes",
                                 "    find shop", "# Someday", "report",  "# Completed"};
    for (const bool waitForAside : {false, true}) {
        SCOPED_TRACE(waitForAside ? "clicked after the list is made aside" : "clicked before");
        PaneWindow w;
        w.open({{"Plan.md", before}, {"Words.md", "# Words\nno to-dos\n"}}, false);
        ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->hasPreparedList(); }));
        w.view->setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        EXPECT_EQ(w.shown(), shownBefore);

        // A note without to-dos changed: the rows shown are still these notes' rows.
        w.view->setSidebar(SidebarItem(SidebarItem::notes));
        w.store->updateText(w.id("Words"), "# Words\nstill no to-dos\n", true);
        w.view->setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        EXPECT_EQ(w.shown(), shownBefore);

        w.view->setSidebar(SidebarItem(SidebarItem::notes));
        w.store->updateText(w.id("Plan"), after, true);
        if (waitForAside) {
            ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->hasPreparedList(); }));
        }
        w.view->setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        EXPECT_EQ(w.shown(), shownAfter);
        // Each row's to-do is the line it shows.
        for (const auto &r : w.pane()->rows()) {
            if (r.kind == Kind::todo) {
                EXPECT_EQ(r.key(), TodoKey::of(r.item()));
            }
        }
        w.pane()->select(w.item("find shop"));
        EXPECT_EQ(w.pane()->selected(), (TodoKey{w.id("Plan"), 6}));
    }
}

// A click while the hidden pane is still making its list aside shows that list, not one made again
// beside it; a change that came while it was being made shows too. The threads lists are made on
// are held busy, so the list is still being made when the click comes.
TEST(TodoPane, AClickWhileTheListIsMadeAsideShowsItWithWhatChangedMeanwhile)
{
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "a change while it is made" : "no change");
        PaneWindow w;
        w.open(
            {{"Plan.md", "# Plan\n## Home\n- [ ] paint @today\n- [ ] plain\n"}, {"Other.md", "# Other\n- [ ] more\n"}},
            false);
        ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->hasPreparedList(); }));

        BusyPool busy;
        ASSERT_TRUE(busy.hold());

        w.store->updateText(w.id("Other"), "# Other\n- [ ] more\n- [ ] second\n", true);
        ASSERT_TRUE(VellTest::waitFor([&] { return w.pane()->isPreparing(); }));
        QStringList expected{"# Today", "paint", "# By Note", "[Other]", "more", "second", "[Plan]", "# Home", "plain"};
        if (changedMeanwhile) {
            w.store->updateText(w.id("Plan"), "# Plan\n## Away\n- [ ] paint\n- [ ] plain @today\n", true);
            expected = {"# Today", "plain", "# By Note", "[Plan]", "# Away", "paint", "[Other]", "more", "second"};
        }
        w.view->setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        EXPECT_FALSE(w.pane()->isPreparing());
        EXPECT_EQ(w.shown(), expected);
        for (const auto &r : w.pane()->rows()) {
            if (r.kind == Kind::todo) {
                EXPECT_EQ(r.key(), TodoKey::of(r.item()));
            }
        }

        // The list taken at the click is not handed over again once its thread is free.
        busy.release();
        busy.pool.waitForDone();
        QApplication::processEvents();
        EXPECT_EQ(w.shown(), expected);
        w.view->setSidebar(SidebarItem(SidebarItem::notes));
        QApplication::processEvents();
        w.view->setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        EXPECT_EQ(w.shown(), expected);
    }
}

namespace {
// What a pane's rows show, header counts included: two lists that show the same are equal here.
QStringList described(const TodoListView &pane)
{
    QStringList out;
    for (const auto &r : pane.rows()) {
        if (r.kind == Kind::todo)
            out << QString(r.level * 2, ' ') + r.item().task().text() + (r.item().task().done ? " (done)" : "");
        else if (r.kind == Kind::noteHeader)
            out << "[" + r.item().note().title() + "]";
        else if (r.kind == Kind::heading)
            out << "## " + pane.title(r);
        else
            out << "# " + pane.header(r).title + " " + QString::number(pane.header(r).count);
    }
    return out;
}
} // namespace

// A click just after a large library arrived, while its list is still being made aside: the pane
// shows at once a first screen made from the collection begun as the library was read, the true
// beginning of the whole list (counts included), and then the whole list, the same as a list made
// afresh of the notes as they are then, a note changed meanwhile included.
TEST(TodoPane, AClickJustAfterTheLibraryArrivedShowsItsFirstScreenThenTheWholeList)
{
    FolderScanner::setReadAhead(&TodoGroups::makeAhead);
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "a note changed meanwhile" : "no change");
        PaneWindow w;
        w.open({{"Start.md", "# Start\n- [ ] first @today\n"}}, false);
        // Pinned: the library's list leads with it, as the collection made ahead must.
        w.store->togglePin(w.id("Start"));
        // More rows than a screen: today's, then every section after it.
        QString many = "# Many\n";
        for (int i = 0; i < 150; ++i)
            many += QStringLiteral("- [%1] task %2 @today\n").arg(i % 3 ? ' ' : 'x').arg(i, 3, 10, QChar('0'));
        VellTest::writeFile(w.root + "/Many.md", many.toUtf8());
        VellTest::writeFile(w.root + "/Later.md", "# Later\n## Part\n- [ ] plain\n- [ ] soon @when(2099-01-02)\n");
        BusyPool busy;
        ASSERT_TRUE(busy.hold());
        w.store->openFolder(w.root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !w.store->isLoading() && w.pane()->isPreparing(); }));

        w.view->setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        ASSERT_TRUE(w.pane()->showsFirstScreen());
        const QStringList first = described(*w.pane());
        EXPECT_EQ(first.first(), "# Today 101");
        EXPECT_LT(first.size(), 100);
        EXPECT_GT(first.size(), 30);
        w.pane()->select(w.item("task 002"));
        EXPECT_EQ(w.pane()->selected(), (TodoKey{w.id("Many"), 3}));

        if (changedMeanwhile)
            w.store->updateText(w.id("Many"), "# Many\n- [ ] task reworded @today\n" + many.mid(7), true);
        busy.release();
        ASSERT_TRUE(VellTest::waitFor([&] { return !w.pane()->showsFirstScreen() && !w.pane()->isPreparing(); }));
        QApplication::processEvents();
        const QStringList whole = described(*w.pane());

        TodoListView fresh(*w.store);
        fresh.setNotes(w.store->filteredRefs(SidebarItem::notes, QString(), SortOrder::modified, std::nullopt),
                       std::nullopt, std::nullopt);
        EXPECT_EQ(whole, described(fresh));
        EXPECT_GT(whole.size(), first.size() + 5);
        if (!changedMeanwhile)
            EXPECT_EQ(whole.mid(0, first.size()), first);
        else
            EXPECT_TRUE(whole.contains("task reworded"));
        for (const auto &r : w.pane()->rows()) {
            if (r.kind == Kind::todo) {
                EXPECT_EQ(r.key(), TodoKey::of(r.item()));
            }
        }
        TodoGroups::takeAhead();
    }
    FolderScanner::setReadAhead({});
}

namespace {
// Notes as a launch snapshot lists them, before their texts are read: a read of one waits until
// `open()` (or at most a while, so that a pane that waits for it stalls rather than hangs).
struct HeldTexts
{
    QSemaphore gate;
    std::atomic<int> reads = 0;
    QHash<QUuid, QString> texts;
    std::shared_ptr<BodyLoader> bodies
        = BodyLoader::withSource([this](const QUuid &id, const std::optional<QString> &) -> std::optional<QString> {
              ++reads;
              if (gate.tryAcquire(1, 8000))
                  gate.release();
              return texts.value(id);
          });
    QList<Note> read, listed;
    // One time for every note: the list orders notes by it, and a clock that ticks between them
    // would reorder them.
    static inline const QDateTime when{QDate(2026, 3, 4), QTime(9, 0), Qt::UTC};

    HeldTexts(const QList<std::pair<QString, QString>> &notes)
    {
        for (const auto &[name, text] : notes) {
            const QUuid id = QUuid::createUuid();
            texts.insert(id, text);
            Note note(id, text, when, when, "/library/" + name);
            read.append(note);
            note.releaseText(bodies, false);
            listed.append(Note(*note.snapshot(), bodies));
        }
    }
    ~HeldTexts() { open(); }
    void open() { gate.release(); }
};

QStringList headingRows(const QStringList &described)
{
    return described.filter(QRegularExpression("^(\\[|## )"));
}
} // namespace

// Headings of notes listed before their texts were read come from their files, off the main
// thread: the list shows at once without them, and they follow, the rows then the same as those of
// notes whose headings were known from the start. A note changed meanwhile shows its new headings.
TEST(TodoPane, HeadingsStillBeingReadFollowTheListShownWithoutThem)
{
    PaneWindow w;
    w.open({{"Start.md", "# Start\n- [ ] first\n"}}, false);
    const QList<std::pair<QString, QString>> notes{
        {"a.md", "# Alpha\n## Home\n- [ ] paint\n  - [ ] buy brushes\n## Work\n- [ ] report @today\n- [ ] call\n"},
        {"b.md", "# Beta\n- [ ] loose\n## Later\n- [ ] sometime\n"}};
    const QStringList headed{"[Alpha]", "## Home", "## Work", "[Beta]", "## Later"};
    const QStringList bare{"[Alpha]", "[Beta]"};
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "a note changed while read" : "no change");
        HeldTexts held(notes);
        TodoListView pane(*w.store);
        pane.resize(420, 700);
        pane.show();
        pane.setNotes(held.listed, std::nullopt, std::nullopt);
        QApplication::processEvents();
        const QStringList without = described(pane);
        EXPECT_EQ(headingRows(without), bare);
        EXPECT_TRUE(without.contains("paint")) << "every to-do shows while the headings are read";
        ASSERT_TRUE(VellTest::waitFor([&] { return held.reads > 0; }));

        QStringList expected = headed;
        if (changedMeanwhile) {
            QList<Note> now = held.listed;
            now[0] = Note(now[0].id(), "# Alpha\n## House\n- [ ] paint\n  - [ ] buy brushes\n- [ ] report @today\n",
                          HeldTexts::when, HeldTexts::when, "/library/a.md");
            pane.setNotes(now, std::nullopt, std::nullopt);
            QApplication::processEvents();
            // Known from its new text at once; the other note's still being read.
            EXPECT_EQ(headingRows(described(pane)), (QStringList{"[Alpha]", "## House", "[Beta]"}));
            expected = {"[Alpha]", "## House", "[Beta]", "## Later"};
        }
        held.open();
        EXPECT_TRUE(VellTest::waitFor([&] { return headingRows(described(pane)) == expected; }))
            << described(pane).join('|').toStdString();
        QApplication::processEvents();
        EXPECT_EQ(headingRows(described(pane)), expected) << "an older read's answer is not shown over a newer list";
        for (const auto &r : pane.rows()) {
            if (r.kind == Kind::todo) {
                EXPECT_EQ(r.key(), TodoKey::of(r.item()));
            }
        }
        if (!changedMeanwhile) {
            TodoListView known(*w.store);
            known.setNotes(held.read, std::nullopt, std::nullopt);
            EXPECT_EQ(described(pane), described(known));
        }
    }
}

// At the next launch the notes are listed from the launch snapshot, their headings unread. A list
// made while the pane is hidden is made again aside once they are read: the click that shows it
// finds them, and a pane shown at the launch has them follow.
TEST(TodoPane, AtTheNextLaunchTheHeadingsShowAsTheyDid)
{
    const QString root = VellTest::homeRoot() + "/NextLaunch";
    QDir(root).removeRecursively();
    VellTest::writeFile(root + "/Garden.md", "# Garden\n## Spring\n- [ ] sow peas\n## Autumn\n- [ ] rake leaves\n");
    VellTest::writeFile(root + "/Trip.md", "# Trip\n- [ ] book train\n## Packing\n- [ ] boots\n");
    // The application's own store, which lists a folder from its snapshot.
    NoteStore &store = NoteStore::shared();
    const auto settled = [&] {
        return VellTest::waitFor([&] { return !store.isLoading() && !store.isScanning(); });
    };
    const auto shown = [](const TodoListView &pane) {
        QStringList out;
        for (const auto &r : pane.rows())
            out << (r.kind == Kind::todo ? r.item().task().text() : "# " + pane.title(r));
        return out;
    };
    store.openFolder(root);
    ASSERT_TRUE(settled());
    QStringList first;
    {
        StoreFeed feed(store);
        ContentView view(&feed);
        view.show();
        view.setSidebar(SidebarItem(SidebarItem::todo));
        QApplication::processEvents();
        first = shown(*view.panes().todoList);
    }
    ASSERT_TRUE(first.contains("# Spring") && first.contains("# Packing")) << first.join('|').toStdString();
    store.saveNow();
    for (const bool shownAtLaunch : {false, true}) {
        SCOPED_TRACE(shownAtLaunch ? "shown at the launch" : "hidden, then clicked");
        store.switchToBuiltIn();
        ASSERT_TRUE(settled());
        store.openFolder(root);
        ASSERT_TRUE(settled());
        for (const Note &note : store.notes())
            EXPECT_FALSE(note.sectionHeadings()) << "listed from the snapshot: " << note.title().toStdString();
        StoreFeed feed(store);
        ContentView view(&feed);
        view.resize(1260, 820);
        view.show();
        view.appear();
        TodoListView &pane = *view.panes().todoList;
        if (!shownAtLaunch) {
            ASSERT_TRUE(VellTest::waitFor([&] { return pane.hasPreparedList(); }));
            view.setSidebar(SidebarItem(SidebarItem::todo));
            EXPECT_EQ(shown(pane), first) << "the list kept has them: nothing is read or made at the click";
            QApplication::processEvents();
            EXPECT_EQ(shown(pane), first);
        } else {
            view.setSidebar(SidebarItem(SidebarItem::todo));
            EXPECT_TRUE(VellTest::waitFor([&] { return shown(pane) == first; })) << shown(pane).join('|').toStdString();
        }
    }
    store.switchToBuiltIn();
    ASSERT_TRUE(settled());
}
