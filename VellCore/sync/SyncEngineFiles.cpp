/*
 * Keeps the attachment rows of the database and the picture files on disk in step. Paths taken
 * from rows are checked before use: attachmentFile finds a file to read, while attachmentTarget
 * picks a place to write one and has placeInside make the folders on the way. carryAttachments
 * uses both when the attachment folder changes, and pruneMissingAttachments drops rows whose file
 * is gone. queueImageFiles goes the other way and hands files found on disk to the store.
 */
#include <QDirIterator>
#include <QSet>

#include "markdown/Attachments.h"
#include "markdown/ImageCleanup.h"
#include "platform/FileIO.h"
#include "platform/InsidePath.h"
#include "platform/ReadTextFile.h"
#include "search/SqliteStatement.h"
#include "store/FolderScan.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/SharedFolder.h"
#include "sync/StoredAttachment.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordFormat.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncRows.h"

namespace {
namespace AttachmentFiles {

// With this many rows or more, files that are all gone are a folder out of reach.
constexpr qsizetype kPruneGuardRows = 10;

} // namespace AttachmentFiles
} // namespace

std::optional<QString> SyncEngine::attachmentFile(const QString &root, const QString &relPath)
{
    if (!InsidePath::isNormal(relPath))
        return std::nullopt;
    const Result<QString> file = InsidePath::parse(relPath)->fileIn(root);
    return file ? std::optional(*file) : std::nullopt;
}

// Gives the path where relPath may be written and makes the folders above it. A refusal inside
// Place is a successful result that concerns this one path; a Failure means the folders themselves
// couldn't be used.
Result<SyncEngine::Place> SyncEngine::placeInside(const QString &root, const QString &relPath)
{
    if (!InsidePath::isNormal(relPath))
        return Place{QString(), QStringLiteral("the path leads out of the folder")};
    const QStringList parts = InsidePath::parse(relPath)->parts();
    // The root itself may be a link: it's resolved once here, so the link test below applies only
    // to the steps under it.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir())
        return Failure{QStringLiteral("The attachment folder %1 can't be found.").arg(root)};
    QString at = canonicalRoot;
    // The last part is the file and isn't made: for a/b/c.png, a and b are checked or made, and
    // c.png is only appended at the end.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += u'/' + parts[i];
        const QFileInfo step(at);
        // A link on the way could lead anywhere.
        if (step.isSymLink())
            return Place{QString(), QStringLiteral("%1 is a link").arg(at)};
        if (step.exists()) {
            if (!step.isDir())
                return Failure{QStringLiteral("The folder %1 can't be made: a file is there.").arg(at)};
            continue;
        }
        // A failed mkdir does no harm if the folder is there now, as when something else made it
        // just after the test above.
        if (!QDir().mkdir(at) && !QFileInfo(at).isDir())
            return Failure{QStringLiteral("The folder %1 can't be made.").arg(at)};
    }
    return Place{at + u'/' + parts.last(), std::nullopt};
}

Result<SyncEngine::Place> SyncEngine::attachmentTarget(const QString &root, const QString &relPath)
{
    auto place = placeInside(root, relPath);
    if (!place || place->refusal)
        return place;
    const QFileInfo target(place->path);
    // Tested before exists(), which follows links and is false for one whose target is gone. A
    // target that doesn't exist yet passes both tests.
    if (target.isSymLink())
        return Place{QString(), QStringLiteral("%1 is a link").arg(place->path)};
    if (target.exists() && !target.isFile())
        return Place{QString(), QStringLiteral("%1 is no regular file").arg(place->path)};
    return place;
}

Result<void> SyncEngine::pruneMissingAttachments(const std::optional<QString> &root, Database &db,
                                                 const SyncNaming &naming)
{
    // With the folder out of reach a row's file would look missing, so nothing is pruned.
    if (!root || !QFileInfo(*root).isDir())
        return {};
    auto rows = db.fetchAll<StoredAttachment>("SELECT * FROM attachment");
    if (!rows)
        return Result<void>::failure(rows.error());
    QList<StoredAttachment> missing;
    for (const StoredAttachment &row : rows.value())
        if (!QFileInfo::exists(*root + u'/' + row.relPath))
            missing.append(row);
    // Of 12 rows with all 12 files gone nothing is removed; with 11 gone those 11 are, and so are
    // 9 out of 9.
    if (missing.isEmpty() || (rows->size() >= AttachmentFiles::kPruneGuardRows && missing.size() == rows->size()))
        return {};
    QList<SharedFolder> folders;
    if (std::any_of(missing.begin(), missing.end(), [](const StoredAttachment &a) { return !a.zone.isEmpty(); })) {
        auto all = db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder");
        if (!all)
            return Result<void>::failure(all.error());
        folders = all.value();
    }
    for (const StoredAttachment &row : missing) {
        // Only a row with a server copy and no unsent change queues a deletion; the others are
        // just dropped from the table.
        if (!row.needsUpload && row.systemFields) {
            const QList<SharedFolder> known = row.zone.isEmpty() ? QList<SharedFolder>() : folders;
            const auto name = naming.attachment(row.zone, SyncRows::zonePath(row.relPath, row.zone, known));
            // Dropped unnamed, the record would stay at the server and come back here.
            if (!name)
                continue;
            const PendingDelete queued{*name, row.systemFields, row.zone};
            if (auto saved = PendingDelete::upsert(queued, db); !saved)
                return saved;
        }
        if (auto removed = Records::remove(db, row); !removed)
            return Result<void>::failure(removed.error());
    }
    return {};
}

Result<void> SyncEngine::carryAttachments(const QString &from, const QString &to, Database &db)
{
    auto rows = db.fetchAll<StoredAttachment>("SELECT * FROM attachment");
    if (!rows)
        return Result<void>::failure(rows.error());
    for (const StoredAttachment &row : rows.value()) {
        // Already in the new folder: the row stands and nothing is copied over the file.
        if (attachmentFile(to, row.relPath))
            continue;
        const auto source = attachmentFile(from, row.relPath);
        const auto bytes = source ? readRegularFile(*source) : std::nullopt;
        if (bytes) {
            const auto target = attachmentTarget(to, row.relPath);
            if (target && !target->refusal && FileIO::writeData(*bytes, target->path)) {
                if (Attachments::didArrive)
                    Attachments::didArrive(target->path);
                continue;
            }
        }
        // In neither folder, or it can't be put into the new one: forgotten here, and kept at the
        // server for the other devices.
        if (auto removed = Records::remove(db, row); !removed)
            return Result<void>::failure(removed.error());
    }
    return {};
}

int SyncEngine::queueImageFiles(const QString &folder, LocalStore &store, const std::optional<QDateTime> &changedSince)
{
    // Cleaned the same way as the paths below, so that the prefix test and the cut work: with root
    // /a/lib, /a/lib/p/x.png gives p/x.png.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(root).isDir())
        return 0;
    QSet<QString> known;
    (void)store.writer()->read([&known](Database &db) {
        return db.query("SELECT relPath FROM attachment", {}, [&known](const SqliteStatement &st) {
            known.insert(st.text(0));
            return true;
        });
    });
    int written = 0;
    // Hidden files and links are left out; links to folders aren't followed.
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QFileInfo info = it.fileInfo();
        if (!ImageCleanup::imageExtensions().contains(info.suffix().toLower()) || !path.startsWith(root + u'/'))
            continue;
        const QString rel = path.mid(root.size() + 1);
        if (!FolderScan::isInAssetsFolder(rel) || !info.isFile() || info.isSymLink())
            continue;
        // A file the table knows is skipped only if it's no newer than changedSince; with no
        // changedSince, or no valid file time, its bytes are read again.
        if (known.contains(rel) && changedSince && info.lastModified().isValid()
            && info.lastModified() <= *changedSince)
            continue;
        const auto bytes = readRegularFile(path);
        if (!bytes)
            continue;
        // Counts only files for which the store reports true; a failed one is passed over and the
        // scan goes on.
        if (auto added = store.addAttachment(rel, *bytes); added && added.value())
            ++written;
    }
    return written;
}
