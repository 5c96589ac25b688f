#pragma once

#include "base/SyncService.h"

class NoteStore;
class NotificationCenter;
class SyncController;
struct NotificationCategory;
struct NotificationResponse;
struct PostgresInvitation;
struct SharedFolder;

// The sync service of a build with a sync server: the settings window and the launch read and
// steer the shared sync controller through it.
class ControllerSyncService : public SyncService
{
    Q_OBJECT
public:
    // Over the controller, with the note store the synced library opens in; its notifications go
    // to `center` (the desktop's when none is given).
    ControllerSyncService(SyncController &controller, NoteStore &store, NotificationCenter *center = nullptr);

    // Installs the service over the shared controller, with the note store whose favourites travel,
    // and the sharing section of the folder menus.
    static void installShared(NoteStore &store);

    bool canSync() const override;
    bool isEnabled() const override;
    void setEnabled(bool on) override;
    Phase phase() const override;
    int pendingCount() const override;
    QString statusLine() const override;
    std::optional<QString> errorDetail() const override;
    std::optional<QString> notice() const override;
    std::optional<QString> mirroredFolder() const override;
    void setMirroredFolder(const QString &folder) override;
    void syncNow(const QString &reason) override;
    void start() override;
    void appDidBecomeActive() override;
    void checkAccount(std::function<void(bool available)> done) override;
    QWidget *serverForm(QWidget *parent) override;

    // The notification that offers an invitation, with its "Accept".
    static NotificationCategory invitationCategory();
    static inline const QString invitationInfo = QStringLiteral("shareInvitation");
    // What the notification server answered for one of the invitation notifications.
    void invitationAnswered(const NotificationResponse &response);

private:
    // The sidebar lists the shared folders the controller publishes.
    void showSharedFolders();
    // Invitations: a notification when one comes, and a line each in the sidebar's Shared section.
    void tellInvitation(const PostgresInvitation &invitation);
    void showInvitations();
    // A word when a folder shared with the user ends at its owner's.
    void tellShareEnded(const SharedFolder &folder);

    SyncController &m_controller;
    NoteStore &m_store;
    NotificationCenter &m_center;
};
