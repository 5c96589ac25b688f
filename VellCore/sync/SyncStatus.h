#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// What the sync engine is doing, or how its last pass ended, with the counts of the current or
// last pass. The sync controller shows it.
struct SyncStatus
{
    struct Phase
    {
        enum class Kind { failed, idle, fetching, sending };
        Kind kind = Kind::idle;
        QString message; // why the last pass failed; empty in every other phase

        static Phase failed(const QString &message) { return {Kind::failed, message}; }
        static Phase idle() { return {Kind::idle, {}}; }
        static Phase fetching() { return {Kind::fetching, {}}; }
        static Phase sending() { return {Kind::sending, {}}; }

        bool operator==(const Phase &) const = default;
    };

    Phase phase;
    qint64 pending = 0; // rows still waiting to go up
    qint64 sent = 0; // records saved and deletions carried out by the server
    qint64 received = 0; // changed records and deletions fetched
    qint64 conflicts = 0; // notes a shared folder refused, kept as copies
    std::optional<QDateTime> lastSuccess;

    bool operator==(const SyncStatus &) const = default;
};
