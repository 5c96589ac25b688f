/*
 * Builds, names and compares sync errors, with each factory filling in only what its kind carries.
 */
#include "sync/SyncError.h"

#include <array>

SyncError SyncError::serverRecordChanged(const SyncRecord &serverRecord)
{
    SyncError e(Kind::serverRecordChanged);
    e.m_record = std::make_shared<const SyncRecord>(serverRecord);
    return e;
}

SyncError SyncError::other(const QString &message)
{
    SyncError e(Kind::other);
    e.m_message = message;
    return e;
}

QString SyncError::caseName(Kind kind)
{
    // Indexed by the enum's value, so order and count must follow Kind exactly: unknownItem is 1
    // and gives the second name.
    static const std::array<const char *, 8> names
        = {"serverRecordChanged", "unknownItem",  "permissionFailure", "networkUnavailable",
           "quotaExceeded",       "zoneNotFound", "notAuthenticated",  "other"};
    return QString::fromLatin1(names[size_t(kind)]);
}

QString SyncError::description() const
{
    switch (m_kind) {
    case Kind::other: return QStringLiteral("other(\"%1\")").arg(m_message);
    case Kind::serverRecordChanged:
        // m_record is set here, because only the serverRecordChanged factory makes this kind.
        return QStringLiteral("serverRecordChanged(SyncRecord(name: %1, type: %2, zone: %3, changeTag: %4))")
            .arg(m_record->name, m_record->type, m_record->zone, m_record->changeTag.value_or(QStringLiteral("nil")));
    default: return caseName(m_kind);
    }
}

bool operator==(const SyncError &a, const SyncError &b)
{
    if (a.m_kind != b.m_kind || a.m_message != b.m_message)
        return false;
    // Compares the records themselves, so errors built separately from equal records are equal.
    if (a.m_record && b.m_record)
        return *a.m_record == *b.m_record;
    return !a.m_record && !b.m_record;
}
