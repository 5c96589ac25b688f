#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>

#include "WindowTestSupport.h"
#include "store/NoteStore.h"
#include "window/AppDelegate.h"
#include "window/CommandBus.h"

TEST(AppDelegate, LaunchRunsEveryStepOnceInOrder)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.applicationDidFinishLaunching();
    const QStringList steps = delegate.launchSteps();
    EXPECT_EQ(steps,
              (QStringList{"key monitor", "activation policy", "triple command", "post-its", "counts reveal",
                           "update checker", "reminders", "activity notifier", "agent context", "agent bridge",
                           "agent events", "plug-ins", "harness migration", "test notch", "wake observer",
                           "timing hook", "sync", "activate"}));
    EXPECT_TRUE(delegate.keyMonitorInstalled());
}

TEST(AppDelegate, BackgroundModeOnlyForTheWholeArgument)
{
    EXPECT_TRUE(AppDelegate::argumentsAskForBackground({"Orlamere", "-VellBackground"}));
    EXPECT_FALSE(AppDelegate::argumentsAskForBackground({"Orlamere", "-VellBackgroundX"}));
    EXPECT_FALSE(AppDelegate::argumentsAskForBackground({"Orlamere", "VellBackground"}));
}

TEST(AppDelegate, CtrlTabMovesBetweenColumnsAndNeverReachesTheFocusedView)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    QSignalSpy commands(&CommandBus::shared(), &CommandBus::vellCommand);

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
        QTest::keyClick(field.windowHandle(), c.key, c.mods);
        if (c.command.isEmpty()) {
            EXPECT_TRUE(commands.isEmpty());
        } else {
            ASSERT_EQ(commands.size(), 1);
            EXPECT_EQ(commands.at(0).at(0).toString(), c.command);
        }
    }
}

// Quitting never drops text a failed save left unwritten without asking.
TEST(AppDelegate, QuittingAfterAFailedSaveAsks)
{
    const QString root = VellTest::homeRoot() + "/QuitLibrary";
    VellTest::writeFile(root + "/Projects/Beta.md", "# Beta\nsecond");
    NoteStore store(VellTest::homeRoot() + "/quitStore");
    QStringList told;
    store.setErrorPresenter([&](const QString &m) { told << m; });
    store.openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    const QUuid id = store.notes().at(0).id();
    store.updateTextWhileTyping(id, "# Beta\nunsaved work");
    // The note's folder became a file: no write can succeed.
    QDir(root + "/Projects").removeRecursively();
    VellTest::writeFile(root + "/Projects", "in the way");

    QList<QStringList> asked;
    auto answer = [&](AppDelegate::UnsavedAnswer reply) {
        return [&, reply](const QStringList &titles) {
            asked << titles;
            return reply;
        };
    };
    EXPECT_FALSE(AppDelegate::shouldQuit(store, answer(AppDelegate::UnsavedAnswer::cancel)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList{"Beta"});
    EXPECT_EQ(store.note(id)->loadText(false), QString("# Beta\nunsaved work"));

    // Try Again after the folder is back: saved, and no second question.
    int tries = 0;
    EXPECT_TRUE(AppDelegate::shouldQuit(store, [&](const QStringList &) {
        if (++tries == 1) {
            QFile::remove(root + "/Projects");
            QDir().mkpath(root + "/Projects");
        }
        return AppDelegate::UnsavedAnswer::tryAgain;
    }));
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(VellTest::readFile(root + "/Projects/Beta.md"), "# Beta\nunsaved work");

    store.updateTextWhileTyping(id, "# Beta\nlost on purpose");
    QDir(root + "/Projects").removeRecursively();
    VellTest::writeFile(root + "/Projects", "in the way");
    EXPECT_TRUE(AppDelegate::shouldQuit(store, answer(AppDelegate::UnsavedAnswer::quitAnyway)));
}
