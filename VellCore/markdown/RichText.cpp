/*
 * Converts Markdown to a QTextDocument by way of HTML, going over the same HTML string twice:
 * first to load the picture behind each matched img source and store it as a document resource,
 * then to build the text. A picture that can't be read or decoded is skipped, and the rest of the
 * note still comes through.
 */
#include "markdown/RichText.h"

#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "markdown/MarkdownHTML.h"
#include "notes/LinkPath.h"

namespace {

// Wider pictures are scaled down to fit a printed page's text column.
constexpr int printWidth = 480;

// The bytes of a picture the note shows, as far as they are on this computer.
std::optional<QByteArray> pictureBytes(const QString &source, const std::optional<QString> &noteFile)
{
    const QUrl url(source);
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return ImageCache::decodeDataURL(source);
    if (ImageCache::isWebURL(url))
        return ImageCache::readFile(ImageCache::diskPath(url));
    if (const auto path = LinkPath::resolve(source, noteFile))
        return ImageCache::readFile(Attachments::localPath(*path));
    return std::nullopt;
}

} // namespace

std::unique_ptr<QTextDocument> richText(const QString &markdown, const QString &title,
                                        const std::optional<QString> &noteFile)
{
    auto document = std::make_unique<QTextDocument>();
    document->setMetaInformation(QTextDocument::DocumentTitle, title);
    const QString html = MarkdownHTML::printDocument(title, MarkdownHTML::html(markdown, true));
    static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]*)\""));
    for (auto it = image.globalMatch(html); it.hasNext();) {
        // The HTML parser decodes entities in attributes too, so the resource has to be filed
        // under the unescaped source to be found.
        const QString source = MarkdownHTML::unescape(it.next().captured(1));
        const auto bytes = pictureBytes(source, noteFile);
        if (!bytes)
            continue;
        QImage picture = QImage::fromData(*bytes);
        if (picture.isNull())
            picture = ImageCache::decodeImage(*bytes).value_or(QImage());
        if (picture.isNull())
            continue;
        if (picture.width() > printWidth)
            picture = picture.scaledToWidth(printWidth, Qt::SmoothTransformation);
        // Layout divides the pixel width by this ratio: at 2, a picture of 480 pixels would take
        // up only 240.
        picture.setDevicePixelRatio(1);
        document->addResource(QTextDocument::ImageResource, QUrl(source), picture);
    }
    // Comes last, so the pictures are already in place when the document looks them up.
    document->setHtml(html);
    return document;
}
