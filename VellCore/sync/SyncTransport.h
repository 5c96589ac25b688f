#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>
#include <variant>

#include "sync/SyncError.h"
#include "sync/SyncNaming.h"
#include "sync/SyncRecord.h"

// What one send did: the records as the server stored them (with their new change tags), the
// deletions carried out, and every record or deletion refused, by reference, with the reason.
struct SyncSendResult
{
    QList<SyncRecord> saved;
    QList<SyncRef> deleted;
    QHash<SyncRef, SyncError> failed;

    bool operator==(const SyncSendResult &) const = default;
};

// What one fetch handed out since the token it was given, and the token to give the next one.
struct SyncFetchResult
{
    QList<SyncRecord> changed;
    QList<SyncRef> deleted;
    QStringList removedZones; // zones gone as a whole, with all their records
    std::optional<QByteArray> token;
    bool moreComing = false;

    bool operator==(const SyncFetchResult &) const = default;
};

// The value of a transport call, or the error that failed the call as a whole.
template<class T>
class [[nodiscard]] SyncOutcome
{
public:
    SyncOutcome(T value) : m_state(std::move(value)) { }
    SyncOutcome(SyncError error) : m_state(std::move(error)) { }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return std::get<T>(m_state); }
    T &&value() && { return std::get<T>(std::move(m_state)); }
    const T *operator->() const { return &value(); }
    const SyncError &error() const { return std::get<SyncError>(m_state); }

private:
    std::variant<T, SyncError> m_state;
};

// The seam between the sync engine and the server. A transport is one shared object held by the
// engine and its owner; its calls block the calling thread until the server has answered, so
// the engine makes them off the main thread. Only failures of a whole call come back as an
// error; what happened to each record is in the result.
class SyncTransport
{
public:
    virtual ~SyncTransport() = default;

    // The most records and deletions together that one send may carry.
    virtual int maxBatchSize() const = 0;
    // Never called with nothing to do, nor with more than maxBatchSize() items.
    virtual SyncOutcome<SyncSendResult> send(const QList<SyncRecord> &saves, const QList<SyncDelete> &deletes) = 0;
    // Without a token, everything from the start. The token of a result stands for everything
    // handed out up to and including that result; while `moreComing`, fetch again with it.
    virtual SyncOutcome<SyncFetchResult> fetchChanges(const std::optional<QByteArray> &token) = 0;
    // How pictures are named in the zones this device reads now: by the plain hash of their path
    // unless the transport keys names. A zone of the account's own among `zones` that has no key
    // yet may get its first here (from the server); a failure only leaves that zone unnamed.
    virtual SyncNaming naming(const QSet<QString> &zones)
    {
        Q_UNUSED(zones);
        return {};
    }
};
