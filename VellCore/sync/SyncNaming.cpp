/*
 * Chooses between the plain and the keyed name for a picture's record, and matches a name met
 * elsewhere against either form.
 */
#include "sync/SyncNaming.h"

#include "sync/SyncRecordName.h"

SyncNaming SyncNaming::keyed(QHash<QString, QByteArray> keys)
{
    SyncNaming naming;
    naming.m_keyed = true;
    naming.m_keys = std::move(keys);
    return naming;
}

std::optional<QString> SyncNaming::attachment(const QString &zone, const QString &zonePath) const
{
    if (!m_keyed)
        return SyncRecordName::attachment(zonePath);
    const auto key = m_keys.constFind(zone);
    if (key == m_keys.constEnd())
        return std::nullopt;
    return SyncRecordName::attachment(zonePath, *key);
}

bool SyncNaming::namesAttachment(const QString &name, const QString &zone, const QString &zonePath) const
{
    // The name itself tells which form it has, so a plain one is compared without a key even when
    // this naming is keyed.
    if (SyncRecordName::isPlainAttachment(name))
        return name == SyncRecordName::attachment(zonePath);
    const auto keyed = attachment(zone, zonePath);
    return keyed && *keyed == name;
}
