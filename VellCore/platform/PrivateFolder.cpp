#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Result<void> PrivateFolder::ensure(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const auto refuse = [&path](const QString &why) {
        return Result<void>::failure(path + QStringLiteral(": ") + why);
    };
    const auto reason = [](int error) {
        return QString::fromLocal8Bit(std::strerror(error));
    };
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(reason(errno));
    // A link another user made (where others may write, as in /tmp) could lead to any folder of
    // ours, which would then be opened up to whatever that user put beside it.
    struct stat link;
    if (::lstat(encoded.constData(), &link) != 0)
        return refuse(reason(errno));
    if (S_ISLNK(link.st_mode) && link.st_uid != ::getuid())
        return refuse(QStringLiteral("it is a link made by another user"));
    // Looked at and changed through one descriptor, so the folder checked is the folder changed.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return refuse(errno == ENOTDIR ? QStringLiteral("it isn't a folder") : reason(errno));
    struct stat st;
    Result<void> outcome;
    if (::fstat(fd, &st) != 0)
        outcome = refuse(reason(errno));
    else if (st.st_uid != ::getuid())
        outcome = refuse(QStringLiteral("it belongs to another user"));
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        outcome = refuse(QStringLiteral("it can't be closed to other users (%1)").arg(reason(errno)));
    ::close(fd);
    return outcome;
}
