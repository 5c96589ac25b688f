#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "markdown/ImageCache.h"

namespace {

QByteArray png(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QUrl imageFile(const QString &name, int width, int height)
{
    const QString path = VellTest::homeRoot() + "/images/" + name;
    VellTest::writeFile(path, png(width, height));
    return QUrl::fromLocalFile(path);
}

// Asks until the cache holds an answer, as an editor asks again on each announcement. A busy
// machine may take long to decode a large picture; the wait ends as soon as the answer is there.
std::optional<QSizeF> loadedSize(ImageCache &cache, const QUrl &url)
{
    std::optional<QSizeF> size;
    VellTest::waitFor([&] { return (size = cache.size(url)).has_value(); }, std::chrono::seconds(60));
    return size;
}

} // namespace

TEST(ImageCache, SizesInPointsFollowThePixelWidth)
{
    ImageCache cache;
    const QList<std::pair<QSize, QSizeF>> cases = {
        {{700, 10}, {700, 10}}, // up to 700 pixels: one point each
        {{701, 10}, {350.5, 5}}, // wider: twice the density
        {{4000, 3000}, {1000, 750}}, // held at 2000 pixels on the longer side, then halved
    };
    for (const auto &[pixels, points] : cases) {
        const QUrl url
            = imageFile(QString("%1x%2.png").arg(pixels.width()).arg(pixels.height()), pixels.width(), pixels.height());
        EXPECT_FALSE(cache.size(url).has_value()) << "a miss answers nothing and starts the load";
        const auto size = loadedSize(cache, url);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, points) << pixels.width();
        EXPECT_LE(cache.image(url)->width(), ImageCache::maxPixelSize);
    }
}

TEST(ImageCache, FailedLoadsReserveNoRoomAndAreNotRetriedUntilAsked)
{
    ImageCache cache;
    const QString path = VellTest::homeRoot() + "/images/broken.png";
    VellTest::writeFile(path, "not an image");
    const QUrl url = QUrl::fromLocalFile(path);
    const auto size = loadedSize(cache, url);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, QSizeF(0, 0));
    EXPECT_TRUE(cache.hasFailed(url));
    EXPECT_FALSE(cache.image(url).has_value());

    VellTest::writeFile(path, png(20, 10));
    VellTest::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(*cache.size(url), QSizeF(0, 0)) << "no second load on its own";
    cache.retryFailed();
    EXPECT_EQ(loadedSize(cache, url), QSizeF(20, 10));
}

TEST(ImageCache, DataURLsDecodeWithoutTouchingTheDisk)
{
    ImageCache cache;
    // Web pictures of earlier tests may lie in the cache folder already: none may join them.
    const QStringList before = QDir(ImageCache::diskDirectory()).entryList(QDir::Files);
    const QUrl url("data:image/png;base64," + QString::fromLatin1(png(8, 4).toBase64()));
    EXPECT_EQ(loadedSize(cache, url), QSizeF(8, 4));
    EXPECT_EQ(QDir(ImageCache::diskDirectory()).entryList(QDir::Files), before);

    EXPECT_FALSE(ImageCache::decodeDataURL("data:image/png;base64,@@@@").has_value());
    EXPECT_EQ(ImageCache::decodeDataURL("data:text/plain,a%20b"), QByteArray("a b"));
    EXPECT_FALSE(ImageCache::decodeDataURL("data:no-comma").has_value());
}

TEST(ImageCache, BurstsOfLoadsAreAnnouncedOnceAndTheOldestImageGoesFirst)
{
    ImageCache cache;
    QSignalSpy announced(&cache, &ImageCache::imagesLoaded);
    QList<QUrl> urls;
    for (int i = 0; i < 5; ++i)
        urls.append(imageFile(QString("burst%1.png").arg(i), 4, 4));
    for (const QUrl &url : urls)
        cache.image(url);
    // The burst: every load is done before the main thread takes in the first, however slowly a
    // loaded machine runs the loading threads.
    QThread::msleep(1000);
    ASSERT_TRUE(VellTest::waitFor([&] { return !announced.isEmpty(); }));
    VellTest::spin(std::chrono::milliseconds(120));
    EXPECT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().first().toString(), QString());

    for (int i = 5; i < ImageCache::capacity; ++i)
        urls.append(imageFile(QString("burst%1.png").arg(i), 2, 2));
    for (const QUrl &url : urls)
        cache.image(url);
    ASSERT_TRUE(VellTest::waitFor([&] {
        return std::all_of(urls.cbegin(), urls.cend(), [&](const QUrl &u) { return cache.image(u).has_value(); });
    }));
    const QUrl extra = imageFile("extra.png", 2, 2);
    ASSERT_TRUE(loadedSize(cache, extra).has_value());
    EXPECT_TRUE(cache.image(urls.last()).has_value());
    // The first five load side by side, so which of them was stored first is not fixed; one of them
    // is the one dropped.
    const auto dropped = std::count_if(urls.cbegin(), urls.cend(), [&](const QUrl &u) { return !cache.image(u); });
    const auto droppedEarly
        = std::count_if(urls.cbegin(), urls.cbegin() + 5, [&](const QUrl &u) { return !cache.image(u); });
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(droppedEarly, 1) << "the first stored is the first dropped";

    cache.reloadLocalFiles();
    EXPECT_FALSE(cache.image(extra).has_value()) << "file images are read again after files changed";
}

TEST(ImageCache, HeifPicturesDecode)
{
    for (bool avif : {true, false}) {
        const auto image = ImageCache::decodeImage(VellTest::heifPicture(avif, 64, 48));
        ASSERT_TRUE(image.has_value()) << (avif ? "AVIF" : "HEIC");
        EXPECT_EQ(image->size(), QSize(64, 48));
    }
}
