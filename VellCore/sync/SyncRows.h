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
    // What a row keeps of the record it took from the server: its change tag and system fields.
    static QByteArray storedFields(const SyncRecord &record);
    // Whether a row already holds this server version. A missing tag on either side never counts,
    // so such a record is always applied.
    static bool holdsVersion(const std::optional<QByteArray> &systemFields, const SyncRecord &record);
    // Whether a deletion waiting here was made of this very version (both without a tag counts):
    // the record is what was deleted, and the deletion still goes.
    static bool deletes(const std::optional<QByteArray> &pendingFields, const SyncRecord &record);
    // The path inside the zone: for a shared folder's zone, the library path without the folder's
    // mount and "/"; for the main zone, or a path outside the mount, the path as it is.
    static QString zonePath(const QString &relPath, const QString &zone, const QList<SharedFolder> &folders);

    // A field as text (string), as a flag (bool, or int: not 0), as a date (date, or double:
    // seconds since 1970) or as bytes (data). A missing field and any other kind read as none.
    static std::optional<QString> text(const SyncRecord &record, const QString &field);
    static std::optional<bool> flag(const SyncRecord &record, const QString &field);
    static std::optional<QDateTime> date(const SyncRecord &record, const QString &field);
    static std::optional<QByteArray> bytes(const SyncRecord &record, const QString &field);

    // Earlier than any date a record carries: what a missing date reads as where the later
    // change wins.
    static QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }
};
