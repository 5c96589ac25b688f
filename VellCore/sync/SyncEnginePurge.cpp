#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

#include "markdown/Attachments.h"
#include "platform/Clock.h"
#include "platform/ReadTextFile.h"
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/StoredNote.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"

namespace {
namespace ZonePurge {

// The notes of a zone that is gone. A note whose text never reached the server would be lost
// with the zone: it stays as a copy in the user's own library.
Result<void> removeNotes(Database &db, const QByteArray &sql, const SqlValues &values, const Applier &applier)
{
    QList<QUuid> ids;
    auto read = db.query(sql, values, [&ids](const SqliteStatement &st) {
        const QUuid id = QUuid::fromString(st.text(0));
        if (!id.isNull())
            ids.append(id);
        return true;
    });
    if (!read)
        return read;
    const QDateTime now = Clock::now();
    for (const QUuid &id : ids) {
        auto note = StoredNote::fetch(id, db);
        if (!note)
            return Result<void>::failure(note.error());
        const std::optional<StoredNote> &n = note.value();
        if (n && n->needsUpload && !n->body.isEmpty() && n->body != n->baseBody.value_or(QString())) {
            if (auto kept = SyncEngine::keepRefusedCopy(*n, db, applier, now); !kept)
                return kept;
        }
        if (auto removed = LocalStore::removeNote(id, db, false); !removed)
            return removed;
    }
    return {};
}

Result<void> removeAttachments(Database &db, const QByteArray &sql, const SqlValues &values, const Applier &applier)
{
    auto rows = db.fetchAll<StoredAttachment>(sql, values);
    if (!rows)
        return Result<void>::failure(rows.error());
    for (const StoredAttachment &row : rows.value()) {
        if (auto removed = SyncEngine::removeAttachmentRow(row, db, applier); !removed)
            return removed;
    }
    return {};
}

Result<void> run(Database &db, const QByteArray &sql, const QString &zone)
{
    auto done = db.execute(sql, {zone});
    return done ? Result<void>() : Result<void>::failure(done.error());
}

} // namespace ZonePurge

namespace PictureFolders {

// The folders a picture's file leaves empty go with it, as a note's do from the mirrored folder:
// a shared folder that ends must not stay behind as a tree of empty picture folders. Walked on
// the real path the file had, so no link is followed; one that holds anything at all stays
// (rmdir removes only empty ones), and the root is never removed.
void removeEmptyFolders(const QString &canonicalFile, const QString &root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return;
    for (QString folder = QFileInfo(canonicalFile).path(); folder.startsWith(canonicalRoot + u'/');
         folder = QFileInfo(folder).path())
        if (::rmdir(QFile::encodeName(folder).constData()) != 0)
            return;
}

} // namespace PictureFolders
} // namespace

Result<void> SyncEngine::removeAttachmentRow(const StoredAttachment &row, Database &db, const Applier &applier)
{
    const auto path = applier.attachmentRoot ? attachmentFile(*applier.attachmentRoot, row.relPath) : std::nullopt;
    const auto bytes = path ? readRegularFile(*path) : std::nullopt;
    // A file edited since holds something the row doesn't know of: it stays.
    if (bytes && LocalStore::hash(*bytes) == row.hash) {
        if (const auto trashed = Attachments::moveToTrash(*path); !trashed) {
            const QByteArray line = "[VellSync] couldn't move " + row.relPath.toUtf8()
                + " to the Trash: " + trashed.error().toUtf8() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        } else {
            PictureFolders::removeEmptyFolders(*path, *applier.attachmentRoot);
            if (Attachments::didArrive)
                Attachments::didArrive(*path);
        }
    }
    auto removed = Records::remove(db, row);
    return removed ? Result<void>() : Result<void>::failure(removed.error());
}

Result<void> SyncEngine::purgeZone(const QString &zone, Database &db, const Applier &applier)
{
    using namespace ZonePurge;
    if (zone.isEmpty())
        return {};
    auto fetched = SharedFolder::fetch(zone, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    const std::optional<SharedFolder> &folder = fetched.value();

    if (folder && folder->isOwner) {
        // The user's own folder: everything stays and goes up again as new records.
        for (const char *sql : {"UPDATE note SET systemFields = NULL, needsUpload = 1 WHERE zone = ?",
                                "UPDATE attachment SET systemFields = NULL, needsUpload = 1 WHERE zone = ?",
                                "DELETE FROM pendingDelete WHERE zone = ?"}) {
            if (auto done = run(db, sql, zone); !done)
                return done;
        }
        return {};
    }
    if (folder) {
        const QString below = SharedFolder::belowPattern(folder->mount);
        if (auto r = removeNotes(db, "SELECT id FROM note WHERE zone = ? OR relPath LIKE ? ESCAPE '\\'", {zone, below},
                                 applier);
            !r)
            return r;
        if (auto r = removeAttachments(db, "SELECT * FROM attachment WHERE zone = ? OR relPath LIKE ? ESCAPE '\\'",
                                       {zone, below}, applier);
            !r)
            return r;
        if (auto r = run(db, "DELETE FROM pendingDelete WHERE zone = ?", zone); !r)
            return r;
        if (folder->systemFields) {
            const PendingDelete queued{SyncRecordName::sharedFolder(zone), folder->systemFields, QString()};
            if (auto r = PendingDelete::upsert(queued, db); !r)
                return r;
        }
        auto removed = Records::remove(db, *folder);
        return removed ? Result<void>() : Result<void>::failure(removed.error());
    }
    if (SyncZone::isOwned(zone))
        return {};
    if (auto r = removeNotes(db, "SELECT id FROM note WHERE zone = ?", {zone}, applier); !r)
        return r;
    if (auto r = removeAttachments(db, "SELECT * FROM attachment WHERE zone = ?", {zone}, applier); !r)
        return r;
    return run(db, "DELETE FROM pendingDelete WHERE zone = ?", zone);
}
