/*
 * Joins a type, a colon and a key into a record name, and takes such a name apart again. Keys that
 * come from a path or a zone are digests, so a name of that kind can be compared with a newly made
 * one but not read back.
 */
#include "sync/SyncRecordName.h"

#include <algorithm>

#include "sync/LocalStore.h"
#include "sync/SqlValue.h"
#include "sync/SyncCrypto.h"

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

QString SyncRecordName::attachment(const QString &path, const QByteArray &nameKey)
{
    return attachmentType + u':' + QString::fromLatin1(SyncCrypto::keyedHash(nameKey, path.toUtf8()).toHex());
}

bool SyncRecordName::isPlainAttachment(const QString &name)
{
    // The length tells the two forms apart: a keyed name has 64 digits and fails the test for 40.
    // Uppercase digits fail as well.
    const auto parts = split(name);
    if (!parts || parts->type != attachmentType || parts->id.size() != kHashDigits)
        return false;
    return std::all_of(parts->id.begin(), parts->id.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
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
