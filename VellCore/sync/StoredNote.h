#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

#include "platform/Result.h"
#include "sync/SqlValue.h"

class Database;
class RowReader;

// One note of the synced library, a row of the table "note".
struct StoredNote
{
    QUuid id;
    QString relPath; // relative to the library root, with its extension, folders joined by "/"
    QString title;
    QString preview;
    QString body;
    QDateTime createdAt;
    QDateTime modifiedAt;
    QString contentHash; // LocalStore::hash(body)
    bool isTrashed = false;
    bool isLocked = false;
    std::optional<QString> baseBody; // the text last agreed with the server: the base of a merge
    std::optional<QString> baseHash;
    std::optional<QByteArray> systemFields;
    bool needsUpload = false;
    QString zone; // empty for the user's own zone
    std::optional<QString> zonePath;

    // `relPath` without its last component: "" for a note at the root.
    QString folder() const { return folderOf(relPath); }
    static QString folderOf(const QString &path);

    static Result<std::optional<StoredNote>> fetch(const QUuid &id, Database &db);
    // Takes a new body: an earlier non-empty body becomes a version (the newest 20 are kept), then
    // the hash, the lock flag, the title and the preview follow the body. Writes the version rows
    // but not the note's own row; `modifiedAt` stays.
    Result<void> setBody(const QString &newBody, Database &db, const QDateTime &at);

    static constexpr const char *databaseTableName = "note";
    static QByteArrayList columns();
    static QByteArrayList primaryKey() { return {"id"}; }
    SqlValues values() const;
    SqlValues keyValues() const { return {SqlRow::uuidText(id)}; }
    static StoredNote fromRow(RowReader &row);

    bool operator==(const StoredNote &) const = default;
};
