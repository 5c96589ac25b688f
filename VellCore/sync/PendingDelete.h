#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

#include "platform/Result.h"
#include "sync/SqlValue.h"

class Database;
class RowReader;

// A deletion made here that the server has not been told of yet, a row of "pendingDelete" keyed
// by record name and zone together.
struct PendingDelete
{
    QString recordName;
    std::optional<QByteArray> systemFields; // of the deleted row; none when it never reached the server
    QString zone;

    static Result<std::optional<PendingDelete>> fetch(const QString &recordName, const QString &zone, Database &db);
    static Result<void> remove(const QString &recordName, const QString &zone, Database &db);
    // Updates the row with the same record name and zone, or inserts it when there is none.
    static Result<void> upsert(const PendingDelete &row, Database &db);

    static constexpr const char *databaseTableName = "pendingDelete";
    static QByteArrayList columns() { return {"recordName", "zone", "systemFields"}; }
    static QByteArrayList primaryKey() { return {"recordName", "zone"}; }
    SqlValues values() const { return {recordName, zone, SqlRow::blob(systemFields)}; }
    SqlValues keyValues() const { return {recordName, zone}; }
    static PendingDelete fromRow(RowReader &row);

    bool operator==(const PendingDelete &) const = default;
};
