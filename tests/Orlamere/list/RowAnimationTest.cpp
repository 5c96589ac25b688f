/*
 * Checks the movement of list rows on two levels. The first tests call the static functions of
 * RowAnimation, which decide whether a change is animated and how far the spring has come at a
 * given time. The others run a shown list on a fake feed: they note where rows stand, hand the
 * list new notes, and compare the laid-out places with the drawn ones. A row is drawn at its
 * laid-out top plus the spring's offset, so the layout is final at once and only the offset
 * shrinks to zero.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "FakeFeed.h"
#include "TestSupport.h"
#include "list/NoteListView.h"
#include "list/RowAnimation.h"
#include "platform/Defaults.h"
#include "theme/Motion.h"

TEST(RowAnimation, AnimatesOnlyAFewChangedRowsInThePlaceTheyWereShownFor)
{
    const QStringList five{"a", "b", "c", "d", "e"};
    struct Row
    {
        const char *name;
        QStringList shown;
        QStringList next;
        bool sameSidebar;
        bool expanding;
        bool animates;
    } rows[] = {
        {"one removed", five, {"a", "c", "d", "e"}, true, false, true},
        {"one added", five, {"new", "a", "b", "c", "d", "e"}, true, false, true},
        {"one moved to the top", five, {"d", "a", "b", "c", "e"}, true, false, true},
        {"three swapped for others", five, {"a", "b", "x", "y", "z"}, true, false, false},
        {"two swapped for others", five, {"a", "b", "c", "x", "y"}, true, false, false},
        {"one swapped", five, {"a", "b", "c", "d", "x"}, true, false, true},
        {"four removed", five, {"a"}, true, false, false},
        {"another place", five, {"a", "c", "d", "e"}, false, false, false},
        {"a folder opening", five, {"a", "a/1", "b", "c", "d", "e"}, true, true, false},
        {"nothing shown before", {}, {"a"}, true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RowAnimation::animates(row.shown.size(), RowAnimation::changedRows(row.shown, row.next),
                                         row.sameSidebar, row.expanding),
                  row.animates);
    }
}

TEST(RowAnimation, SpringSettlesWithoutVisibleOvershoot)
{
    EXPECT_EQ(RowAnimation::springProgress(0), 0);
    qreal most = 0;
    qreal last = 0;
    for (int ms = 10; ms <= RowAnimation::durationMs(); ms += 10) {
        // The loop counts milliseconds while springProgress() takes seconds.
        const qreal p = RowAnimation::springProgress(ms / 1000.0);
        most = qMax(most, p);
        // Steady progress is asked for only up to 300 ms. After that the spring may pass its goal
        // slightly and come back, which the 1.01 limit below allows for.
        if (ms <= 300) {
            EXPECT_GT(p, last) << "moving on at " << ms << " ms";
        }
        last = p;
    }
    EXPECT_GT(RowAnimation::springProgress(0.21), 0.75) << "most of the way at half the response";
    EXPECT_LT(most, 1.01);
    // When the animation ends the rows jump to their final places, so what is left by then must be
    // too small to see.
    EXPECT_NEAR(RowAnimation::springProgress(RowAnimation::durationMs() / 1000.0), 1, 0.001);
    EXPECT_GT(RowAnimation::durationMs(), 420);
    EXPECT_LT(RowAnimation::durationMs(), 800);
}

namespace {
// A shown list with eight notes. `feed` is declared before `list`, which takes its address, so it
// is built first and destroyed last.
struct ListFixture
{
    FakeFeed feed;
    NoteListView list{&feed};
    QList<NoteRow> rows;

    ListFixture()
    {
        for (int i = 0; i < 8; ++i)
            feed.add(QStringLiteral("Note %1").arg(i), i);
        rows = feed.all;
        list.resize(320, 900);
        list.show();
        set(rows);
    }
    void set(const QList<NoteRow> &notes, SidebarItem sidebar = SidebarItem::notes)
    {
        list.setNotes(notes, sidebar, QString(), QStringLiteral("modified"));
        // Lets the view finish its layout, so that top() reads the new places. Time passes here,
        // so a spring just started may already have moved.
        QApplication::processEvents();
    }
    // Where a row is laid out, in content coordinates.
    qreal top(int row) const
    {
        QListView *view = list.listView();
        // visualRect() counts from the visible area's top edge; adding the scroll value makes
        // places comparable even when the list has scrolled.
        return view->visualRect(view->model()->index(row, 0)).top() + view->verticalScrollBar()->value();
    }
    QString id(int row) const { return list.rows().at(row).id(); }
};
} // namespace

// Trashing a note: the rows below slide up from where they were, the note shrinks where it stood.
TEST(NoteList, RowsBelowARemovedNoteSlideUpAsItShrinks)
{
    ListFixture f;
    RowAnimation &spring = f.list.rowAnimation();
    ASSERT_FALSE(spring.isRunning());
    // Both places are read before the change, as the view holds only the new layout afterwards.
    const qreal removedTop = f.top(2), belowTop = f.top(3);
    QList<NoteRow> fewer = f.rows;
    fewer.removeAt(2);
    f.set(fewer);
    ASSERT_TRUE(spring.isRunning());
    // Puts the clock back to the start, whatever time went by in set(), so the exact comparisons
    // below hold.
    spring.setElapsed(0);
    ASSERT_EQ(f.id(2), fewer.at(2).idString());
    const qreal laidOut = f.top(2);
    EXPECT_DOUBLE_EQ(laidOut, removedTop) << "the layout holds the new places at once";
    // Row 3 has become row 2: its layout is already at the removed note's place, and the offset at
    // the start makes up the whole distance to its old one.
    EXPECT_DOUBLE_EQ(laidOut + spring.offset(f.id(2), laidOut), belowTop) << "drawn where it was";
    EXPECT_DOUBLE_EQ(spring.offset(f.id(0), f.top(0)), 0) << "rows above stay";
    ASSERT_EQ(spring.leaving().size(), 1);
    EXPECT_DOUBLE_EQ(spring.leaving().first().rect.top(), removedTop);
    // The note is gone from the model, so a picture taken earlier is all there is to draw while it
    // shrinks.
    EXPECT_FALSE(spring.leaving().first().picture.isNull());

    // The duration lies between 420 and 800 ms, so a fifth is at most 160 ms, well within the
    // stretch where the spring moves steadily. The row must be strictly between its two places.
    spring.setElapsed(RowAnimation::durationMs() / 5);
    const qreal between = laidOut + spring.offset(f.id(2), laidOut);
    EXPECT_GT(between, laidOut);
    EXPECT_LT(between, belowTop);
    EXPECT_TRUE(VellTest::waitFor([&] { return !spring.isRunning(); }));
    EXPECT_DOUBLE_EQ(spring.offset(f.id(2), laidOut), 0);
    EXPECT_TRUE(spring.leaving().isEmpty());
}

// A new note grows in from its top edge while the rows below make room.
TEST(NoteList, ANewNoteGrowsInAndTheRowsBelowMakeRoom)
{
    ListFixture f;
    RowAnimation &spring = f.list.rowAnimation();
    const qreal firstTop = f.top(0), secondTop = f.top(1);
    NoteRow fresh = f.rows.first();
    // The copy needs an id of its own: the spring is asked about rows by id, and with the old one
    // it couldn't tell this row from the first.
    fresh.id = QUuid::createUuid();
    fresh.title = QStringLiteral("Fresh");
    QList<NoteRow> more = f.rows;
    more.prepend(fresh);
    f.set(more);
    ASSERT_TRUE(spring.isRunning());
    spring.setElapsed(0);
    EXPECT_EQ(spring.grown(fresh.idString()), 0);
    // Index 1 is the former first row. It was shown before, so it counts as fully grown and only
    // moves.
    EXPECT_EQ(spring.grown(f.id(1)), 1);
    EXPECT_DOUBLE_EQ(f.top(1) + spring.offset(f.id(1), f.top(1)), firstTop) << "the old first row starts in place";
    spring.setElapsed(RowAnimation::durationMs() / 5);
    EXPECT_GT(spring.grown(fresh.idString()), 0);
    EXPECT_LT(spring.grown(fresh.idString()), 1.01);
    const qreal drawn = f.top(1) + spring.offset(f.id(1), f.top(1));
    EXPECT_GT(drawn, firstTop);
    EXPECT_LE(drawn, secondTop + 1);
}

// Another place, a large change, a folder opening or reduced motion redraw at once.
TEST(NoteList, OtherChangesRedrawAtOnce)
{
    ListFixture f;
    RowAnimation &spring = f.list.rowAnimation();
    QList<NoteRow> fewer = f.rows.mid(1);
    // One row fewer would animate in the same place, so here only the other sidebar choice
    // prevents it.
    f.set(fewer, SidebarItem::archive);
    EXPECT_FALSE(spring.isRunning()) << "another sidebar choice";
    // The sidebar stays the same from here on. The list goes from seven rows to three, and the
    // size of the change is what stops it.
    f.set(f.rows.mid(5), SidebarItem::archive);
    EXPECT_FALSE(spring.isRunning()) << "four rows at once";
    Defaults::standard().setBool(Motion::reduceMotionKey, true);
    // One row more, the same kind of change that does animate below once the setting is off.
    f.set(f.rows.mid(4), SidebarItem::archive);
    EXPECT_FALSE(spring.isRunning()) << "reduced motion";
    // The defaults are shared, so leaving this on would also still the tests that follow.
    Defaults::standard().setBool(Motion::reduceMotionKey, false);
    f.set(f.rows.mid(3), SidebarItem::archive);
    EXPECT_TRUE(spring.isRunning()) << "the same place, one row more";
    // The spring has to finish first, or the last check would see this run and not the one for the
    // unchanged rows.
    EXPECT_TRUE(VellTest::waitFor([&] { return !spring.isRunning(); }));
    f.set(f.rows.mid(3), SidebarItem::archive);
    EXPECT_FALSE(spring.isRunning()) << "the same rows";
}
