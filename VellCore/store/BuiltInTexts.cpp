#include "store/BuiltInTexts.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include "store/DescriptorCloser.h"

BuiltInTexts::File::~File()
{
    // The copy of the file a save replaced is freed by the last close of it.
    DescriptorCloser::shared().close(fd);
}

std::optional<LibrarySnapshot::BuiltInFile> BuiltInTexts::open(const QString &path)
{
    auto file = std::make_shared<File>();
    file->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const std::optional<LibrarySnapshot::BuiltInFile> id
        = file->fd >= 0 ? LibrarySnapshot::BuiltInFile::of(file->fd) : std::nullopt;
    // A file that can't be opened leaves the one open before: its texts are still where they were.
    if (!id)
        return std::nullopt;
    std::lock_guard locker(m_lock);
    m_file = std::move(file);
    return id;
}

void BuiltInTexts::place(const Places &places)
{
    std::lock_guard locker(m_lock);
    if (!m_file)
        return;
    // Readers hold the earlier places while they read: the new ones go into a copy.
    auto file = std::make_shared<File>();
    file->fd = ::dup(m_file->fd);
    file->places = m_file->places;
    file->places.insert(places);
    if (file->fd >= 0)
        m_file = std::move(file);
}

void BuiltInTexts::clear()
{
    std::lock_guard locker(m_lock);
    m_file.reset();
}

std::shared_ptr<const BuiltInTexts::File> BuiltInTexts::file() const
{
    std::lock_guard locker(m_lock);
    return m_file;
}

std::optional<QByteArray> BuiltInTexts::bytesAt(const File &file, const BuiltInRows::Place &place)
{
    if (!place.isValid() || place.length > std::numeric_limits<qsizetype>::max())
        return std::nullopt;
    QByteArray bytes(qsizetype(place.length), Qt::Uninitialized);
    qint64 done = 0;
    while (done < place.length) {
        const ssize_t n = ::pread(file.fd, bytes.data() + done, size_t(place.length - done), off_t(place.at + done));
        if (n < 0 && errno == EINTR)
            continue;
        // The file came to its end early: it isn't the one the places were taken from.
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

std::optional<QString> BuiltInTexts::text(const QUuid &id) const
{
    bool escaped = false;
    const std::optional<QByteArray> bytes = written(id, escaped);
    if (!bytes)
        return std::nullopt;
    return BuiltInRows::textOf(*bytes, escaped);
}

std::optional<QByteArray> BuiltInTexts::written(const QUuid &id, bool &escaped) const
{
    const std::shared_ptr<const File> held = file();
    if (!held)
        return std::nullopt;
    const auto place = held->places.constFind(id);
    if (place == held->places.constEnd())
        return std::nullopt;
    escaped = place->escaped;
    return bytesAt(*held, *place);
}

bool BuiltInTexts::holds(const QUuid &id) const
{
    const std::shared_ptr<const File> held = file();
    return held && held->places.contains(id);
}

std::shared_ptr<BodyLoader> BuiltInTexts::loader(const std::shared_ptr<BuiltInTexts> &texts)
{
    return BodyLoader::withSource(
        [texts](const QUuid &id, const std::optional<QString> &) -> std::optional<QString> { return texts->text(id); });
}
