/*
 * Gives shared folders their rows and places what lies in them in the library. applyShare works
 * from a share's record, applySharedFolder from an entry that names a zone and a mount, and
 * mountedRecord uses the row to turn a path inside the zone into a library path. Whichever needs
 * the row first makes it, and the others fill it in or move it later. A row made before its share
 * is known carries the default title until applyShare finds a better one.
 */
#include "sync/Applier.h"
#include "sync/LocalStoreRecord.h"
#include "sync/People.h"
#include "sync/SharedFolder.h"
#include "sync/SyncRecordFormat.h"
#include "sync/SyncRows.h"
#include "sync/SyncZone.h"

namespace {
namespace SharedApply {

// Doubles as the mark of a placeholder: applyShare compares a folder's title with this text to
// decide whether it may be replaced.
const QString kDefaultTitle = QStringLiteral("Shared Folder");

// The date of a folder row made without an entry: the start of 1970, so that it doesn't pass for a
// recent change.
QDateTime placeholderDate()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

// A folder row for a zone that has none yet, under a free mount made from the title.
Result<SharedFolder> newFolder(const QString &zone, const QString &title, Database &db)
{
    auto free = SharedFolder::freeMount(title, db);
    if (!free)
        return Failure{free.error()};
    // The pair from freeMount holds the mount first and the title second, in the order the
    // constructor takes them after the zone.
    SharedFolder folder(zone, free->first, free->second, SyncZone::isOwned(zone));
    folder.modifiedAt = placeholderDate();
    folder.needsUpload = false;
    // Inserted at once, because mountedPath is later given just the zone and the database and has
    // to find the folder there.
    if (auto inserted = Records::insert(db, folder); !inserted)
        return Failure{inserted.error()};
    return folder;
}

} // namespace SharedApply
} // namespace

Result<void> Applier::applyShare(const SyncRecord &record, Database &db) const
{
    using namespace SharedApply;
    const QString rawTitle = SyncRows::text(record, QStringLiteral("title")).value_or(kDefaultTitle);
    auto fetched = SharedFolder::fetch(record.zone, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    SharedFolder folder;
    if (fetched.value()) {
        folder = *fetched.value();
    } else {
        auto made = newFolder(record.zone, rawTitle, db);
        if (!made)
            return Result<void>::failure(made.error());
        folder = made.value();
    }
    // Permission and people change only when the record has them. The folder's date and upload
    // mark aren't touched, so an unsent change of mount or title keeps waiting.
    if (const auto permission = SyncRows::text(record, QStringLiteral("permission")))
        folder.permission = *permission;
    if (const auto participants = SyncRows::text(record, QStringLiteral("participants")))
        folder.participants = *participants;
    if (auto learnt = People::learn(record, db); !learnt)
        return learnt;
    // A placeholder's title gives way to the share's; the mount stays where notes already are.
    if (folder.title == kDefaultTitle && rawTitle != kDefaultTitle)
        folder.title = rawTitle;
    // An update serves a new folder as well, since newFolder has already inserted its row.
    return Records::update(db, folder);
}

Result<std::optional<SyncRecord>> Applier::mountedRecord(const SyncRecord &record, Database &db) const
{
    using namespace SharedApply;
    // A record of the main zone has a library path already and goes through as it is.
    if (record.zone.isEmpty())
        return std::optional<SyncRecord>(record);
    auto fetched = SharedFolder::fetch(record.zone, db);
    if (!fetched)
        return Failure{fetched.error()};
    if (!fetched.value()) {
        // The folder itself isn't needed here, only its row, which mountedPath looks up by zone.
        if (auto made = newFolder(record.zone, kDefaultTitle, db); !made)
            return Failure{made.error()};
    }
    const auto zonePath = SyncRows::text(record, QStringLiteral("relPath"));
    // No record, rather than a failure: the caller can pass over this one and go on with the
    // batch. The placeholder made above stays.
    if (!zonePath || !SyncRecordFormat::isInsidePath(*zonePath))
        return std::optional<SyncRecord>();
    // For example, "Plans/a.md" in a folder mounted at "Team" becomes "Team/Plans/a.md".
    auto path = SharedFolder::mountedPath(*zonePath, record.zone, db);
    if (!path)
        return Failure{path.error()};
    if (!path.value())
        return std::optional<SyncRecord>();
    // Only the copy gets the library path. The record keeps the zone's own path, which applyNote
    // takes as a separate argument.
    SyncRecord placed = record;
    placed.set(QStringLiteral("relPath"), SyncValue::string(*path.value()));
    return std::optional<SyncRecord>(placed);
}

Result<void> Applier::applySharedFolder(const SyncRecord &record, Database &db) const
{
    // The folder's zone is read from a field; record.zone, which applyShare uses, isn't looked at
    // here.
    const auto zone = SyncRows::text(record, QStringLiteral("zone"));
    const auto mount = SyncRows::text(record, QStringLiteral("mount"));
    if (!zone || !mount || mount->isEmpty() || !SyncRecordFormat::isInsidePath(*mount))
        return {};
    // An entry without a date counts as the oldest, so it can't displace a dated local change that
    // is still unsent.
    const QDateTime modified = SyncRows::date(record, QStringLiteral("modifiedAt")).value_or(SyncRows::distantPast());
    const QByteArray blob = SyncRows::storedFields(record);
    const auto title = SyncRows::text(record, QStringLiteral("title"));

    auto fetched = SharedFolder::fetch(*zone, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    if (!fetched.value()) {
        SharedFolder folder(*zone, *mount, title.value_or(*mount), SyncZone::isOwned(*zone));
        // Ownership is first told from the zone, and the record's flag overrides that when
        // present.
        if (const auto owner = SyncRows::flag(record, QStringLiteral("isOwner")))
            folder.isOwner = *owner;
        folder.modifiedAt = modified;
        folder.systemFields = blob;
        folder.needsUpload = false;
        return Records::insert(db, folder);
    }
    SharedFolder folder = *fetched.value();
    if (SyncRows::holdsVersion(folder.systemFields, record))
        return {};
    // Set before the choice below, so that the version is stored whichever side wins.
    folder.systemFields = blob;
    // A newer local change of mount or title goes up on top of this version.
    if (folder.needsUpload && folder.modifiedAt > modified)
        return Records::update(db, folder);
    // The mount isn't assigned here but left to moveRows, which gets the folder with its old
    // mount. It must succeed before the folder is updated, or the row could name a mount its
    // contents never moved to.
    if (auto moved = SharedFolder::moveRows(folder, *mount, attachmentRoot, db); !moved)
        return moved;
    if (title)
        folder.title = *title;
    // The row now matches the entry, so it takes its date and has nothing left to send.
    folder.modifiedAt = modified;
    folder.needsUpload = false;
    return Records::update(db, folder);
}
