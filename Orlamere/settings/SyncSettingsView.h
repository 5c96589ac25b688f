#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "base/SyncService.h"
#include "settings/SettingsForm.h"

class NoteStore;
class QCheckBox;
class QLabel;
class QPushButton;

// The "Sync" tab: sync on or off with its status, notices and problems, and the one synced folder.
// It reads the sync service and the store and redraws whenever either changes.
class SyncSettingsView : public SettingsForm
{
    Q_OBJECT
public:
    SyncSettingsView(SyncService &sync, NoteStore &store, QWidget *parent = nullptr);

    QCheckBox *syncToggle() const { return m_toggle; }
    QWidget *statusRow() const { return m_statusRow; }
    QLabel *noticeText() const { return m_notice; }
    QLabel *folderText() const { return m_folder; }
    QPushButton *changeButton() const { return m_change; }

    static QString statusSymbol(SyncService::Phase phase, int pendingCount);

private:
    void refresh();

    SyncService &m_sync;
    NoteStore &m_store;
    QCheckBox *m_toggle;
    QWidget *m_statusRow;
    QLabel *m_statusIcon;
    QLabel *m_status;
    QPushButton *m_syncNow;
    QLabel *m_error;
    QLabel *m_notice;
    QLabel *m_folder;
    QPushButton *m_change;
};

// The application's side of sync: turning it on, choosing and opening the synced folder, the
// launch step and the question asked once on a first launch.
namespace SyncActions {

void enableSync(SyncService &sync, NoteStore &store);
void openMirroredFolder(SyncService &sync, NoteStore &store);
void chooseSyncedFolder(SyncService &sync, NoteStore &store, QWidget *parent);
void offerSyncOnce(SyncService &sync, NoteStore &store);
void startSyncAtLaunch(SyncService &sync, NoteStore &store);

// "Orlamere" in the user's Documents folder.
QString defaultSyncedFolder();
inline const QString askedKey = QStringLiteral("askedToSyncWithICloud");

// The folder dialog and the first-run question; the real ones are dialogs, tests give their own.
void setFolderChooser(std::function<std::optional<QString>(const QString &start, QWidget *parent)> chooser);
void setSyncQuestion(std::function<bool()> question);

} // namespace SyncActions
