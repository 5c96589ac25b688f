/*
 * Keeps the notes of the database and the text files of a folder alike, in both directions. A
 * mirrorFile row records each file's path, identity, time, size and text hash as last exchanged,
 * and comparing both sides with it tells which one changed. The import turns differences on disk
 * into actions applied in one transaction; the export then writes, moves or removes files. Passes
 * started by the folder watcher, the note table watch and the timers share one serial queue, and
 * state used across threads is guarded by m_lock.
 */
#include "sync/FolderMirror.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notes/TextMerge.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/FolderWatcher.h"
#include "platform/InsidePath.h"
#include "platform/ReadTextFile.h"
#include "platform/SerialQueue.h"
#include "platform/Workers.h"
#include "store/LibraryPaths.h"
#include "store/SyncedLibrary.h"
#include "sync/Database.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/NoteVersion.h"
#include "sync/PendingDelete.h"
#include "sync/RowReader.h"
#include "sync/StoredNote.h"
#include "sync/SyncEngine.h"
#include "sync/SyncLog.h"
#include <QCoreApplication>

namespace {

// Matched against the lower-cased suffix, so README.MD counts as a note.
const QStringList kNoteExtensions = {QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("mdown"),
                                     QStringLiteral("mkd"), QStringLiteral("txt"),      QStringLiteral("text")};
// Matched by exact name at any depth below the root.
const QStringList kSkippedFolders
    = {QStringLiteral("node_modules"), QStringLiteral("build"), QStringLiteral("DerivedData")};
// The folder the rows were last exchanged with: its path, device and inode.
const QString kFolderIdentity = QStringLiteral("mirrorFolderIdentity");
const QString kUnreachable = QStringLiteral("The mirrored folder can\u2019t be reached.");
// With this many rows or more, a folder where all their files are gone is out of reach, not
// emptied (the sync engine's rule for pictures).
constexpr qsizetype kEmptiedGuardRows = 10;

bool lstatOf(const QString &path, struct stat &st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Cuts to whole milliseconds: 12.3456 seconds becomes 12345 ms.
QDateTime mirrorDate(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
}

StoredNote noteFromFile(const QUuid &id, const QString &relPath, const QString &text, const QDateTime &created,
                        const QDateTime &modified)
{
    return LocalStore::newNoteRow(id, relPath, text, created, modified);
}

// The bool in the result is ignored: only a database error makes this fail.
Result<void> dropRow(Database &db, const MirrorFile &row)
{
    Result<bool> done = Records::remove(db, row);
    return done ? Result<void>() : Result<void>::failure(done.error());
}

MirrorFile rowFor(const QUuid &id, const FolderMirror::DiskFile &file, const QString &hash)
{
    return {id, file.relPath, file.fileID, file.mtime, file.size, hash};
}

} // namespace

FolderMirror::FolderMirror(const QString &root, std::shared_ptr<LocalStore> store, QString deviceName,
                           DeleteMode deleteMode)
    : m_store(std::move(store))
    , m_deviceName(std::move(deviceName))
    , m_deleteMode(deleteMode)
{
    // Resolves links once, because walk and checkReachable refuse a root that is itself a link.
    // The canonical path is empty while the folder doesn't exist, and the absolute path stands in
    // for it then.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    m_root = QDir::cleanPath(canonical.isEmpty() ? QFileInfo(root).absoluteFilePath() : canonical);
}

FolderMirror::~FolderMirror()
{
    if (m_queue && m_queue->isCurrent()) {
        // Its own pass held the last reference: the queue can't wait for itself, so the main
        // thread ends it (and the watcher, which lives there) once this pass is over.
        SerialQueue *queue = m_queue.release();
        FolderWatcher *watcher = m_watcher.release();
        m_observation.reset();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            Workers::post(app, [queue, watcher] {
                delete watcher;
                delete queue;
            });
        }
        return;
    }
    // Ends the watcher and the table watch first, so they add no more blocks while the queue is
    // being waited for.
    stop();
    // The queue finishes what was queued; those blocks find the mirror gone.
    m_queue.reset();
}

// ---- Paths and files ----

bool FolderMirror::isInside(const QString &relPath)
{
    // A part too long for a file name is cut to one when written (fitted), so its length alone
    // doesn't keep a note out.
    return InsidePath::isNormal(fitted(relPath));
}

// Cuts each part of a path that is too long for a file name. An extension is kept whole, but
// counts as one only in the last part, with its dot not in front and at most 16 characters long,
// dot included. With “.md” the stem may take maxNameBytes - 8 - 3 bytes.
QString FolderMirror::fitted(const QString &relPath)
{
    QStringList parts = relPath.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString &part = parts[i];
        // Measured in UTF-8 bytes, as file systems do: “é” is one character but two bytes.
        if (part.toUtf8().size() <= maxNameBytes)
            continue;
        const qsizetype dot = part.lastIndexOf(QLatin1Char('.'));
        const bool hasExt = i + 1 == parts.size() && dot > 0 && part.size() - dot <= 16;
        const QString ext = hasExt ? part.mid(dot) : QString();
        // Room is kept for the " 2" a taken name gets.
        const QString stem = LibraryPaths::cutToBytes(hasExt ? part.left(dot) : part,
                                                      maxNameBytes - 8 - qsizetype(ext.toUtf8().size()));
        part = (stem.isEmpty() ? QStringLiteral("Untitled") : stem) + ext;
    }
    return parts.join(QLatin1Char('/'));
}

// Looks at the folders above a file, not at its last part: for a/b/c.md it checks a and a/b.
// O_NOFOLLOW covers just the last part of a path, so callers need this test as well. Anything
// there that isn't a folder counts, a plain file too.
bool FolderMirror::linkOnTheWay(const QString &relPath) const
{
    QString at = m_root;
    const QStringList parts = relPath.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += QLatin1Char('/') + parts[i];
        struct stat st;
        if (!lstatOf(at, st))
            return false; // made on the way, as a folder
        if (!S_ISDIR(st.st_mode))
            return true;
    }
    return false;
}

// Decides whether the folder found at the root is the one the rows describe, before a pass acts on
// it. If a row's file is there, the folder is accepted and its identity recorded. If none is, the
// folder passes only when its identity is the recorded one, which means it was really emptied. The
// import passes its fresh listing as `disk`; the export passes null and the files are looked up
// one by one.
Result<void> FolderMirror::checkReachable(const QList<MirrorFile> &rows, const QHash<QString, DiskFile> *disk)
{
    const auto unreachable = [this]() -> Result<void> {
        markUnreachable();
        return Result<void>::failure(kUnreachable);
    };
    struct stat st;
    if (!lstatOf(m_root, st) || !S_ISDIR(st.st_mode)
        || ::access(QFile::encodeName(m_root).constData(), R_OK | X_OK) != 0)
        return unreachable();
    // Path, device and inode together: a folder made anew at the same path has another inode, and
    // a disk mounted over it another device.
    const QByteArray identity = QFile::encodeName(m_root) + '\n' + QByteArray::number(quint64(st.st_dev)) + ':'
        + QByteArray::number(quint64(st.st_ino));
    // One file found is enough. Without rows there is no note to lose, so any readable folder is
    // accepted.
    const bool holdsRowFile = rows.isEmpty() || std::any_of(rows.cbegin(), rows.cend(), [&](const MirrorFile &row) {
                                  if (disk)
                                      return disk->contains(row.relPath);
                                  struct stat file;
                                  return isInside(row.relPath) && lstatOf(absolute(row.relPath), file);
                              });
    const Result<std::optional<QByteArray>> recorded = m_store->stateBlob(kFolderIdentity);
    if (!recorded)
        return Result<void>::failure(recorded.error());
    if (holdsRowFile) {
        // Written only when it changed, which spares a database write on each ordinary pass.
        if (*recorded != identity)
            if (Result<void> saved = m_store->setStateBlob(kFolderIdentity, identity); !saved)
                return saved;
    } else if (*recorded != identity) {
        // None of the rows' files, in a folder other than the one that held them: a disk not
        // mounted over it, or an empty folder made in its place.
        return unreachable();
    }
    bool back = false;
    {
        QMutexLocker locker(&m_lock);
        // Read and cleared in one step, so the return is told once. A mirror that isn't running
        // clears the mark without telling.
        back = m_wasUnreachable && m_running;
        m_wasUnreachable = false;
    }
    if (back) {
        tellReachability(true);
        // The watcher saw the folder that was there meanwhile, or nothing once it went.
        const std::weak_ptr<FolderMirror> weak = weak_from_this();
        if (QCoreApplication *app = QCoreApplication::instance())
            Workers::post(app, [weak] {
                const auto self = weak.lock();
                // stop resets m_watcher; without this test a block still waiting would start a
                // stopped mirror's watching again.
                if (!self || !self->m_watcher)
                    return;
                self->m_watcher = FolderWatcher::create(self->m_root, 0.4, [weak] {
                    if (const auto held = weak.lock())
                        held->folderEvent();
                });
            });
    }
    return {};
}

// Tells whether the file holds another text than the row's. A file that is missing or can't be
// read doesn't count as changed.
bool FolderMirror::changedSinceExchange(const MirrorFile &row) const
{
    const std::optional<DiskFile> file = stat(row.relPath);
    // Equal time and size are taken for an equal text, which saves reading the file.
    if (!file || (file->mtime == row.mtime && file->size == row.size))
        return false;
    const std::optional<QString> text = readText(row.relPath);
    // A new time alone isn't a change: a file saved again with the same text has the same hash.
    return text && LocalStore::hash(*text) != row.hash;
}

// Describes a regular file, and gives nothing for a missing path, a link or a folder. statx is
// used because plain stat has no birth time.
std::optional<FolderMirror::DiskFile> FolderMirror::stat(const QString &relPath) const
{
    struct statx st
    {
    };
    const QByteArray path = QFile::encodeName(absolute(relPath));
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0
        || !S_ISREG(st.stx_mode))
        return std::nullopt;
    DiskFile f;
    f.path = absolute(relPath);
    f.relPath = relPath;
    f.mtime = double(st.stx_mtime.tv_sec) + double(st.stx_mtime.tv_nsec) / 1e9;
    // An inode number is handed to the next new file as soon as it is free: with the birth time
    // folded in, a file deleted and another one made tell themselves apart, as a rename does not.
    quint64 id = st.stx_ino;
    // The mask tells whether the file system supplied a birth time. Without one the identity is
    // the inode alone and the modification time serves as the creation date.
    if (st.stx_mask & STATX_BTIME) {
        // Unsigned arithmetic wraps around on overflow, so the result is defined and the same for
        // the same file each time.
        id ^= (quint64(st.stx_btime.tv_sec) * 1000000007ULL + quint64(st.stx_btime.tv_nsec)) * 0x9E3779B97F4A7C15ULL;
        f.created = QDateTime::fromMSecsSinceEpoch(qint64(st.stx_btime.tv_sec) * 1000 + st.stx_btime.tv_nsec / 1000000,
                                                   Qt::UTC);
    } else {
        f.created = mirrorDate(f.mtime);
    }
    // The value may turn out negative; it is only compared for equality.
    f.fileID = qint64(id);
    f.size = qint64(st.stx_size);
    return f;
}

std::optional<QString> FolderMirror::readText(const QString &relPath) const
{
    if (!isInside(relPath) || linkOnTheWay(relPath))
        return std::nullopt;
    // Never through a link, never blocking on a pipe, and never a file too large to be a note.
    const int fd
        = ::open(QFile::encodeName(absolute(relPath)).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Type and size come from the open descriptor, so they belong to the file that is read even if
    // its name is given to another one meanwhile.
    struct stat st;
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxTextFileBytes)
        bytes = readOpenFile(fd, st.st_size);
    ::close(fd);
    if (!bytes)
        return std::nullopt;
    return decodeTextFile(*bytes).text;
}

// Lists the note files under the root by relative path. It returns nothing only when the root
// itself can't be used, so an empty result means a folder that listed no notes.
std::optional<QHash<QString, FolderMirror::DiskFile>> FolderMirror::walk() const
{
    const QFileInfo rootInfo(m_root);
    if (!rootInfo.isDir() || !rootInfo.isReadable() || rootInfo.isSymLink())
        return std::nullopt;
    QHash<QString, DiskFile> out;
    // A stack of folders still to list, starting with the empty string for the root. The order of
    // the visits doesn't matter, as the result is a hash.
    QList<QString> folders{QString()};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        const QDir dir(folder.isEmpty() ? m_root : absolute(folder));
        // Links are listed as links and never followed: a note file must be a regular file here.
        const QFileInfoList entries
            = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString name = entry.fileName();
            // Names with a leading dot are left out, folders included, so nothing below a hidden
            // folder is listed.
            if (name.startsWith(QLatin1Char('.')) || entry.isSymLink())
                continue;
            const QString rel = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
            if (entry.isDir()) {
                if (!kSkippedFolders.contains(name))
                    folders.append(rel);
                continue;
            }
            if (!kNoteExtensions.contains(entry.suffix().toLower()))
                continue;
            // QDir::System lists pipes and devices too; stat drops whatever isn't a regular file.
            if (const std::optional<DiskFile> file = stat(rel))
                out.insert(rel, *file);
        }
    }
    return out;
}

// Returns the wanted path if it is free, else the first free one with a number: “a/Plan.md”
// becomes “a/Plan 2.md”, then “a/Plan 3.md”. `taken` must hold lower-cased paths.
QString FolderMirror::uniquePath(const QString &wanted, const QSet<QString> &taken,
                                 const std::optional<QString> &current) const
{
    const auto free = [&](const QString &path) {
        // The note's own present path counts as free, so renaming Plan.md to plan.md doesn't end
        // in “plan 2.md”.
        if (current && path.toLower() == current->toLower())
            return true;
        // isSymLink is asked as well because exists() is false for a link that points nowhere,
        // whose name is still in use.
        return !taken.contains(path.toLower()) && !QFileInfo(absolute(path)).exists()
            && !QFileInfo(absolute(path)).isSymLink();
    };
    if (free(wanted))
        return wanted;
    const qsizetype slash = wanted.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
    // The dot must follow at least one character of the name: “x/.env” has no extension, and
    // neither has a dot in a folder's name.
    const bool hasExt = dot > slash + 1;
    const QString base = hasExt ? wanted.left(dot) : wanted;
    const QString ext = hasExt ? wanted.mid(dot + 1) : QString();
    for (int n = 2; n <= 10000; ++n) {
        const QString candidate
            = base + QLatin1Char(' ') + QString::number(n) + (hasExt ? QLatin1Char('.') + ext : QString());
        if (free(candidate))
            return candidate;
    }
    return wanted;
}

Result<void> FolderMirror::writeFile(const QString &text, const QString &relPath) const
{
    if (!isInside(relPath))
        return Result<void>::failure(
            QStringLiteral("The path \u201c%1\u201d leaves the mirrored folder.").arg(relPath));
    const QString path = absolute(relPath);
    const QFileInfo info(path);
    // A link here may point anywhere: the mirror never writes through one, nor over anything but
    // a regular file.
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return Result<void>::failure(
            QStringLiteral("\u201c%1\u201d isn\u2019t a regular file and is left alone.").arg(relPath));
    // Tested before the folders are made, as creating them through a link would put them outside
    // the root.
    if (linkOnTheWay(relPath))
        return Result<void>::failure(
            QStringLiteral("\u201c%1\u201d lies in a linked folder and is left alone.").arg(relPath));
    if (Result<void> made = FileIO::createDirectory(info.absolutePath()); !made)
        return made;
    return FileIO::write(text, path);
}

Result<void> FolderMirror::moveFile(const QString &from, const QString &to) const
{
    if (!isInside(from) || !isInside(to) || linkOnTheWay(from) || linkOnTheWay(to))
        return Result<void>::failure(QStringLiteral("A path leaves the mirrored folder."));
    // A missing source counts as done, so the caller can still carry its row to the new path.
    if (from == to || !stat(from))
        return {};
    if (Result<void> made = FileIO::createDirectory(QFileInfo(absolute(to)).absolutePath()); !made)
        return made;
    if (Result<void> moved = FileIO::move(absolute(from), absolute(to)); !moved)
        return moved;
    removeEmptyFolders(from);
    return {};
}

Result<void> FolderMirror::removeFile(const QString &relPath) const
{
    // With nothing there to remove this is a success, and the caller goes on to drop the row.
    if (!isInside(relPath) || linkOnTheWay(relPath) || !stat(relPath))
        return {};
    Result<void> gone
        = m_deleteMode == DeleteMode::trash ? FileIO::trash(absolute(relPath)) : FileIO::remove(absolute(relPath));
    if (gone)
        removeEmptyFolders(relPath);
    return gone;
}

void FolderMirror::removeEmptyFolders(const QString &relPath) const
{
    // A folder goes from the library with its last note: the folders that note left empty go from
    // the mirrored folder too. One that holds anything at all stays (rmdir removes only empty ones).
    for (QString folder = SyncedLibrary::folder(relPath); !folder.isEmpty(); folder = SyncedLibrary::folder(folder))
        if (::rmdir(QFile::encodeName(absolute(folder)).constData()) != 0)
            return;
}

// ---- Export: library to files ----

// One export pass: what it read, the names taken so far and what became of each note.
struct FolderMirror::ExportPass
{
    QList<StoredNote> notes;
    QList<MirrorFile> rows;
    // One row per note, the first found. moveLaterNoteAside updates it, so a holder whose own turn
    // comes later in the pass is found at its new path.
    QHash<QUuid, MirrorFile> byNote;
    // The paths claimed by rows or earlier in this pass.
    QSet<QString> taken; // lower-cased
    QSet<QUuid> noteIds;
    // Notes whose file operation failed in this pass. The set becomes m_unwritten, and while that
    // isn't empty afterOwnPass plans a retry.
    QSet<QUuid> unwritten;
    // Leaving m_told with a successful write lets a later failure of the same note be logged
    // again.
    QSet<QUuid> written;
    bool importFirst = false;
    Report report;
};

Result<FolderMirror::Report> FolderMirror::exportChanges()
{
    struct Snapshot
    {
        QList<StoredNote> notes;
        QList<MirrorFile> rows;
    };
    // Notes and rows come from one read and so from one committed state. Read apart, a note added
    // in between could have its row seen without it, and its file would be removed as that of a
    // gone note.
    auto snapshot = m_store->writer()->read([](Database &db) -> Result<Snapshot> {
        auto notes = db.fetchAll<StoredNote>("SELECT * FROM note");
        if (!notes)
            return Failure{notes.error()};
        auto rows = db.fetchAll<MirrorFile>("SELECT * FROM mirrorFile");
        if (!rows)
            return Failure{rows.error()};
        return Snapshot{*notes, *rows};
    });
    if (!snapshot)
        return Failure{snapshot.error()};
    if (Result<void> reachable = checkReachable(snapshot->rows, nullptr); !reachable)
        return Failure{reachable.error()};
    ExportPass pass;
    pass.notes = snapshot->notes;
    pass.rows = snapshot->rows;
    for (const MirrorFile &row : std::as_const(pass.rows)) {
        if (!pass.byNote.contains(row.noteID))
            pass.byNote.insert(row.noteID, row);
        pass.taken.insert(row.relPath.toLower());
    }
    // Each note is copied, because followRename may change its path for the steps that follow;
    // pass.notes keeps the paths as they were read.
    for (StoredNote note : std::as_const(pass.notes)) {
        pass.noteIds.insert(note.id);
        if (Result<void> exported = exportNote(pass, note); !exported)
            return Failure{exported.error()};
    }
    // Comes after the loop because it needs noteIds to hold each note of the library.
    if (Result<void> removed = removeFilesOfGoneNotes(pass); !removed)
        return Failure{removed.error()};
    {
        QMutexLocker locker(&m_lock);
        m_unwritten = pass.unwritten;
        for (const QUuid &id : std::as_const(pass.written))
            m_told.remove(id);
    }
    bool running = false;
    {
        QMutexLocker locker(&m_lock);
        running = m_running;
    }
    // The import goes to the end of the queue, behind this pass. Its commit changes the note
    // table, and that starts the export of the merged text.
    if (pass.importFirst && running)
        scheduleImport();
    return pass.report;
}

// A file that can't be written (a full disk, a read-only file) holds up no other note: the note is
// told once and tried again later. Database errors end the pass.
void FolderMirror::leaveBehind(ExportPass &pass, const QUuid &id, const QString &path, const QString &error)
{
    pass.unwritten.insert(id);
    const QString line = QStringLiteral("mirror: couldn\u2019t write ") + path + QStringLiteral(": ") + error;
    QMutexLocker locker(&m_lock);
    // Logged once per note until it is written, so that retries don't repeat the line.
    if (!m_told.contains(id)) {
        m_told.insert(id);
        syncLog(line);
    }
}

// Brings one note's file up to date. The order matters: a rename is followed first, so that the
// later tests and the write use the file's new place, and outside edits are looked for before
// anything is written over them. A nonempty error ends the whole pass, while a file that can't be
// written is left behind as a success.
Result<void> FolderMirror::exportNote(ExportPass &pass, StoredNote &note)
{
    if (!isInside(note.relPath)) {
        syncLog(QStringLiteral("mirror: not writing a note whose path leaves the folder: ") + note.relPath);
        return {};
    }
    std::optional<MirrorFile> row;
    if (const auto found = pass.byNote.constFind(note.id); found != pass.byNote.constEnd())
        row = *found;
    if (row && row->relPath != note.relPath && isInside(row->relPath)) {
        const Result<Export> followed = followRename(pass, note, row);
        if (!followed)
            return Failure{followed.error()};
        if (*followed == Export::leftBehind)
            return {};
    }
    // The row already has this text, so a file that was just moved needs no writing. This holds
    // even when the file is gone: the import decides what that means.
    if (row && row->hash == note.contentHash)
        return {};
    if (row && changedSinceExchange(*row)) {
        // Another program changed the file since the last exchange: the import merges both
        // sides first, and the merged text is written after.
        pass.importFirst = true;
        return {};
    }
    // A note with a row already has its name; only one without a file can find its name held by
    // another.
    if (!row) {
        const Result<Export> yielded = moveLaterNoteAside(pass, note);
        if (!yielded)
            return Failure{yielded.error()};
        if (*yielded == Export::leftBehind)
            return {};
    }
    return writeNote(pass, note, row);
}

// A note renamed in the library: its file moves to the new name (or a free one beside it), and the
// note follows the name its file got.
Result<FolderMirror::Export> FolderMirror::followRename(ExportPass &pass, StoredNote &note,
                                                        std::optional<MirrorFile> &row)
{
    // The target may differ from the note's path, because it was too long or the name was taken.
    // The library is told below.
    const QString target = uniquePath(fitted(note.relPath), pass.taken, row->relPath);
    if (Result<void> moved = moveFile(row->relPath, target); !moved) {
        leaveBehind(pass, note.id, row->relPath, moved.error());
        return Export::leftBehind;
    }
    // Removed before the insert: for Plan.md renamed to plan.md both are “plan.md”, and the other
    // order would leave a used name looking free.
    pass.taken.remove(row->relPath.toLower());
    pass.taken.insert(target.toLower());
    MirrorFile next = *row;
    next.relPath = target;
    // The old row goes and the new one comes in one transaction, so no reader sees the note
    // without a row or with two.
    if (Result<void> done = m_store->writer()->write([&](Database &db) -> Result<void> {
            if (Result<void> gone = dropRow(db, *row); !gone)
                return gone;
            return Records::insert(db, next);
        });
        !done)
        return Failure{done.error()};
    if (target != note.relPath) {
        if (Result<void> renamed = m_store->move(note.id, target, Clock::now()); !renamed)
            return Failure{renamed.error()};
        note.relPath = target;
    }
    ++pass.report.moved;
    // The caller goes on with this row: its hash is still the old one, so a note both renamed and
    // edited is written next.
    row = next;
    return Export::goOn;
}

// Two computers each made a note of one name before they synced: the note made first keeps the
// name on both, and the other moves aside on both alike. Were each computer to move the note that
// came to it, each would send the other's note a new name, and those names would collide again,
// one " 2" longer each time.
Result<FolderMirror::Export> FolderMirror::moveLaterNoteAside(ExportPass &pass, const StoredNote &note)
{
    const QString wanted = fitted(note.relPath);
    // The holder is another note's row with the same path, letter case aside.
    const auto holder = std::find_if(pass.byNote.cbegin(), pass.byNote.cend(), [&](const MirrorFile &r) {
        return r.noteID != note.id && r.relPath.toLower() == wanted.toLower();
    });
    const auto holderNote = holder == pass.byNote.cend()
        ? pass.notes.cend()
        : std::find_if(pass.notes.cbegin(), pass.notes.cend(),
                       [&](const StoredNote &n) { return n.id == holder->noteID; });
    // Must give the same answer on each computer, so equal creation times are settled by the id.
    // If A was made at 10:00 and B at 10:05, B moves aside where it holds the name; where A holds
    // it, nothing moves here and writeNote gives B the free name.
    const auto madeFirst = [](const StoredNote &a, const StoredNote &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id.toString() < b.id.toString();
    };
    // The holder stays if its note is gone or has another path by now, if it was made first, or if
    // its file has an outside edit that the import must take in before the file moves.
    if (holderNote == pass.notes.cend() || holderNote->relPath.toLower() != wanted.toLower()
        || !madeFirst(note, *holderNote) || changedSinceExchange(*holder))
        return Export::goOn;
    const MirrorFile before = *holder;
    const QString aside = uniquePath(wanted, pass.taken, std::nullopt);
    if (Result<void> moved = moveFile(before.relPath, aside); !moved) {
        leaveBehind(pass, note.id, wanted, moved.error());
        return Export::leftBehind;
    }
    MirrorFile next = before;
    next.relPath = aside;
    if (Result<void> done = m_store->writer()->write([&](Database &db) -> Result<void> {
            if (Result<void> gone = dropRow(db, before); !gone)
                return gone;
            return Records::insert(db, next);
        });
        !done)
        return Failure{done.error()};
    if (Result<void> renamed = m_store->move(before.noteID, aside, Clock::now()); !renamed)
        return Failure{renamed.error()};
    // Claims the new name and frees the old one, which writeNote then finds free for the earlier
    // note.
    pass.taken.insert(aside.toLower());
    pass.taken.remove(wanted.toLower());
    pass.byNote.insert(before.noteID, next);
    ++pass.report.moved;
    return Export::goOn;
}

// The note's text into its file, the row claiming it only once the file has it.
Result<void> FolderMirror::writeNote(ExportPass &pass, const StoredNote &note, const std::optional<MirrorFile> &row)
{
    const auto saveRow = [this](const MirrorFile &r) {
        return m_store->writer()->write([&r](Database &db) { return Records::save(db, r); });
    };
    QString target;
    struct stat there;
    // A file that is merely missing is written again at the row's path; only something else in its
    // place sends the note to another name.
    if (row && !(lstatOf(absolute(row->relPath), there) && !S_ISREG(there.st_mode))) {
        target = row->relPath;
    } else {
        // A new note, or one whose file was swapped for a link, a pipe or a folder: it goes
        // to a free name beside that, which is never followed or written over.
        target = uniquePath(row ? row->relPath : fitted(note.relPath), pass.taken, std::nullopt);
        pass.taken.insert(target.toLower());
    }
    const MirrorFile before = row.value_or(MirrorFile{note.id, target, std::nullopt, 0, 0, QString()});
    MirrorFile next = before;
    next.relPath = target;
    next.hash = note.contentHash;
    // The new hash is saved before the file is written. An import that meets the new file then
    // finds an equal hash and only refreshes the row; without a row it would make a second note of
    // that file.
    if (Result<void> saved = saveRow(next); !saved)
        return Failure{saved.error()};
    if (Result<void> done = writeFile(note.body, target); !done) {
        // The row must not claim a text the file never got: a later edit of the stale file
        // would otherwise pass for an edit of the file alone and replace the newer note.
        Result<void> restored
            = row ? saveRow(before) : m_store->writer()->write([&](Database &db) { return dropRow(db, next); });
        if (!restored)
            return Failure{restored.error()};
        leaveBehind(pass, note.id, target, done.error());
        return {};
    }
    // Records what the write left on disk, so the next import can pass over the file by time and
    // size without reading it.
    if (const std::optional<DiskFile> file = stat(target)) {
        next.mtime = file->mtime;
        next.size = file->size;
        next.fileID = file->fileID;
        // A failure here is let go: the row already has the right hash, and the next import fills
        // in time and size.
        static_cast<void>(saveRow(next));
    }
    // The note takes the name its file got, so the next pass doesn't see a difference in path and
    // try to rename it again.
    if (target != note.relPath)
        if (Result<void> renamed = m_store->move(note.id, target, Clock::now()); !renamed)
            return Failure{renamed.error()};
    pass.written.insert(note.id);
    ++pass.report.written;
    return {};
}

// The files of notes no longer in the library go, unless another program edited them since.
Result<void> FolderMirror::removeFilesOfGoneNotes(ExportPass &pass)
{
    for (const MirrorFile &row : std::as_const(pass.rows)) {
        if (pass.noteIds.contains(row.noteID))
            continue;
        // Nothing outside the folder is ever removed on a row's word.
        const bool inside = isInside(row.relPath) && !linkOnTheWay(row.relPath);
        const std::optional<QString> text = inside ? readText(row.relPath) : std::nullopt;
        const bool editedSince = text && LocalStore::hash(*text) != row.hash;
        if (inside && !editedSince)
            if (Result<void> gone = removeFile(row.relPath); !gone) {
                // The row stays, so the next export finds it and tries the removal again.
                leaveBehind(pass, row.noteID, row.relPath, gone.error());
                continue;
            }
        // An edited file loses just its row. The next import finds a file without a row and makes
        // a note of it, so the outside edit isn't lost.
        if (Result<void> dropped = m_store->writer()->write([&row](Database &db) { return dropRow(db, row); });
            !dropped)
            return Failure{dropped.error()};
        if (!editedSince)
            ++pass.report.removed;
    }
    return {};
}

// ---- Import: files to library ----

Result<FolderMirror::Report> FolderMirror::importChanges()
{
    // Sorts what is on disk into unchanged, touched, edited, renamed, new and missing files
    // without writing a note, then hands the actions to `apply` in one transaction. The files are
    // read before that transaction begins, so it holds the writer for the database work alone.
    const std::optional<QHash<QString, DiskFile>> disk = walk();
    if (!disk) {
        markUnreachable();
        return Failure{kUnreachable};
    }
    auto rows
        = m_store->writer()->read([](Database &db) { return db.fetchAll<MirrorFile>("SELECT * FROM mirrorFile"); });
    if (!rows)
        return Failure{rows.error()};
    if (Result<void> reachable = checkReachable(*rows, &*disk); !reachable)
        return Failure{reachable.error()};
    QHash<QString, MirrorFile> byPath;
    for (const MirrorFile &row : *rows)
        if (!byPath.contains(row.relPath))
            byPath.insert(row.relPath, row);
    QList<Action> actions;
    QList<DiskFile> unmatched;
    for (const DiskFile &file : *disk) {
        const auto row = byPath.constFind(file.relPath);
        if (row == byPath.constEnd()) {
            unmatched.append(file);
            continue;
        }
        // Same time and size: taken for unchanged and not read.
        if (row->mtime == file.mtime && row->size == file.size)
            continue;
        // A file that can't be read is passed over for now. It is on disk, so its row isn't
        // missing and its note stays.
        const std::optional<QString> text = readText(file.relPath);
        if (!text)
            continue;
        if (LocalStore::hash(*text) != row->hash)
            actions.append(Edit{*row, file, *text});
        else
            actions.append(Touch{*row, file});
    }
    QList<MirrorFile> missing;
    // A file that walk left out but that still exists, such as one below a folder named build,
    // isn't missing. isInside keeps the question to paths under the root.
    for (const MirrorFile &row : *rows)
        if (!disk->contains(row.relPath) && !(isInside(row.relPath) && QFileInfo::exists(absolute(row.relPath))))
            missing.append(row);
    // QHash has no fixed order; sorting makes the pairing below come out the same for the same
    // files.
    std::stable_sort(unmatched.begin(), unmatched.end(),
                     [](const DiskFile &a, const DiskFile &b) { return a.relPath < b.relPath; });
    for (const DiskFile &file : unmatched) {
        const std::optional<QString> text = readText(file.relPath);
        if (!text)
            continue;
        const QString hash = LocalStore::hash(*text);
        qsizetype candidate = -1;
        // The file's identity comes first, since it survives a rename even when the text was
        // changed too.
        for (qsizetype i = 0; i < missing.size() && candidate < 0; ++i)
            if (file.fileID && missing[i].fileID == file.fileID)
                candidate = i;
        if (candidate < 0) {
            // Otherwise an equal text decides, but only if exactly one missing row has it. With
            // two empty notes missing and one empty file new, nothing tells which was renamed, and
            // the file becomes a new note.
            qsizetype same = 0;
            for (qsizetype i = 0; i < missing.size(); ++i)
                if (missing[i].hash == hash) {
                    ++same;
                    candidate = i;
                }
            if (same != 1)
                candidate = -1;
        }
        // takeAt takes the row off the missing list, so no second file can claim it and its note
        // isn't deleted further down.
        if (candidate >= 0)
            actions.append(Rename{missing.takeAt(candidate), file, *text});
        else
            actions.append(Create{file, *text});
    }
    // Editors that save by moving the file aside and writing the new one after it leave the file
    // missing for a moment: a file counts as deleted only once it has stayed away for the grace
    // period, so its note keeps its id, pins, favourite and history.
    QList<MirrorFile> overdue;
    std::optional<std::chrono::milliseconds> recheck;
    {
        const auto now = std::chrono::steady_clock::now();
        QMutexLocker locker(&m_lock);
        // Rebuilt on each import, so a file that came back is forgotten and gets a full grace
        // period the next time it goes.
        QHash<QUuid, std::chrono::steady_clock::time_point> still;
        for (const MirrorFile &row : std::as_const(missing)) {
            // A file missed for the first time starts at `now`, so it has been away for 0 ms.
            const auto since = m_missingSince.value(row.noteID, now);
            const auto away = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
            if (away >= m_missingGrace) {
                overdue.append(row);
                continue;
            }
            still.insert(row.noteID, since);
            const auto left = m_missingGrace - away;
            // The shortest remaining time counts: with a grace of 10 s and files away for 4 s and
            // 9 s, the check comes after 1 s.
            recheck = recheck ? std::min(*recheck, left) : left;
        }
        m_missingSince = std::move(still);
    }
    if (recheck)
        scheduleGraceCheck(*recheck);
    // A folder that lists none of the many files its rows name is taken for one whose listing
    // failed (a share that answers empty): nothing is deleted on its word. Its last note or two are
    // the user's to delete.
    if (!(disk->isEmpty() && rows->size() >= kEmptiedGuardRows))
        for (const MirrorFile &row : std::as_const(overdue))
            actions.append(Delete{row});
    // Returns before a write is begun, so an import that finds nothing new takes no turn on the
    // writer.
    if (actions.isEmpty())
        return Report();
    return m_store->writer()->write([&](Database &db) { return apply(actions, db); });
}

// Runs inside the caller's write. The first failed step returns a failure, which rolls back all
// the actions before it, and the counts are dropped with it.
Result<FolderMirror::Report> FolderMirror::apply(const QList<Action> &actions, Database &db)
{
    Report report;
    for (const Action &action : actions) {
        Result<void> done;
        if (const auto *create = std::get_if<Create>(&action)) {
            const StoredNote note = noteFromFile(QUuid::createUuid(), create->file.relPath, create->text,
                                                 create->file.created, mirrorDate(create->file.mtime));
            done = Records::insert(db, note);
            // Note and row are made together; without the row the next import would take the same
            // file for new again.
            if (done)
                done = Records::insert(db, rowFor(note.id, create->file, note.contentHash));
            ++report.imported;
        } else if (const auto *edit = std::get_if<Edit>(&action)) {
            done = editStep(edit->row, edit->file, edit->text, report, db);
        } else if (const auto *rename = std::get_if<Rename>(&action)) {
            auto note = StoredNote::fetch(rename->row.noteID, db);
            if (!note)
                return Failure{note.error()};
            // The note may have been deleted meanwhile. Its row still moves, and editStep brings
            // the note back if the text changed as well.
            if (*note) {
                StoredNote moved = **note;
                moved.relPath = rename->file.relPath;
                // Worked out again because both are derived from the path as well as the text.
                std::tie(moved.title, moved.preview) = LocalStore::titleAndPreview(moved.body, moved.relPath);
                moved.needsUpload = true;
                done = Records::update(db, moved);
            }
            MirrorFile row = rename->row;
            if (done)
                done = dropRow(db, rename->row);
            row.relPath = rename->file.relPath;
            if (done)
                done = Records::insert(db, row);
            ++report.renamed;
            if (done) {
                // Renamed and edited at once: the row still has the old hash, which editStep needs
                // to tell which side changed.
                if (LocalStore::hash(rename->text) != row.hash) {
                    done = editStep(row, rename->file, rename->text, report, db);
                } else {
                    row.mtime = rename->file.mtime;
                    row.size = rename->file.size;
                    row.fileID = rename->file.fileID;
                    done = Records::update(db, row);
                }
            }
        } else if (const auto *touch = std::get_if<Touch>(&action)) {
            MirrorFile row = touch->row;
            row.mtime = touch->file.mtime;
            row.size = touch->file.size;
            row.fileID = touch->file.fileID;
            done = Records::update(db, row);
        } else if (const auto *gone = std::get_if<Delete>(&action)) {
            done = dropRow(db, gone->row);
            auto note = done ? StoredNote::fetch(gone->row.noteID, db)
                             : Result<std::optional<StoredNote>>(Failure{done.error()});
            if (!note)
                return Failure{note.error()};
            // The note is deleted only if its text is still the one last exchanged. With a newer
            // text it stays and only its row goes, so the next export writes the file again.
            if (*note && (*note)->contentHash == gone->row.hash) {
                done = LocalStore::removeNote(gone->row.noteID, db, true);
                ++report.deleted;
            }
        }
        if (!done)
            return Failure{done.error()};
    }
    return report;
}

// Takes the changed text of a file into its note. There are four outcomes: the note is gone and
// comes back, only the file changed and its text is taken, both changed from a known text and are
// merged, or both changed without one and the file's text becomes a note of its own.
Result<void> FolderMirror::editStep(const MirrorFile &row, const DiskFile &file, const QString &text, Report &report,
                                    Database &db)
{
    const QString hash = LocalStore::hash(text);
    // Saved on each successful path. It holds the hash of the file's text and not the note's, so
    // that a note that now differs is written out by the next export.
    const MirrorFile next = rowFor(row.noteID, file, hash);
    const QDateTime fileDate = mirrorDate(file.mtime);
    auto fetched = StoredNote::fetch(row.noteID, db);
    if (!fetched)
        return Result<void>::failure(fetched.error());
    if (!*fetched) {
        // Deleted here while its file was edited: the file's text brings the note back.
        const StoredNote note = noteFromFile(row.noteID, file.relPath, text, file.created, fileDate);
        // The note returns under its old id, so the pending delete under that id is withdrawn
        // first, in the same transaction as the insert.
        if (Result<void> withdrawn = PendingDelete::remove(
                QStringLiteral("Note:") + row.noteID.toString(QUuid::WithoutBraces).toUpper(), QString(), db);
            !withdrawn)
            return withdrawn;
        if (Result<void> inserted = Records::insert(db, note); !inserted)
            return inserted;
        ++report.imported;
        return Records::save(db, next);
    }
    StoredNote note = **fetched;
    const QDateTime now = Clock::now();
    // The note still has the text last exchanged, so only the file changed and its text can
    // replace the note's.
    if (note.contentHash == row.hash) {
        if (Result<void> set = note.setBody(text, db, now); !set)
            return set;
        // The later of the two dates, so a file with an old time, such as one copied back from an
        // archive, doesn't make the note look older.
        note.modifiedAt = std::max(fileDate, note.modifiedAt);
        note.needsUpload = true;
        if (Result<void> updated = Records::update(db, note); !updated)
            return updated;
        ++report.edited;
        return Records::save(db, next);
    }
    // Newest first. An old version is needed because the row keeps only the hash of the text last
    // exchanged, not the text.
    auto versions = db.fetchAll<NoteVersion>("SELECT * FROM noteVersion WHERE noteID = ? ORDER BY id DESC",
                                             {SqlRow::uuidText(note.id)});
    if (!versions)
        return Result<void>::failure(versions.error());
    // The version whose hash equals the row's is the text both sides started from, and so the base
    // of a three-way merge.
    const auto base = std::find_if(versions->cbegin(), versions->cend(),
                                   [&row](const NoteVersion &v) { return LocalStore::hash(v.body) == row.hash; });
    if (base != versions->cend()) {
        const TextMerge::Reconciled merged = TextMerge::reconcile(base->body, text, note.body);
        if (merged.overlapped)
            syncLog(QStringLiteral("mirror: ") + note.title
                    + QStringLiteral(": the file and the note changed the same words; both kept"));
        if (Result<void> set = note.setBody(merged.text, db, now); !set)
            return set;
        note.needsUpload = true;
        note.modifiedAt = std::max(fileDate, note.modifiedAt);
        if (Result<void> updated = Records::update(db, note); !updated)
            return updated;
        ++report.merged;
        // The row claims the file's text, not the merged one. If the two differ, the next export
        // finds the difference and writes the merged text to the file.
        return Records::save(db, next);
    }
    // Both sides changed and nothing tells how: the file's text is kept beside the note.
    const QString tail = QStringLiteral(" (conflict, ") + m_deviceName + QLatin1Char(' ') + SyncEngine::refusalDate(now)
        + QLatin1Char(')');
    const QString title = note.title + tail;
    const QString ext
        = QFileInfo(note.relPath).suffix().isEmpty() ? QStringLiteral("md") : QFileInfo(note.relPath).suffix();
    // A long title is cut before the marker, never the marker itself: the file name is what tells
    // the copy for what it is.
    StoredNote copy = noteFromFile(
        QUuid::createUuid(), LocalStore::relPath(LocalStore::nameStem(note.title, tail) + tail, note.folder(), ext),
        text, now, now);
    // Title and file name are set apart, because the name may have been cut to fit.
    copy.title = title;
    if (Result<void> inserted = Records::insert(db, copy); !inserted)
        return inserted;
    ++report.conflicts;
    // The file's text now lives in the copy, which has no row yet. The next export writes the
    // note's own text into the old file and gives the copy a new one.
    return Records::save(db, next);
}

// Imports first, so edits made in the files reach the notes before the export compares and writes
// them. A failed import, as with a folder out of reach, stops the export too.
Result<FolderMirror::Report> FolderMirror::reconcile()
{
    Result<Report> imported = importChanges();
    if (!imported)
        return imported;
    Result<Report> exported = exportChanges();
    if (!exported)
        return exported;
    // Starts from the import's counts; the three below are the ones the export fills in.
    Report out = *imported;
    out.written = exported->written;
    out.moved = exported->moved;
    out.removed = exported->removed;
    return out;
}

// Throws all rows away and pairs notes with files again by path, ignoring letter case. It returns
// the number of pairs. Clearing and pairing are one write, so a failure brings the old rows back.
Result<int> FolderMirror::rebind()
{
    const std::optional<QHash<QString, DiskFile>> disk = walk();
    if (!disk)
        return Failure{kUnreachable};
    QHash<QString, DiskFile> byLower;
    for (const DiskFile &file : *disk)
        byLower.insert(file.relPath.toLower(), file);
    return m_store->writer()->write([&](Database &db) -> Result<int> {
        if (auto cleared = db.execute("DELETE FROM mirrorFile"); !cleared)
            return Failure{cleared.error()};
        auto notes = db.fetchAll<StoredNote>("SELECT * FROM note");
        if (!notes)
            return Failure{notes.error()};
        // Two notes whose paths differ only in case would meet the same file; the first gets it,
        // and the other stays without a row for the export to give it a file.
        QSet<QString> paired;
        int count = 0;
        for (StoredNote note : *notes) {
            const QString lower = note.relPath.toLower();
            const auto file = byLower.constFind(lower);
            if (file == byLower.constEnd() || paired.contains(lower))
                continue;
            paired.insert(lower);
            // Time 0 and size -1 make the next import compare every paired file's text.
            const MirrorFile row{note.id, file->relPath, file->fileID, 0, -1, note.contentHash};
            if (Result<void> done = Records::insert(db, row); !done)
                return Failure{done.error()};
            // The file's letter case wins, and the note is marked for upload as its path changed.
            if (file->relPath != note.relPath) {
                note.relPath = file->relPath;
                std::tie(note.title, note.preview) = LocalStore::titleAndPreview(note.body, note.relPath);
                note.needsUpload = true;
                if (Result<void> done = Records::update(db, note); !done)
                    return Failure{done.error()};
            }
            ++count;
        }
        return count;
    });
}

// ---- Running ----

void FolderMirror::start()
{
    // stop keeps the queue, so a mirror started again goes on with the same one.
    if (!m_queue)
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("fm.dral.orlamere.mirror"));
    {
        QMutexLocker locker(&m_lock);
        // Set before the first pass is queued: scheduleRetry and scheduleGraceCheck do nothing
        // while it is false.
        m_running = true;
    }
    // Blocks and callbacks hold the mirror weakly and lock it for their run, so a waiting one
    // doesn't keep the mirror alive.
    const std::weak_ptr<FolderMirror> weak = weak_from_this();
    QPointer<QObject> main(QCoreApplication::instance());
    const auto tell = [weak, main] {
        if (!main)
            return;
        Workers::post(main.data(), [weak] {
            if (const auto self = weak.lock(); self && self->m_onImported)
                self->m_onImported();
        });
    };
    m_queue->async([weak, tell] {
        const auto self = weak.lock();
        if (!self)
            return;
        const Result<Report> done = self->reconcile();
        self->afterOwnPass(!done);
        if (done && !done->isEmpty())
            tell();
    });
    m_watcher = FolderWatcher::create(m_root, 0.4, [weak] {
        if (const auto self = weak.lock())
            self->folderEvent();
    });
    // The keys of the notes as last seen, shared so that they last from one call of the watch to
    // the next.
    auto last = std::make_shared<std::optional<QStringList>>();
    m_observation = m_store->watchTables({QStringLiteral("note")}, [weak, last] {
        const auto self = weak.lock();
        if (!self || !self->m_queue)
            return;
        // Only a note added or removed, or a new text or path, has anything to write.
        auto keys = self->m_store->writer()->read([](Database &db) -> Result<QStringList> {
            QStringList out;
            Result<void> done
                = db.query("SELECT id || contentHash || relPath FROM note", {}, [&out](const SqliteStatement &st) {
                      RowReader row(st);
                      row.nextRow();
                      // The column has no alias and is asked for by the text of its expression, so
                      // this string and the one in the query must stay alike.
                      out << row.text("id || contentHash || relPath");
                      return true;
                  });
            if (!done)
                return Failure{done.error()};
            return out;
        });
        // `last` is empty at first, so the first call exports. Later a change to other columns,
        // such as an upload mark, leaves the keys equal and starts nothing.
        if (!keys || (*last && **last == *keys))
            return;
        *last = *keys;
        self->m_queue->async([weak] {
            if (const auto held = weak.lock())
                held->afterOwnPass(!held->exportChanges());
        });
    });
}

// Told once per outage: further failed passes find m_wasUnreachable set already, until
// checkReachable clears it.
void FolderMirror::markUnreachable()
{
    bool news = false;
    {
        QMutexLocker locker(&m_lock);
        news = !m_wasUnreachable;
        m_wasUnreachable = true;
    }
    if (news)
        tellReachability(false);
}

// Posted to the application's thread, where the callback is looked up and called, so passes on the
// queue don't run it themselves.
void FolderMirror::tellReachability(bool reachable)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const std::weak_ptr<FolderMirror> weak = weak_from_this();
    Workers::post(app, [weak, reachable] {
        if (const auto self = weak.lock(); self && self->m_onReachability)
            self->m_onReachability(reachable);
    });
}

// The mirror's own writes may arrive here too. The import they start finds time and size as
// recorded and has nothing to do.
void FolderMirror::folderEvent()
{
    scheduleImport();
    if (m_onFolderEvent)
        m_onFolderEvent();
}

// Ends the sources of new passes but doesn't wait: blocks already queued still run, and
// waitUntilIdle waits for them.
void FolderMirror::stop()
{
    {
        QMutexLocker locker(&m_lock);
        m_running = false;
    }
    m_watcher.reset();
    m_observation.reset();
}

void FolderMirror::waitUntilIdle()
{
    if (m_queue)
        m_queue->waitUntilIdle();
}

QSet<QUuid> FolderMirror::unwrittenNotes() const
{
    // Returned as a copy, because an export on the queue may replace the set at any moment.
    QMutexLocker locker(&m_lock);
    return m_unwritten;
}

// Called after each queued pass. Notes left unwritten count like a failure, even after an import
// that went well, and a pass without either puts the delay back to its start.
void FolderMirror::afterOwnPass(bool failed)
{
    {
        QMutexLocker locker(&m_lock);
        if (!failed && m_unwritten.isEmpty()) {
            m_nextRetry = retryDelay;
            return;
        }
    }
    scheduleRetry();
}

void FolderMirror::scheduleRetry()
{
    std::chrono::milliseconds delay;
    {
        QMutexLocker locker(&m_lock);
        // One retry at a time: failures that come while one is waiting don't add timers or
        // lengthen the delay.
        if (!m_running || m_retryQueued)
            return;
        m_retryQueued = true;
        delay = m_nextRetry;
        // Doubles up to a limit: d, 2d, 4d and so on until longestRetry, where d is retryDelay.
        m_nextRetry = std::min(m_nextRetry * 2, longestRetry);
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const std::weak_ptr<FolderMirror> weak = weak_from_this();
    QPointer<QObject> main(app);
    // A full disk gets room, a file its permission back, a disk is mounted again: nothing else
    // may come along to start the next pass.
    Workers::post(app, [weak, delay, main] {
        // Started from the application's thread, as a timer needs a running event loop.
        QTimer::singleShot(delay, main.data(), [weak, main] {
            const auto self = weak.lock();
            if (!self)
                return;
            {
                QMutexLocker locker(&self->m_lock);
                // Cleared before the test, so a mirror that was stopped and started again can plan
                // its next retry.
                self->m_retryQueued = false;
                if (!self->m_running || !self->m_queue)
                    return;
            }
            self->m_queue->async([weak, main] {
                const auto held = weak.lock();
                if (!held)
                    return;
                // Both directions, since the failure may have come from an import or an export.
                const Result<Report> done = held->reconcile();
                held->afterOwnPass(!done);
                if (done && !done->isEmpty() && main)
                    Workers::post(main.data(), [weak] {
                        if (const auto again = weak.lock(); again && again->m_onImported)
                            again->m_onImported();
                    });
            });
        });
    });
}

void FolderMirror::scheduleGraceCheck(std::chrono::milliseconds delay)
{
    QCoreApplication *app = QCoreApplication::instance();
    {
        QMutexLocker locker(&m_lock);
        // One check at a time is enough: the import it starts works out the time left for files
        // that are still away and plans the next one.
        if (!m_running || m_graceQueued || !app)
            return;
        m_graceQueued = true;
    }
    const std::weak_ptr<FolderMirror> weak = weak_from_this();
    QPointer<QObject> main(app);
    // Nothing else may happen in the folder to start the pass that deletes the note of a file
    // that stayed away.
    Workers::post(app, [weak, delay, main] {
        // The extra 50 ms keep the check from running a moment before the grace has passed.
        QTimer::singleShot(delay + std::chrono::milliseconds(50), main.data(), [weak] {
            const auto self = weak.lock();
            if (!self)
                return;
            {
                QMutexLocker locker(&self->m_lock);
                self->m_graceQueued = false;
            }
            self->scheduleImport();
        });
    });
}

void FolderMirror::scheduleImport()
{
    {
        QMutexLocker locker(&m_lock);
        // Many events in a row lead to one waiting import, which sees all their changes when it
        // walks the folder.
        if (m_importQueued || !m_queue)
            return;
        m_importQueued = true;
    }
    const std::weak_ptr<FolderMirror> weak = weak_from_this();
    QPointer<QObject> main(QCoreApplication::instance());
    m_queue->async([weak, main] {
        const auto self = weak.lock();
        if (!self)
            return;
        {
            QMutexLocker locker(&self->m_lock);
            // Cleared before the folder is read, so a change that comes during this import queues
            // another one and isn't missed.
            self->m_importQueued = false;
        }
        const Result<Report> done = self->importChanges();
        self->afterOwnPass(!done);
        if (!done || done->imported + done->edited + done->renamed + done->deleted + done->merged == 0 || !main)
            return;
        Workers::post(main.data(), [weak] {
            if (const auto held = weak.lock(); held && held->m_onImported)
                held->m_onImported();
        });
    });
}
