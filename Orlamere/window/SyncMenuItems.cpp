#include "window/SyncMenuItems.h"

#include <memory>
#include <optional>

#include "base/SyncService.h"
#include "menus/MenuBar.h"

void SyncMenuItems::follow(MenuBar &menus, SyncService &sync, std::function<void()> enable,
                           std::function<void()> showInvitations)
{
    menus.setHandler(MenuBar::Operation::foldersSharedWithYou, std::move(showInvitations));
    // The service says it changed at every step of a pass: the handler (which rebuilds every
    // menu) is set again only when whether a server is set up changed.
    auto offered = std::make_shared<std::optional<bool>>();
    const auto apply = [&menus, &sync, enable = std::move(enable), offered] {
        menus.setSyncEnabled(sync.isEnabled());
        const bool can = sync.canSync();
        if (*offered == can)
            return;
        *offered = can;
        menus.setHandler(MenuBar::Operation::enableSync, can ? enable : std::function<void()>());
    };
    apply();
    QObject::connect(&sync, &SyncService::changed, &menus, apply);
}
