#include "platform/ReadTextFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray utf8Mark("\xEF\xBB\xBF");
} // namespace

std::optional<QByteArray> readRegularFile(const QString &path)
{
    bool tooLarge = false;
    std::optional<QByteArray> bytes = readRegularFile(path, maxTextFileBytes, &tooLarge);
    if (tooLarge)
        qWarning().noquote() << QStringLiteral("Tobu: leaving out ") + path
                + QStringLiteral(": larger than %1 MiB").arg(maxTextFileBytes / (1024 * 1024));
    return bytes;
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, bool *tooLarge, qint64 *size)
{
    if (tooLarge)
        *tooLarge = false;
    // Non-blocking, so that a pipe or device given a note's name can't hang the reader; its type is
    // checked on the open descriptor, after links are followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (size)
        *size = st.st_size;
    if (st.st_size > maxBytes) {
        ::close(fd);
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = readOpenFile(fd, st.st_size, maxBytes);
    ::close(fd);
    // Grown past the bound while it was read: as large as if it had been so from the start.
    if (!bytes && tooLarge) {
        struct stat now;
        if (::stat(QFile::encodeName(path).constData(), &now) == 0 && now.st_size > maxBytes) {
            *tooLarge = true;
            if (size)
                *size = now.st_size;
        }
    }
    return bytes;
}

namespace {
// UTF-16 without a byte-order mark, known by its shape: a NUL in every other byte of at least half
// of its characters and in none of the bytes between. Text in UTF-8 holds no NULs.
std::optional<QStringConverter::Encoding> utf16Shape(const QByteArray &bytes)
{
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || !bytes.contains('\0'))
        return std::nullopt;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return std::nullopt; // a byte-order mark says which

    qsizetype nulsFirst = 0, nulsSecond = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        nulsFirst += bytes[i] == 0;
        nulsSecond += bytes[i + 1] == 0;
    }
    const qsizetype characters = bytes.size() / 2;
    if (nulsFirst == 0 && nulsSecond * 2 >= characters)
        return QStringConverter::Utf16LE;
    if (nulsSecond == 0 && nulsFirst * 2 >= characters)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}
} // namespace

std::optional<QByteArray> readOpenFile(int fd, qint64 expectedSize, qint64 maxBytes)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(std::clamp<qint64>(expectedSize, 0, maxBytes)));
    char buffer[65536];
    for (;;) {
        // From the start whatever was read before: the descriptor may be read again later.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
        if (bytes.size() > maxBytes) // grew while being read
            return std::nullopt;
    }
    return bytes;
}

TextFile decodeTextFile(const QByteArray &bytes)
{
    // Read as UTF-8 it would be text with NULs, and an edit would append UTF-8 to it.
    if (const auto utf16 = utf16Shape(bytes)) {
        QStringDecoder decoder(*utf16, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return TextFile{std::move(text), *utf16, false};
    }
    {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return TextFile{std::move(text), QStringConverter::Utf8, bytes.startsWith(utf8Mark)};
    }
    // Files saved by other editors in UTF-16 or UTF-32 carry a byte-order mark.
    if (const auto detected = QStringConverter::encodingForData(bytes)) {
        if (*detected != QStringConverter::Utf8) {
            QStringDecoder decoder(*detected, QStringConverter::Flag::Stateless);
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return TextFile{std::move(text), *detected, true};
        }
    }
    return TextFile{QString::fromLatin1(bytes), QStringConverter::Latin1, false};
}

std::optional<TextFile> readTextFileWithEncoding(const QString &path)
{
    const std::optional<QByteArray> read = readRegularFile(path);
    if (!read)
        return std::nullopt;
    return decodeTextFile(*read);
}

std::optional<QString> readTextFile(const QString &path)
{
    std::optional<TextFile> file = readTextFileWithEncoding(path);
    if (!file)
        return std::nullopt;
    return std::move(file->text);
}

QByteArray encodeText(const QString &text, const TextFile &like)
{
    switch (like.encoding) {
    case QStringConverter::Utf8: return like.byteOrderMark ? utf8Mark + text.toUtf8() : text.toUtf8();
    case QStringConverter::Latin1: {
        const bool fits = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
        return fits ? text.toLatin1() : text.toUtf8();
    }
    default: {
        QStringEncoder encoder(like.encoding,
                               like.byteOrderMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return encoder.encode(text);
    }
    }
}
