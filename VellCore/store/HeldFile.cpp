#include "store/HeldFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/DescriptorCloser.h"

namespace {
HeldFile::Stamp stampOf(const struct stat &st)
{
    HeldFile::Stamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}
} // namespace

QDateTime HeldFile::Stamp::modified() const
{
    return QDateTime::fromMSecsSinceEpoch(modifiedNs / 1000000, Qt::UTC);
}

std::shared_ptr<HeldFile> HeldFile::open(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxTextFileBytes) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<HeldFile>(new HeldFile(fd, path, stampOf(st)));
}

HeldFile::HeldFile(int fd, QString path, const Stamp &opened) : m_fd(fd), m_path(std::move(path)), m_last(opened) { }

HeldFile::~HeldFile()
{
    // The file a save renamed over is freed by the last close of it.
    DescriptorCloser::shared().close(m_fd);
}

std::optional<HeldFile::Stamp> HeldFile::stamp() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<HeldFile::Read> HeldFile::read() const
{
    // The stamp seen last (at the open, or after the last read) stands for the one before this
    // read: if the file is the same after it, nothing changed it in between either.
    const Stamp before = m_last;
    const std::optional<QByteArray> bytes = readOpenFile(m_fd, before.size);
    const std::optional<Stamp> after = stamp();
    if (!bytes || !after)
        return std::nullopt;
    m_last = *after;
    Read read;
    read.steady = before == *after && qint64(bytes->size()) == after->size;
    read.stamp = *after;
    read.file = decodeTextFile(*bytes);
    return read;
}

std::optional<HeldFile::Read> HeldFile::steadyRead() const
{
    std::optional<Read> read;
    for (int attempt = 0; attempt < 3; ++attempt) {
        read = this->read();
        if (!read || read->steady)
            break;
    }
    return read;
}
