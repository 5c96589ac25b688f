#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

#include "platform/Result.h"
#include "sync/SqlValue.h"

class Database;
class RowReader;

// A file of the library that syncs (a picture a note shows), a row of the table "attachment".
// The bytes stay in the file; the row keeps their hash.
struct StoredAttachment
{
    QString relPath; // relative to the attachment folder
    QString hash; // lower-case hexadecimal SHA-256 of the file's bytes
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;
    QString zone;

    static Result<std::optional<StoredAttachment>> fetch(const QString &relPath, Database &db);
    // Updates the row with the same path, or inserts it when there is none.
    static Result<void> upsert(const StoredAttachment &row, Database &db);

    static constexpr const char *databaseTableName = "attachment";
    static QByteArrayList columns() { return {"relPath", "hash", "systemFields", "needsUpload", "zone"}; }
    static QByteArrayList primaryKey() { return {"relPath"}; }
    SqlValues values() const;
    SqlValues keyValues() const { return {relPath}; }
    static StoredAttachment fromRow(RowReader &row);

    bool operator==(const StoredAttachment &) const = default;
};
