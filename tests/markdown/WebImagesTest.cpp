// Web pictures against a real web server on 127.0.0.1, started by the test: good answers, slow,
// failing, huge and non-image answers, redirects, and addresses that must never reach a file.
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestNet.h"
#include "TestSupport.h"
#include "markdown/ImageCache.h"

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class WebImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = VellTest::homeRoot() + "/served";
        QDir().mkpath(root);
        VellTest::writeFile(root + "/a.png", png(30, 20));
        VellTest::writeFile(root + "/b.png", png(12, 6));
        VellTest::writeFile(root + "/page.html", "<html><body>not a picture</body></html>");
        server.start("python3", {QString(VELL_TEST_DATA) + "/image_server.py", root});
        ASSERT_TRUE(server.waitForStarted(30000));
        // A loaded machine may take a while to start Python.
        while (!server.canReadLine() && server.waitForReadyRead(30000)) { }
        port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);
    }

    void TearDown() override
    {
        server.kill();
        server.waitForFinished(3000);
    }

    QUrl url(const QString &path) const { return QUrl(QString("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    int hits(const QString &path)
    {
        const auto body = ImageCache::download(url("/hits"), 5);
        return body ? QJsonDocument::fromJson(*body).object().value(path).toInt() : -1;
    }

    std::optional<QSizeF> loaded(ImageCache &cache, const QUrl &address)
    {
        std::optional<QSizeF> size;
        VellTest::waitFor([&] { return (size = cache.size(address)).has_value(); }, std::chrono::seconds(10));
        return size;
    }

    VellTest::TestNet net; // 127.0.0.1 stands for the web
    QString root;
    QProcess server;
    int port = 0;
};

} // namespace

TEST_F(WebImages, ArriveOnceAndAreKeptOnDiskByTheirAddressDigest)
{
    const QUrl address = url("/a.png");
    {
        ImageCache cache;
        QSignalSpy announced(&cache, &ImageCache::imagesLoaded);
        EXPECT_EQ(loaded(cache, address), QSizeF(30, 20));
        EXPECT_TRUE(VellTest::waitFor([&] { return !announced.isEmpty(); })) << "the editor is told to draw again";
    }
    const QString kept = ImageCache::diskPath(address);
    const QString name = QFileInfo(kept).fileName();
    const QString digest = ImageCache::sha256Hex(
        QCryptographicHash::hash(address.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256));
    EXPECT_EQ(digest.size(), 64);
    EXPECT_EQ(name, digest.left(32));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(name).hasMatch());
    EXPECT_EQ(VellTest::readFile(kept), VellTest::readFile(root + "/a.png")) << "the bytes as downloaded";

    // A later process (a fresh cache) shows it from disk without asking the server.
    ImageCache later;
    EXPECT_EQ(loaded(later, address), QSizeF(30, 20));
    EXPECT_EQ(hits("/a.png"), 1);

    // A damaged copy is fetched again and replaced.
    VellTest::writeFile(kept, "damaged");
    ImageCache third;
    EXPECT_EQ(loaded(third, address), QSizeF(30, 20));
    EXPECT_EQ(hits("/a.png"), 2);
    EXPECT_EQ(VellTest::readFile(kept), VellTest::readFile(root + "/a.png"));
}

TEST_F(WebImages, BadAnswersGiveNoPictureAndLeaveNothingOnDisk)
{
    struct Row
    {
        const char *name;
        QString path;
    };
    const QList<Row> rows = {
        {"an image body with status 404", "/status/404/a.png"},
        {"a server error", "/status/500/a.png"},
        {"a web page", "/page.html"},
        {"slower than the time limit", "/slow/a.png"},
        {"declared larger than the limit", "/huge"},
        {"a body that doesn't end", "/endless"},
        {"six redirects", "/redirect/6/a.png"},
        {"a redirect to a file", "/to-file"},
    };
    ImageCache cache;
    cache.setDownloadTimeout(1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QUrl address = url(row.path);
        EXPECT_EQ(loaded(cache, address), QSizeF(0, 0)) << "a failed picture keeps no room";
        EXPECT_TRUE(cache.hasFailed(address));
        EXPECT_FALSE(QFileInfo::exists(ImageCache::diskPath(address)));
    }
    // Five redirects are followed.
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(ImageCache::download(url(QString("/redirect/%1/b.png").arg(n)), 5).has_value()) << n;
    EXPECT_EQ(loaded(cache, url("/redirect/5/b.png")), QSizeF(12, 6));
}

TEST_F(WebImages, OnlyTheWebGoesThroughTheNetworkPath)
{
    // Neither web addresses nor files nor data: nothing is fetched and nothing is read.
    VellTest::writeFile(VellTest::homeRoot() + "/secret.png", png(5, 5));
    for (const QString &address : {QString("ftp://127.0.0.1:%1/a.png").arg(port), QString("vell-note:a.png"),
                                   QString("http:///a.png"), QString("secret.png"), QString("gopher://x/a.png")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(ImageCache::loadImage(QUrl(address), 2).has_value());
        EXPECT_FALSE(ImageCache::download(QUrl(address), 2).has_value());
    }
    EXPECT_EQ(hits("/a.png"), 0);
}

// A note's picture is fetched as a page on the web names it: one on a private network, by its
// address, by a name or by a redirect, is never asked for.
TEST_F(WebImages, APictureAtAPrivateAddressIsNeverFetched)
{
    VellTest::WebServer service("127.0.0.2");
    VellTest::WebServer web("127.0.0.1");
    ImageCache cache;
    for (const QUrl &address :
         {service.url("/admin/delete?all=1"), service.url("/admin/delete?by=name", "intranet.test"),
          web.url("/redirect?to=" + QUrl::toPercentEncoding(service.url("/admin/redirected").toString()))}) {
        SCOPED_TRACE(address.toString().toStdString());
        EXPECT_EQ(loaded(cache, address), QSizeF(0, 0));
    }
    EXPECT_EQ(service.requests(), QStringList{});
}
