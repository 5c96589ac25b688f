#include "sync/SharedFolder.h"

#include "platform/Clock.h"
#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"

SharedFolder::SharedFolder(const QString &zone, const QString &mount, const QString &title, bool isOwner)
    : zone(zone)
    , mount(mount)
    , title(title)
    , isOwner(isOwner)
    , modifiedAt(Clock::now())
{ }

Result<std::optional<SharedFolder>> SharedFolder::fetch(const QString &zone, Database &db)
{
    return Records::fetch<SharedFolder>(db, {zone});
}

QString SharedFolder::belowPattern(const QString &mount)
{
    QString pattern = mount;
    pattern.replace(u'\\', QStringLiteral("\\\\"));
    pattern.replace(u'%', QStringLiteral("\\%"));
    pattern.replace(u'_', QStringLiteral("\\_"));
    return pattern + QStringLiteral("/%");
}

Result<bool> SharedFolder::mountTaken(const QString &mount, Database &db)
{
    auto folder = db.integer("SELECT EXISTS(SELECT 1 FROM sharedFolder WHERE mount = ?)", {mount});
    if (!folder)
        return Failure{folder.error()};
    if (folder->value_or(0))
        return true;
    auto note = db.integer("SELECT EXISTS(SELECT 1 FROM note WHERE relPath LIKE ? ESCAPE '\\')", {belowPattern(mount)});
    if (!note)
        return Failure{note.error()};
    return note->value_or(0) != 0;
}

SqlValues SharedFolder::values() const
{
    return {zone,
            mount,
            title,
            SqlRow::flag(isOwner),
            permission,
            participants,
            SqlRow::seconds(modifiedAt),
            SqlRow::blob(systemFields),
            SqlRow::flag(needsUpload)};
}

SharedFolder SharedFolder::fromRow(RowReader &row)
{
    SharedFolder f;
    f.zone = row.text("zone");
    f.mount = row.text("mount");
    f.title = row.text("title");
    f.isOwner = row.flag("isOwner");
    f.permission = row.text("permission");
    f.participants = row.text("participants");
    f.modifiedAt = row.date("modifiedAt");
    f.systemFields = row.optionalBlob("systemFields");
    f.needsUpload = row.flag("needsUpload");
    return f;
}
