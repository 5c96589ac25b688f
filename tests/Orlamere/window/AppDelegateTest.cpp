/*
 * Gives AppDelegate a store, launches it where a test needs that, and checks the launch steps, the
 * background argument, the Ctrl+Tab keys and the post-its. The store is declared ahead of the
 * delegate, which receives only its address, so it outlives it. Results are read through the
 * process-wide CommandBus and PostItBoard, so a test either runs alone or puts the shared state
 * back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <algorithm>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "base/CommandBus.h"
#include "platform/Clock.h"
#include "postits/PostItBoard.h"
#include "postitwindows/PostItWindows.h"
#include "store/NoteStore.h"
#include "window/AppDelegate.h"

// A launch sets up the parts of the application that live as long as its process: a test that
// launches runs in a process of its own.
TEST(AppDelegate, LaunchRunsEveryStepOnceInOrder)
{
    if (VellTest::rerunAlone())
        return;
    NoteStore store(VellTest::homeRoot() + "/iso");
    AppDelegate delegate;
    delegate.setStore(&store);
    delegate.applicationDidFinishLaunching();
    // The second call must add nothing: the step list is compared whole below, so a step run twice
    // would show up as an extra entry.
    delegate.applicationDidFinishLaunching();
    const QStringList steps = delegate.launchSteps();
    EXPECT_EQ(steps,
              (QStringList{"key monitor", "activation policy", "triple command", "post-its", "counts reveal",
                           "update checker", "reminders", "activity notifier", "agent context", "agent bridge",
                           "agent views", "agent events", "plug-ins", "harness migration", "test notch",
                           "wake observer", "timing hook", "sync", "activate"}));
    EXPECT_TRUE(delegate.keyMonitorInstalled());
}

TEST(AppDelegate, BackgroundModeOnlyForTheWholeArgument)
{
    EXPECT_TRUE(AppDelegate::argumentsAskForBackground({"Orlamere", "-VellBackground"}));
    // A match on the start of the argument would accept this one, and a match that ignores the
    // dash would accept the next.
    EXPECT_FALSE(AppDelegate::argumentsAskForBackground({"Orlamere", "-VellBackgroundX"}));
    EXPECT_FALSE(AppDelegate::argumentsAskForBackground({"Orlamere", "VellBackground"}));
}

TEST(AppDelegate, CtrlTabMovesBetweenColumnsAndNeverReachesTheFocusedView)
{
    if (VellTest::rerunAlone())
        return;
    NoteStore store(VellTest::homeRoot() + "/iso");
    AppDelegate delegate;
    delegate.setStore(&store);
    delegate.applicationDidFinishLaunching();
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    // Created after the launch, so commands sent while launching are not counted.
    QSignalSpy commands(&CommandBus::shared(), &CommandBus::vellCommand);

    // Qt reports Shift+Tab as Key_Backtab, hence the key in the second row. Ctrl with Alt or Meta
    // added is another shortcut and must not count as Ctrl+Tab.
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString command; // empty: the key passes on
    } cases[] = {
        {Qt::Key_Tab, Qt::ControlModifier, "focusNext"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "focusPrev"},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier, ""},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::MetaModifier, ""},
        {Qt::Key_Tab, Qt::NoModifier, ""},
    };
    for (const Case &c : cases) {
        commands.clear();
        // Sent to the window, not the field, so the key takes the usual route through the
        // application to the focused widget.
        QTest::keyClick(field.windowHandle(), c.key, c.mods);
        if (c.command.isEmpty()) {
            EXPECT_TRUE(commands.isEmpty());
        } else {
            ASSERT_EQ(commands.size(), 1);
            EXPECT_EQ(commands.at(0).at(0).toString(), c.command);
        }
    }
}

// The post-it windows the menus, the command bar and the hot key reach are over the store the
// application gave the delegate: a note only that store holds goes up as a post-it.
TEST(AppDelegate, PostItsShowTheNotesOfTheStoreItWasGiven)
{
    const QString home = VellTest::homeRoot() + "/postits";
    QDir().mkpath(home);
    NoteStore store(home);
    store.loadBuiltIn();
    const Note note = store.create("# Only here\nwords", QString());
    AppDelegate delegate;
    delegate.setStore(&store);
    PostItBoard &board = PostItBoard::shared();
    // The board is shared, so its spots are copied here and put back before the check, which
    // leaves no post-it behind even on failure.
    const QList<PostItBoard::Spot> before = board.spots();
    const QString key = board.key(note, store);

    delegate.postIts().show(note.id());
    const QList<PostItBoard::Spot> after = board.spots();
    board.setSpots(before);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const PostItBoard::Spot &s) { return s.key == key; }));
}
