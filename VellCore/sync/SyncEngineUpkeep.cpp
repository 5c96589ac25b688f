/*
 * Brings stored notes, attachments and shared folders back in line with the paths they now lie at,
 * so that rows carry the zone of the folder around them. rezoneRows drives it in a fixed order:
 * own folders that are one get merged, mounts that no longer match their notes are repaired, then
 * rows whose zone differs from their path's zone are moved. Each step writes to the database and
 * the next reads the folders afresh, so a merged or repaired mount counts before moveToPathZones
 * compares zones. Server records left behind become PendingDelete rows, and rows that change zone
 * are marked with needsUpload.
 */
#include "platform/Clock.h"
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLog.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncRows.h"

namespace {
namespace Upkeep {

const QString kShared = QStringLiteral("Shared/");

Result<QList<SharedFolder>> allFolders(Database &db)
{
    return db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder");
}

QString lastComponent(const QString &path)
{
    return path.section(u'/', -1);
}

// Two folders of the user's own that are one: the same mount, or one still where a share put it
// ("Shared/" and its title) and the other where the user keeps it under that name.
bool sameFolder(const SharedFolder &a, const SharedFolder &b)
{
    if (a.mount == b.mount)
        return true;
    const bool aShared = a.mount.startsWith(kShared);
    const bool bShared = b.mount.startsWith(kShared);
    // Two different mounts that are both under "Shared/", or both outside it, are separate folders
    // even if their titles agree.
    if (aShared == bShared)
        return false;
    const SharedFolder &placed = aShared ? a : b;
    const SharedFolder &other = aShared ? b : a;
    // Only the title of the folder under "Shared/" is compared, with the other's last path part:
    // title "Recipes" at "Shared/Recipes" matches a mount "Home/Recipes", whatever that folder's
    // own title is.
    return placed.title == lastComponent(other.mount);
}

// Step 2: a folder whose notes all lie, by their zone paths, under one other folder was moved
// there; its mount follows them.
Result<void> repairMounts(const QList<SharedFolder> &folders, Database &db)
{
    for (SharedFolder folder : folders) {
        QList<std::pair<QString, QString>> rows;
        // Rows without a zonePath, which is how moveToPathZones leaves a moved note, have no say
        // in where the folder is.
        auto read = db.query("SELECT relPath, zonePath FROM note WHERE zone = ? AND zonePath IS NOT NULL",
                             {folder.zone}, [&rows](const SqliteStatement &st) {
                                 rows.append({st.text(0), st.text(1)});
                                 return true;
                             });
        if (!read)
            return read;
        if (rows.isEmpty())
            continue;
        const QString below = folder.mount + u'/';
        // One note still under the mount is enough to leave it alone. The slash in below keeps
        // "Teams/a.md" from counting as inside "Team".
        if (std::any_of(rows.begin(), rows.end(), [&below](const auto &r) { return r.first.startsWith(below); }))
            continue;
        std::optional<QString> candidate;
        bool agreed = true;
        for (const auto &[relPath, zonePath] : rows) {
            // Cutting the zone path off the end of the note's path leaves the place of the folder:
            // "Work/Team/a.md" with zone path "a.md" gives "Work/Team". All rows must give the
            // same place, or the mount stays.
            const QString ending = u'/' + zonePath;
            if (!relPath.endsWith(ending)) {
                agreed = false;
                break;
            }
            const QString place = relPath.left(relPath.size() - ending.size());
            if (candidate && *candidate != place) {
                agreed = false;
                break;
            }
            candidate = place;
        }
        if (!agreed || !candidate || candidate->isEmpty())
            continue;
        // Notes moved out of the folder one by one look the same as the folder moved, but then
        // the old place still holds notes, or the new one holds notes that were never shared:
        // taking the mount there would share those with everyone in the folder.
        auto mixed = db.integer(
            "SELECT EXISTS(SELECT 1 FROM note WHERE relPath LIKE ?1 ESCAPE '\\') OR "
            "EXISTS(SELECT 1 FROM note WHERE zone != ?2 AND relPath LIKE ?3 ESCAPE '\\')",
            {SharedFolder::belowPattern(folder.mount), folder.zone, SharedFolder::belowPattern(*candidate)});
        if (!mixed)
            return Result<void>::failure(mixed.error());
        if (mixed->value_or(0))
            continue;
        // Attachment rows may still have paths under the old mount, so they move with it: with cut
        // 4, "Team/a.png" keeps "/a.png" and becomes "Work/Team/a.png". If they stayed,
        // moveToPathZones would find them outside the folder's new mount.
        const qsizetype cut = folder.mount.size();
        QStringList attachments;
        auto listed = db.query("SELECT relPath FROM attachment WHERE relPath LIKE ? ESCAPE '\\'",
                               {SharedFolder::belowPattern(folder.mount)}, [&attachments](const SqliteStatement &st) {
                                   attachments << st.text(0);
                                   return true;
                               });
        if (!listed)
            return listed;
        // The paths were collected first so that no row is updated while the query that lists them
        // is still running.
        for (const QString &path : attachments) {
            auto moved
                = db.execute("UPDATE attachment SET relPath = ? WHERE relPath = ?", {*candidate + path.mid(cut), path});
            if (!moved)
                return Result<void>::failure(moved.error());
        }
        folder.mount = *candidate;
        folder.modifiedAt = Clock::now();
        folder.needsUpload = true;
        if (auto updated = Records::update(db, folder); !updated)
            return updated;
    }
    return {};
}

QString zoneOf(const QString &relPath, const QList<SharedFolder> &folders)
{
    // A path in no shared folder gives a null QString, which Qt compares as equal to "", so a note
    // stored with an empty zone isn't taken for a moved one.
    const auto folder = LocalStore::sharedFolder(relPath, folders);
    return folder ? folder->zone : QString();
}

// Step 3: every note and attachment goes to the zone its path lies in; the record it leaves
// behind at the server is queued for deletion.
Result<void> moveToPathZones(Database &db, const SyncNaming &naming)
{
    auto folders = allFolders(db);
    if (!folders)
        return Result<void>::failure(folders.error());
    struct Moving
    {
        qint64 rowid;
        QString target;
        QString oldZone;
    };
    // Where each note lies comes from the index of zones and paths alone; only the notes that
    // move are read whole.
    QList<Moving> notes;
    auto read = db.query("SELECT rowid, relPath, zone FROM note", {}, [&](const SqliteStatement &st) {
        const QString target = zoneOf(st.text(1), folders.value());
        if (target != st.text(2))
            notes.append({st.integer(0), target, st.text(2)});
        return true;
    });
    if (!read)
        return read;
    for (const Moving &note : notes) {
        QString id;
        std::optional<QByteArray> systemFields;
        auto fetched = db.query("SELECT id, systemFields FROM note WHERE rowid = ?", {note.rowid},
                                [&](const SqliteStatement &st) {
                                    id = st.text(0);
                                    if (!st.isNull(1))
                                        systemFields = st.data(1);
                                    return false;
                                });
        if (!fetched)
            return fetched;
        const QUuid uuid = QUuid::fromString(id);
        // A row whose id is no UUID was never a record: it just moves.
        if (systemFields && !uuid.isNull()) {
            // The delete takes the old zone and the systemFields from before the move, so it is
            // queued ahead of the UPDATE that clears them.
            const PendingDelete queued{SyncRecordName::note(uuid), systemFields, note.oldZone};
            if (auto saved = PendingDelete::upsert(queued, db); !saved)
                return saved;
        }
        // With systemFields cleared, a further move before they are set again queues no second
        // delete for the same record.
        auto moved = db.execute(
            "UPDATE note SET zone = ?, zonePath = NULL, systemFields = NULL, needsUpload = 1 WHERE rowid = ?",
            {note.target, note.rowid});
        if (!moved)
            return Result<void>::failure(moved.error());
    }
    auto attachments = db.fetchAll<StoredAttachment>("SELECT * FROM attachment");
    if (!attachments)
        return Result<void>::failure(attachments.error());
    for (StoredAttachment row : attachments.value()) {
        const QString target = zoneOf(row.relPath, folders.value());
        if (target == row.zone)
            continue;
        if (row.systemFields) {
            // The name is worked out from the zone the row is leaving, since the delete is for the
            // record there. A row in the empty zone is resolved without folders.
            const QList<SharedFolder> known = row.zone.isEmpty() ? QList<SharedFolder>() : folders.value();
            const auto name = naming.attachment(row.zone, SyncRows::zonePath(row.relPath, row.zone, known));
            // Without a name no delete can be queued, so the row keeps its zone and systemFields,
            // and the next run comes to it again.
            if (!name)
                continue;
            const PendingDelete queued{*name, row.systemFields, row.zone};
            if (auto saved = PendingDelete::upsert(queued, db); !saved)
                return saved;
        }
        row.zone = target;
        row.systemFields.reset();
        row.needsUpload = true;
        if (auto updated = Records::update(db, row); !updated)
            return updated;
    }
    return {};
}

} // namespace Upkeep
} // namespace

Result<void> SyncEngine::mergeSharedFolders(Database &db)
{
    using namespace Upkeep;
    // Each pass merges one pair and removes one row, then reads the table again, since the new
    // mount may match a third folder. The loop ends when no pair is left.
    for (;;) {
        auto owned = db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder WHERE isOwner");
        if (!owned)
            return Result<void>::failure(owned.error());
        const QList<SharedFolder> &rows = owned.value();
        std::optional<std::pair<SharedFolder, SharedFolder>> pair;
        for (qsizetype i = 0; i < rows.size() && !pair; ++i)
            for (qsizetype j = 0; j < rows.size() && !pair; ++j)
                if (i != j && sameFolder(rows[i], rows[j]))
                    pair = std::pair(rows[i], rows[j]);
        if (!pair)
            return {};
        const auto &[a, b] = *pair;
        const bool aShares = !a.participants.isEmpty();
        const bool bShares = !b.participants.isEmpty();
        // A folder with participants is kept over one without. If both or neither have them, the
        // smaller zone name wins, so the choice doesn't depend on row order: of "z1" and "z2",
        // "z1" stays.
        const bool keepA = aShares != bShares ? aShares : a.zone < b.zone;
        SharedFolder keep = keepA ? a : b;
        const SharedFolder drop = keepA ? b : a;
        // Where the two differ, the place the user chose outside "Shared/" wins.
        const QString mount = a.mount.startsWith(kShared) ? b.mount : a.mount;
        syncLog(QStringLiteral("merging two shared folders for “%1”: keeping %2, dropping %3")
                    .arg(mount, keep.zone, drop.zone));
        if (auto merged = SharedFolder::mergeRows(drop.mount, mount, db); !merged)
            return merged;
        if (auto merged = SharedFolder::mergeRows(keep.mount, mount, db); !merged)
            return merged;
        if (drop.systemFields) {
            const PendingDelete queued{SyncRecordName::sharedFolder(drop.zone), drop.systemFields, QString()};
            if (auto saved = PendingDelete::upsert(queued, db); !saved)
                return saved;
        }
        if (auto removed = Records::remove(db, drop); !removed)
            return Result<void>::failure(removed.error());
        keep.mount = mount;
        keep.modifiedAt = Clock::now();
        keep.needsUpload = true;
        if (auto updated = Records::update(db, keep); !updated)
            return updated;
    }
}

Result<void> SyncEngine::rezoneRows(Database &db, const std::optional<QString> &, const SyncNaming &naming)
{
    using namespace Upkeep;
    if (auto merged = mergeSharedFolders(db); !merged)
        return merged;
    auto folders = allFolders(db);
    if (!folders)
        return Result<void>::failure(folders.error());
    // With no folders every row belongs in the empty zone, so there is work only if some row still
    // names another. The check spares the walk over all rows.
    if (folders->isEmpty()) {
        auto zoned = db.integer("SELECT EXISTS(SELECT 1 FROM note WHERE zone != '') OR EXISTS(SELECT 1 FROM "
                                "attachment WHERE zone != '')");
        if (!zoned)
            return Result<void>::failure(zoned.error());
        if (!zoned->value_or(0))
            return {};
    } else if (auto repaired = repairMounts(folders.value(), db); !repaired) {
        return repaired;
    }
    return moveToPathZones(db, naming);
}
