#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

#include "sync/LoopbackServer.h"
#include "sync/SyncTransport.h"

// One user's transport to a `LoopbackServer`. It follows the conventions the sync engine sees
// of the real server: zone strings relative to the user ("" for the user's own main zone,
// "Trip|__defaultOwner__" for another own zone, "Trip|alice" for alice's zone shared with this
// user), change tags "t" and the change's number, the author of each stored record in "_by"
// ("__defaultOwner__" when it is the fetching user), and a share record per shared zone.
class LoopbackTransport : public SyncTransport
{
public:
    // What a fetch's token holds: everything up to `seq` was handed out, in the zones listed.
    struct Token
    {
        qint64 seq = 0;
        QStringList zones;

        // A JSON object with exactly "seq" and "zones".
        QByteArray encoded() const;
        // None unless both members are there and of their kind.
        static std::optional<Token> decode(const QByteArray &data);
    };

    // `maxBatchSize` and `pageSize` are at least 1.
    LoopbackTransport(std::shared_ptr<LoopbackServer> server, const QString &user, int maxBatchSize, int pageSize);

    const std::shared_ptr<LoopbackServer> &server() const { return m_server; }
    const QString &user() const { return m_user; }
    int pageSize() const { return m_pageSize; }

    // A simulated network: while unreachable every send and fetch fails with networkUnavailable.
    bool isReachable() const;
    void setReachable(bool reachable);
    // Sends and fetches carried out (not those refused while unreachable).
    int sendCalls() const { return m_sendCalls; }
    int fetchCalls() const { return m_fetchCalls; }

    // The record stored under the name in the zone, exactly as stored (share records too).
    std::optional<SyncRecord> record(const QString &name, const QString &zone) const;
    // The stored records of the zone, share records left out, in no particular order.
    QList<SyncRecord> records(const QString &zone) const;
    // Stored records, share records left out, over every zone the user can see.
    int recordCount() const;

    int maxBatchSize() const override { return m_maxBatchSize; }
    SyncOutcome<SyncSendResult> send(const QList<SyncRecord> &saves, const QList<SyncDelete> &deletes) override;
    SyncOutcome<SyncFetchResult> fetchChanges(const std::optional<QByteArray> &token) override;

private:
    using ZoneKey = LoopbackServer::ZoneKey;
    // None for a text that is neither empty nor holds "|".
    std::optional<ZoneKey> zoneKey(const QString &zone) const;
    QString zoneString(const ZoneKey &key) const;
    bool isVisible(const ZoneKey &key) const;
    // None when the user may write there; otherwise why not.
    std::optional<SyncError> writeRefusal(const ZoneKey &key) const;

    const std::shared_ptr<LoopbackServer> m_server;
    const QString m_user;
    const int m_maxBatchSize;
    const int m_pageSize;
    bool m_reachable = true; // guarded by the server's lock
    std::atomic<int> m_sendCalls = 0;
    std::atomic<int> m_fetchCalls = 0;
};
