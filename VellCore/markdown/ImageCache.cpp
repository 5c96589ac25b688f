#include "markdown/ImageCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QTimer>

#include "platform/AppSupport.h"

ImageCache &ImageCache::shared()
{
    static ImageCache *cache = new ImageCache;
    return *cache;
}

ImageCache::ImageCache(QObject *parent) : QObject(parent)
{
    m_queue.setMaxThreadCount(4);
}

ImageCache::~ImageCache()
{
    m_queue.waitForDone();
}

std::optional<QImage> ImageCache::image(const QUrl &url)
{
    const auto it = m_images.constFind(url);
    if (it != m_images.constEnd())
        return *it;
    startLoading(url);
    return std::nullopt;
}

std::optional<QSizeF> ImageCache::size(const QUrl &url)
{
    if (m_failed.contains(url))
        return QSizeF(0, 0);
    const auto held = image(url);
    if (!held)
        return std::nullopt;
    return held->deviceIndependentSize();
}

void ImageCache::prefetch(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        startLoading(url);
}

void ImageCache::reloadLocalFiles()
{
    m_failed.clear();
    m_order.removeIf([](const QUrl &url) { return url.isLocalFile(); });
    m_images.removeIf([](const QHash<QUrl, QImage>::iterator it) { return it.key().isLocalFile(); });
}

void ImageCache::postImagesLoaded(const QString &object)
{
    emit imagesLoaded(object);
}

void ImageCache::startLoading(const QUrl &url)
{
    if (m_loading.contains(url) || m_failed.contains(url))
        return;
    m_loading.insert(url);
    QPointer<ImageCache> self = this;
    m_queue.start([self, url] {
        const std::optional<QImage> loaded = loadImage(url);
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, url, loaded] {
                if (self)
                    self->finishLoad(url, loaded);
            },
            Qt::QueuedConnection);
    });
}

void ImageCache::finishLoad(const QUrl &url, const std::optional<QImage> &image)
{
    m_loading.remove(url);
    if (image) {
        m_images.insert(url, *image);
        const qsizetype held = m_order.size();
        m_order.append(url);
        if (held >= capacity)
            m_images.remove(m_order.takeFirst());
    } else {
        m_failed.insert(url);
    }
    scheduleNotify();
}

void ImageCache::scheduleNotify()
{
    if (m_notifyScheduled)
        return;
    m_notifyScheduled = true;
    QTimer::singleShot(50, this, [this] {
        m_notifyScheduled = false;
        postImagesLoaded();
    });
}

std::optional<QByteArray> ImageCache::decodeDataURL(const QString &url)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString header = url.mid(5, comma - 5);
    const QByteArray payload = QByteArray::fromPercentEncoding(url.mid(comma + 1).toLatin1());
    if (!header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return payload;
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QImage> ImageCache::decodeImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize full = reader.size();
    if (full.isValid() && (full.width() > maxPixelSize || full.height() > maxPixelSize))
        reader.setScaledSize(full.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return std::nullopt;
    // Wide pictures are kept at twice the density, so they show at half their pixel width.
    image.setDevicePixelRatio(image.width() > 700 ? 2.0 : 1.0);
    return image;
}

QString ImageCache::diskDirectory()
{
    static const QString folder = [] {
        const QString path = AppSupport::cacheDirectory() + QStringLiteral("/Images");
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

QString ImageCache::diskPath(const QUrl &url)
{
    const QByteArray digest
        = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256).toHex();
    return diskDirectory() + QLatin1Char('/') + QString::fromLatin1(digest.left(32));
}

std::optional<QImage> ImageCache::loadImage(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        const auto bytes = decodeDataURL(url.toString(QUrl::FullyEncoded));
        return bytes ? decodeImage(*bytes) : std::nullopt;
    }
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return decodeImage(file.readAll());
    }
    // A web image comes from its copy in the cache folder; fetching it from the network is not
    // done here yet, so one never fetched stays without a picture.
    QFile kept(diskPath(url));
    if (kept.open(QIODevice::ReadOnly))
        return decodeImage(kept.readAll());
    return std::nullopt;
}
