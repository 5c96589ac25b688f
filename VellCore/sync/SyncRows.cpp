/*
 * Compares a row's kept server copy with an incoming record by change tag alone, and reads record
 * fields as the kind a caller wants. What storedFields encodes is what changeTag decodes later, so
 * both must stay on the same SyncRecordMetadata form.
 */
#include "sync/SyncRows.h"

#include "sync/SharedFolder.h"

std::optional<QString> SyncRows::changeTag(const std::optional<QByteArray> &systemFields)
{
    const auto metadata = SyncRecordMetadata::decode(systemFields);
    return metadata ? metadata->changeTag : std::nullopt;
}

QByteArray SyncRows::storedFields(const SyncRecord &record)
{
    return SyncRecordMetadata{record.changeTag, record.systemFields}.encoded();
}

bool SyncRows::holdsVersion(const std::optional<QByteArray> &systemFields, const SyncRecord &record)
{
    const auto stored = changeTag(systemFields);
    return stored && record.changeTag && *stored == *record.changeTag;
}

bool SyncRows::deletes(const std::optional<QByteArray> &pendingFields, const SyncRecord &record)
{
    // The optionals themselves are compared, so two missing tags are equal here, unlike in
    // holdsVersion, and a missing tag never equals a present one.
    return changeTag(pendingFields) == record.changeTag;
}

QString SyncRows::zonePath(const QString &relPath, const QString &zone, const QList<SharedFolder> &folders)
{
    if (zone.isEmpty())
        return relPath;
    for (const SharedFolder &folder : folders) {
        if (folder.zone != zone)
            continue;
        // The slash keeps siblings out: with the mount "Team", "Team/a.md" becomes "a.md", while
        // "Teamwork/a.md" is returned whole.
        const QString prefix = folder.mount + u'/';
        return relPath.startsWith(prefix) ? relPath.mid(prefix.size()) : relPath;
    }
    return relPath;
}

std::optional<QString> SyncRows::text(const SyncRecord &record, const QString &field)
{
    const auto value = record[field];
    return value ? value->string() : std::nullopt;
}

std::optional<bool> SyncRows::flag(const SyncRecord &record, const QString &field)
{
    const auto value = record[field];
    return value ? value->bool_() : std::nullopt;
}

std::optional<QDateTime> SyncRows::date(const SyncRecord &record, const QString &field)
{
    const auto value = record[field];
    return value ? value->date() : std::nullopt;
}

std::optional<QByteArray> SyncRows::bytes(const SyncRecord &record, const QString &field)
{
    const auto value = record[field];
    if (!value)
        return std::nullopt;
    // Bytes are taken from the payload directly, so a text field reads as none instead of being
    // converted.
    if (const auto *data = std::get_if<QByteArray>(&value->payload()))
        return *data;
    return std::nullopt;
}
