#pragma once

#include <QString>
#include <QUuid>
#include <functional>

class QMenu;
class PluginHost;

// What plug-ins add to menus: the Plugins menu of the menu bar, the end of a note's menu and the
// end of a folder's menu. Built afresh each time a menu is shown, from the host as it is then.
namespace PluginMenus {
// The Plugins menu: the enabled plug-ins' views, pages and commands, then the plug-ins' folder,
// reloading and the settings. `openSettings` opens the settings window.
void fillPluginsMenu(QMenu *menu, PluginHost &host, const std::function<void()> &openSettings);
// A divider and a "Plugins" submenu of every command, run for `note`; nothing without commands.
void fillNoteCommands(QMenu *menu, PluginHost &host, const QUuid &note);
// A divider and the pages and folder-wide views to open for the folder at `path`; nothing when
// there are none.
void fillFolderMenu(QMenu *menu, PluginHost &host, const QString &path);
// Shows the Plugins folder in the file manager; a folder that isn't there yet is no error.
void openPluginsFolder();
} // namespace PluginMenus
