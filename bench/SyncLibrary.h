#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QUuid>

#include "LibraryGenerator.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"

// The generated library's notes as the sync database stores them, marked for upload: the same
// every time for a given count.
namespace SyncLibrary {

inline QList<StoredNote> notes(int count)
{
    QList<StoredNote> out;
    QRandomGenerator random(20261216);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        StoredNote n;
        n.id = QUuid::createUuidV5(QUuid(), QString::number(i));
        n.body = LibraryGenerator::noteText(i, random);
        n.relPath = QStringLiteral("Folder %1/Note %2.md").arg(i % 100).arg(i);
        std::tie(n.title, n.preview) = LocalStore::titleAndPreview(n.body, n.relPath);
        n.createdAt = start.addSecs(i);
        n.modifiedAt = start.addSecs(i + 60);
        n.contentHash = LocalStore::hash(n.body);
        n.needsUpload = true;
        out.append(n);
    }
    return out;
}

} // namespace SyncLibrary
