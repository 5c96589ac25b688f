/*
 * Fetches a web address through the gate and hands back one outcome, a page or a failure. get()
 * makes a FetchJob: start() takes a ticket from the gate and sends the first request, send() and
 * finished() go round once for each redirect followed, and end() closes the ticket, delivers the
 * outcome and lets the job go. One byte limit holds for the body and one deadline for all hops
 * together. fetchNow() runs the same job inside a local event loop and blocks its caller
 * meanwhile.
 */
#include "platform/WebFetch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include "platform/WebGate.h"
#include "platform/Workers.h"

const QByteArray WebFetch::mobileUserAgent
    = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/18.0 Mobile/15E148 Safari/604.1";
const QByteArray WebFetch::desktopUserAgent
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
      "Safari/605.1.15";

namespace {

using FetchFailure = WebFetch::Failure;

// Nobody keeps a pointer to a job once it is started: each way out leads through end(), which
// frees it.
class FetchJob : public QObject
{
public:
    FetchJob(const QUrl &url, const WebFetch::Options &options, QObject *context, WebFetch::Done done)
        : m_url(url)
        , m_options(options)
        , m_context(context)
        , m_hasContext(context != nullptr)
        , m_done(std::move(done))
    {
        // A context on this thread ends the job as it is destroyed. For one on another thread
        // nothing is connected, and only the test in end() withholds the answer.
        if (context && context->thread() == thread())
            QObject::connect(context, &QObject::destroyed, this, [this] { end(std::nullopt); });
    }

    void start()
    {
        if (!WebFetch::isWebURL(m_url)) {
            // Always later, never inside the caller's own call.
            QTimer::singleShot(0, this, [this] { end(FetchFailure{FetchFailure::Kind::notWeb, {}, 0}); });
            return;
        }
        // Stays empty for a named address: the ticket is then opened without a rule, and
        // finished() asks the gate afterwards which reach was met.
        std::optional<NetRule> rule;
        switch (m_options.origin.kind) {
        case WebFetch::Origin::Kind::named: break;
        case WebFetch::Origin::Kind::page: rule = NetPolicy::ruleFor(m_options.origin.reach); break;
        case WebFetch::Origin::Kind::thisComputer: rule = NetRule::thisComputerOnly; break;
        }
        const WebGate::Ticket ticket = WebGate::shared().openTicket(rule);
        m_ticket = ticket.id;
        const QNetworkProxy proxy = ticket.proxy;
        m_manager.setProxy(proxy);
        m_started.start();
        // The whole download, not only a silent stretch of it, has an end.
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, this, [this] {
            end(FetchFailure{FetchFailure::Kind::timedOut, {}, 0});
        });
        // Started here and not in send(), so redirects share the time: with 10 s allowed and 4 s
        // spent on the first hop, 6 s are left for the rest.
        m_deadline.start(m_options.timeout);
        send(m_url, m_options.body);
    }

    // Dropped without an answer: the caller is gone.
    void drop() { end(std::nullopt); }

private:
    // One request of the fetch: the first, or one a redirect asked for. Redirects are followed
    // here, one request each, so that every hop is looked at before it is made.
    void send(const QUrl &url, const QByteArray &body)
    {
        m_current = url;
        // A redirect answer may have brought a body of its own, which must not lead the next one.
        m_body.clear();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(int(m_options.timeout.count()));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        if (!m_options.userAgent.isEmpty())
            request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
        if (!m_options.accept.isEmpty())
            request.setRawHeader("Accept", m_options.accept);
        if (!body.isNull() && !m_options.contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, m_options.contentType);
        // Cut off first, so that no late signal of the old hop is taken for one of the new.
        // Deletion waits, as this may run inside the old reply's own finished signal.
        if (m_reply) {
            QObject::disconnect(m_reply, nullptr, this, nullptr);
            m_reply->deleteLater();
        }
        // A null body means GET, while an empty one that isn't null is still a POST, so isNull()
        // can't be swapped for isEmpty().
        m_reply = body.isNull() ? m_manager.get(request) : m_manager.post(request, body);
        m_sentBody = body;
        QNetworkReply *reply = m_reply;
        // A length announced over the limit ends the fetch early; where none is announced, the
        // count below decides.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > m_options.maxBytes)
                end(FetchFailure{FetchFailure::Kind::tooLarge, {}, 0});
        });
        // The deadline is also checked as data arrives: a server that streams without pause keeps
        // the loop busy with reads, and the timer alone may come too late.
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            // Asks for one byte past the limit at most, enough to tell a full body from one too
            // large: with a limit of 10 and 8 held it asks for 3, and 11 bytes fail where 10 pass.
            m_body += reply->read(m_options.maxBytes + 1 - m_body.size());
            if (m_body.size() > m_options.maxBytes)
                end(FetchFailure{FetchFailure::Kind::tooLarge, {}, 0});
            else if (m_started.hasExpired(m_options.timeout.count()))
                end(FetchFailure{FetchFailure::Kind::timedOut, {}, 0});
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this] { finished(); });
    }

    // Where a redirect answer leads, once it may be followed; a failure otherwise.
    bool followed(int status)
    {
        const QByteArray location = m_reply->rawHeader("Location");
        // Left to finished(), which reports it as a bad redirect.
        if (location.isEmpty())
            return false;
        // Resolved against the hop just answered, not the first address: "../b" met at "/a/c/d"
        // leads to "/a/b".
        const QUrl to = m_current.resolved(QUrl::fromEncoded(location.trimmed()));
        const bool down
            = m_current.scheme().toLower() == QLatin1String("https") && to.scheme().toLower() == QLatin1String("http");
        // A page can't send us to a file, a script, any other scheme, or down from https.
        if (!WebFetch::isWebURL(to) || down || ++m_redirects > WebFetch::maxRedirects) {
            end(FetchFailure{FetchFailure::Kind::badRedirect, {}, status});
            return true;
        }
        // 307 and 308 ask for the same request again; the others for a GET of the new address.
        send(to, status == 307 || status == 308 ? m_sentBody : QByteArray());
        // True means dealt with, by a new request or by a failure. After send(), m_reply is
        // already the next hop's, so finished() must read nothing more from it.
        return true;
    }

    void finished()
    {
        if (m_ended)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = m_reply->error();
        // Requests go through the gate's tunnels, and the gate keeps which of them it refused.
        if (error != QNetworkReply::NoError && WebGate::shared().wasRefused(*m_ticket)) {
            // Asked before the other errors, since a refusal also shows as a network error and
            // would be taken for one of the failures below.
            end(FetchFailure{FetchFailure::Kind::refused, {}, 0});
            return;
        }
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError
            || error == QNetworkReply::ProxyTimeoutError) {
            // The abort() in end() doesn't come this way, as the reply is disconnected before it.
            end(FetchFailure{FetchFailure::Kind::timedOut, {}, 0});
            return;
        }
        // An HTTP error status still has a body; anything else that went wrong has none.
        if (error != QNetworkReply::NoError && status == 0) {
            end(FetchFailure{FetchFailure::Kind::failed, m_reply->errorString(), 0});
            return;
        }
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && followed(status))
            return;
        // A redirect that can't be followed leads nowhere.
        if (status >= 300 && status <= 399) {
            end(FetchFailure{FetchFailure::Kind::badRedirect, {}, status});
            return;
        }
        if (m_options.needsSuccess && (status < 200 || status > 299)) {
            end(FetchFailure{FetchFailure::Kind::status, {}, status});
            return;
        }
        // Takes what readyRead left unread, under the same limit.
        m_body += m_reply->read(m_options.maxBytes + 1 - m_body.size());
        if (m_body.size() > m_options.maxBytes) {
            end(FetchFailure{FetchFailure::Kind::tooLarge, {}, 0});
            return;
        }
        // The address is the last hop's, which after a redirect differs from the one asked for.
        WebFetch::Page page{std::move(m_body), m_reply->url(), status, std::nullopt};
        if (m_options.origin.kind == WebFetch::Origin::Kind::named)
            page.reach = WebGate::shared().lastReach(*m_ticket);
        end(std::move(page));
    }

    // Only the first call counts, so a timeout and a late answer can't both be delivered. An empty
    // outcome closes everything down without calling back.
    void end(std::optional<WebFetch::Outcome> outcome)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_deadline.stop();
        if (m_reply) {
            // abort() emits finished() at once, which would lead back into this job if still
            // connected.
            QObject::disconnect(m_reply, nullptr, this, nullptr);
            m_reply->abort();
            m_reply->deleteLater();
        }
        if (m_ticket)
            WebGate::shared().closeTicket(*m_ticket);
        if (outcome && (!m_hasContext || m_context))
            m_done(*outcome);
        // Deferred, because end() is often called from a signal of the job's own timer or reply.
        deleteLater();
    }

    QUrl m_url;
    // Initialised from m_url, so it must stay declared after it.
    QUrl m_current = m_url;
    WebFetch::Options m_options;
    QPointer<QObject> m_context;
    // Tells a context that died from one never given: m_context is null in both cases.
    bool m_hasContext;
    WebFetch::Done m_done;
    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    QTimer m_deadline;
    QElapsedTimer m_started;
    QByteArray m_body;
    // What the current hop sent, kept for a 307 or 308; null after a GET, so the repeat is a GET
    // too.
    QByteArray m_sentBody;
    // Counts over the whole fetch, and only targets that passed the scheme tests; maxRedirects of
    // them are followed and the next one fails.
    int m_redirects = 0;
    // Empty until start() has accepted the address, so a job that ends as notWeb has no ticket to
    // close.
    std::optional<quint64> m_ticket;
    bool m_ended = false;
};

} // namespace

QString WebFetch::Failure::description() const
{
    switch (kind) {
    case Kind::notWeb: return QStringLiteral("it isn\u2019t a web address.");
    case Kind::refused:
        return QStringLiteral("it leads to an address on this computer or a private network, which a page may "
                              "not reach.");
    case Kind::badRedirect: return QStringLiteral("it redirects to an address that can\u2019t be followed.");
    case Kind::tooLarge: return QStringLiteral("it is too large.");
    case Kind::timedOut: return QStringLiteral("it took too long.");
    case Kind::failed: return message.isEmpty() ? QStringLiteral("the network failed.") : message;
    case Kind::status: return QStringLiteral("the server answered with status %1.").arg(status);
    }
    return QString();
}

bool WebFetch::isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void WebFetch::get(const QUrl &url, const Options &options, QObject *context, Done done)
{
    auto *job = new FetchJob(url, options, context, std::move(done));
    job->start();
}

WebFetch::Outcome WebFetch::fetchNow(const QUrl &url, const Options &options)
{
    QEventLoop loop;
    std::optional<Outcome> outcome;
    {
        // In a block of its own, so that it goes before `outcome` and `loop`, which the callback
        // holds by reference: a job still running is ended there and can't call back later.
        QObject holder;
        get(url, options, &holder, [&](const Outcome &o) {
            outcome = o;
            loop.quit();
        });
        // A download doesn't hold up a quit.
        QTimer quitCheck;
        QObject::connect(&quitCheck, &QTimer::timeout, &loop, [&] {
            if (Workers::stopping())
                loop.quit();
        });
        quitCheck.start(50);
        // A quit() before exec() has no effect, so an outcome already there must skip the loop.
        if (!outcome)
            loop.exec();
    }
    // The holder's going dropped a download still under way.
    return outcome.value_or(
        FetchFailure{FetchFailure::Kind::failed, QStringLiteral("the application is quitting."), 0});
}

QString WebFetch::decodeText(const QByteArray &body)
{
    // Stateless makes a sequence cut short at the end an error, where it would otherwise be kept
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    // Latin-1 gives each byte a character and can't fail: a lone E9 byte, invalid as UTF-8,
    // becomes "é".
    return QString::fromLatin1(body);
}
