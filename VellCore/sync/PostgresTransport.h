#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/KeyStore.h"
#include "platform/Result.h"
#include "sync/SyncTransport.h"
#include "syncserver/SyncServerAddress.h"

class EventLoopThread;
class LocalStore;
class PgConnection;
class PostgresChangeListener;
class SyncKeys;
struct PgError;
struct SyncKeysFailure;

// What the server side tells the sync controller besides the results of calls. Events carry
// nothing else and compare by kind.
enum class PostgresTransportEvent {
    remoteChangesAvailable, // another device or person changed something this account sees
    accountSignedIn, // the account logs in again after it was turned away
    accountSignedOut, // the account, which logged in before, is turned away (password, removed)
    accountSwitched, // the saved token is another server's or another account's
    zoneDeleted, // the main zone is gone from the server (only an administrator deletes one)
    // Never on this server, which never resets an account's keys and leaves its data standing:
    // a wipe takes keys and data together. Kept so the controller's table stays whole.
    zoneEncryptedDataReset,
    zonePurged, // the account's data was wiped on the server (tobu sync-server wipe)
    quotaExceeded, // the server is out of room for what was sent
};

// A zone-wide share as this account sees it.
struct PostgresShare
{
    struct Member
    {
        QString account;
        bool canWrite = false;
        bool accepted = false;
        bool operator==(const Member &) const = default;
    };
    QString zone; // as this account names it
    QString owner;
    std::optional<QString> title; // none: never given one
    QString changeTag;
    QList<Member> members; // in the order they were invited
    // "people", "me", "myName", "title", "permission" and "participants", as this account reads
    // them.
    SyncRecord::Fields fields;

    bool operator==(const PostgresShare &) const = default;
};

// A share someone offered this account and it hasn't joined yet.
struct PostgresInvitation
{
    QString owner;
    QString zoneName;
    QString title;
    bool canWrite = false;
    bool operator==(const PostgresInvitation &) const = default;
};

// The transport to a sync server on PostgreSQL, for one account. Records live in zones named by
// zone strings relative to the account ("" its main zone "VellZone", "Trip|__defaultOwner__" its
// own folder zone, "Trip|alice" alice's zone shared with it); the server stamps every stored
// record with a change tag and its author ("_by", "__defaultOwner__" for this account) and keeps
// a feed of changes per zone that fetches page through.
//
// Calls block until the server answers, so they are made off the main thread; one call talks to
// the server at a time, over one connection opened at first use. While the transport listens, that
// connection is the listener's between calls: a device holds one connection to the server. The
// password is read from the key store for each connection the calls open and goes to libpq in
// memory only; the listener connects again with the one read last.
class PostgresTransport : public SyncTransport
{
public:
    using Event = PostgresTransportEvent;
    static constexpr int batchSize = 250;
    // The name of every zone's "Share" record.
    static inline const QString shareRecordName = QStringLiteral("cloudkit.zoneshare");
    // Bounds on what one fetch brings: changes, and about this many bytes of fields.
    static constexpr int defaultPageSize = 500;
    static constexpr qint64 pageBytes = 32 * 1024 * 1024;
    // The most a record's fields may hold, as the server enforces it and this client accepts it.
    static constexpr qint64 maxRecordBytes = 64 * 1024 * 1024;

    // The account statuses the controller knows (available, no account, temporarily unavailable,
    // undetermined).
    enum class AccountStatus {
        couldNotDetermine = 0,
        available = 1,
        restricted = 2,
        noAccount = 3,
        temporarilyUnavailable = 4
    };

    // `store` keeps "ckZoneReady" (none: kept in memory only); `keys` holds the password (none:
    // the shared key store).
    PostgresTransport(std::shared_ptr<LocalStore> store, SyncServerAddress address, KeyStore *keys = nullptr,
                      int pageSize = defaultPageSize);
    ~PostgresTransport() override;

    const SyncServerAddress &address() const { return m_address; }

    // Set before sync starts; called on whatever thread learns of the event, never under a lock.
    std::function<void(Event)> onEvent;

    int maxBatchSize() const override { return batchSize; }
    SyncOutcome<SyncSendResult> send(const QList<SyncRecord> &saves, const QList<SyncDelete> &deletes) override;
    SyncOutcome<SyncFetchResult> fetchChanges(const std::optional<QByteArray> &token) override;
    // Pictures are named with a key of their zone; a zone not read yet has no name for them.
    SyncNaming naming(const QSet<QString> &zones) override;

    // Forgets the connection and that the zones exist (and so "ckZoneReady"), for a signed-out or
    // switched account or its data wiped; keeping the state forgets only the connection, for sync
    // turned off.
    void resetEngine();
    void resetEngineKeepingState();
    AccountStatus accountStatus();
    bool zoneReady() const;
    // Where the password is kept.
    KeyStore &keyStore() const;
    // Why the password couldn't be read at the last attempt to connect (the keyring doesn't run,
    // doesn't answer or turned Tobu away); none when it could, or had no password to give.
    std::optional<KeyStore::Answer> keyringProblem() const;

    // Sharing. The zone of `share` is one of the account's own folder zones ("Name|__defaultOwner__"),
    // made when missing; a zone already shared answers its share as it is.
    SyncOutcome<PostgresShare> share(const QString &zone, const QString &title);
    // None for a zone that doesn't exist, can't be seen or isn't shared.
    SyncOutcome<std::optional<PostgresShare>> existingShare(const QString &zone);
    // The owner ends the share; a member leaves it. None when done, also when there was nothing
    // to end.
    std::optional<SyncError> endShare(const QString &zone);
    // Joins a share; answers its zone as this account names it, and its title.
    SyncOutcome<std::pair<QString, QString>> accept(const PostgresInvitation &invitation);
    SyncOutcome<QList<PostgresInvitation>> invitations();
    // The owner lets another account in, reading or also writing, or changes what it may do.
    SyncOutcome<PostgresShare> invite(const QString &zone, const QString &account, bool canWrite);
    SyncOutcome<PostgresShare> removeMember(const QString &zone, const QString &account);
    // The "Share" record of a share, as fetches hand it out.
    static SyncRecord shareRecord(const PostgresShare &share);
    // The people of a zone this account sees ("__defaultOwner__" for itself), each with the
    // fingerprint of the key its folder keys are sealed to.
    SyncOutcome<QList<std::pair<QString, QString>>> fingerprints(const QString &zone);

    // What notes say is sealed before it goes to the server. The recovery key of an account key
    // made on this computer, handed out once, for the window to show.
    std::optional<QString> takeMadeRecoveryText();
    // Gives the keys of the account's shared folders to the members who lack them (each fetch
    // does it too).
    std::optional<SyncError> giveFolderKeys();
    // The recovery key of the account key this computer holds.
    SyncOutcome<QString> recoveryText();
    // Whether the account's notes are sealed with a key this computer doesn't hold yet.
    bool needsRecoveryKey() const;
    // Takes a typed recovery key: none when it opened the account's keys and was kept, else the
    // sentence that says why not (nothing was written).
    std::optional<QString> useRecoveryKey(const QString &text);

    // Listens for changes of the account's zones and reports remoteChangesAvailable; while it
    // can't, it reports one every 60 seconds instead. The listener lives on `loop` (a thread of
    // its own when none is given), which must outlive the listening.
    void startListening(EventLoopThread *loop = nullptr);
    void stopListening();
    // Whether notifications arrive now (rather than the poll standing in for them), and whether
    // by the account's bell.
    bool isListening() const;
    bool isOnBell() const;

    // The error a failed call becomes.
    static SyncError syncError(const PgError &error);
    // The server keeps no NUL character in a text: a record holding one is refused on its own,
    // so that it holds up no other. The titles of the notes refused so, until they go up.
    QStringList heldBackTitles() const;
    static bool holdsNul(const SyncRecord &record);

private:
    struct Outcome;
    struct Work;
    class Call;
    using Events = QList<Event>;

    PgConnection *connection(SyncError *error, Events &events); // under m_call
    std::optional<SyncError> ensureZones(const QSet<QString> &zones, Events &events); // under m_call
    std::optional<SyncError> callSend(const QList<Work> &works, QList<Outcome> &outcomes, Events &events);
    // Sends records the server already holds (sealed again, or under a new name): no local row stands behind them.
    std::optional<SyncError> resend(const QList<SyncRecord> &records, QList<Outcome> &outcomes, Events &events);
    void setZoneReady(bool ready);
    void report(const Events &events);
    SyncError failedCall(const PgError &error, const char *what, Events &events); // under m_call
    void recheckAccount(Events &events); // under m_call
    // Runs one sharing statement that answers a share (or nothing) in its first column.
    SyncOutcome<std::optional<PostgresShare>> shareCall(const char *sql, const QList<std::optional<QByteArray>> &params,
                                                        const char *what);
    std::optional<PgParams> listenerParams() const;
    void readPasswordForListener();

    // The connection once the account's keys are ready; reports why not (a recovery key wanted,
    // the keyring out of reach) as the call's error. Under m_call, like the rest below.
    PgConnection *sealingConnection(SyncError *error, Events &events);
    SyncError keyFailure(const SyncKeysFailure &failure, Events &events);
    std::optional<SyncError> prepareZoneKeys(PgConnection &conn, Events &events, bool again = false);
    std::optional<SyncError> sealPlainRecords(PgConnection &conn, Events &events);
    std::optional<SyncError> renamePlainPictures(PgConnection &conn, Events &events);
    // A record's fields as the server holds them, opened; `hold` says the zone waits for a key.
    Result<SyncRecord::Fields> openFields(PgConnection *conn, QByteArrayView raw, const QString &type,
                                          const QString &zone, const QString &name, bool *hold = nullptr);
    static QByteArray withoutZones(const QByteArray &token, const QSet<QString> &zones);
    // Whether the account's data was wiped after the token was handed out; false from a server
    // that doesn't record wipes.
    std::optional<SyncError> checkWiped(PgConnection &conn, const std::optional<QByteArray> &token, bool *wiped,
                                        Events &events);
    // The same for the token of the latest fetch, before a send makes a zone of its own.
    std::optional<SyncError> wipedSinceFetch(Events &events);
    // From here until resetEngine() nothing is fetched or sent: what this computer knows of the
    // server is from before the wipe, and sending it would put it all back.
    SyncError wiped(Events &events);
    void setWaitingZones(const QSet<QString> &zones);
    // Runs `work` on the keys outside a pass (sharing); a failure is only logged.
    void withKeys(const char *what,
                  const std::function<std::optional<SyncKeysFailure>(SyncKeys &, PgConnection &)> &work);

    const std::shared_ptr<LocalStore> m_store;
    const SyncServerAddress m_address;
    KeyStore *const m_keys;
    const int m_pageSize;

    QMutex m_call; // one call at a time on the connection
    std::unique_ptr<PgConnection> m_conn; // a call's, or the listener's between calls
    bool m_askedListener = false; // this call took the connection from the listener; under m_call
    // Made and dropped under m_call, on `m_loop`; read under m_state.
    PostgresChangeListener *m_listener = nullptr;
    EventLoopThread *m_loop = nullptr;
    std::unique_ptr<EventLoopThread> m_ownLoop;
    // Whoever answers the listener from the background checks here, under its lock, that it lives.
    struct ListenerGuard
    {
        QMutex lock;
        PostgresChangeListener *to = nullptr;
    };
    std::shared_ptr<ListenerGuard> m_listenerGuard; // under m_state

    mutable QMutex m_state; // short sections only
    bool m_zoneReady = false;
    QSet<QString> m_readyZones; // own folder zones known to exist
    QMap<QString, QString> m_heldBack; // record name → title, of records refused for a NUL
    std::optional<bool> m_signedIn; // none until the first connection attempt answered
    std::optional<KeyStore::Answer> m_keyringProblem;
    std::optional<QByteArray> m_password; // as the keyring last gave a call, for the listener
    bool m_passwordRead = false;

    std::unique_ptr<SyncKeys> m_sealing; // under m_call
    bool m_plainChecked = false; // under m_call: records in the clear were looked for
    bool m_namesChecked = false; // under m_call: pictures under plain names were looked for
    bool m_keysRead = false; // under m_call: the zones' keys were read since the connection was made
    bool m_keysReadInCall = false; // under m_call: read again during this call
    QSet<QString> m_waitingZones; // under m_call: records came before their key (kept in the store)
    bool m_wiped = false; // under m_call: the account's data was wiped since this computer last fetched
    std::optional<QByteArray> m_lastToken; // under m_call: handed out by the latest fetch
    std::optional<QString> m_madeRecoveryText; // under m_state
    bool m_needsRecoveryKey = false; // under m_state
};
