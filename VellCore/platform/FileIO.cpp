#include "platform/FileIO.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString describe(const QString &action, const QString &path, const QString &reason)
{
    return QStringLiteral("Couldn't %1 “%2”: %3").arg(action, QFileInfo(path).fileName(), reason);
}

bool exists(const QString &path)
{
    // A dangling link exists for our purposes: moving onto it would replace it.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

Result<void> copyTree(const QString &from, const QString &to)
{
    QFileInfo info(from);
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir().mkdir(to))
            return Result<void>::failure(describe("create", to, "the folder could not be made"));
        const QDir dir(from);
        for (const QString &name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            auto r = copyTree(dir.filePath(name), QDir(to).filePath(name));
            if (!r)
                return r;
        }
        return {};
    }
    if (!QFile::copy(from, to))
        return Result<void>::failure(describe("copy", from, QStringLiteral("the copy failed")));
    return {};
}
} // namespace

Result<void> FileIO::move(const QString &from, const QString &to)
{
    if (!exists(from))
        return Result<void>::failure(describe("move", from, "it doesn't exist"));
    if (exists(to))
        return Result<void>::failure(
            describe("move", from, QStringLiteral("“%1” already exists").arg(QFileInfo(to).fileName())));
    QFileInfo info(from);
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir().rename(from, to))
            return Result<void>::failure(describe("move", from, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    QFile file(from);
    if (!file.rename(to))
        return Result<void>::failure(describe("move", from, file.errorString()));
    return {};
}

Result<void> FileIO::copy(const QString &from, const QString &to)
{
    if (!exists(from))
        return Result<void>::failure(describe("copy", from, "it doesn't exist"));
    if (exists(to))
        return Result<void>::failure(
            describe("copy", from, QStringLiteral("“%1” already exists").arg(QFileInfo(to).fileName())));
    return copyTree(from, to);
}

Result<void> FileIO::trash(const QString &path)
{
    QString error;
    QFile file(path);
    if (!file.moveToTrash())
        return Result<void>::failure(describe("move to the Trash", path, file.errorString()));
    return {};
}

Result<void> FileIO::remove(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Result<void>::failure(describe("delete", path, "it doesn't exist"));
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively())
            return Result<void>::failure(describe("delete", path, "some of its contents could not be removed"));
        return {};
    }
    QFile file(path);
    if (!file.remove())
        return Result<void>::failure(describe("delete", path, file.errorString()));
    return {};
}

Result<void> FileIO::createDirectory(const QString &path)
{
    if (QFileInfo(path).isDir())
        return {};
    if (!QDir().mkpath(path))
        return Result<void>::failure(describe("create", path, "the folder could not be made"));
    return {};
}

Result<void> FileIO::write(const QString &text, const QString &path, const QString &within)
{
    return writeData(text.toUtf8(), path, defaultPermissions(), std::nullopt, within);
}

namespace {
mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[]
        = {{QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
           {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
           {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto &[permission, bit] : bits) {
        if (permissions & permission)
            mode |= bit;
    }
    return mode;
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

std::optional<FileIO::Identity> FileIO::identityOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

namespace {
std::optional<QByteArray> realPathOf(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

bool atOrBelow(const QByteArray &path, const QByteArray &folder)
{
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}
} // namespace

FileIO::LinksOnTheWay FileIO::linksOnTheWay(const QString &path, const QString &root)
{
    LinksOnTheWay found;
    const std::optional<QByteArray> top = realPathOf(QFile::encodeName(root));
    const QString start = QDir::cleanPath(root);
    const QString clean = QDir::cleanPath(path);
    QStringList steps;
    if (clean.startsWith(start + u'/')) {
        QString at = start;
        for (const QString &part : clean.mid(start.size() + 1).split(u'/', Qt::SkipEmptyParts))
            steps.append(at += u'/' + part);
    } else {
        steps.append(clean);
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QByteArray step = QFile::encodeName(steps[i]);
        struct stat st;
        if (::lstat(step.constData(), &st) != 0)
            break; // nothing there yet: the rest is made, not followed
        if (!S_ISLNK(st.st_mode))
            continue;
        if (i + 1 < steps.size())
            found.folderLink = true;
        const std::optional<QByteArray> target = realPathOf(step);
        if (!target || !top || !atOrBelow(*target, *top)) {
            found.outside = steps[i];
            break;
        }
    }
    return found;
}

Result<QString> FileIO::saveTarget(const QString &path, const std::optional<Identity> &readFrom, const QString &within)
{
    const auto refuse = [&path](const QString &reason) {
        return Result<QString>::failure(describe("save", path, reason));
    };
    // A folder on the way may have been swapped for a link since the file was read: what lies
    // beyond it isn't the library's.
    LinksOnTheWay links;
    if (!within.isEmpty()) {
        links = linksOnTheWay(path, within);
        if (links.outside && QDir::cleanPath(*links.outside) != QDir::cleanPath(path))
            return refuse(QStringLiteral("its folder “%1” is a link to a place outside the library")
                              .arg(QFileInfo(*links.outside).fileName()));
    }
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        return errno == ENOENT ? Result<QString>(path) : refuse(reasonOf(errno)); // a new file
    if (S_ISREG(st.st_mode)) {
        if (links.folderLink && readFrom && *readFrom != Identity{quint64(st.st_dev), quint64(st.st_ino)})
            return refuse(QStringLiteral("one of its folders is now a link, to another file than the one it was read "
                                         "from"));
        return path;
    }
    if (S_ISDIR(st.st_mode))
        return refuse(reasonOf(EISDIR));
    if (!S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("it isn't a regular file"));
    if (links.outside)
        return refuse(QStringLiteral("it is a link to a file outside the library"));
    // The text goes to the file the link names, and the link stays a link; but never to a device
    // or pipe, and never to a file other than the one that was read (the link may have been
    // swapped since).
    char *resolved = ::realpath(encoded.constData(), nullptr);
    if (!resolved)
        return refuse(errno == ENOENT ? QStringLiteral("it is a link to a file that doesn't exist") : reasonOf(errno));
    const QByteArray target(resolved);
    std::free(resolved);
    struct stat linked;
    if (::lstat(target.constData(), &linked) != 0)
        return refuse(reasonOf(errno));
    if (!S_ISREG(linked.st_mode))
        return refuse(QStringLiteral("it is a link to something that isn't a regular file"));
    if (readFrom && *readFrom != Identity{quint64(linked.st_dev), quint64(linked.st_ino)})
        return refuse(QStringLiteral("it is now a link to another file than the one it was read from"));
    return QFile::decodeName(target);
}

Result<void> FileIO::writeData(const QByteArray &bytes, const QString &path,
                               QFileDevice::Permissions newFilePermissions, const std::optional<Identity> &readFrom,
                               const QString &within)
{
    const QByteArrayView whole(bytes);
    return writeData(std::span<const QByteArrayView>(&whole, 1), path, newFilePermissions, readFrom, within);
}

Result<void> FileIO::writeData(std::span<const QByteArrayView> pieces, const QString &path,
                               QFileDevice::Permissions newFilePermissions, const std::optional<Identity> &readFrom,
                               const QString &within)
{
    return writeData(
        qsizetype(pieces.size()), [pieces](qsizetype i) { return std::optional<QByteArrayView>(pieces[size_t(i)]); },
        path, newFilePermissions, readFrom, within);
}

Result<void> FileIO::writeData(qsizetype count, const PieceSource &source, const QString &path,
                               QFileDevice::Permissions newFilePermissions, const std::optional<Identity> &readFrom,
                               const QString &within)
{
    // Written with plain system calls and every result checked: a buffered writer that loses a
    // failed flush (a full disk) would rename a cut file over the good one and call it saved.
    // Where it goes is settled before the temporary file is made beside it.
    const Result<QString> where = saveTarget(path, readFrom, within);
    if (!where)
        return Result<void>::failure(where.error());
    const QString target = where.value();
    const QByteArray encodedTarget = QFile::encodeName(target);
    mode_t mode = modeOf(newFilePermissions);
    struct stat existing;
    if (::stat(encodedTarget.constData(), &existing) == 0) {
        if (::access(encodedTarget.constData(), W_OK) != 0)
            return Result<void>::failure(describe("save", path, reasonOf(errno)));
        // The superuser may write anything: a file nobody may write is still read-only to it.
        if (::geteuid() == 0 && (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return Result<void>::failure(describe("save", path, reasonOf(EACCES)));
        mode = existing.st_mode & 07777;
    }

    // A short temporary name, so that a target name near the length limit can still be saved.
    QByteArray temporary = QFile::encodeName(QFileInfo(target).absolutePath()) + '/' + temporaryPrefix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Result<void>::failure(describe("save", path, reasonOf(errno)));
    // Held until the temporary file is renamed or removed, so that a folder scan never takes a
    // save under way for the leftover of one that was killed. The lock lives on in `held` after
    // `fd` is closed.
    (void)::flock(fd, LOCK_EX);
    const int held = ::dup(fd);
    auto fail = [&](int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temporary.constData());
        if (held >= 0)
            ::close(held);
        return Result<void>::failure(describe("save", path, reasonOf(error)));
    };
    if (::fchmod(fd, mode) != 0)
        return fail(errno, true);
    const auto writeAll = [fd](const char *data, qsizetype left) {
        while (left > 0) {
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += written;
            left -= written;
        }
        return true;
    };
    constexpr qsizetype gathered = 256 * 1024;
    QByteArray buffer;
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QByteArrayView> next = source(i);
        if (!next)
            return fail(EIO, true);
        const QByteArrayView piece = *next;
        if (buffer.size() + piece.size() > gathered) {
            if (!writeAll(buffer.constData(), buffer.size()))
                return fail(errno, true);
            buffer.resize(0); // keeps its room for the next ones
        }
        // A lone piece (a note's text) or a large one goes as it is; small ones are gathered.
        if (piece.size() >= gathered || (buffer.isEmpty() && i + 1 == count)) {
            if (!writeAll(piece.data(), piece.size()))
                return fail(errno, true);
        } else {
            if (buffer.capacity() < gathered)
                buffer.reserve(gathered);
            buffer.append(piece);
        }
    }
    if (!writeAll(buffer.constData(), buffer.size()))
        return fail(errno, true);
    if (::fsync(fd) != 0)
        return fail(errno, true);
    if (::close(fd) != 0)
        return fail(errno, false);
    // What lies at the target may have changed while the text was written (a pipe put there, a
    // link swapped): it is looked at again right before the rename.
    if (const Result<QString> still = saveTarget(path, readFrom, within); !still || still.value() != target) {
        ::unlink(temporary.constData());
        if (held >= 0)
            ::close(held);
        return still ? Result<void>::failure(describe("save", path, QStringLiteral("it changed while it was saved")))
                     : Result<void>::failure(still.error());
    }
    if (::rename(temporary.constData(), encodedTarget.constData()) != 0)
        return fail(errno, false);
    if (held >= 0)
        ::close(held);
    return {};
}

bool FileIO::removeLeftover(int folder, const QByteArray &name)
{
    if (!name.startsWith(temporaryPrefix))
        return false;
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Unlocked, so no save holds it; old, so no save has only just made it and not locked it
        // yet; and still under that name, not renamed over its target meanwhile.
        struct stat now;
        const bool old = std::time(nullptr) - st.st_mtim.tv_sec > leftoverAge.count();
        if (old && ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
            && now.st_ino == st.st_ino)
            removed = ::unlinkat(folder, name.constData(), 0) == 0;
    }
    ::close(fd);
    return removed;
}

QFileDevice::Permissions FileIO::defaultPermissions()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

QFileDevice::Permissions FileIO::privatePermissions()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}
