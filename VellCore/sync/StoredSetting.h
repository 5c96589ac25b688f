#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <optional>

#include "platform/Result.h"
#include "sync/SqlValue.h"

class Database;
class RowReader;

// One synced setting as text, a row of the table "setting". Its users own its keys and value forms.
struct StoredSetting
{
    QString key;
    QString value;
    QDateTime modifiedAt;
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;

    static Result<std::optional<StoredSetting>> fetch(const QString &key, Database &db);

    static constexpr const char *databaseTableName = "setting";
    static QByteArrayList columns() { return {"key", "value", "modifiedAt", "systemFields", "needsUpload"}; }
    static QByteArrayList primaryKey() { return {"key"}; }
    SqlValues values() const;
    SqlValues keyValues() const { return {key}; }
    static StoredSetting fromRow(RowReader &row);

    bool operator==(const StoredSetting &) const = default;
};
