#include "ReaderWebModule.h"

#include "ui/WebProfiles.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <unistd.h>
#include <utility>

namespace {

const QByteArray &pageScheme = WebProfiles::readerScheme;
// Above this a page doesn't fit the web engine's data addresses (setHtml): it is served instead.
constexpr qsizetype directPageLimit = 1500 * 1000;
constexpr int readyPollMs = 150;
constexpr int rendererWatchMs = 50;

// The resident memory of a process, from its status; 0 when it can't be read.
qint64 residentBytes(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Registered when the module is loaded, before any profile of ours exists.
const bool schemesRegistered = [] {
    WebProfiles::registerSchemes();
    return true;
}();

bool isWeb(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// A clipped page fetches from the web only: no files, no resources of ours, no other schemes, and
// no address written out that the page may not reach (the clip's rule). Named servers are reached
// through the gate, which judges the addresses they resolve to.
class ClipGate : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // A new clip's rule and bound on redirects.
    void setRules(std::function<bool(const QUrl &)> mayAsk, int maxRedirects)
    {
        m_mayAsk = std::move(mayAsk);
        m_maxRedirects = maxRedirects;
        m_redirects = 0;
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const bool redirected = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame
            && info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeRedirect;
        if (!m_mayAsk || !m_mayAsk(info.requestUrl()) || (redirected && ++m_redirects > m_maxRedirects))
            info.block(true);
    }

private:
    std::function<bool(const QUrl &)> m_mayAsk;
    int m_maxRedirects = 0;
    int m_redirects = 0;
};

// The reader's page fetches nothing: its pictures are inside it.
class ReaderGate : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString s = info.requestUrl().scheme().toLower();
        if (s != QLatin1String("data") && s != QLatin1String(pageScheme) && s != QLatin1String("about"))
            info.block(true);
    }
};

// Serves the reader's large pages, each under its own path, from memory.
class PageServer : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QUrl add(const QByteArray &page)
    {
        const QString path = QString::number(++m_next);
        m_pages.insert(path, page);
        return QUrl(QString::fromLatin1(pageScheme) + QStringLiteral(":") + path);
    }
    void drop(const QUrl &url) { m_pages.remove(url.path()); }
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const auto page = m_pages.constFind(job->requestUrl().path());
        if (page == m_pages.cend()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(*page);
        job->reply("text/html;charset=utf-8", buffer);
    }

private:
    QHash<QString, QByteArray> m_pages;
    quint64 m_next = 0;
};

// The profiles: made with the first page that needs one and gone with the last page, so the web
// engine's memory goes when nothing is clipped or read.
class Profiles : public QObject
{
public:
    static Profiles &shared()
    {
        static auto *p = new Profiles(QCoreApplication::instance());
        return *p;
    }
    QWebEngineProfile *clip(const ClipPage::Events &events)
    {
        if (!m_clip) {
            prepare();
            m_clip = new QWebEngineProfile(this);
            WebProfiles::hardenForOurPages(m_clip);
            m_clip->setHttpUserAgent(QStringLiteral(
                "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                "Version/18.0 Safari/605.1.15"));
            m_clipGate = new ClipGate(m_clip);
            m_clip->setUrlRequestInterceptor(m_clipGate);
        }
        // The web engine reaches the web only through the gate, as its flags say from its start; one
        // started otherwise is given nothing to load.
        if (events.throughTheGate && events.throughTheGate()) {
            m_clipGate->setRules(events.mayAsk, events.maxRedirects);
        } else {
            qWarning().noquote() << QStringLiteral("Tobu: the web engine wasn't started through the web gate; "
                                                   "it loads nothing from the web");
            m_clipGate->setRules({}, 0);
        }
        return m_clip;
    }
    QWebEngineProfile *reader()
    {
        if (!m_reader) {
            prepare();
            m_reader = new QWebEngineProfile(this);
            WebProfiles::hardenForOurPages(m_reader);
            m_reader->setUrlRequestInterceptor(new ReaderGate(m_reader));
            m_server = new PageServer(m_reader);
            m_reader->installUrlSchemeHandler(pageScheme, m_server);
        }
        return m_reader;
    }
    PageServer *server() { return m_server; }
    // Called when a page of a profile went; the profile follows once it has none.
    void release()
    {
        QTimer::singleShot(0, this, [this] {
            if (m_clip && m_clipPages == 0) {
                delete m_clip;
                m_clip = nullptr;
                m_clipGate = nullptr;
            }
            if (m_reader && m_readerPages == 0) {
                delete m_reader;
                m_reader = nullptr;
                m_server = nullptr;
            }
        });
    }
    int m_clipPages = 0;
    int m_readerPages = 0;

private:
    using QObject::QObject;
    static void prepare()
    {
        Q_UNUSED(schemesRegistered);
        WebProfiles::prepare();
    }
    QWebEngineProfile *m_clip = nullptr;
    ClipGate *m_clipGate = nullptr;
    QWebEngineProfile *m_reader = nullptr;
    PageServer *m_server = nullptr;
};

// The clipper's page. The page's own scripts run in its main world; ours (the ready check, the
// libraries, the extraction) run in the application's world, which the page can't reach.
class WebClipPage : public QWebEnginePage
{
public:
    explicit WebClipPage(QWebEngineProfile *profile) : QWebEnginePage(profile) { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Redirects included: a page can't take the clip to a file or any other scheme.
        return !isMainFrame || isWeb(url);
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }
};

class ClipHandle : public ClipPage
{
public:
    explicit ClipHandle(ClipPage::Events events) : m_events(std::move(events))
    {
        ++Profiles::shared().m_clipPages;
        m_page = new WebClipPage(Profiles::shared().clip(m_events));
        // The gate's door is opened with the clip's own credentials.
        QObject::connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, &m_context,
                         [this](const QUrl &, QAuthenticator *authenticator, const QString &) {
                             authenticator->setUser(m_events.proxyUser);
                             authenticator->setPassword(m_events.proxyPassword);
                         });
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, &m_context,
                         [this](const QWebEngineLoadingInfo &info) {
                             switch (info.status()) {
                             case QWebEngineLoadingInfo::LoadStartedStatus: break;
                             case QWebEngineLoadingInfo::LoadSucceededStatus:
                                 m_requestDeadline.stop();
                                 if (m_events.finished)
                                     m_events.finished(QString(), false);
                                 break;
                             case QWebEngineLoadingInfo::LoadStoppedStatus:
                                 m_requestDeadline.stop();
                                 if (m_events.finished)
                                     m_events.finished(QString(), true);
                                 break;
                             case QWebEngineLoadingInfo::LoadFailedStatus:
                                 m_requestDeadline.stop();
                                 if (m_events.finished)
                                     m_events.finished(info.errorString().isEmpty() ? QStringLiteral("the load failed.")
                                                                                    : info.errorString(),
                                                       false);
                                 break;
                             }
                         });
        m_requestDeadline.setSingleShot(true);
        QObject::connect(&m_requestDeadline, &QTimer::timeout, &m_context, [this] {
            m_poll.stop();
            m_page->triggerAction(QWebEnginePage::Stop);
            if (m_events.finished)
                m_events.finished(QStringLiteral("the request timed out."), false);
        });
        // The renderer's memory, watched while the page lives: a page that outgrows it is given up
        // before it takes the computer's.
        m_watch.setInterval(rendererWatchMs);
        QObject::connect(&m_watch, &QTimer::timeout, &m_context, [this] {
            if (m_events.rendererBytes <= 0 || !m_events.outgrown)
                return;
            const qint64 used = residentBytes(m_page->renderProcessPid());
            if (used > m_events.rendererBytes) {
                m_watch.stop();
                m_poll.stop();
                m_page->triggerAction(QWebEnginePage::Stop);
                m_events.outgrown();
            }
        });
        m_poll.setInterval(readyPollMs);
        QObject::connect(&m_poll, &QTimer::timeout, &m_context, [this] {
            // The document's own address, not the page's: until the page's first answer comes, the
            // document is still the empty one the page began with, complete at once, while the page
            // already names the address asked for.
            m_page->runJavaScript(QStringLiteral("document.readyState + ' ' + document.URL"),
                                  QWebEngineScript::ApplicationWorld, [alive = m_alive, this](const QVariant &state) {
                                      if (!*alive)
                                          return;
                                      const QString s = state.toString().section(u' ', 0, 0);
                                      const QUrl document(state.toString().section(u' ', 1));
                                      if ((s == QLatin1String("interactive") || s == QLatin1String("complete"))
                                          && isWeb(document) && m_events.ready) {
                                          m_poll.stop();
                                          m_requestDeadline.stop();
                                          m_events.ready();
                                      }
                                  });
        });
    }
    ~ClipHandle() override
    {
        *m_alive = false;
        m_poll.stop();
        m_watch.stop();
        m_requestDeadline.stop();
        // Never inside one of the page's own signals: the clipper lets go of its pages later.
        delete m_page.data();
        --Profiles::shared().m_clipPages;
        Profiles::shared().release();
    }
    void load(const QUrl &url, int timeoutSeconds) override
    {
        m_page->load(url);
        m_poll.start();
        m_watch.start();
        // The main request's own time-out: a page that hasn't come by then has failed.
        m_requestDeadline.start(timeoutSeconds * 1000);
    }
    void stop() override
    {
        m_poll.stop();
        m_requestDeadline.stop();
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    }
    QUrl url() const override { return m_page ? m_page->url() : QUrl(); }
    void run(const QString &script, std::function<void(const QVariant &, const QString &)> done) override
    {
        // The script's exception comes back as a text instead of vanishing.
        const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{script}).toJson(QJsonDocument::Compact));
        const QString wrapped = QStringLiteral("try { ({ ok: eval(") + quoted.mid(1, quoted.size() - 2)
            + QStringLiteral(") }) } catch (e) { ({ error: String(e) }) }");
        m_page->runJavaScript(wrapped, QWebEngineScript::ApplicationWorld,
                              [alive = m_alive, done = std::move(done)](const QVariant &result) {
                                  if (!*alive)
                                      return;
                                  const QVariantMap map = result.toMap();
                                  if (map.contains(QStringLiteral("error")))
                                      done(QVariant(), map.value(QStringLiteral("error")).toString());
                                  else
                                      done(map.value(QStringLiteral("ok")), QString());
                              });
    }

private:
    ClipPage::Events m_events;
    QPointer<WebClipPage> m_page;
    QObject m_context;
    QTimer m_poll;
    QTimer m_requestDeadline;
    QTimer m_watch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The reader's page: ours alone. Links leave for the browser; anchors stay in the page.
class ReaderPage : public QWebEnginePage
{
public:
    ReaderPage(QWebEngineProfile *profile, ReaderWebView::Events *events, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_events(events)
    { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type != NavigationTypeLinkClicked) {
            const QString s = url.scheme().toLower();
            return !isMainFrame || s == QLatin1String("data") || s == QLatin1String(pageScheme)
                || s == QLatin1String("about");
        }
        if (url.isEmpty())
            return true;
        if (url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment))
            return true;
        if (m_events->openLink)
            m_events->openLink(url);
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        static const QString prefix = QStringLiteral("tobu-reader-progress:");
        if (!message.startsWith(prefix) || !m_events->progress)
            return;
        bool ok = false;
        const double fraction = message.mid(prefix.size()).toDouble(&ok);
        if (ok)
            m_events->progress(fraction);
    }

private:
    ReaderWebView::Events *m_events;
};

class WebReaderView : public ReaderWebView
{
public:
    WebReaderView(QWidget *parent, ReaderWebView::Events events) : m_events(std::move(events))
    {
        ++Profiles::shared().m_readerPages;
        m_view = new QWebEngineView(parent);
        auto *page = new ReaderPage(Profiles::shared().reader(), &m_events, m_view);
        m_view->setPage(page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(page, &QWebEnginePage::loadFinished, m_view, [this](bool ok) {
            if (m_events.loaded)
                m_events.loaded(ok);
        });
    }
    ~WebReaderView() override
    {
        if (m_served.isValid() && Profiles::shared().server())
            Profiles::shared().server()->drop(m_served);
        // The view (a child of the window) goes before its profile does.
        delete m_view.data();
        --Profiles::shared().m_readerPages;
        Profiles::shared().release();
    }
    QWidget *widget() override { return m_view; }
    void setPage(const QString &html) override
    {
        PageServer *server = Profiles::shared().server();
        if (m_served.isValid() && server)
            server->drop(m_served);
        m_served = QUrl();
        const QByteArray bytes = html.toUtf8();
        if (bytes.size() <= directPageLimit || !server) {
            m_view->page()->setHtml(html);
            return;
        }
        m_served = server->add(bytes);
        m_view->page()->load(m_served);
    }
    void run(const QString &script) override { m_view->page()->runJavaScript(script); }
    // An opaque colour, never a transparent page: the first page a process shows through a
    // transparent view stays undrawn on X until the view is resized.
    void setBackground(const QColor &color) override { m_view->page()->setBackgroundColor(color); }

private:
    ReaderWebView::Events m_events;
    QPointer<QWebEngineView> m_view;
    QUrl m_served;
};

} // namespace

ReaderWebModule::ReaderWebModule() = default;
ReaderWebModule::~ReaderWebModule() = default;

std::unique_ptr<ClipPage> ReaderWebModule::makeClipPage(ClipPage::Events events)
{
    return std::make_unique<ClipHandle>(std::move(events));
}

std::unique_ptr<ReaderWebView> ReaderWebModule::makeView(QWidget *parent, ReaderWebView::Events events)
{
    return std::make_unique<WebReaderView>(parent, std::move(events));
}
