#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/KeyStore.h"
#include "sync/SyncTransport.h"
#include "syncserver/SyncServerAddress.h"

class LocalStore;
class PgConnection;
class PostgresChangeListener;
struct PgError;

// What the server side tells the sync controller besides the results of calls. Events carry
// nothing else and compare by kind.
enum class PostgresTransportEvent {
    remoteChangesAvailable, // another device or person changed something this account sees
    accountSignedIn, // the account logs in again after it was turned away
    accountSignedOut, // the account, which logged in before, is turned away (password, removed)
    accountSwitched, // the saved token is another server's or another account's
    zoneDeleted, // the main zone is gone from the server
    zoneEncryptedDataReset, // never on this server: kept so the controller's table stays whole
    zonePurged, // never on this server, likewise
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
// the server at a time, over one connection opened at first use. The password is read from the
// key store for each connection and goes to libpq in memory only.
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

    // Forgets the connection and that the zones exist (and so "ckZoneReady"), for a signed-out or
    // switched account; keeping the state forgets only the connection, for sync turned off.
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

    // Listens for changes of the account's zones and reports remoteChangesAvailable; while it
    // can't, it reports one every 60 seconds instead. Call on a thread with an event loop.
    void startListening();
    void stopListening();
    // Whether notifications arrive now (rather than the poll standing in for them).
    bool isListening() const;

    // The error a failed call becomes.
    static SyncError syncError(const PgError &error);

private:
    struct Outcome;
    struct Work;
    using Events = QList<Event>;

    PgConnection *connection(SyncError *error, Events &events); // under m_call
    std::optional<SyncError> ensureZones(const QSet<QString> &zones, Events &events); // under m_call
    std::optional<SyncError> callSend(const QList<Work> &works, QList<Outcome> &outcomes, Events &events);
    void setZoneReady(bool ready);
    void report(const Events &events);
    SyncError failedCall(const PgError &error, const char *what, Events &events); // under m_call
    void recheckAccount(Events &events); // under m_call
    // Runs one sharing statement that answers a share (or nothing) in its first column.
    SyncOutcome<std::optional<PostgresShare>> shareCall(const char *sql, const QList<std::optional<QByteArray>> &params,
                                                        const char *what);
    PgParams listenerParams();

    const std::shared_ptr<LocalStore> m_store;
    const SyncServerAddress m_address;
    KeyStore *const m_keys;
    const int m_pageSize;

    QMutex m_call; // one call at a time on the connection
    std::unique_ptr<PgConnection> m_conn;

    mutable QMutex m_state; // short sections only
    bool m_zoneReady = false;
    QSet<QString> m_readyZones; // own folder zones known to exist
    std::optional<bool> m_signedIn; // none until the first connection attempt answered
    std::optional<KeyStore::Answer> m_keyringProblem;
    std::optional<QByteArray> m_password; // as the keyring last gave it, for the listener
    bool m_passwordRead = false;

    std::unique_ptr<PostgresChangeListener> m_listener;
};
