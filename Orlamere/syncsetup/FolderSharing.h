#pragma once

#include <QString>

#include "sync/SharedFolder.h"

class QMenu;
class QWidget;
class SyncController;

// What the folder menus call to share a folder of the synced library with other accounts of the
// sync server, to manage who it is shared with, and to stop sharing or leave it; and the list of
// folders others offered this account. Every failure ends in an alert; the calls return at once.
namespace FolderSharing {

void share(const QString &syncedPath);
void manage(const SharedFolder &folder);
void end(const SharedFolder &folder);
// Shares offered to this account, each with "Accept".
void showInvitations(QWidget *parent = nullptr);
// The title of the alert that asks before sharing a folder with locked notes, and its text.
QString lockedTitle(int count);
QString lockedText(int count);
// A folder menu's sharing items for the folder at this path, by what sync knows of it.
void addMenuItems(QMenu *menu, SyncController &sync, const QString &folder);

} // namespace FolderSharing
