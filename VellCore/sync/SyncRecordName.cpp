#include "sync/SyncRecordName.h"

#include "sync/LocalStore.h"
#include "sync/SqlValue.h"

namespace {
constexpr qsizetype kHashDigits = 40;
}

QString SyncRecordName::note(const QUuid &id)
{
    return noteType + u':' + SqlRow::uuidText(id);
}

QString SyncRecordName::meta(const QUuid &id)
{
    return metaType + u':' + SqlRow::uuidText(id);
}

QString SyncRecordName::attachment(const QString &path)
{
    return attachmentType + u':' + LocalStore::hash(path).left(kHashDigits);
}

QString SyncRecordName::sharedFolder(const QString &zone)
{
    return sharedFolderType + u':' + LocalStore::hash(zone).left(kHashDigits);
}

std::optional<SyncRecordName::Split> SyncRecordName::split(const QString &name)
{
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    return Split{name.left(colon), name.mid(colon + 1)};
}
