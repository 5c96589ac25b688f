// Pictures pasted or dropped into the editor: each becomes a file of the note and a link at the
// caret, as one edit.
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>

#include "editor/MarkdownTextView.h"
#include "markdown/ImageCleanup.h"
#include "platform/Platform.h"

namespace {

using Picture = std::pair<QByteArray, std::optional<QString>>;

// Picture files among dropped or copied files; unreadable ones are skipped.
QList<Picture> droppedPictureFiles(const QList<QUrl> &urls)
{
    QList<Picture> pictures;
    for (const QUrl &url : urls) {
        const QFileInfo info(url.toLocalFile());
        if (!info.isFile() || !ImageCleanup::imageExtensions().contains(info.suffix().toLower()))
            continue;
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            pictures.append({file.readAll(), info.completeBaseName()});
    }
    return pictures;
}

// Pasted picture data: the bytes as the source application encoded them where it offers them,
// else the picture as PNG.
std::optional<Picture> pastedPicture(const QMimeData *source)
{
    if (!source->hasImage())
        return std::nullopt;
    for (const char *type : {"image/png", "image/jpeg", "image/gif", "image/webp"}) {
        const QByteArray bytes = source->data(QString::fromLatin1(type));
        if (!bytes.isEmpty())
            return Picture{bytes, std::nullopt};
    }
    const QImage image = qvariant_cast<QImage>(source->imageData());
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Picture{bytes, std::nullopt};
}

} // namespace

bool MarkdownTextView::insertImages(const QMimeData *source, qsizetype at)
{
    if (!noteID || !attachImage)
        return false;
    QList<QUrl> files;
    for (const QUrl &url : source->urls())
        if (url.isLocalFile())
            files.append(url);
    QList<Picture> pictures;
    if (!files.isEmpty()) {
        // Files are what was meant: their pictures, or nothing of this kind.
        pictures = droppedPictureFiles(files);
    } else {
        const QString text = source->hasText() ? source->text().trimmed() : QString();
        // A browser's picture comes with its address as text; other text is pasted as text.
        const bool address = (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
            && !text.contains(u' ');
        if (text.isEmpty() || address) {
            if (auto pasted = pastedPicture(source))
                pictures.append(*pasted);
        }
    }
    if (pictures.isEmpty())
        return false;
    QStringList links;
    for (const auto &[bytes, name] : pictures) {
        const Result<QString> link = attachImage(bytes, name);
        if (!link) {
            Platform::alert(QStringLiteral("Couldn’t add the image"), link.error());
            break;
        }
        links.append(*link);
    }
    if (links.isEmpty())
        return true;
    const QString text = plainText();
    const qsizetype i = qBound<qsizetype>(0, at, text.size());
    const QString before = i == 0 || text[i - 1] == u'\n' ? QString() : QStringLiteral("\n");
    const QString after = i == text.size() || text[i] == u'\n' ? QString() : QStringLiteral("\n");
    const QString inserted = before + links.join(u'\n') + after;
    replace({i, 0}, inserted, {i + inserted.size(), 0});
    ensureCursorVisible();
    return true;
}
