#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "store/SyncedLibrary.h"

// What the store keeps while the synced library is open: the rows it reads and writes, the
// signature last applied to each note (so a change of the database reads only what changed), the
// ids whose favourite flag is set, the newest list still to apply, and the folders the user made
// that hold no note yet (kept on this computer only).
struct SyncedLibraryState
{
    explicit SyncedLibraryState(std::shared_ptr<SyncedLibrary::Rows> rows) : rows(std::move(rows)) { }

    std::shared_ptr<SyncedLibrary::Rows> rows;
    std::shared_ptr<void> observation;
    QHash<QUuid, SyncedLibrary::Signature> applied;
    QSet<QUuid> favorites;
    std::optional<QList<SyncedLibrary::Signature>> pending;
    bool loading = false;
    QSet<QString> extraFolders;
    // Tells background loads of a closed library from those of the open one.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
