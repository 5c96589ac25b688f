#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QWidget>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"
#include "store/RecoveryCopies.h"
#include "window/AppDelegate.h"

namespace {

// A delegate over an isolated store whose folder went away under it, so that no save can write,
// with a note edited and unsaved.
class QuitPaths : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/QuitLibrary";
    std::unique_ptr<NoteStore> store;
    AppDelegate delegate;
    QWidget window;
    int asked = 0;
    std::unique_ptr<QSignalSpy> terminated;

    void SetUp() override
    {
        VellTest::writeFile(root + "/Plan.md", "# Plan\nfirst");
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->setErrorPresenter([](const QString &) {});
        store->openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        delegate.setStore(store.get());
        delegate.setMainWindow(&window);
        delegate.setUnsavedQuestion([this](const QStringList &) {
            ++asked;
            return AppDelegate::UnsavedAnswer::cancel;
        });
        terminated = std::make_unique<QSignalSpy>(&delegate, &AppDelegate::terminating);
        store->updateText(store->notes().first().id(), "# Plan\nunsaved words", true);
        QDir(root).removeRecursively();
        QDir(RecoveryCopies::folder()).removeRecursively();
    }

    QStringList recovered() const
    {
        QStringList texts;
        const QDir folder(RecoveryCopies::folder());
        for (const QString &name : folder.entryList({"Plan *.md"}, QDir::Files))
            texts.append(QString::fromUtf8(VellTest::readFile(folder.filePath(name))));
        return texts;
    }
};

} // namespace

// A termination signal can't ask: the note that can't be written is kept in a recovery copy, the
// application ends, and the next start names the copy once.
TEST_F(QuitPaths, ASignalKeepsWhatCantBeWrittenAndTheNextStartNamesItOnce)
{
    delegate.quitWithoutAsking();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(terminated->size(), 1);
    EXPECT_EQ(recovered(), QStringList{"# Plan\nunsaved words"});

    QStringList alerts;
    Platform::setAlertPresenter(
        [&](const QString &message, const QString &informative) { alerts.append(message + "\n" + informative); });
    AppDelegate::tellAboutRecoveredNotes();
    AppDelegate::tellAboutRecoveredNotes();
    Platform::setAlertPresenter(nullptr);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(RecoveryCopies::folder() + "/Plan ")) << alerts.first().toStdString();
}

// The session ending (the session manager's quit) is a quit nobody is asked about; the Quit
// command still asks, and gives nothing to a recovery copy.
TEST_F(QuitPaths, TheSessionEndingQuitsWithoutAskingAndTheQuitCommandAsks)
{
    EXPECT_FALSE(delegate.requestQuit());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(terminated->isEmpty());
    EXPECT_TRUE(recovered().isEmpty());

    delegate.watchSessionEnd();
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(terminated->size(), 1);
    EXPECT_EQ(recovered(), QStringList{"# Plan\nunsaved words"});
    // The windows a quit closes are no reason to go on in the background.
    delegate.setAgentSessions([] { return true; }, [] {});
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_FALSE(delegate.inBackground());
}

// Started again while it runs with no window shown (the main window closed, post-its still open),
// the application shows its main window.
TEST_F(QuitPaths, ReopeningWithNoWindowShownOpensTheMainWindow)
{
    int opened = 0;
    delegate.installWindowOpeners([&] { ++opened; }, [](const QString &) {});
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(opened, 1);
}
