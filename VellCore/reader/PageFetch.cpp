#include "reader/PageFetch.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

const QByteArray PageFetch::mobileUserAgent
    = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/18.0 Mobile/15E148 Safari/604.1";
const QByteArray PageFetch::desktopUserAgent
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
      "Safari/605.1.15";

bool PageFetch::isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QNetworkAccessManager &PageFetch::network()
{
    // Owned by the application object, so it goes before Qt's network statics do.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

QString PageFetch::decodeText(const QByteArray &body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

void PageFetch::get(const QUrl &url, const Options &options, QObject *context, Done done)
{
    QPointer<QObject> alive(context);
    auto finish = [alive, done = std::move(done)](std::optional<Result> result) {
        // Always later, never inside the caller's own call.
        QTimer::singleShot(0, QCoreApplication::instance(), [alive, done, result = std::move(result)] {
            if (alive)
                done(result);
        });
    };
    if (!isWebURL(url)) {
        finish(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setTransferTimeout(options.timeoutSeconds * 1000);
    if (!options.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
    if (!options.accept.isEmpty())
        request.setRawHeader("Accept", options.accept);
    QNetworkReply *reply = network().get(request);
    const qint64 maxBytes = options.maxBytes > 0 ? options.maxBytes : maxPageBytes;
    auto failed = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, failed](const QUrl &to) {
        // A page can't send us to a file, a script or any other scheme.
        if (isWebURL(to)) {
            emit reply->redirectAllowed();
        } else {
            *failed = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, failed, maxBytes](qint64 received, qint64) {
                         if (received >= maxBytes && !*failed) {
                             *failed = true;
                             reply->abort();
                         }
                     });
    // The whole download, not only a silent stretch of it, has an end.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, failed] {
        *failed = true;
        reply->abort();
    });
    deadline->start((options.timeoutSeconds + 1) * 1000);
    const bool needsSuccess = options.needsSuccess;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, failed, needsSuccess, maxBytes, finish] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An HTTP error status still has a body; anything else that went wrong has none.
        const bool transportError = reply->error() != QNetworkReply::NoError && status == 0;
        // A redirect that wasn't followed (to another scheme, or too many) leads nowhere.
        const bool unfollowed = status >= 300 && status <= 399;
        if (*failed || transportError || unfollowed || (needsSuccess && (status < 200 || status > 299))) {
            finish(std::nullopt);
            return;
        }
        QByteArray body = reply->readAll();
        if (body.size() >= maxBytes) {
            finish(std::nullopt);
            return;
        }
        finish(Result{std::move(body), reply->url()});
    });
}
