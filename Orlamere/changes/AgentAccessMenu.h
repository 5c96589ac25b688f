#pragma once

#include <QString>

class QMenu;

// The "Agent Access" submenu of a folder: who may do what in it, each level with its title and
// what it means, the folder's own level checked, or "Same as Enclosing Folder" when it takes the
// level of the folders around it. A choice holds for agents from their next request on.
namespace AgentAccessMenu {

// `folder` is relative to the open library's root; "" is the root itself.
QMenu *add(QMenu *menu, const QString &folder);

} // namespace AgentAccessMenu
