#include "store/FolderScan.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

struct Walker
{
    QString rootPath;
    FolderScan::ScanResult result;
    QDateTime scanTime = QDateTime::currentDateTimeUtc();

    // Depth first, entries of each directory in byte order, so the cap keeps the same files on
    // every walk. Returns false once the cap is reached.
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
        while (dirent *e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue; // hidden items, "." and ".."
            entries.push_back({QByteArray(e->d_name), e->d_type});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });

        const int fd = ::dirfd(dir);
        bool go = true;
        for (const Entry &entry : entries) {
            const QString name = QFile::decodeName(entry.name);
            const bool note = FolderScan::isNoteFile(name);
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
            struct statx sx;
            if (::statx(fd, entry.name.constData(), 0, STATX_MTIME | STATX_BTIME | STATX_SIZE, &sx) == 0) {
                if (S_ISDIR(sx.stx_mode))
                    continue; // a link to a folder: not a note, not entered
                info.modified = (sx.stx_mask & STATX_MTIME) ? fromTimestamp(sx.stx_mtime) : scanTime;
                info.created = (sx.stx_mask & STATX_BTIME) ? fromTimestamp(sx.stx_btime) : info.modified;
                if (sx.stx_mask & STATX_SIZE)
                    info.size = qint64(sx.stx_size);
            } else {
                info.modified = scanTime;
                info.created = scanTime;
            }
            result.files.append(std::move(info));
            if (result.files.size() >= FolderScan::maxFiles) {
                go = false;
                break;
            }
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

QString FolderScan::standardized(const QString &path)
{
    return QDir::cleanPath(path);
}
