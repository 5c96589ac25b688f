#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

#include "platform/FileIO.h"

// What the store knows of a folder library's files: which note each path belongs to, and the
// date and size each note's file had when the store last read or wrote it. A rescan reads again
// only the files that moved away from these, so the store's own writes are not taken for outside
// changes. Main thread only; scans on other threads get copies.
class KnownFiles
{
public:
    const QHash<QString, QUuid> &ids() const { return m_ids; }
    const QHash<QUuid, QDateTime> &dates() const { return m_dates; }
    const QHash<QUuid, qint64> &sizes() const { return m_sizes; }
    QUuid idAt(const QString &path) const { return m_ids.value(path); }
    bool contains(const QString &path) const { return m_ids.contains(path); }
    // The file system's identity of a note's file (device and inode) when the store last read or
    // wrote it: a file renamed or moved by another program keeps it, so its note can follow, and a
    // save through a link goes only to the file it names.
    using Identity = FileIO::Identity;
    std::optional<Identity> identityOf(const QUuid &id) const
    {
        const auto found = m_identities.constFind(id);
        return found == m_identities.constEnd() ? std::nullopt : std::optional<Identity>(*found);
    }
    void identify(const QUuid &id, const Identity &identity) { m_identities.insert(id, identity); }

    // Notes whose file is a link to a file outside the library: listed, never changed or written.
    // Each returns whether that changed which notes are.
    bool isOutside(const QUuid &id) const { return m_outside.contains(id); }
    bool setOutside(QSet<QUuid> ids)
    {
        const bool changed = ids != m_outside;
        m_outside = std::move(ids);
        return changed;
    }
    bool markOutside(const QUuid &id)
    {
        const bool changed = !m_outside.contains(id);
        m_outside.insert(id);
        return changed;
    }

    // The note of the file at `path` (the note keeps its id while the file keeps its path).
    void bind(const QString &path, const QUuid &id);
    void unbind(const QString &path);
    // The file of the note as the store last saw it; a negative size is unknown and is then not
    // compared.
    void saw(const QUuid &id, const QDateTime &modified, qint64 size = -1);
    // Every path at or below `from` now lies below `to` instead.
    void moved(const QString &from, const QString &to);
    void clear();

private:
    QHash<QString, QUuid> m_ids;
    QHash<QUuid, QDateTime> m_dates;
    QHash<QUuid, qint64> m_sizes;
    QHash<QUuid, Identity> m_identities;
    QSet<QUuid> m_outside;
};
