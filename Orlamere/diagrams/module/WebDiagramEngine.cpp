#include "WebDiagramEngine.h"

#include "ui/WebProfiles.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <unistd.h>
#include <utility>

namespace {

// Only the page itself and the resources beside its address are ever fetched.
class DiagramRequestGate : public QWebEngineUrlRequestInterceptor
{
public:
    DiagramRequestGate(QObject *parent) : QWebEngineUrlRequestInterceptor(parent) { }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const bool resource
            = url.scheme() == QLatin1String("qrc") && url.path().startsWith(QLatin1String("/diagrams/"));
        const bool page = url.scheme() == QLatin1String("data")
            && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        if (!resource && !page)
            info.block(true);
    }
};

// The page goes nowhere: no navigation after its own load, no windows.
class WebPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        Q_UNUSED(url);
        return isMainFrame && !std::exchange(m_loaded, true);
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }

private:
    bool m_loaded = false;
};

class PageHandle : public DiagramPage
{
public:
    explicit PageHandle(WebPage *page) : m_page(page) { }
    ~PageHandle() override
    {
        *m_alive = false;
        // The handle may be let go of inside one of the page's own signals: the page goes later.
        if (m_page)
            m_page->deleteLater();
    }
    // The receiving end of the page's events: they end with the handle.
    QObject *events() { return &m_events; }
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        if (!m_page)
            return;
        m_page->runJavaScript(script, [alive = m_alive, done = std::move(done)](const QVariant &result) {
            if (*alive && done)
                done(result);
        });
    }

private:
    QPointer<WebPage> m_page;
    QObject m_events;
    // Results that come back after the handle is gone are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// One private off-the-record profile, made with the first page, whose requests are limited to
// the application's diagram resources.
class WebDiagramEngine : public QObject, public DiagramEngine
{
public:
    ~WebDiagramEngine() override
    {
        // Pages, the open ones and those waiting to be deleted, go before their profile.
        qDeleteAll(findChildren<WebPage *>(Qt::FindDirectChildrenOnly));
        delete m_profile;
    }

    std::unique_ptr<DiagramPage> openPage(const QString &html, const QUrl &base, PageEvents events) override
    {
        auto *page = new WebPage(profile(), this);
        auto handle = std::make_unique<PageHandle>(page);
        if (events.loaded)
            connect(page, &QWebEnginePage::loadFinished, handle->events(), std::move(events.loaded));
        if (events.titleChanged)
            connect(page, &QWebEnginePage::titleChanged, handle->events(), std::move(events.titleChanged));
        page->setHtml(html, base);
        return handle;
    }

private:
    QWebEngineProfile *profile()
    {
        if (m_profile)
            return m_profile;
        WebProfiles::prepare();
        // Off the record: nothing of the page is kept on disk.
        m_profile = new QWebEngineProfile(this);
        WebProfiles::hardenForOurPages(m_profile);
        m_profile->setUrlRequestInterceptor(new DiagramRequestGate(m_profile));
        return m_profile;
    }

    QWebEngineProfile *m_profile = nullptr;
};

} // namespace

std::unique_ptr<DiagramEngine> WebDiagramModule::makeEngine()
{
    return std::make_unique<WebDiagramEngine>();
}
