#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// How records whose names come from what they hold (a picture, named by its path) are named at
// the server, as the transport gives it for a pass. A transport that seals what notes say keys
// those names with a key of each zone, so that the server, which sees the names, can't confirm a
// guessed path (and so a guessed title); one that seals nothing names them by the path's plain
// hash. Holds no more than the naming keys, in memory.
class SyncNaming
{
public:
    // Names by the plain hash.
    SyncNaming() = default;
    // Names with the naming key of each zone given; a zone without one can't be named yet.
    static SyncNaming keyed(QHash<QString, QByteArray> keys);

    // The record name of the picture at `zonePath` in `zone`; none while the zone's key isn't here.
    std::optional<QString> attachment(const QString &zone, const QString &zonePath) const;
    // Whether `name` is that picture's record: under this naming, or under the plain one that
    // devices used before names were keyed (their deletions still reach the picture here).
    bool namesAttachment(const QString &name, const QString &zone, const QString &zonePath) const;

private:
    bool m_keyed = false;
    QHash<QString, QByteArray> m_keys;
};
