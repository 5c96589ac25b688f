/*
 * Handles the pictures of notes: where they lie on disk, which format their bytes have, and how
 * their files and link targets are named. Paths under the virtual root are mapped by localPath
 * into the folder syncedDirectory reports, which is the one piece of state here that a lock
 * guards. For new bytes, normalizedImage asks sniffedExtension first and decodes and encodes again
 * only what isn't in a format kept as it is.
 */
#include "Attachments.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QMutex>
#include <QStringDecoder>

#include "notes/LinkPath.h"
#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/HeifImage.h"
#include "platform/TextTrim.h"

namespace {

// The note store's virtual root of the synced library; no such folder exists on disk.
const QString virtualRoot = QStringLiteral("/VellCloud");

bool isAttachmentLineBreak(QChar c)
{
    switch (c.unicode()) {
    case '\n':
    case '\r':
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

} // namespace

QString Attachments::message(Failure failure)
{
    switch (failure) {
    case Failure::noFolder: return QStringLiteral("Images can be added to notes in a folder or in the synced library.");
    case Failure::notAnImage: return QStringLiteral("That isn\u2019t an image Tobu can read.");
    }
    return QString();
}

namespace {
struct SyncedPictures
{
    QMutex lock;
    std::optional<QString> folder; // guarded by lock
};

// A local static is built on first use, once even when several threads arrive together, so every
// caller shares the same lock and folder.
SyncedPictures &syncedPictures()
{
    static SyncedPictures pictures;
    return pictures;
}
} // namespace

QString Attachments::syncedDirectory()
{
    {
        // The lock covers only the read; the folder is returned as a copy, so it stays valid after
        // another thread sets a new one.
        SyncedPictures &pictures = syncedPictures();
        QMutexLocker locker(&pictures.lock);
        // The same notes' files and pictures are the mirrored folder's: a picture added or arrived
        // there is the synced library's too.
        if (pictures.folder)
            return *pictures.folder;
    }
    return AppSupport::directory() + QStringLiteral("/Attachments");
}

void Attachments::setSyncedDirectory(const std::optional<QString> &folder)
{
    SyncedPictures &pictures = syncedPictures();
    QMutexLocker locker(&pictures.lock);
    // cleanPath drops a trailing slash, so localPath can append a remainder that begins with one.
    // Passing none goes back to the application's own folder.
    pictures.folder = folder ? std::optional<QString>(QDir::cleanPath(*folder)) : std::nullopt;
}

QString Attachments::localPath(const QString &path)
{
    // Cleaning comes first so that ".." parts are settled before the comparison: "/VellCloud/../x"
    // becomes "/x" and isn't mapped. "/VellCloud/assets/a.png" loses its first 10 characters and
    // gets the synced folder in front.
    const QString clean = QDir::cleanPath(path);
    if (clean == virtualRoot)
        return syncedDirectory();
    if (clean.startsWith(virtualRoot + QLatin1Char('/')))
        return syncedDirectory() + clean.mid(virtualRoot.size());
    return path;
}

QUrl Attachments::localURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    const QString path = url.toLocalFile();
    const QString mapped = localPath(path);
    // An unmapped URL is returned itself, not rebuilt from its path, which would lose a query or
    // fragment.
    return mapped == path ? url : QUrl::fromLocalFile(mapped);
}

Result<void> Attachments::moveToTrash(const QString &path)
{
    return FileIO::trash(path);
}

std::optional<QString> Attachments::sniffedExtension(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    // char may be signed, and then a byte such as 0x89 would compare as negative; quint8 prevents
    // that.
    const auto at = [&](int i) {
        return quint8(bytes[i]);
    };
    if (at(0) == 0x89 && bytes.mid(1, 3) == "PNG")
        return QStringLiteral("png");
    if (at(0) == 0xFF && at(1) == 0xD8)
        return QStringLiteral("jpg");
    if (bytes.startsWith("GIF"))
        return QStringLiteral("gif");
    if (bytes.size() >= 12) {
        if (bytes.startsWith("RI") && bytes.mid(8, 4) == "WEBP")
            return QStringLiteral("webp");
        // Three letters are compared, so the brands "avif" and "avis" both count as AVIF. Any
        // other brand is reported as heic, and decoding settles whether it can be read.
        if (bytes.mid(4, 4) == "ftyp")
            return bytes.mid(8, 3) == "avi" ? QStringLiteral("avif") : QStringLiteral("heic");
    }
    const QByteArray head = bytes.left(400);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(head);
    // A multi-byte character cut at the 400th byte doesn't make the head undecodable.
    if (!utf8.hasError() && text.contains(QLatin1String("<svg")))
        return QStringLiteral("svg");
    return std::nullopt;
}

std::optional<std::pair<QByteArray, QString>> Attachments::normalizedImage(const QByteArray &bytes)
{
    static const QStringList kept = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif"),
                                     QStringLiteral("webp"), QStringLiteral("svg")};
    const std::optional<QString> sniffed = sniffedExtension(bytes);
    if (sniffed && kept.contains(*sniffed))
        return std::pair(bytes, *sniffed);

    QImage image;
    bool photo = false;
    // Only avif and heic can still be sniffed here, as the other extensions have returned above.
    if (sniffed) {
        // HEIF: photographs (HEIC) become JPEG, other pictures of the family (AVIF) PNG.
        const std::optional<QImage> decoded = HeifImage::decode(bytes);
        if (!decoded)
            return std::nullopt;
        image = *decoded;
        photo = *sniffed == QLatin1String("heic");
    } else {
        QBuffer source;
        source.setData(bytes);
        source.open(QIODevice::ReadOnly);
        QImageReader reader(&source);
        // The stored orientation is applied to the pixels, because the picture is encoded anew
        // below.
        reader.setAutoTransform(true);
        const QByteArray format = reader.format().toLower();
        // An empty format means no image plugin recognises the bytes.
        if (format.isEmpty())
            return std::nullopt;
        image = reader.read();
        if (image.isNull())
            return std::nullopt;
        photo = format == "jpeg" || format == "jpg";
    }
    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, photo ? "jpeg" : "png");
    if (photo)
        writer.setQuality(85);
    if (!writer.write(image))
        return std::nullopt;
    return std::pair(encoded, photo ? QStringLiteral("jpg") : QStringLiteral("png"));
}

QString Attachments::imageFileBase(const std::optional<QString> &name, const QDateTime &date)
{
    static const QString unsafe = QStringLiteral("/\\:?*\"<>|#[]()");
    QString base = name.value_or(QString());
    for (QChar &c : base)
        if (unsafe.contains(c) || isAttachmentLineBreak(c))
            c = QLatin1Char(' ');
    // Trimming before the test lets a name made only of replaced characters fall through to the
    // dated one. "a/b[1]" turns into "a b 1 " and is trimmed to "a b 1".
    base = trimmedBlanks(base);
    if (!base.isEmpty())
        return firstGraphemes(base, 80);
    // The C locale keeps the digits plain whatever the user's language. Names go down to the
    // second, so two pictures in one second get the same base.
    return QStringLiteral("image-")
        + QLocale::c().toString(date.toTimeZone(Clock::timeZone()), QStringLiteral("yyyyMMdd-HHmmss"));
}

QString Attachments::linkTarget(const QString &relativePath)
{
    QString path = relativePath;
    // "%" has to go first: after "#" it would encode the new "%23" again as "%2523". "50%#1.png"
    // becomes "50%25%231.png" before LinkPath::encode sees it.
    path.replace(QLatin1Char('%'), QLatin1String("%25"));
    path.replace(QLatin1Char('#'), QLatin1String("%23"));
    return LinkPath::encode(path);
}
