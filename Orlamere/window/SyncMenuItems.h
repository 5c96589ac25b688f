#pragma once

#include <functional>

class MenuBar;
class SyncService;

// The File menu's sync items follow the sync service: turning sync on while it is off (only where
// a sync server is set up; elsewhere the Sync tab is where to begin), and the folders others
// offered this account while it is on.
namespace SyncMenuItems {

void follow(MenuBar &menus, SyncService &sync, std::function<void()> enable, std::function<void()> showInvitations);

} // namespace SyncMenuItems
