#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Result.h"

#include "syncserver/SyncServerAddress.h"
#include "syncserver/SyncServerCluster.h"
#include "syncserver/SyncServerNames.h"
#include "syncserver/SyncServerRelay.h"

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
    // Deletes what one account keeps on the server (its zones, their records, its keys) once
    // `confirm`, told what that is, agrees; answers what went. The account stays and signs in as
    // before; its computers turn sync off at their next fetch and keep their notes.
    static Result<QString> wipe(const QString &name, const std::function<bool(const QString &)> &confirm);
    static Result<QString> start();
    // Rewrites the records' table so that no row a later one replaced stays in its files (such as
    // a note's text from before it was sealed).
    static Result<QString> vacuum();
    static Result<QString> stop();
    // Where the server is, whether it runs and how it starts, its accounts and its certificate,
    // the room it has for devices and whether its relay runs.
    static Result<QString> status();
    // For the app: starts the server when it is made and doesn't run; true when it started it.
    static Result<bool> startIfStopped();

    // The program whose "relay" command runs the relay: this one when it is the companion's sync
    // server program, else the one beside the companion.
    static QString relayProgram();
    // Starts the relay on its own, writing to relay.log in the server's folder: the one session
    // that listens, and wakes only the devices of an account whose zones changed. Each start of
    // the server starts one; one that finds another running ends at once, and one ends once its
    // server has been gone for a minute. True when it started one (none ran for the server).
    static bool startRelay();
    // Runs the relay of this user's server, handed to `started` first (stop() ends it), until
    // it is stopped or the server has been out of reach for a minute; answers why it ended.
    static Result<QString> runRelay(std::unique_ptr<SyncServerRelay> &relay,
                                    const std::function<void(SyncServerRelay *)> &started);
};
