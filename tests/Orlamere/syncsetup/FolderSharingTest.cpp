/*
 * Checks the sharing entries of a folder's menu, the question asked before a share ends, and the
 * notifications about invitations and ended shares. The menus are built from a SyncController with
 * its own database and volatile defaults. For the notifications the test emits the controller's
 * signals itself; ControllerSyncService turns them into messages, which NotificationCenter sends
 * to a private server where they can be read back.
 */
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "../../reminders/NotificationServer.h"
#include "TestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/VolatileDefaults.h"
#include "store/NoteStore.h"
#include "sync/LocalStore.h"
#include "sync/SyncController.h"
#include "syncsetup/ControllerSyncService.h"
#include "syncsetup/FolderSharing.h"

namespace {

// Separators are written as a dash, so a divider that is missing or left over changes the compared
// list.
QStringList titles(QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

} // namespace

// A folder menu's sharing items: none while sync is off or outside the synced folder; sharing a
// plain folder; managing, stopping or leaving, and the notices' level, for a shared one; and
// nothing but the divider inside a shared folder, whose notes travel in that folder's share.
TEST(FolderSharing, TheFolderMenusSharingItemsFollowWhatIsShared)
{
    VolatileDefaults defaults;
    const QString root = VellTest::homeRoot() + QStringLiteral("/Synced folder");
    for (const char *folder : {"Plain", "Team/Sub", "Shared/Trip"})
        QDir().mkpath(root + u'/' + QLatin1String(folder));
    SyncController sync(VellTest::homeRoot() + QStringLiteral("/sharing/Synced.sqlite"), defaults);
    sync.setMirroredFolder(root);
    // Checked first because the next lines use the store through this pointer.
    ASSERT_TRUE(sync.store());
    // The last argument says whether the user owns the share. It decides between "Stop Sharing…"
    // here and "Leave Shared Folder…" for the next one.
    ASSERT_TRUE(sync.store()->saveSharedFolder(SharedFolder(QStringLiteral("Share-A|__defaultOwner__"),
                                                            QStringLiteral("Team"), QStringLiteral("Team"), true)));
    ASSERT_TRUE(sync.store()->saveSharedFolder(
        SharedFolder(QStringLiteral("Share-B|alice"), QStringLiteral("Shared/Trip"), QStringLiteral("Trip"), false)));
    // The saved shares reach the controller's list with a delay, so the menus aren't checked until
    // both are there.
    ASSERT_TRUE(VellTest::waitFor([&] { return sync.sharedFolders().size() == 2; }));

    const auto items = [&](const QString &folder) {
        QMenu menu;
        FolderSharing::addMenuItems(&menu, sync, folder);
        return titles(menu);
    };
    // Both shares are already known at this point, so the empty menu comes from sync being off and
    // from nothing else.
    EXPECT_EQ(items(root + QStringLiteral("/Plain")), QStringList()) << "sync is off";

    sync.setEnabled(true);
    // The synced folder itself and a folder outside it get no entries, not even a divider, while a
    // folder inside a share gets the divider alone.
    const struct
    {
        const char *name;
        QString folder;
        QStringList items;
    } rows[] = {
        {"a plain folder", root + "/Plain", {"—", "Share Folder…"}},
        {"a folder the user shares", root + "/Team", {"—", "Manage Sharing…", "Stop Sharing…", "Notify Me of Changes"}},
        {"a folder inside a shared one", root + "/Team/Sub", {"—"}},
        {"a folder shared with the user",
         root + "/Shared/Trip",
         {"—", "Manage Sharing…", "Leave Shared Folder…", "Notify Me of Changes"}},
        {"the synced folder itself", root, {}},
        {"a folder elsewhere", VellTest::homeRoot(), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(items(row.folder), row.items);
    }

    QMenu menu;
    FolderSharing::addMenuItems(&menu, sync, root + QStringLiteral("/Team"));
    QStringList levels;
    // The notices' level is a submenu under the last entry. The check mark is added to the text,
    // so the comparison also shows which level applies when none has been chosen.
    for (QAction *a : menu.actions().last()->menu()->actions())
        levels << a->text() + (a->isChecked() ? QStringLiteral(" ✓") : QString());
    EXPECT_EQ(levels, (QStringList{"All Changes", "Shopping Lists Only ✓", "Off"}));
}

// The confirmation's question is the box's text, whole; its window title is short enough for any
// title bar (the question with the folder's name was cut there).
TEST(FolderSharing, EndingAShareAsksInTheBoxWithAShortWindowTitle)
{
    const struct
    {
        bool owner;
        QString windowTitle, question;
    } rows[] = {
        {true, QStringLiteral("Stop Sharing"), QStringLiteral("Stop sharing \u201cRecipes of the whole family\u201d?")},
        {false, QStringLiteral("Leave Shared Folder"),
         QStringLiteral("Leave \u201cRecipes of the whole family\u201d?")},
    };
    for (const auto &row : rows) {
        // The path and the title differ, so the question proves that it uses the title and not the
        // folder's path.
        SharedFolder folder(QStringLiteral("Share-A|__defaultOwner__"), QStringLiteral("Recipes"),
                            QStringLiteral("Recipes of the whole family"), row.owner);
        QString windowTitle, question;
        // end() opens a modal box and doesn't return until it is closed. The timer is set
        // beforehand so that it fires inside the box's own event loop, where the box can be read.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            windowTitle = box->windowTitle();
            question = box->text();
            // Rejecting the box lets end() return and answers the question with no.
            box->reject();
        });
        FolderSharing::end(folder);
        EXPECT_EQ(windowTitle, row.windowTitle);
        EXPECT_EQ(question, row.question);
    }
}

// An invitation is a notification with "Accept"; a folder whose owner stopped sharing it is one
// that says what happened to it, on the desktop's notification server.
TEST(FolderSharing, InvitationsAndEndedSharesAreNotifications)
{
    // Where the private server can't be started, the test is skipped and not counted as failed.
    NotificationServer bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private notification server";
    NotificationCenter center(bus.connect());
    // The category describes the invitation's buttons, so it is registered before any invitation
    // arrives; the "accept" action checked below depends on it.
    center.setCategories({ControllerSyncService::invitationCategory()});
    VolatileDefaults defaults;
    SyncController sync(VellTest::homeRoot() + QStringLiteral("/notified/Synced.sqlite"), defaults);
    NoteStore store(VellTest::homeRoot() + QStringLiteral("/notified-store"));
    // Declared last, so it is destroyed before the controller, store and center it was given.
    ControllerSyncService service(sync, store, &center);

    // The final false marks the share as read-only, which the message words as "to read".
    emit sync.invitationArrived(
        PostgresInvitation{QStringLiteral("alice"), QStringLiteral("Share-A"), QStringLiteral("Family"), false});
    // Notifications travel over the bus, so the test waits for the server to have received one.
    ASSERT_TRUE(VellTest::waitFor([&] { return bus.notifications().size() == 1; }));
    const NotificationServer::Call invitation = bus.notifications().first();
    EXPECT_EQ(invitation.summary, QStringLiteral("\u201cFamily\u201d is shared with you"));
    EXPECT_EQ(invitation.body,
              QStringLiteral("alice shares it with you to read. Accept to have its notes in your library."));
    EXPECT_TRUE(invitation.actions.contains(QStringLiteral("accept")));

    emit sync.shareEnded(
        SharedFolder(QStringLiteral("Share-A|alice"), QStringLiteral("Family"), QStringLiteral("Family"), false));
    // The server keeps the calls it has received, so the second message is awaited as a total of
    // two and read at index 1.
    ASSERT_TRUE(VellTest::waitFor([&] { return bus.notifications().size() == 2; }));
    EXPECT_EQ(bus.notifications()[1].summary, QStringLiteral("\u201cFamily\u201d isn\u2019t shared with you any more"));
    EXPECT_TRUE(bus.notifications()[1].body.startsWith(QStringLiteral("Its owner stopped sharing it or removed you.")));
    store.switchToBuiltIn();
}
