/*
 * Checks what the sync settings offer when there is no sync service, which symbol stands for each
 * state, and when the reminder sound is said to travel. SyncSettingsView is given its service and
 * store directly, while EditorTab relies on the one set with SyncService::install. The folder
 * chooser and the first-run question are replaced through SyncActions, so no dialog waits for an
 * answer.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "settings/EditorTab.h"
#include "settings/SyncSettingsView.h"
#include "store/NoteStore.h"

TEST(SyncSettings, ABuildWithoutASyncServiceSaysSoAndKeepsTheFolderChoice)
{
    NoteStore store(VellTest::homeRoot() + "/iso");
    NoSyncService sync;
    SyncSettingsView view(sync, store);
    // A child widget counts as visible only while its parents are shown, so the isVisible checks
    // need this.
    view.show();
    EXPECT_FALSE(view.syncToggle()->isChecked());
    EXPECT_FALSE(view.syncToggle()->isEnabled());
    EXPECT_FALSE(view.statusRow()->isVisible());
    EXPECT_TRUE(view.noticeText()->isVisible());
    EXPECT_EQ(view.noticeText()->text(), "This build of Tobu has no sync service, so it can\u2019t sync.");
    EXPECT_EQ(view.folderText()->text(), "None");

    const QString chosen = VellTest::homeRoot() + "/Documents/Notes";
    // Starts with a value of its own, so the empty string expected below proves that the chooser
    // was called, and with no folder to start from.
    QString startedAt = "unset";
    SyncActions::setFolderChooser([&](const QString &start, QWidget *) -> std::optional<QString> {
        startedAt = start;
        return chosen;
    });
    view.changeButton()->click();
    EXPECT_EQ(startedAt, "");
    EXPECT_EQ(Defaults::standard().stringValue(SyncService::folderKey), chosen);
    // The label shortens the home folder to "~", and the tooltip keeps the full path.
    EXPECT_TRUE(view.folderText()->text().startsWith("~/"));
    EXPECT_EQ(view.folderText()->toolTip(), chosen);
    // Sync is off, so the built-in library stays open.
    EXPECT_EQ(store.library().kind(), NoteStore::Library::builtIn);

    // The first-run question is never asked by a build that can't sync, and can come later.
    SyncActions::setSyncQuestion([] {
        ADD_FAILURE() << "asked";
        return false;
    });
    SyncActions::offerSyncOnce(sync, store);
    // The question could come with a delay, so the event loop runs for a while to give a late one
    // the chance to fail the test.
    VellTest::spin(std::chrono::milliseconds(700));
    EXPECT_FALSE(Defaults::standard().boolValue(SyncActions::askedKey, false));
}

TEST(SyncSettings, TheStatusSymbolFollowsThePhase)
{
    using Phase = SyncService::Phase;
    // The pending count matters only when idle: 0 gives the check mark and 3 the upload arrow,
    // while sending with 2 pending looks the same as fetching.
    struct Row
    {
        Phase phase;
        int pending;
        const char *symbol;
    } rows[] = {
        {Phase::idle, 0, "checkmark.icloud"},
        {Phase::idle, 3, "icloud.and.arrow.up"},
        {Phase::fetching, 0, "arrow.triangle.2.circlepath"},
        {Phase::sending, 2, "arrow.triangle.2.circlepath"},
        {Phase::failed, 0, "exclamationmark.icloud"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SyncSettingsView::statusSymbol(row.phase, row.pending), row.symbol);
}

// The reminder sound is said to travel only where a sync server is set up, also when one is set up
// while the settings are open.
TEST(SyncSettings, TheSoundIsSaidToTravelOnceAServerIsSetUp)
{
    struct Service : NoSyncService
    {
        bool server = false;
        bool canSync() const override { return server; }
    };
    auto owned = std::make_unique<Service>();
    // install takes over ownership, so a plain pointer is kept to change the service afterwards.
    // It must not be used once another service is installed.
    Service *sync = owned.get();
    SyncService::install(std::move(owned));
    EditorTab tab;
    const auto footer = [&tab] {
        for (QLabel *label : tab.findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("a reminder rings")))
                return label->text();
        }
        return QString();
    };
    EXPECT_FALSE(footer().contains(QStringLiteral("syncs"))) << footer().toStdString();
    sync->server = true;
    // Setting the flag tells nobody, so the signal is sent by hand; the open tab has to rewrite
    // its footer on it.
    emit sync->changed();
    EXPECT_TRUE(footer().startsWith(QStringLiteral("The sound syncs to your other devices.")))
        << footer().toStdString();
    SyncService::install(std::make_unique<NoSyncService>());
}
