#pragma once

#include <QByteArrayList>
#include <QString>
#include <QUuid>
#include <optional>

#include "sync/SqlValue.h"

class RowReader;

// What the folder mirror last saw of a note's file, a row of the table "mirrorFile".
struct MirrorFile
{
    QUuid noteID;
    QString relPath; // relative to the mirrored folder
    std::optional<qint64> fileID;
    double mtime = 0; // seconds since 1970, a plain number
    qint64 size = 0;
    QString hash;

    static constexpr const char *databaseTableName = "mirrorFile";
    static QByteArrayList columns() { return {"noteID", "relPath", "fileID", "mtime", "size", "hash"}; }
    static QByteArrayList primaryKey() { return {"noteID"}; }
    SqlValues values() const { return {SqlRow::uuidText(noteID), relPath, SqlRow::integer(fileID), mtime, size, hash}; }
    SqlValues keyValues() const { return {SqlRow::uuidText(noteID)}; }
    static MirrorFile fromRow(RowReader &row);

    bool operator==(const MirrorFile &) const = default;
};
