#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "platform/Result.h"
#include "sync/SqlValue.h"

class Database;
class RowReader;

// A folder of the library shared with other people, owned here or joined by invitation: a row
// of the table "sharedFolder", one per shared zone.
struct SharedFolder
{
    QString zone; // the shared zone's text (zone name, "|", owner name); also the id
    QString mount; // "Shared/" and a name: where the folder's notes appear in the library
    QString title;
    bool isOwner = false;
    QString permission = QStringLiteral("readWrite"); // or "readOnly"
    QString participants; // the other participants' names, one a line
    QDateTime modifiedAt;
    std::optional<QByteArray> systemFields;
    bool needsUpload = true;

    SharedFolder() = default;
    // The four given, the rest as a new row has them: read-write, no participants, changed now,
    // never sent, to be uploaded.
    SharedFolder(const QString &zone, const QString &mount, const QString &title, bool isOwner);

    const QString &id() const { return zone; }
    // Only a share of someone else can be read-only, and only by the exact word "readOnly".
    bool isReadOnly() const { return !isOwner && permission == QLatin1String("readOnly"); }
    QStringList participantNames() const { return participants.split(u'\n', Qt::SkipEmptyParts); }

    static Result<std::optional<SharedFolder>> fetch(const QString &zone, Database &db);
    // Whether a shared folder has exactly this mount, or a note lies below it (ASCII letters
    // compared without case, as the database's LIKE does).
    static Result<bool> mountTaken(const QString &mount, Database &db);
    // A LIKE pattern (escape "\") that matches exactly the paths below the folder `mount`.
    static QString belowPattern(const QString &mount);
    // A free mount for a folder of this title: "Shared/" and the title cleaned ("/" turned into
    // "-", blanks trimmed, "Shared Folder" when nothing usable is left), " 2", " 3"… added while
    // taken. The cleaned title comes second.
    static Result<std::pair<QString, QString>> freeMount(const QString &title, Database &db);
    // The library path of a path inside a zone: the path itself in the main zone, under the
    // folder's mount in a shared zone; none for a zone without a folder.
    static Result<std::optional<QString>> mountedPath(const QString &zonePath, const QString &zone, Database &db);
    // Moves the folder's notes and attachment rows (and, given a root, its attachment files) to
    // a new mount and sets the folder's mount; saving the folder is the caller's.
    static Result<void> moveRows(SharedFolder &folder, const QString &newMount,
                                 const std::optional<QString> &attachmentRoot, Database &db);
    // Moves the notes and attachment rows below one mount below another, for two folders that
    // become one: a note whose new path is taken gets " 2", " 3"… and goes up again; an
    // attachment whose new path is taken stays where it is.
    static Result<void> mergeRows(const QString &fromMount, const QString &intoMount, Database &db);

    static constexpr const char *databaseTableName = "sharedFolder";
    static QByteArrayList columns()
    {
        return {"zone",         "mount",      "title",        "isOwner",    "permission",
                "participants", "modifiedAt", "systemFields", "needsUpload"};
    }
    static QByteArrayList primaryKey() { return {"zone"}; }
    SqlValues values() const;
    SqlValues keyValues() const { return {zone}; }
    static SharedFolder fromRow(RowReader &row);

    bool operator==(const SharedFolder &) const = default;
};
