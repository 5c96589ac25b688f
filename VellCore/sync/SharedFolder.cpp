/*
 * Finds, names and moves the library folders that stand for shared zones, working on the tables
 * sharedFolder, note and attachment. The paths in the rows begin with the folder's mount, so a new
 * mount means rewriting each row below the old one: moveRows does this for one folder, mergeRows
 * for two that become one. Both pick the rows with belowPattern and cut the old mount off by its
 * length. A database failure ends the work and is returned; no transaction is opened here, so
 * undoing the updates made before it is up to the caller.
 */
#include "sync/SharedFolder.h"

#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"
#include "sync/StoredNote.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLog.h"
#include "sync/SyncRecordFormat.h"

namespace {

const QString kDefaultFolderTitle = QStringLiteral("Shared Folder");
const QString kSharedPrefix = QStringLiteral("Shared/");
// A title from a server can be of any length; a mount is a folder name.
constexpr qsizetype kMaxFolderTitle = 120;

// The note rows below a mount.
Result<QList<StoredNote>> notesBelow(const QString &mount, Database &db)
{
    return db.fetchAll<StoredNote>("SELECT * FROM note WHERE relPath LIKE ? ESCAPE '\\'",
                                   {SharedFolder::belowPattern(mount)});
}

// Collects the paths before the caller changes a row, so that no update runs while the table is
// still being read.
Result<QStringList> attachmentPathsBelow(const QString &mount, Database &db)
{
    QStringList paths;
    auto read = db.query("SELECT relPath FROM attachment WHERE relPath LIKE ? ESCAPE '\\'",
                         {SharedFolder::belowPattern(mount)}, [&paths](const SqliteStatement &st) {
                             paths << st.text(0);
                             return true;
                         });
    if (!read)
        return Failure{read.error()};
    return paths;
}

Result<void> moveAttachmentRow(const QString &from, const QString &to, Database &db)
{
    auto done = db.execute("UPDATE attachment SET relPath = ? WHERE relPath = ?", {to, from});
    return done ? Result<void>() : Result<void>::failure(done.error());
}

// The attachment folder of a mount follows the folder. The rows move whatever happens here:
// a folder that can't move leaves its files where they were, and the sync log says so.
void moveAttachmentFolder(const QString &root, const QString &from, const QString &to)
{
    // Links in the root's own path are resolved first, so that the prefix test further down
    // compares two resolved paths. The "/" added there keeps "/lib" from matching "/library/x".
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo source(root + u'/' + from);
    // A mount without an attachment folder is ordinary, so a missing source ends this quietly,
    // with no entry in the log.
    if (!SyncRecordFormat::isInsidePath(from) || canonicalRoot.isEmpty() || !source.exists())
        return;
    // Never through a link: whatever it leads to is no folder of the root's.
    if (source.isSymLink() || !source.isDir() || !source.canonicalFilePath().startsWith(canonicalRoot + u'/'))
        return;
    // There are two ways to be turned down, an error and a refusal; both become a failure in
    // `moved`, so the log line below covers them and a failed move alike.
    auto target = SyncEngine::placeInside(root, to);
    Result<void> moved = target ? Result<void>() : Result<void>::failure(target.error());
    if (moved && target->refusal)
        moved = Result<void>::failure(*target->refusal);
    if (moved)
        moved = FileIO::move(source.absoluteFilePath(), target->path);
    if (!moved)
        syncLog(QStringLiteral("the attachments of %1 stay there, not moved to %2: %3").arg(from, to, moved.error()));
}

} // namespace

SharedFolder::SharedFolder(const QString &zone, const QString &mount, const QString &title, bool isOwner)
    : zone(zone)
    , mount(mount)
    , title(title)
    , isOwner(isOwner)
    , modifiedAt(Clock::now())
{ }

Result<std::optional<SharedFolder>> SharedFolder::fetch(const QString &zone, Database &db)
{
    return Records::fetch<SharedFolder>(db, {zone});
}

// The backslash has to be escaped first, or the backslashes added for "%" and "_" would be
// doubled. "Shared/a_b" becomes "Shared/a\_b/%", which matches "Shared/a_b/n.md" but neither
// "Shared/axb/n.md" nor the folder's own path.
QString SharedFolder::belowPattern(const QString &mount)
{
    QString pattern = mount;
    pattern.replace(u'\\', QStringLiteral("\\\\"));
    pattern.replace(u'%', QStringLiteral("\\%"));
    pattern.replace(u'_', QStringLiteral("\\_"));
    return pattern + QStringLiteral("/%");
}

// The title "A/B" gives "Shared/A-B" and "A-B"; if that mount is taken it gives "Shared/A-B 2",
// still with "A-B" as the title.
Result<std::pair<QString, QString>> SharedFolder::freeMount(const QString &title, Database &db)
{
    QString base = title;
    base.replace(u'/', u'-');
    base.replace(QChar(u'\0'), u'-');
    base = base.trimmed();
    if (base.size() > kMaxFolderTitle) {
        base.truncate(kMaxFolderTitle);
        // The cut counts UTF-16 units and can fall inside a surrogate pair; the half left over is
        // dropped.
        if (base.back().isHighSurrogate())
            base.chop(1);
        // The cut may have left a blank at the end.
        base = base.trimmed();
    }
    // A name of dots alone would lead out of "Shared/".
    if (base.isEmpty() || base.count(u'.') == base.size())
        base = kDefaultFolderTitle;
    // The length limit holds for the title alone; the prefix and a number come on top of it.
    const QString first = kSharedPrefix + base;
    QString mount = first;
    for (int n = 2;; ++n) {
        auto taken = mountTaken(mount, db);
        if (!taken)
            return Failure{taken.error()};
        if (!taken.value())
            return std::pair<QString, QString>(mount, base);
        // Built from `first`, not from the last try, so " 3" follows " 2" instead of being added
        // to it.
        mount = first + u' ' + QString::number(n);
    }
}

// "Ideas/x.md" in a zone mounted at "Shared/Trip" becomes "Shared/Trip/Ideas/x.md". A failed read
// is a failure, while a zone without a folder is a success holding no path, so callers must check
// both.
Result<std::optional<QString>> SharedFolder::mountedPath(const QString &zonePath, const QString &zone, Database &db)
{
    if (zone.isEmpty())
        return std::optional<QString>(zonePath);
    auto folder = fetch(zone, db);
    if (!folder)
        return Failure{folder.error()};
    if (!folder.value())
        return std::optional<QString>();
    return std::optional<QString>(folder.value()->mount + u'/' + zonePath);
}

// folder.mount is changed last, because the queries and the file move still need the old one;
// after a failure it keeps its old value. Whether newMount is free isn't checked here.
Result<void> SharedFolder::moveRows(SharedFolder &folder, const QString &newMount,
                                    const std::optional<QString> &attachmentRoot, Database &db)
{
    if (newMount == folder.mount)
        return {};
    // The rest keeps its slash: "Shared/Trip" has 11 characters, so "Shared/Trip/a.md" leaves
    // "/a.md" to put behind the new mount.
    const qsizetype cut = folder.mount.size();
    auto notes = notesBelow(folder.mount, db);
    if (!notes)
        return Result<void>::failure(notes.error());
    for (StoredNote note : notes.value()) {
        note.relPath = newMount + note.relPath.mid(cut);
        // Title and preview are made from the body and the path, so they are worked out again with
        // the new path. needsUpload isn't set, since the path inside the zone stays the same.
        std::tie(note.title, note.preview) = LocalStore::titleAndPreview(note.body, note.relPath);
        if (auto updated = Records::update(db, note); !updated)
            return updated;
    }
    auto attachments = attachmentPathsBelow(folder.mount, db);
    if (!attachments)
        return Result<void>::failure(attachments.error());
    for (const QString &path : attachments.value()) {
        if (auto moved = moveAttachmentRow(path, newMount + path.mid(cut), db); !moved)
            return moved;
    }
    // Comes after all rows are done, so a failure among them leaves the files where they are. A
    // failed file move is only logged and doesn't fail this function.
    if (attachmentRoot)
        moveAttachmentFolder(*attachmentRoot, folder.mount, newMount);
    folder.mount = newMount;
    return {};
}

// Changes rows only: no files are moved and neither folder's own row is touched.
Result<void> SharedFolder::mergeRows(const QString &fromMount, const QString &intoMount, Database &db)
{
    if (fromMount == intoMount)
        return {};
    const qsizetype cut = fromMount.size();
    auto notes = notesBelow(fromMount, db);
    if (!notes)
        return Result<void>::failure(notes.error());
    for (StoredNote note : notes.value()) {
        QString candidate = intoMount + note.relPath.mid(cut);
        // The extension is what follows the last "." of the last part, unless that part begins there.
        const qsizetype dot = candidate.lastIndexOf(u'.');
        // "Shared/B/a.md" splits into "Shared/B/a" and "md". "Shared/B/.plan" has no extension,
        // nor has "Shared/B/v1.2/notes", whose last dot lies in a folder's name.
        const bool hasExtension = dot > candidate.lastIndexOf(u'/') + 1;
        const QString ext = hasExtension ? candidate.mid(dot + 1) : QString();
        const QString stem = hasExtension ? candidate.left(dot) : candidate;
        bool renamed = false;
        for (int k = 2;; ++k) {
            // Each note is saved before the next is looked at, so this also finds the paths given
            // out earlier in the same loop.
            auto taken = db.integer("SELECT EXISTS(SELECT 1 FROM note WHERE relPath = ?)", {candidate});
            if (!taken)
                return Result<void>::failure(taken.error());
            if (!taken->value_or(0))
                break;
            // The number goes before the extension and always onto the stem: "a.md", "a 2.md", "a
            // 3.md".
            candidate = stem + u' ' + QString::number(k) + (ext.isEmpty() ? QString() : u'.' + ext);
            renamed = true;
        }
        // Only a renamed note has a new path inside its zone; for the others just the mount
        // differs, and their flag stays as it was.
        if (renamed)
            note.needsUpload = true;
        note.relPath = candidate;
        std::tie(note.title, note.preview) = LocalStore::titleAndPreview(note.body, note.relPath);
        if (auto updated = Records::update(db, note); !updated)
            return updated;
    }
    auto attachments = attachmentPathsBelow(fromMount, db);
    if (!attachments)
        return Result<void>::failure(attachments.error());
    for (const QString &path : attachments.value()) {
        const QString target = intoMount + path.mid(cut);
        auto taken = db.integer("SELECT EXISTS(SELECT 1 FROM attachment WHERE relPath = ?)", {target});
        if (!taken)
            return Result<void>::failure(taken.error());
        // The row keeps its old path below fromMount and the loop goes on; this isn't a failure.
        if (taken->value_or(0))
            continue;
        if (auto moved = moveAttachmentRow(path, target, db); !moved)
            return moved;
    }
    return {};
}

// Both questions are needed: a folder can have no notes yet, and notes can lie below a path that
// no shared folder has as its mount.
Result<bool> SharedFolder::mountTaken(const QString &mount, Database &db)
{
    auto folder = db.integer("SELECT EXISTS(SELECT 1 FROM sharedFolder WHERE mount = ?)", {mount});
    if (!folder)
        return Failure{folder.error()};
    if (folder->value_or(0))
        return true;
    auto note = db.integer("SELECT EXISTS(SELECT 1 FROM note WHERE relPath LIKE ? ESCAPE '\\')", {belowPattern(mount)});
    if (!note)
        return Failure{note.error()};
    return note->value_or(0) != 0;
}

// The values go by position and must keep the order of columns() in the header.
SqlValues SharedFolder::values() const
{
    return {zone,
            mount,
            title,
            SqlRow::flag(isOwner),
            permission,
            participants,
            SqlRow::seconds(modifiedAt),
            SqlRow::blob(systemFields),
            SqlRow::flag(needsUpload)};
}

// Reads by column name, so the order is free here, but a new stored field has to be added here as
// well as in columns() and values().
SharedFolder SharedFolder::fromRow(RowReader &row)
{
    SharedFolder f;
    f.zone = row.text("zone");
    f.mount = row.text("mount");
    f.title = row.text("title");
    f.isOwner = row.flag("isOwner");
    f.permission = row.text("permission");
    f.participants = row.text("participants");
    f.modifiedAt = row.date("modifiedAt");
    f.systemFields = row.optionalBlob("systemFields");
    f.needsUpload = row.flag("needsUpload");
    return f;
}
