#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Result.h"

#include "syncserver/SyncServerAddress.h"
#include "syncserver/SyncServerCluster.h"
#include "syncserver/SyncServerNames.h"

// This user's private sync server on this computer: a cluster in the data folder
// ($XDG_DATA_HOME/Orlamere/SyncServer), its socket in the runtime folder
// ($XDG_RUNTIME_DIR/tobu-sync), TLS on the loopback and on the names and addresses the owner
// gave, with its own certificate naming them all. This user reaches it through the socket, as
// their own account or as its superuser, by their login (no password); accounts come in over
// TLS only, with a password, and the superuser never does. A systemd user unit, or the
// desktop's autostart, starts it on its own.
class LocalSyncServer
{
public:
    static constexpr int preferredPort = 55432;

    static QString folder();
    // Empty when the session has no runtime folder.
    static QString socketFolder();
    // The name of this user's own account: their login name in lower case.
    static QString ownerAccount();
    // The port it was made with; none while it isn't made.
    static std::optional<int> port();
    // The names and addresses it listens on besides the loopback, as last set.
    static SyncServerNames names();

    static SyncServerCluster cluster(int port, const SyncServerNames &names);
    // How this user's app reaches it; none while it isn't made.
    static std::optional<SyncServerAddress> address();

    // Makes the server (cluster, certificate, schema, this user's account), listening on `listen`
    // beside the loopback when given (on a server made before, as listen() does), installs what
    // starts it on its own (`startCommand` starts it from the autostart) and starts it. Answers
    // what to tell the user.
    static Result<QString> init(const std::optional<QStringList> &listen, const QStringList &startCommand);
    // Listens on these names and addresses beside the loopback from now on; a new certificate
    // names them, and a running server starts again on them. "localhost" alone: the loopback only.
    static Result<QString> listen(const QStringList &words);
    // Makes another account, which logs in over TLS; answers its password, which is kept nowhere.
    static Result<QByteArray> addUser(const QString &name);
    // A new password for an account, this user's own included; answered once, kept nowhere.
    static Result<QByteArray> setPassword(const QString &name);
    static Result<QString> start();
    static Result<QString> stop();
    // Where the server is, whether it runs and how it starts, its accounts and its certificate.
    static Result<QString> status();
    // For the app: starts the server when it is made and doesn't run; true when it started it.
    static Result<bool> startIfStopped();
};
