#pragma once

#include <QString>
#include <memory>

#include "sync/SyncRecord.h"

// What a transport reports for a whole call or for one record. It carries no sentence for the
// user of its own: where one is shown, it is the case's description.
class SyncError
{
public:
    enum class Kind {
        serverRecordChanged, // carries the server's current record
        unknownItem,
        permissionFailure,
        networkUnavailable,
        quotaExceeded,
        zoneNotFound,
        notAuthenticated,
        other, // carries a message
    };

    static SyncError serverRecordChanged(const SyncRecord &serverRecord);
    static SyncError unknownItem() { return SyncError(Kind::unknownItem); }
    static SyncError permissionFailure() { return SyncError(Kind::permissionFailure); }
    static SyncError networkUnavailable() { return SyncError(Kind::networkUnavailable); }
    static SyncError quotaExceeded() { return SyncError(Kind::quotaExceeded); }
    static SyncError zoneNotFound() { return SyncError(Kind::zoneNotFound); }
    static SyncError notAuthenticated() { return SyncError(Kind::notAuthenticated); }
    static SyncError other(const QString &message);

    Kind kind() const { return m_kind; }
    // The server's record of serverRecordChanged; none for the other cases.
    const SyncRecord *serverRecord() const { return m_record.get(); }
    // The message of other; empty for the other cases.
    const QString &message() const { return m_message; }

    static QString caseName(Kind kind);
    // The case name; for other with its message in parentheses and quotes, for
    // serverRecordChanged with the record described in parentheses.
    QString description() const;

    friend bool operator==(const SyncError &a, const SyncError &b);

private:
    explicit SyncError(Kind kind) : m_kind(kind) { }
    Kind m_kind;
    std::shared_ptr<const SyncRecord> m_record;
    QString m_message;
};
