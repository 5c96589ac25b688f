#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <memory>
#include <optional>

class WorkerPool;

// The images notes show inline: files beside the notes, images written into the text as data URLs,
// and web images, downloaded once and then kept in the user's cache folder. Lookups answer at once
// from memory; a miss starts a load on the cache's own threads and answers that there is nothing
// yet. Finished loads are announced together, at most once per 0.05 s. Main thread only, except
// the loading itself.
//
// Only http and https addresses go to the network, through the one fetcher (WebFetch): a download
// reaches the web only, redirects stay on the web and end, and a download is cut off at its size
// and time limits.
class ImageCache : public QObject
{
    Q_OBJECT
public:
    static ImageCache &shared();
    explicit ImageCache(QObject *parent = nullptr);
    ~ImageCache() override;

    static constexpr int capacity = 120;
    static constexpr int maxPixelSize = 2000;
    static constexpr int downloadTimeout = 20; // seconds, for the cache's own downloads
    static constexpr qint64 maxDownloadBytes = 16 * 1024 * 1024;

    // The held image (sized in points through its device pixel ratio); a miss starts loading it.
    std::optional<QImage> image(const QUrl &url);
    // The room to keep for the image: zero for one that failed, nothing while it loads.
    std::optional<QSizeF> size(const QUrl &url);
    // Loads each image again, also one already held.
    void prefetch(const QList<QUrl> &urls);
    bool hasFailed(const QUrl &url) const { return m_failed.contains(url); }
    void retryFailed() { m_failed.clear(); }
    // After image files were removed or arrived: file images are read again when next asked for,
    // and open editors are told ("files") to lay theirs out again.
    void reloadLocalFiles();
    // Tells open editors to lay out their images again; `object` is "files" when files on disk
    // changed, empty when loads of this cache finished.
    void postImagesLoaded(const QString &object = QString());

    // The time limit of the cache's downloads (tests shorten it).
    void setDownloadTimeout(int seconds) { m_downloadTimeout = seconds; }

    // The loading steps, safe on any thread.
    static std::optional<QImage> loadImage(const QUrl &url, int timeoutSeconds = downloadTimeout);
    // The body of a successful (2xx) answer, or nothing. Blocks the calling thread, which must not
    // be the main thread, for at most the time-out plus a second.
    static std::optional<QByteArray> download(const QUrl &url, int timeoutSeconds);
    static bool isWebURL(const QUrl &url);
    // A digest as 64 lower-case hexadecimal digits.
    static QString sha256Hex(const QByteArray &digest);
    static std::optional<QImage> decodeImage(const QByteArray &bytes);
    // A picture file's bytes. Nothing for what isn't a regular file: a note may name a pipe or a
    // device, whose reading would block or never end.
    static std::optional<QByteArray> readFile(const QString &path);
    static std::optional<QByteArray> decodeDataURL(const QString &url);
    static QString diskDirectory();
    // Where a web image's bytes are kept: 32 hexadecimal digits of the address's SHA-256.
    static QString diskPath(const QUrl &url);

signals:
    void imagesLoaded(const QString &object);

private:
    void startLoading(const QUrl &url);
    void finishLoad(const QUrl &url, const std::optional<QImage> &image);
    void scheduleNotify();

    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_loading;
    QSet<QUrl> m_failed;
    QList<QUrl> m_order;
    bool m_notifyScheduled = false;
    int m_downloadTimeout = downloadTimeout;
    std::unique_ptr<WorkerPool> m_queue;
};
