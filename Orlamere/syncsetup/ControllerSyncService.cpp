#include "syncsetup/ControllerSyncService.h"

#include <QPointer>
#include <QVBoxLayout>

#include "sidebar/SidebarSources.h"
#include "store/NoteStore.h"
#include "sync/SyncController.h"
#include "sync/SyncedLibraryRows.h"
#include "syncsetup/FolderSharing.h"
#include "syncsetup/RecoveryKeyDialogs.h"
#include "syncsetup/SyncServerForm.h"

ControllerSyncService::ControllerSyncService(SyncController &controller, NoteStore &store)
    : m_controller(controller)
    , m_store(store)
{
    connect(&m_controller, &SyncController::changed, this, &SyncService::changed);
    connect(&m_controller, &SyncController::changed, this, &ControllerSyncService::showSharedFolders);
    RecoveryKeyDialogs::follow(m_controller, this);
    showSharedFolders();
}

void ControllerSyncService::showSharedFolders()
{
    QList<SidebarSharedFolder> folders;
    for (const SharedFolder &f : m_controller.sharedFolders())
        folders.append({f.zone, f.mount, f.title, f.isOwner, f.permission, f.participantNames(), f.modifiedAt});
    if (folders != SidebarSources::shared().sharedFolders())
        SidebarSources::shared().setSharedFolders(folders);
    if (!m_controller.isEnabled())
        SidebarSources::shared().setSyncedLibraryOpener(nullptr);
    else if (!SidebarSources::shared().syncedLibraryOpener())
        SidebarSources::shared().setSyncedLibraryOpener([store = QPointer<NoteStore>(&m_store)] {
            if (store)
                SyncedLibraryRows::open(*store);
        });
}

void ControllerSyncService::installShared(NoteStore &store)
{
    SyncController &controller = SyncController::shared();
    controller.setNoteStore(&store);
    FolderSharing::installMenuSection();
    SyncService::install(std::make_unique<ControllerSyncService>(controller, store));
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

QWidget *ControllerSyncService::serverForm(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SyncServerForm(m_controller, box));
    layout->addWidget(RecoveryKeyDialogs::settingsRow(m_controller, box));
    return box;
}
