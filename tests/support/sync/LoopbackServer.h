#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

#include "sync/SyncRecord.h"

// An in-memory sync server for several users, one `LoopbackTransport` each: records saved and
// deleted under change tags, zones that belong to users and are shared with others read-only or
// writable, and a numbered feed of changes. It plays the part of the real server wherever sync
// must run without one; nothing of it is written anywhere, and it lives as long as its holders.
class LoopbackServer
{
public:
    // A zone: its owner's user name and its own name.
    struct ZoneKey
    {
        QString owner;
        QString name;
        bool operator==(const ZoneKey &) const = default;
    };
    // A record slot: the record as stored, or none once deleted (a tombstone, kept for ever), and
    // the number of the change that last touched it.
    struct Entry
    {
        std::optional<SyncRecord> record;
        qint64 seq = 0;
    };

    static inline const QString mainZoneName = QStringLiteral("VellZone");
    static inline const QString shareRecordName = QStringLiteral("cloudkit.zoneshare");

    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    // Shares the zone named by the part of `zone` before its last "|" (its owner being `of`) with
    // the user `with`, and publishes the share record anew; `named` lists the people in it. Again
    // for the same user changes that user's permission. A zone text without "|" does nothing.
    void share(const QString &zone, const QString &of, const QString &with, bool canWrite, bool named);
    // The title later shares of the zone publish; the stored share record stays as it is.
    void setShareTitle(const QString &title, const QString &zone, const QString &owner);
    // The user loses the zone; the share record stays as it is, and the user's next fetch
    // reports the zone removed.
    void unshare(const QString &zone, const QString &of, const QString &from);

private:
    friend class LoopbackTransport;
    static std::optional<ZoneKey> keyOf(const QString &zone, const QString &owner);

    QMutex m_lock; // every operation of the server and its transports holds it throughout
    QHash<ZoneKey, QHash<QString, Entry>> m_entries;
    QHash<ZoneKey, QHash<QString, bool>> m_members; // user → may write
    qint64 m_seq = 0;
    QHash<ZoneKey, QString> m_shareTitles;
};

inline size_t qHash(const LoopbackServer::ZoneKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.owner, key.name);
}
