#pragma once

#include <QStringList>

// tobu sync-server init | add-user NAME | status: this user's private sync server on this
// computer.
namespace SyncServerCommand {

// The arguments after "sync-server"; answers the exit code.
int run(const QStringList &arguments);

} // namespace SyncServerCommand
