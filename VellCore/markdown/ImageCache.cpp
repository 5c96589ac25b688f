/*
 * Answers picture lookups from memory and fills the misses on a pool of workers. A miss goes to
 * startLoading, a worker runs loadImage, and finishLoad, posted back to the cache, moves the
 * address from the loading set to the held or the failed ones and schedules a shared notice.
 * loadImage picks its route by the kind of address: data, local file, or web with a copy on disk
 * tried first; each route that gets bytes ends in decodeImage. Workers touch none of the sets, so
 * these need no lock.
 */
#include "markdown/ImageCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "platform/AppSupport.h"
#include "platform/FileIO.h"
#include "platform/HeifImage.h"
#include "platform/WebFetch.h"
#include "platform/Workers.h"

ImageCache &ImageCache::shared()
{
    // Created on first use and never deleted, so no destructor of the shared cache runs while the
    // process ends.
    static ImageCache *cache = new ImageCache;
    return *cache;
}

ImageCache::ImageCache(QObject *parent) : QObject(parent)
{
    // At least four threads, even with fewer cores: a load can wait on the network up to its time
    // limit, and the others should go on meanwhile.
    m_queue = std::make_unique<WorkerPool>(QStringLiteral("images"), std::max(4, QThread::idealThreadCount()));
}

ImageCache::~ImageCache()
{
    m_queue->waitForDone();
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
    // Asked before the lookup, because image() answers nothing for a failed address too, and a
    // layout would then wait for a load that isn't coming.
    if (m_failed.contains(url))
        return QSizeF(0, 0);
    const auto held = image(url);
    if (!held)
        return std::nullopt;
    // In points, not pixels: a picture of 1600 by 900 pixels kept at ratio 2 takes 800 by 450.
    return held->deviceIndependentSize();
}

void ImageCache::prefetch(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        startLoading(url);
}

void ImageCache::reloadLocalFiles()
{
    // Failed web addresses are forgotten along with the files, so they are tried again too.
    m_failed.clear();
    // The order list and the held images are filtered by the same test; finishLoad evicts by that
    // list, so an address left in one of them alone would upset its count.
    m_order.removeIf([](const QUrl &url) { return url.isLocalFile(); });
    m_images.removeIf([](const QHash<QUrl, QImage>::iterator it) { return it.key().isLocalFile(); });
    postImagesLoaded(QStringLiteral("files"));
}

void ImageCache::postImagesLoaded(const QString &object)
{
    emit imagesLoaded(object);
}

void ImageCache::startLoading(const QUrl &url)
{
    // A failed address is not tried again until retryFailed or reloadLocalFiles empties the set.
    // Held images aren't checked here, which is what lets prefetch load them anew.
    if (m_loading.contains(url) || m_failed.contains(url))
        return;
    m_loading.insert(url);
    QPointer<ImageCache> self = this;
    // The time limit is copied here, on the cache's thread, so the worker doesn't read the member.
    // The guard is tested again inside the posted call, since the cache can go away between the
    // two.
    m_queue->start([self, url, timeout = m_downloadTimeout] {
        const std::optional<QImage> loaded = loadImage(url, timeout);
        if (!self)
            return;
        Workers::post(self.data(), [self, url, loaded] {
            if (self)
                self->finishLoad(url, loaded);
        });
    });
}

void ImageCache::finishLoad(const QUrl &url, const std::optional<QImage> &image)
{
    m_loading.remove(url);
    if (image) {
        m_images.insert(url, *image);
        // Counted before the new address joins: with 120 listed already, the one listed longest is
        // dropped. The order is that of loading, not of last use.
        const qsizetype held = m_order.size();
        m_order.append(url);
        if (held >= capacity)
            m_images.remove(m_order.takeFirst());
    } else {
        m_failed.insert(url);
    }
    // Failures are announced as well, since size() changes from nothing to zero for them.
    scheduleNotify();
}

void ImageCache::scheduleNotify()
{
    if (m_notifyScheduled)
        return;
    m_notifyScheduled = true;
    QTimer::singleShot(50, this, [this] {
        // Cleared before the signal goes out, so a load that finishes after this notice schedules
        // another one.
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
    // In "data:image/png;base64,AAAA" the comma is at 21, so the header is the 16 characters from
    // 5 on: "image/png;base64".
    const QString header = url.mid(5, comma - 5);
    // Percent-decoding comes before base64, as "+", "/" and "=" may be written as escapes in an
    // address.
    const QByteArray payload = QByteArray::fromPercentEncoding(url.mid(comma + 1).toLatin1());
    if (!header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return payload;
    // One character outside the alphabet fails the whole address, instead of being skipped and
    // leaving shifted bytes.
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QImage> ImageCache::decodeImage(const QByteArray &bytes)
{
    QImage image;
    if (HeifImage::looksLikeHeif(bytes)) {
        // Web servers answer with AVIF when it is accepted, as the request says it is.
        image = HeifImage::decode(bytes).value_or(QImage());
        if (image.width() > maxPixelSize || image.height() > maxPixelSize)
            image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Applies the orientation stored in the file, so photos taken sideways show upright.
        reader.setAutoTransform(true);
        // Read without decoding the pixels, so a large picture can be scaled while it is read:
        // 4000 by 3000 becomes 2000 by 1500. The limit is the same for both sides, so a later
        // quarter turn doesn't matter. When the format gives no size, the picture is read in full.
        QSize full = reader.size();
        if (full.isValid() && (full.width() > maxPixelSize || full.height() > maxPixelSize))
            reader.setScaledSize(full.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
        image = reader.read();
    }
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return std::nullopt;
    // Wide pictures are kept at twice the density, so they show at half their pixel width.
    image.setDevicePixelRatio(image.width() > 700 ? 2.0 : 1.0);
    return image;
}

std::optional<QByteArray> ImageCache::readFile(const QString &path)
{
    if (!QFileInfo(path).isFile()) // follows links
        return std::nullopt;
    QFile file(path);
    // Checked again once open, in case the file was replaced in between.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return std::nullopt;
    return file.readAll();
}

QString ImageCache::diskDirectory()
{
    const QString path = AppSupport::cacheDirectory() + QStringLiteral("/Images");
    // Made at each call, so a cache folder emptied while the program runs comes back.
    QDir().mkpath(path);
    return path;
}

QString ImageCache::sha256Hex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString ImageCache::diskPath(const QUrl &url)
{
    const QByteArray digest
        = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256);
    // The name has a fixed length and holds nothing of the address itself, such as slashes.
    return diskDirectory() + QLatin1Char('/') + sha256Hex(digest).left(32);
}

bool ImageCache::isWebURL(const QUrl &url)
{
    return WebFetch::isWebURL(url);
}

std::optional<QByteArray> ImageCache::download(const QUrl &url, int timeoutSeconds)
{
    // A note's web picture may have come from anywhere (a clipped page, another device, an agent):
    // it is fetched as a page on the web names it, so it reaches the web only.
    WebFetch::Options options;
    options.timeout = std::chrono::seconds(timeoutSeconds);
    options.maxBytes = maxDownloadBytes;
    options.userAgent = WebFetch::desktopUserAgent;
    options.accept = "image/avif,image/webp,image/png,image/jpeg,image/*;q=0.8";
    options.needsSuccess = true;
    options.origin = WebFetch::Origin::page(NetReach::publicNet);
    WebFetch::Outcome outcome = WebFetch::fetchNow(url, options);
    // The outcome holds a page only on success; the body is moved out to spare a copy of up to 16
    // MiB.
    if (auto *page = std::get_if<WebFetch::Page>(&outcome))
        return std::move(page->body);
    return std::nullopt;
}

std::optional<QImage> ImageCache::loadImage(const QUrl &url, int timeoutSeconds)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        const auto bytes = decodeDataURL(url.toString(QUrl::FullyEncoded));
        return bytes ? decodeImage(*bytes) : std::nullopt;
    }
    if (url.isLocalFile()) {
        const auto bytes = readFile(url.toLocalFile());
        return bytes ? decodeImage(*bytes) : std::nullopt;
    }
    // Nothing but the web goes through the network path: no other scheme may make it read a file.
    if (!isWebURL(url))
        return std::nullopt;
    const QString kept = diskPath(url);
    // A kept file counts only if it decodes. Otherwise control falls through to the download,
    // whose result replaces it.
    if (const auto bytes = readFile(kept)) {
        if (auto image = decodeImage(*bytes))
            return image;
    }
    // Missing or damaged: fetched again, and kept only when it is a picture.
    const std::optional<QByteArray> bytes = download(url, timeoutSeconds);
    if (!bytes)
        return std::nullopt;
    // The bytes are kept as they arrived, not the scaled image, so a later read from disk goes
    // through the same decoding.
    auto image = decodeImage(*bytes);
    if (image)
        (void)FileIO::writeData(*bytes, kept); // without a copy on disk it is fetched again next time
    return image;
}
