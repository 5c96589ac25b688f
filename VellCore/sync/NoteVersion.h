#pragma once

#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

#include "platform/Result.h"
#include "sync/SqlValue.h"

class Database;
class RowReader;

// An earlier text of a note, a row of the table "noteVersion".
struct NoteVersion
{
    std::optional<qint64> id; // given by the database on insert; an inserted value keeps none
    QUuid noteID;
    QString body;
    QDateTime savedAt;

    // How many versions a note keeps.
    static constexpr int limit = 20;

    // Inserts the text as a version of the note, then drops all but the note's newest `limit`
    // (latest `savedAt`, and among equal times the higher id).
    static Result<void> keep(const QUuid &noteID, const QString &body, const QDateTime &savedAt, Database &db);

    static constexpr const char *databaseTableName = "noteVersion";
    static QByteArrayList columns() { return {"id", "noteID", "body", "savedAt"}; }
    static QByteArrayList primaryKey() { return {"id"}; }
    SqlValues values() const;
    SqlValues keyValues() const { return {SqlRow::integer(id)}; }
    static NoteVersion fromRow(RowReader &row);

    bool operator==(const NoteVersion &) const = default;
};
