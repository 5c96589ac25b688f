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

QList<Picture> droppedPictureFiles(const QMimeData *source)
{
    QList<Picture> pictures;
    for (const QUrl &url : source->urls()) {
        if (!url.isLocalFile())
            continue;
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

bool MarkdownTextView::insertImages(const QMimeData *source)
{
    QList<Picture> pictures = droppedPictureFiles(source);
    if (pictures.isEmpty()) {
        if (auto pasted = pastedPicture(source))
            pictures.append(*pasted);
    }
    if (pictures.isEmpty())
        return false;
    QStringList links;
    for (const auto &[bytes, name] : pictures) {
        const Result<QString> link = attachImage(bytes, name);
        if (!link) {
            Platform::presentError(link.error());
            break;
        }
        links.append(*link);
    }
    if (!links.isEmpty()) {
        const QString text = links.join(QLatin1Char('\n'));
        const TextRange sel = selection();
        replace(sel, text, {sel.location + text.size(), 0});
        ensureCursorVisible();
    }
    return true;
}
