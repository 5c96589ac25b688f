#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QUuid>
#include <optional>

#include "platform/Result.h"
#include "sync/SqlValue.h"

class Database;
class RowReader;

// The user's pin and favourite of one note, a row of the table "noteMeta" beside the note's own.
struct NoteMeta
{
    QUuid noteID;
    bool pinned = false;
    bool favorite = false;
    QDateTime pinnedModifiedAt; // 1970-01-01 for a flag never changed
    QDateTime favoriteModifiedAt;
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;

    static Result<std::optional<NoteMeta>> fetch(const QUuid &noteID, Database &db);

    static constexpr const char *databaseTableName = "noteMeta";
    static QByteArrayList columns()
    {
        return {"noteID",       "pinned",     "favorite", "pinnedModifiedAt", "favoriteModifiedAt",
                "systemFields", "needsUpload"};
    }
    static QByteArrayList primaryKey() { return {"noteID"}; }
    SqlValues values() const;
    SqlValues keyValues() const { return {SqlRow::uuidText(noteID)}; }
    static NoteMeta fromRow(RowReader &row);

    bool operator==(const NoteMeta &) const = default;
};
