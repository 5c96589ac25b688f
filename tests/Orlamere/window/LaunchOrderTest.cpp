#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "WindowTestSupport.h"

namespace {

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// What the first screen doesn't need waits until the list is drawn with the notes that arrive
// while the library loads; an empty library still being read doesn't count as listed.
TEST(LaunchOrder, WorkWaitsForTheFirstListedNotes)
{
    FakeFeed feed;
    feed.loading = true;
    ContentView view(&feed);
    view.resize(1260, 820);
    view.show();
    view.appear();
    QStringList order;
    view.whenListShown([&] { order << QStringLiteral("work, rows %1").arg(view.panes().noteList->rows().size()); },
                       5000);
    spin(150);
    EXPECT_TRUE(order.isEmpty()) << "an empty list of a library still loading is not the first list";

    feed.add(QStringLiteral("First"), 1);
    feed.add(QStringLiteral("Second"), 2);
    emit feed.notesChanged();
    spin(150);
    EXPECT_EQ(order, QStringList{QStringLiteral("work, rows 2")});
    // Once only.
    feed.add(QStringLiteral("Third"), 3);
    emit feed.notesChanged();
    spin(100);
    EXPECT_EQ(order.size(), 1);
}

// A window that draws nothing (hidden at a background launch) runs the work after the fallback;
// an empty library that is loaded counts as listed.
TEST(LaunchOrder, HiddenOrEmptyWindowsStillRunTheWork)
{
    FakeFeed feed;
    feed.loading = true;
    ContentView hidden(&feed);
    bool ran = false;
    hidden.whenListShown([&] { ran = true; }, 200);
    spin(80);
    EXPECT_FALSE(ran);
    spin(300);
    EXPECT_TRUE(ran);

    FakeFeed empty;
    ContentView shown(&empty);
    shown.resize(900, 600);
    shown.show();
    bool listed = false;
    shown.whenListShown([&] { listed = true; }, 5000);
    // Well before the fallback; a loaded machine may take a while to paint.
    for (int waited = 0; !listed && waited < 2500; waited += 50)
        spin(50);
    EXPECT_TRUE(listed);
}
