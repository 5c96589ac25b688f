#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// One download from the web for the reading list: a page's text or a picture's bytes. It runs on
// the main thread's event loop, so nothing waits for it. What comes back is outside input: only
// http and https addresses are fetched, every redirect must stay on the web (at most five), and a
// download ends at its size bound and its time-out.
class PageFetch
{
public:
    struct Options
    {
        int timeoutSeconds = 15;
        QByteArray userAgent;
        QByteArray accept; // empty: no Accept header
        qint64 maxBytes = 0;
        // Only an answer with a 2xx status counts; otherwise any answer's body does.
        bool needsSuccess = false;
    };
    struct Result
    {
        QByteArray body;
        QUrl finalUrl;
    };
    using Done = std::function<void(std::optional<Result>)>;

    static constexpr int maxRedirects = 5;
    static constexpr qint64 maxPageBytes = 16 * 1024 * 1024;

    static bool isWebURL(const QUrl &url);
    // `done` runs once, later, on the main thread; not at all when `context` is gone.
    static void get(const QUrl &url, const Options &options, QObject *context, Done done);
    // A body as text: UTF-8, else ISO Latin 1.
    static QString decodeText(const QByteArray &body);

    static const QByteArray mobileUserAgent;
    static const QByteArray desktopUserAgent;

private:
    static QNetworkAccessManager &network();
};
