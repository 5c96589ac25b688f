/*
 * Puts the sync controller behind the SyncService interface, with status and settings calls going
 * straight through to it. In the other direction, the controller's signals become lines in
 * SidebarSources, which holds the sidebar's shared folders and invitations, and notifications. An
 * invitation makes a round trip: its key travels out in the notification and comes back with the
 * response, where it is matched against the invitations still on offer. installShared wires up the
 * program-wide instance.
 */
#include "syncsetup/ControllerSyncService.h"

#include <QPointer>
#include <QVBoxLayout>

#include "base/SidebarSources.h"
#include "platform/NotificationCenter.h"
#include "reminders/ReminderScheduler.h"
#include "store/NoteStore.h"
#include "sync/SyncController.h"
#include "syncsetup/FolderSharing.h"
#include "syncsetup/RecoveryKeyDialogs.h"
#include "syncsetup/SyncServerForm.h"

// The controller and the notification center are held by reference, so both must outlive the
// service. A null center means the shared one. Responses aren't connected here: whoever creates
// the service does that, as installShared does.
ControllerSyncService::ControllerSyncService(SyncController &controller, NoteStore &store, NotificationCenter *center)
    : m_controller(controller)
    , m_store(store)
    , m_center(center ? *center : NotificationCenter::shared())
{
    connect(&m_controller, &SyncController::changed, this, &SyncService::changed);
    // Connected after the forwarded signal, so with direct connections a listener to
    // SyncService::changed runs before the sidebar's folders are brought up to date.
    connect(&m_controller, &SyncController::changed, this, &ControllerSyncService::showSharedFolders);
    RecoveryKeyDialogs::follow(m_controller, this);
    connect(&m_controller, &SyncController::invitationArrived, this, &ControllerSyncService::tellInvitation);
    connect(&m_controller, &SyncController::invitationsChanged, this, &ControllerSyncService::showInvitations);
    connect(&m_controller, &SyncController::shareEnded, this, &ControllerSyncService::tellShareEnded);
    // The signals report later changes; folders the controller already knows need this first call.
    showSharedFolders();
}

NotificationCategory ControllerSyncService::invitationCategory()
{
    return {QStringLiteral("vell.shareInvitation"), {{QStringLiteral("accept"), QStringLiteral("Accept")}}};
}

namespace {

QString invitationBody(const PostgresInvitation &invitation)
{
    // Both values go in through one arg call, so a "%2" inside an owner's name stays as it is. For
    // owner Ann, a read-only share reads "Ann shares it with you to read." and a writable one "Ann
    // shares it with you."
    return QStringLiteral("%1 shares it with you%2. Accept to have its notes in your library.")
        .arg(invitation.owner, invitation.canWrite ? QString() : QStringLiteral(" to read"));
}

} // namespace

void ControllerSyncService::tellInvitation(const PostgresInvitation &invitation)
{
    NotificationRequest request;
    request.identifier = QStringLiteral("shareInvitation.") + SyncController::invitationKey(invitation);
    request.title = QStringLiteral("\u201c%1\u201d is shared with you").arg(invitation.title);
    request.body = invitationBody(invitation);
    request.category = invitationCategory().identifier;
    // invitationAnswered finds the invitation again by this key.
    request.userInfo.insert(invitationInfo, SyncController::invitationKey(invitation));
    m_center.add(request);
}

void ControllerSyncService::invitationAnswered(const NotificationResponse &response)
{
    // Responses to other notifications arrive here too; they lack the key, give an empty string
    // and are ignored.
    const QString key = response.request.userInfo.value(invitationInfo).toString();
    if (key.isEmpty())
        return;
    // Searches what is on offer now, not when the notification was sent. An invitation that has
    // gone since matches nothing, and the response has no effect.
    for (const PostgresInvitation &invitation : m_controller.offeredInvitations()) {
        if (SyncController::invitationKey(invitation) != key)
            continue;
        // The text must equal the action identifier in invitationCategory. Any other response,
        // such as a click on the notification itself, shows the invitations instead of accepting.
        if (response.actionIdentifier == QLatin1String("accept"))
            m_controller.acceptShare(invitation, {});
        else
            FolderSharing::showInvitations();
        return;
    }
}

void ControllerSyncService::showInvitations()
{
    QList<SidebarSources::Page> lines;
    for (const PostgresInvitation &invitation : m_controller.offeredInvitations()) {
        SidebarSources::Page line;
        line.title = invitation.title + QStringLiteral(" \u2014 invitation");
        line.icon = QStringLiteral("folder.fill.badge.person.crop");
        line.toolTip = invitationBody(invitation);
        // Captures nothing, so the line stays usable even if it outlives this service.
        line.open = [] {
            FolderSharing::showInvitations();
        };
        lines << line;
    }
    // Replaces the whole list, so an empty one clears the invitations from the sidebar.
    SidebarSources::shared().setInvitations(lines);
}

void ControllerSyncService::tellShareEnded(const SharedFolder &folder)
{
    NotificationRequest request;
    request.identifier = QStringLiteral("shareEnded.") + folder.zone;
    request.title = QStringLiteral("\u201c%1\u201d isn\u2019t shared with you any more").arg(folder.title);
    // The Trash is mentioned only when a mirrored folder is set, since only then do the notes have
    // files there.
    request.body = m_controller.mirroredFolder()
        ? QStringLiteral("Its owner stopped sharing it or removed you. Its notes left your library; their files are in "
                         "the Trash.")
        : QStringLiteral("Its owner stopped sharing it or removed you. Its notes left your library.");
    m_center.add(request);
}

void ControllerSyncService::showSharedFolders()
{
    QList<SidebarSharedFolder> folders;
    for (const SharedFolder &f : m_controller.sharedFolders())
        folders.append({f.zone, f.mount, f.title, f.isOwner, f.permission, f.participantNames(), f.modifiedAt});
    // The changed signal doesn't say what changed, so an equal list isn't set again. The
    // comparison goes by position: the same folders in another order count as a change.
    if (folders != SidebarSources::shared().sharedFolders())
        SidebarSources::shared().setSharedFolders(folders);
}

void ControllerSyncService::installShared(NoteStore &store)
{
    SyncController &controller = SyncController::shared();
    // Set before the service exists, because its constructor already reads the controller's shared
    // folders.
    controller.setNoteStore(&store);
    auto service = std::make_unique<ControllerSyncService>(controller, store);
    // The reminder scheduler owns the notification server's buttons; invitations add theirs.
    ReminderScheduler::shared().addCategories({invitationCategory()});
    // The service is the connection's context, so the connection ends with it. This has to come
    // before the pointer is moved into install.
    connect(&NotificationCenter::shared(), &NotificationCenter::responded, service.get(),
            &ControllerSyncService::invitationAnswered);
    SyncService::install(std::move(service));
}

bool ControllerSyncService::canSync() const
{
    return m_controller.hasServer();
}

bool ControllerSyncService::isEnabled() const
{
    return m_controller.isEnabled();
}

void ControllerSyncService::setEnabled(bool on)
{
    m_controller.setEnabled(on);
}

SyncService::Phase ControllerSyncService::phase() const
{
    // Without a default case, the compiler can warn when a phase kind is added and not mapped
    // here.
    switch (m_controller.status().phase.kind) {
    case SyncStatus::Phase::Kind::idle: return Phase::idle;
    case SyncStatus::Phase::Kind::fetching: return Phase::fetching;
    case SyncStatus::Phase::Kind::sending: return Phase::sending;
    case SyncStatus::Phase::Kind::failed: return Phase::failed;
    }
    return Phase::idle;
}

int ControllerSyncService::pendingCount() const
{
    return int(m_controller.pendingCount());
}

QString ControllerSyncService::statusLine() const
{
    return m_controller.statusLine();
}

std::optional<QString> ControllerSyncService::errorDetail() const
{
    return m_controller.errorDetail();
}

std::optional<QString> ControllerSyncService::notice() const
{
    return m_controller.notice();
}

std::optional<QString> ControllerSyncService::mirroredFolder() const
{
    return m_controller.mirroredFolder();
}

void ControllerSyncService::setMirroredFolder(const QString &folder)
{
    m_controller.setMirroredFolder(folder);
}

void ControllerSyncService::syncNow(const QString &reason)
{
    m_controller.syncNow(reason);
}

void ControllerSyncService::start()
{
    m_controller.start();
}

void ControllerSyncService::appDidBecomeActive()
{
    m_controller.appDidBecomeActive();
}

void ControllerSyncService::checkAccount(std::function<void(bool available)> done)
{
    m_controller.checkServerAccount(std::move(done));
}

// Builds a new widget on each call. The parent owns the box and the box owns its two parts; with a
// null parent the caller must delete it.
QWidget *ControllerSyncService::serverForm(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SyncServerForm(m_controller, box));
    layout->addWidget(RecoveryKeyDialogs::settingsRow(m_controller, box));
    return box;
}
