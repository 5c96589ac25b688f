/*
 * Checks how the delegate enters and leaves background mode, when it quits, what it does with
 * edits that can't be written, and how it opens paths and note links. The fixture wires one
 * delegate to a real store on a folder, a plain widget as main window and a clock that stands
 * still until a test moves it. Tests advance the clock, call backgroundTick() in place of the
 * timer, and read the outcome from the terminating signal, the window's visibility and the files
 * on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QWidget>

#include <sys/stat.h>

#include "TestSupport.h"
#include "desktop/LaunchRequest.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"
#include "window/AppDelegate.h"

namespace {

// A delegate over an isolated store with a shown main window, a clock the test moves and agent
// sessions the test switches on and off.
class Shell : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library";
    // Declared before the delegate, which gets a raw pointer to it, so that it is destroyed after
    // the delegate.
    std::unique_ptr<NoteStore> store;
    AppDelegate delegate;
    QWidget window;
    QDateTime now = QDateTime::fromString("2026-03-02T10:00:00Z", Qt::ISODate);
    bool sessionsLive = false;
    int saves = 0;
    std::unique_ptr<QSignalSpy> terminated;

    void SetUp() override
    {
        // Written before the folder is opened, so that loading finds exactly one note, the one
        // plan() returns.
        VellTest::writeFile(root + "/Plan.md", "# Plan\nfirst");
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        // Several tests make writes fail on purpose, so errors go to a handler that does nothing.
        store->setErrorPresenter([](const QString &) {});
        store->openFolder(root);
        // Loading finishes later than openFolder() returns; without this wait plan() could call
        // first() on an empty list.
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        // The function captures the fixture, so TearDown() has to reset the clock before the
        // fixture is destroyed.
        Clock::setNow([this] { return now; });
        delegate.setStore(store.get());
        delegate.setMainWindow(&window);
        delegate.setAgentSessions([this] { return sessionsLive; }, [this] { ++saves; });
        window.show();
        terminated = std::make_unique<QSignalSpy>(&delegate, &AppDelegate::terminating);
    }
    void TearDown() override { Clock::reset(); }

    // Moves the clock without running anything: a test has to call backgroundTick() for the
    // delegate to notice the new time.
    void pass(int seconds) { now = now.addSecs(seconds); }
    QUuid plan() const { return store->notes().first().id(); }
};

} // namespace

TEST_F(Shell, ClosingTheLastWindowQuitsUnlessAgentsWork)
{
    sessionsLive = true;
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(delegate.inBackground());
    EXPECT_FALSE(window.isVisible());
    ASSERT_NE(delegate.backgroundTimer(), nullptr);
    // In milliseconds: one tick a minute, so the end of the waiting time can be noticed up to a
    // minute late.
    EXPECT_EQ(delegate.backgroundTimer()->interval(), 60'000);
    EXPECT_TRUE(terminated->isEmpty());

    // This delegate is given no session callbacks, so nothing holds it back and closing the last
    // window ends it at once.
    AppDelegate plain;
    NoteStore other(VellTest::homeRoot() + "/other");
    plain.setStore(&other);
    QSignalSpy ended(&plain, &AppDelegate::terminating);
    EXPECT_TRUE(plain.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_EQ(ended.size(), 1);
}

TEST_F(Shell, BackgroundModeQuitsAQuarterOfAnHourAfterTheLastLiveSession)
{
    delegate.enterBackground();
    sessionsLive = true;
    pass(600);
    delegate.backgroundTick(); // seen live: the wait starts again from here
    sessionsLive = false;
    pass(900);
    delegate.backgroundTick(); // exactly 900 s is not more than 900 s
    EXPECT_TRUE(terminated->isEmpty());
    // Entry was at 10:00, the live tick at 10:10 and the last tick at 10:25. This makes it 10:26,
    // which is 960 s after the live tick and past the limit. Had the wait counted from entry, the
    // 10:25 tick would have seen 1500 s and quit already.
    pass(60);
    delegate.backgroundTick();
    EXPECT_EQ(terminated->size(), 1);
    EXPECT_EQ(saves, 1); // the sessions were kept for the next launch
}

TEST_F(Shell, ReopeningLeavesBackgroundModeAndShowsTheWindow)
{
    delegate.enterBackground();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_FALSE(delegate.inBackground());
    EXPECT_EQ(delegate.backgroundTimer(), nullptr);
    EXPECT_TRUE(window.isVisible());

    // Out of background mode, reopening and unhiding change nothing.
    window.hide();
    // The window was hidden by hand, not by background mode, so a request to show it must have no
    // effect here.
    delegate.leaveBackground(true);
    delegate.applicationWillUnhide();
    EXPECT_FALSE(window.isVisible());

    // A background start while the copy runs leaves it as it is; a plain start reopens it.
    delegate.enterBackground();
    LaunchRequest background;
    background.background = true;
    delegate.handOver(background);
    EXPECT_TRUE(delegate.inBackground());
    delegate.handOver(LaunchRequest{});
    EXPECT_FALSE(delegate.inBackground());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(Shell, QuittingWithEditsThatCantBeWrittenAsksFirst)
{
    store->updateText(plan(), "# Plan\nkept", true);
    // The folder goes away under the store: every write fails.
    QDir(root).removeRecursively();
    int asked = 0;
    AppDelegate::UnsavedAnswer answer = AppDelegate::UnsavedAnswer::cancel;
    delegate.setUnsavedQuestion([&](const QStringList &titles) {
        ++asked;
        EXPECT_EQ(titles, QStringList{"Plan"}) << "the question names the notes it would give up";
        // The question can be open while another quit request comes in. The inner call has to
        // return false without calling this function again, or it would recurse; the count of 1
        // below confirms that.
        EXPECT_FALSE(delegate.requestQuit()); // asked again while asking: no second question
        return answer;
    });

    EXPECT_FALSE(delegate.requestQuit());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(terminated->isEmpty());
    EXPECT_TRUE(store->hasUnsavedEdits());
    // Cancelling keeps the edit in memory, although the file it belongs to is gone.
    EXPECT_EQ(store->note(plan())->loadText(false), "# Plan\nkept");

    // "Try Again" once the folder is back writes the edits and quits.
    answer = AppDelegate::UnsavedAnswer::tryAgain;
    // The new question restores the folder before it answers, so the retry that follows the answer
    // finds a place to write. The save made before asking still fails, which is why the count
    // rises to 2.
    delegate.setUnsavedQuestion([&](const QStringList &) {
        ++asked;
        QDir().mkpath(root);
        return answer;
    });
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(terminated->size(), 1);
    EXPECT_EQ(VellTest::readFile(root + "/Plan.md"), "# Plan\nkept");
}

TEST_F(Shell, QuitAnywayGivesUpTheEditsOnlyWhenTheUserSaysSo)
{
    store->updateText(plan(), "# Plan\nlost", true);
    QDir(root).removeRecursively();
    // The folder stays missing here, so the save can't succeed and the answer alone lets the quit
    // go through.
    delegate.setUnsavedQuestion([](const QStringList &) { return AppDelegate::UnsavedAnswer::quitAnyway; });
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(terminated->size(), 1);
}

TEST_F(Shell, InBackgroundAFailedSaveKeepsTheApplicationRunningUntilItWorks)
{
    store->updateText(plan(), "# Plan\nlater", true);
    QDir(root).removeRecursively();
    delegate.setUnsavedQuestion([](const QStringList &) {
        ADD_FAILURE() << "nobody is there to ask in background mode";
        return AppDelegate::UnsavedAnswer::quitAnyway;
    });
    delegate.enterBackground();
    // With no live session since entry, 961 s is past the 900 s limit, so the failed save is what
    // keeps the delegate running.
    pass(961);
    delegate.backgroundTick();
    EXPECT_TRUE(terminated->isEmpty());
    EXPECT_TRUE(delegate.inBackground());

    QDir().mkpath(root);
    // One timer interval later the limit is still exceeded, and with the folder back the same tick
    // can save and quit.
    pass(60);
    delegate.backgroundTick();
    EXPECT_EQ(terminated->size(), 1);
    EXPECT_EQ(VellTest::readFile(root + "/Plan.md"), "# Plan\nlater");
}

TEST_F(Shell, OutsidePathsOpenOnlyAsFoldersAndRegularFiles)
{
    const QString other = VellTest::homeRoot() + "/Other";
    VellTest::writeFile(other + "/Idea.md", "# Idea");
    const QString pipe = VellTest::homeRoot() + "/pipe.md";
    // A named pipe passes for a note by its name, but opening one to read can block until
    // something writes to it, so the file type has to be checked first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    LaunchRequest asked;
    asked.items = {other, pipe, "vell-note:Idea", VellTest::homeRoot() + "/missing.md"};
    // The folder and the note link are accepted; the pipe and the missing file come back in the
    // order they were asked for.
    EXPECT_EQ(AppDelegate::unopenable(asked), (QStringList{pipe, VellTest::homeRoot() + "/missing.md"}));

    delegate.enterBackground();
    // One call mixes all the cases: a file, a pipe, a missing file, a relative path and a folder.
    // The refused ones are returned and don't stop the folder at the end from being opened.
    const QStringList skipped
        = delegate.openFiles({other + "/./Idea.md", pipe, VellTest::homeRoot() + "/missing.md", "relative.md", other});
    EXPECT_EQ(skipped, (QStringList{pipe, VellTest::homeRoot() + "/missing.md", "relative.md"}));
    // The file waits for the window hooks and came back from background mode without a window.
    EXPECT_EQ(delegate.pendingFiles(), QStringList{other + "/./Idea.md"});
    EXPECT_FALSE(delegate.inBackground());
    EXPECT_FALSE(window.isVisible());
    // The folder became the library.
    EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
    EXPECT_EQ(store->library(), NoteStore::Library::makeFolder(other));

    QStringList opened;
    // Installing the openers delivers the waiting file at once and empties the list. The path was
    // kept as given, with its "/./", and reaches the opener cleaned.
    delegate.installWindowOpeners([] {}, [&](const QString &path) { opened.append(path); });
    EXPECT_EQ(opened, QStringList{other + "/Idea.md"});
    EXPECT_TRUE(delegate.pendingFiles().isEmpty());

    // A folder in background mode changes the library and stays there.
    delegate.enterBackground();
    // Unlike the earlier call, this one brings no file that needs a window, so background mode
    // goes on.
    delegate.openFiles({root});
    EXPECT_TRUE(delegate.inBackground());
}

TEST_F(Shell, NoteLinksOpenTheirNoteInTheWindow)
{
    QStringList titles;
    delegate.setOpenNoteTitled([&](const QString &title) { titles.append(title); });
    delegate.enterBackground();
    LaunchRequest request;
    // The title in a link is percent-encoded: "Trip%20plan" has to reach the opener as "Trip
    // plan".
    request.items = {"vell-note:Trip%20plan"};
    EXPECT_TRUE(delegate.handOver(request).isEmpty());
    EXPECT_EQ(titles, QStringList{"Trip plan"});
    EXPECT_TRUE(window.isVisible());
}
