#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

class RowReader;

// One row of the note list and of a search: what a list shows, without the body.
struct NoteListRow
{
    QUuid id;
    QString title;
    QString preview;
    QString relPath;
    QDateTime createdAt;
    QDateTime modifiedAt;
    bool isTrashed = false;
    bool isLocked = false;
    bool pinned = false;
    bool favorite = false;

    QString folder() const;

    // The columns the list queries select, by name.
    static constexpr const char *selectColumns
        = "n.id, n.title, n.preview, n.relPath, n.createdAt, n.modifiedAt, n.isTrashed, n.isLocked, "
          "COALESCE(m.pinned, 0) AS pinned, COALESCE(m.favorite, 0) AS favorite";
    static constexpr const char *databaseTableName = "note";
    static NoteListRow fromRow(RowReader &row);

    bool operator==(const NoteListRow &) const = default;
};
