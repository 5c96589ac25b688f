#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "sync/SyncRecord.h"

struct SharedFolder;

// What every part of the sync engine shares about rows and records: the change tag a row keeps
// of its server copy, the path a shared zone knows a library path by, and field values read by
// the kind they are wanted as.
class SyncRows
{
public:
    SyncRows() = delete;

    // The change tag kept in a row's system fields; none for NULL or bytes that don't decode.
    static std::optional<QString> changeTag(const std::optional<QByteArray> &systemFields);
    // The path inside the zone: for a shared folder's zone, the library path without the folder's
    // mount and "/"; for the main zone, or a path outside the mount, the path as it is.
    static QString zonePath(const QString &relPath, const QString &zone, const QList<SharedFolder> &folders);

    // A field as text (string), as a flag (bool, or int: not 0), as a date (date, or double:
    // seconds since 1970) or as bytes (data). A missing field and any other kind read as none.
    static std::optional<QString> text(const SyncRecord &record, const QString &field);
    static std::optional<bool> flag(const SyncRecord &record, const QString &field);
    static std::optional<QDateTime> date(const SyncRecord &record, const QString &field);
    static std::optional<QByteArray> bytes(const SyncRecord &record, const QString &field);
};
