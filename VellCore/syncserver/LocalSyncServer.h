#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Result.h"

#include "syncserver/SyncServerAddress.h"
#include "syncserver/SyncServerCluster.h"
#include "syncserver/SyncServerRelay.h"

// This user's private sync server on this computer: a cluster in the data folder
// ($XDG_DATA_HOME/Orlamere/SyncServer), its socket in the runtime folder
// ($XDG_RUNTIME_DIR/tobu-sync), TLS on loopback with its own certificate. This user reaches it
// through the socket, as their own account or as its superuser, by their login (no password);
// other accounts only over TLS, with a password.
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

    static SyncServerCluster cluster(int port);
    // How this user's app reaches it; none while it isn't made.
    static std::optional<SyncServerAddress> address();

    // Makes the server (cluster, certificate, schema, this user's account) and starts it; one
    // made before is started if it isn't running. Answers what to tell the user.
    static Result<QString> init();
    // Makes another account, which logs in over TLS; answers its password, which is kept nowhere.
    static Result<QByteArray> addUser(const QString &name);
    // Where the server is, whether it runs, its accounts and its certificate's fingerprint, the
    // room it has for devices and whether its relay runs.
    static Result<QString> status();

    // Starts `program relay` on its own, writing to relay.log in the server's folder: the relay
    // that wakes only the devices of an account whose zones changed. One that finds another
    // running ends at once; it ends too once the server has been gone for a minute.
    static void startRelay(const QString &program);
    // Runs the relay of this user's server, handed to `started` first (stop() ends it), until
    // it is stopped or the server has been out of reach for a minute; answers why it ended.
    static Result<QString> runRelay(std::unique_ptr<SyncServerRelay> &relay,
                                    const std::function<void(SyncServerRelay *)> &started);
};
