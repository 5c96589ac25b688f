#include "store/FolderScan.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QtDebug>

#include <numeric>

#include "notes/BodyLoader.h"
#include "notes/Note.h"
#include "platform/FileIO.h"
#include "platform/ReadTextFile.h"
#include "platform/Workers.h"
#include "store/HeldFile.h"
#include "store/LibraryPaths.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QDateTime fromTimestamp(const statx_timestamp &ts)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}

bool skippedDirectory(const QByteArray &name)
{
    return name == "node_modules" || name == "build" || name == "DerivedData";
}

// A name as it is on disk, its bytes that aren't UTF-8 written as \xHH.
QString shownName(const QByteArray &bytes)
{
    QString shown;
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar lead = uchar(bytes[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length > 0 && i + length <= bytes.size()) {
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString decoded = utf8.decode(QByteArrayView(bytes).sliced(i, length));
            if (!utf8.hasError()) {
                shown += decoded;
                i += length;
                continue;
            }
        }
        shown += QString::asprintf("\\x%02X", lead);
        ++i;
    }
    return shown;
}

struct Walker
{
    QString rootPath;
    FolderScan::ScanResult result;
    QDateTime scanTime = QDateTime::currentDateTimeUtc();

    // Depth first, entries of each directory in byte order, so the cap keeps the same files on
    // every walk. Returns false once a file beyond the cap is met.
    bool walk(int dirfd, const QString &path, const QString &relative)
    {
        DIR *dir = fdopendir(dirfd);
        if (!dir) {
            ::close(dirfd);
            return true;
        }
        struct Entry
        {
            QByteArray name;
            unsigned char type;
        };
        std::vector<Entry> entries;
        std::vector<QByteArray> temporaries;
        while (dirent *e = ::readdir(dir)) {
            if (e->d_name[0] == '.') { // hidden items, "." and ".."
                if (QByteArrayView(e->d_name).startsWith(FileIO::temporaryPrefix))
                    temporaries.emplace_back(e->d_name);
                continue;
            }
            entries.push_back({QByteArray(e->d_name), e->d_type});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });

        const int fd = ::dirfd(dir);
        // A save killed half-way leaves its temporary file, holding the note's text, beside it.
        for (const QByteArray &name : temporaries) {
            if (FileIO::removeLeftover(fd, name))
                qInfo().noquote() << QStringLiteral("Tobu: removed the leftover of an interrupted save, ") + path + '/'
                        + QFile::decodeName(name);
        }
        bool go = true;
        for (const Entry &entry : entries) {
            if (Workers::stopping()) {
                go = false;
                break;
            }
            const QString name = QFile::decodeName(entry.name);
            const bool note = FolderScan::isNoteFile(name);
            // A name that isn't UTF-8 has no path the rest of the application could open or write
            // it by: the file (or folder) is left out, and said so.
            const bool ascii
                = std::all_of(entry.name.cbegin(), entry.name.cend(), [](char c) { return uchar(c) < 0x80; });
            if (!ascii && QFile::encodeName(name) != entry.name) {
                struct stat st;
                const bool folder = entry.type == DT_DIR
                    || (entry.type == DT_UNKNOWN && ::fstatat(fd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                        && S_ISDIR(st.st_mode));
                if (note || folder) {
                    const QString shown = path + '/' + shownName(entry.name);
                    if (FolderScan::firstTelling(QStringLiteral("name:") + shown))
                        qWarning().noquote()
                            << QStringLiteral("Tobu: leaving out ") + shown + QStringLiteral(": its name isn't UTF-8");
                }
                continue;
            }
            bool isDirectory = entry.type == DT_DIR;
            if (entry.type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    isDirectory = S_ISDIR(st.st_mode);
                else if (!note)
                    continue;
            }
            if (isDirectory) {
                if (skippedDirectory(entry.name))
                    continue;
                const QString childRelative = relative.isEmpty() ? name : relative + '/' + name;
                if (!FolderScan::isInAssetsFolder(childRelative))
                    result.folders.insert(childRelative);
                const int childfd
                    = ::openat(fd, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childfd >= 0 && !walk(childfd, path + '/' + name, childRelative)) {
                    go = false;
                    break;
                }
                continue;
            }
            if (!note)
                continue;
            FolderScan::FileInfo info;
            info.url = path + '/' + name;
            if (entry.type == DT_LNK || entry.type == DT_UNKNOWN)
                info.outside = LibraryPaths::linksOutside(info.url, rootPath);
            struct statx sx;
            if (::statx(fd, entry.name.constData(), 0, STATX_MTIME | STATX_BTIME | STATX_SIZE | STATX_INO, &sx) == 0) {
                if (S_ISDIR(sx.stx_mode))
                    continue; // a link to a folder: not a note, not entered
                // Pipes, sockets and devices can't be read as text (a read could block or never
                // end), and a huge file would be read whole at every launch.
                if (!S_ISREG(sx.stx_mode))
                    continue;
                if ((sx.stx_mask & STATX_SIZE) && qint64(sx.stx_size) > maxTextFileBytes) {
                    qWarning().noquote() << QStringLiteral("Tobu: leaving out ") + path + '/' + name
                            + QStringLiteral(": larger than %1 MiB").arg(maxTextFileBytes / (1024 * 1024));
                    continue;
                }
                info.modified = (sx.stx_mask & STATX_MTIME) ? fromTimestamp(sx.stx_mtime) : scanTime;
                info.created = (sx.stx_mask & STATX_BTIME) ? fromTimestamp(sx.stx_btime) : info.modified;
                if (sx.stx_mask & STATX_SIZE)
                    info.size = qint64(sx.stx_size);
                if (sx.stx_mask & STATX_INO) {
                    info.inode = sx.stx_ino;
                    info.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
                }
            } else {
                info.modified = scanTime;
                info.created = scanTime;
            }
            // Only a file beyond the cap cuts the walk short: a library of exactly the cap is whole.
            if (result.files.size() >= FolderScan::maxFiles) {
                go = false;
                break;
            }
            result.files.append(std::move(info));
        }
        ::closedir(dir);
        return go;
    }
};

} // namespace

FolderScan::ScanResult FolderScan::scanTree(const QString &root)
{
    Walker walker;
    walker.rootPath = standardized(root);
    const int fd = ::open(QFile::encodeName(walker.rootPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return walker.result;
    walker.result.rootReadable = true;
    walker.result.truncated = !walker.walk(fd, walker.rootPath, QString());
    // A walk given up at quit says nothing of the files it never reached, as an unreadable root.
    if (Workers::stopping())
        walker.result.rootReadable = false;
    return walker.result;
}

const QSet<QString> &FolderScan::fileExtensions()
{
    static const QSet<QString> extensions = {"md", "markdown", "mdown", "mkd", "txt", "text"};
    return extensions;
}

bool FolderScan::isNoteFile(const QString &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    return fileExtensions().contains(name.mid(dot + 1).toLower());
}

bool FolderScan::isInAssetsFolder(const QString &path)
{
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(), [](const QString &part) {
        return part.compare(QLatin1String("assets"), Qt::CaseInsensitive) == 0;
    });
}

bool FolderScan::firstTelling(const QString &what)
{
    static QMutex lock;
    static QSet<QString> told;
    const QMutexLocker locker(&lock);
    if (told.contains(what))
        return false;
    told.insert(what);
    return true;
}

QString FolderScan::standardized(const QString &path)
{
    return QDir::cleanPath(path);
}

// ---- Reading files ----

QList<Note> FolderScan::loadNotes(const QList<FileInfo> &files, const QString &root, const QHash<QString, QUuid> &ids,
                                  const std::shared_ptr<BodyLoader> &bodies, const ReadCallback &onRead,
                                  const std::function<void(const QList<Note> &first)> &first)
{
    const QString rootPath = QDir::cleanPath(root);
    QList<std::optional<Note>> filled(files.size());
    QMutex lock;
    QList<qsizetype> indexes(files.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    qsizetype firstCount = 0;
    if (first && files.size() > firstBatch) {
        // The newest files to the front: they are the top of a list in its usual order.
        firstCount = firstBatch;
        std::nth_element(indexes.begin(), indexes.begin() + firstCount, indexes.end(),
                         [&](qsizetype a, qsizetype b) { return files[a].modified > files[b].modified; });
    }
    const auto read = [&](qsizetype i) {
        if (Workers::stopping())
            return; // the reading is given up at quit, and its notes with it
        const FileInfo &file = files[i];
        const QString folderPath = LibraryPaths::folderPathOf(file.url, rootPath);
        // A known file keeps its id; a fresh one is drawn only for a file new to the store.
        const auto known = ids.constFind(file.url);
        const QUuid id = known != ids.constEnd() ? known.value() : QUuid::createUuid();
        std::optional<Note> note;
        if (file.available) {
            // Taken only as the walk listed it: a file that another program changed since, or
            // while it was read, is read again by the rescan its change brings. What the store
            // knows of the file (its date and size, from the walk) then describes this very text.
            const std::shared_ptr<HeldFile> held = HeldFile::open(file.url);
            const std::optional<HeldFile::Read> read = held ? held->steadyRead() : std::nullopt;
            if (!read || !read->steady
                || (file.size >= 0 && (read->stamp.size != file.size || read->stamp.modified() != file.modified)))
                return;
            const QString &text = read->file.text;
            note.emplace(id, text, file.created, file.modified, file.url);
            note->setFolderPath(folderPath);
            if (onRead)
                onRead(*note, text);
            if (bodies)
                note->releaseText(bodies, false);
        } else {
            note.emplace(id, QString(), file.created, file.modified, file.url);
            note->setPlaceholder(true);
            note->setFolderPath(folderPath);
        }
        QMutexLocker locker(&lock);
        filled[i] = std::move(note);
    };
    if (firstCount > 0) {
        QList<qsizetype> front = indexes.first(firstCount);
        Workers::general().blockingMap(front, read);
        QList<Note> shown;
        shown.reserve(firstCount);
        for (const qsizetype i : front) {
            if (filled[i])
                shown.append(*filled[i]);
        }
        first(shown);
        indexes.remove(0, firstCount);
    }
    Workers::general().blockingMap(indexes, read);
    QList<Note> notes;
    notes.reserve(files.size());
    for (auto &slot : filled) {
        if (slot)
            notes.append(std::move(*slot));
    }
    return notes;
}

QList<Note> FolderScan::loadChanged(const QList<FileInfo> &files, const QHash<QString, QUuid> &ids,
                                    const QHash<QUuid, QDateTime> &known, const QHash<QUuid, qint64> &knownSizes,
                                    const QString &root, const std::shared_ptr<BodyLoader> &bodies,
                                    const ReadCallback &onRead)
{
    QList<FileInfo> chosen;
    for (const FileInfo &file : files) {
        const auto id = ids.constFind(file.url);
        if (id == ids.constEnd()) {
            chosen.append(file);
            continue;
        }
        const auto date = known.constFind(id.value());
        if (date == known.constEnd()) {
            chosen.append(file);
            continue;
        }
        // Either direction: a file put back from a backup carries an older date than the one we
        // read, and its content differs all the same.
        const qint64 drift = std::abs(date.value().msecsTo(file.modified));
        const qint64 size = knownSizes.value(id.value(), -1);
        if (drift > dateToleranceMs || (size >= 0 && file.size >= 0 && size != file.size))
            chosen.append(file);
    }
    if (chosen.isEmpty())
        return {};
    return loadNotes(chosen, root, ids, bodies, onRead);
}

QList<Note> FolderScan::uniqueByFile(const QList<Note> &notes, const QHash<QString, QUuid> &idsByPath)
{
    QHash<QString, QUuid> owner;
    qsizetype withFile = 0;
    for (const Note &note : notes) {
        if (!note.fileURL())
            continue;
        ++withFile;
        const QString &path = *note.fileURL();
        const auto it = owner.find(path);
        if (it == owner.end())
            owner.insert(path, note.id());
        else if (idsByPath.value(path) == note.id())
            it.value() = note.id();
    }
    if (owner.size() == withFile)
        return notes;
    QList<Note> kept;
    kept.reserve(notes.size());
    for (const Note &note : notes) {
        if (!note.fileURL() || owner.value(*note.fileURL()) == note.id())
            kept.append(note);
    }
    // Of two notes that share both file and id only the first stays.
    QSet<QString> seen;
    QList<Note> unique;
    unique.reserve(kept.size());
    for (const Note &note : kept) {
        if (note.fileURL()) {
            if (seen.contains(*note.fileURL()))
                continue;
            seen.insert(*note.fileURL());
        }
        unique.append(note);
    }
    return unique;
}
