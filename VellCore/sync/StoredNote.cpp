/*
 * Maps a note to and from its database row and keeps the fields derived from the body in step with
 * it. setBody first stores the earlier text as a version and then changes the struct in memory, so
 * the caller still has to save the note. Reading goes by column name, while writing goes by
 * position.
 */
#include "sync/StoredNote.h"

#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/NoteVersion.h"
#include "sync/RowReader.h"

QString StoredNote::folderOf(const QString &path)
{
    // The last component goes; a trailing "/" is ignored first, and the root stays the root.
    QString p = path;
    // "a/b/" becomes "a/b" here and gives "a" below; the size check lets "//" end as "/" and not
    // as an empty path.
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    p.truncate(slash);
    // "a//b" is cut at its second slash to "a/", so the slashes before the cut go as well and the
    // result is "a".
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

Result<std::optional<StoredNote>> StoredNote::fetch(const QUuid &id, Database &db)
{
    return Records::fetch<StoredNote>(db, {SqlRow::uuidText(id)});
}

Result<void> StoredNote::setBody(const QString &newBody, Database &db, const QDateTime &at)
{
    if (newBody == body)
        return {};
    if (!body.isEmpty()) {
        // The version is written before a field changes, so a failure leaves the note in memory as
        // it was.
        if (auto kept = NoteVersion::keep(id, body, at, db); !kept)
            return kept;
    }
    body = newBody;
    contentHash = LocalStore::hash(body);
    isLocked = LocalStore::isLockedBody(body);
    const auto [newTitle, newPreview] = LocalStore::titleAndPreview(body, relPath);
    title = newTitle;
    preview = newPreview;
    return {};
}

QByteArrayList StoredNote::columns()
{
    return {"id",        "relPath",  "title",    "preview",  "body",         "createdAt",   "modifiedAt", "contentHash",
            "isTrashed", "isLocked", "baseBody", "baseHash", "systemFields", "needsUpload", "zone",       "zonePath"};
}

SqlValues StoredNote::values() const
{
    // The order must match columns(), name for name.
    return {SqlRow::uuidText(id),
            relPath,
            title,
            preview,
            body,
            SqlRow::seconds(createdAt),
            SqlRow::seconds(modifiedAt),
            contentHash,
            SqlRow::flag(isTrashed),
            SqlRow::flag(isLocked),
            SqlRow::text(baseBody),
            SqlRow::text(baseHash),
            SqlRow::blob(systemFields),
            SqlRow::flag(needsUpload),
            zone,
            SqlRow::text(zonePath)};
}

StoredNote StoredNote::fromRow(RowReader &row)
{
    StoredNote n;
    n.id = row.uuid("id");
    n.relPath = row.text("relPath");
    n.title = row.text("title");
    n.preview = row.text("preview");
    n.body = row.text("body");
    n.createdAt = row.date("createdAt");
    n.modifiedAt = row.date("modifiedAt");
    n.contentHash = row.text("contentHash");
    n.isTrashed = row.flag("isTrashed");
    n.isLocked = row.flag("isLocked");
    n.baseBody = row.optionalText("baseBody");
    n.baseHash = row.optionalText("baseHash");
    n.systemFields = row.optionalBlob("systemFields");
    n.needsUpload = row.flag("needsUpload");
    n.zone = row.text("zone");
    n.zonePath = row.optionalText("zonePath");
    return n;
}
