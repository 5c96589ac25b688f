#pragma once

#include <QStringList>

// tobu sync-server init | listen | add-user | password | start | stop | status: this user's
// private sync server on this computer, and how other computers reach it.
namespace SyncServerCommand {

// The arguments after "sync-server"; answers the exit code.
int run(const QStringList &arguments);

} // namespace SyncServerCommand
