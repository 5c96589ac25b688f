/*
 * Runs plug-in pages in Qt WebEngine on one profile shared by the engine's views. Loading a page
 * enters its folder in a shared map under a random host name, and the scheme handler, the request
 * interceptor and the navigation check all consult that map. Messages from a page travel as marked
 * console lines, which the page object picks out and hands to the callback given to openView.
 * Lifetimes matter: a view handle removes its map entry and deletes its page, and this has to
 * happen before the engine deletes the profile.
 */
#include "WebPluginViews.h"

#include "platform/InsidePath.h"
#include "ui/WebProfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPointer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <unistd.h>

namespace {

const QByteArray &scheme = WebProfiles::pluginScheme;
// What the page's message handler writes to the console, ahead of the message's JSON.
const QString marker = QStringLiteral("\u0001vell-message:");

// The page API posts through the console, captured before any script of the page could replace it.
QString channelScript()
{
    // The marker is written here as a JavaScript escape, which the page turns into the same
    // control character that `marker` holds; the two must be changed together. A posted {id:1}
    // arrives as the marker followed by {"id":1}. The frozen, non-writable object keeps page
    // scripts from replacing postMessage.
    return QStringLiteral("(function(){var post=console.debug.bind(console);var h={postMessage:function(m){"
                          "post('%1'+JSON.stringify(m));}};"
                          "Object.defineProperty(window,'webkit',{value:Object.freeze({messageHandlers:"
                          "Object.freeze({vell:Object.freeze(h)})}),configurable:false,writable:false});})();")
        .arg(QStringLiteral("\\u0001vell-message:"));
}

// The folders pages may read, each under a host name of its own that nothing can guess.
QHash<QString, QString> &folders()
{
    static QHash<QString, QString> map;
    return map;
}

// Files of one plug-in's folder, and nothing else: no way out through "..", links or absolute paths.
class FolderScheme : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        // An unknown host gives an empty root, and so does a folder that didn't exist when load()
        // resolved it; both are denied.
        const QString root = folders().value(url.host());
        const QString relative = url.path(QUrl::FullyDecoded);
        if (root.isEmpty() || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // One leading slash is dropped, so "/ui/main.html" is parsed as "ui/main.html", relative
        // to the root.
        const Result<InsidePath> path = InsidePath::parse(relative.mid(relative.startsWith(u'/') ? 1 : 0));
        // A path that can't be parsed and a file that can't be found both end as an empty string,
        // so the page gets the same answer for either.
        const Result<QString> found = path ? path->fileIn(root) : Result<QString>::failure(path.error());
        const QString real = found.valueOr(QString());
        if (real.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the reply after this function has returned, so the buffer belongs to
        // the job and lives as long as it does.
        auto *buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        buffer->open(QIODevice::ReadOnly);
        const QByteArray type = QMimeDatabase().mimeTypeForFile(real).name().toUtf8();
        job->reply(type, buffer);
    }
};

// Every request that isn't for a plug-in's own files stops here: the network is never reached.
class NoNetwork : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        // The scheme alone isn't enough: the host must be in the map, so requests for a view's
        // files are blocked once its handle is gone.
        const bool own = url.scheme() == QLatin1String(scheme) && folders().contains(url.host());
        const bool inert = url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("blob")
            || url.scheme() == QLatin1String("about");
        if (!own && !inert)
            info.block(true);
    }
};

class ViewPage : public QWebEnginePage
{
public:
    ViewPage(QWebEngineProfile *profile, std::function<void(const QJsonObject &)> message, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_message(std::move(message))
    { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // Within the plug-in's own files, and the text shown when a view isn't there.
        return (url.scheme() == QLatin1String(scheme) && folders().contains(url.host()))
            || url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about");
    }
    // Returning no page makes window.open and links that ask for a new window do nothing.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &text, int, const QString &) override
    {
        // Console text without the marker is the page's own output and is dropped here.
        if (!text.startsWith(marker) || !m_message)
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(text.mid(marker.size()).toUtf8());
        // Text that isn't a JSON object, such as [1], is passed on as an empty object, which
        // PluginWebView::handleMessage ignores for want of an id and method.
        m_message(doc.isObject() ? doc.object() : QJsonObject());
    }

private:
    std::function<void(const QJsonObject &)> m_message;
};

class ViewHandle : public PluginWebPage
{
public:
    ViewHandle(QWebEngineProfile *profile, const QString &startScript, PluginWebEngine::Events events, QWidget *parent)
    {
        m_view = new QWebEngineView(parent);
        m_page = new ViewPage(profile, std::move(events.message), m_view);
        m_page->setBackgroundColor(Qt::transparent);
        m_view->setPage(m_page);
        if (events.loaded)
            QObject::connect(m_page, &QWebEnginePage::loadFinished, m_view, std::move(events.loaded));
        setStartScript(startScript);
    }
    ~ViewHandle() override
    {
        // Only load() makes a host, so a handle that just showed fixed text has no entry to
        // remove.
        if (!m_host.isEmpty())
            folders().remove(m_host);
        delete m_view; // and its page, before the profile can go
    }
    QWidget *widget() override { return m_view; }
    void load(const QString &folder, const QString &relative) override
    {
        // Links in the folder's own path are resolved once, here. A folder that doesn't exist
        // gives an empty path, and requestStarted then denies its requests.
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The host is made once and reused, so loading again replaces the folder in the map
        // instead of leaving an old entry behind. Its 32 lower-case hex digits come through QUrl
        // unchanged, which keeps the map lookup exact.
        if (m_host.isEmpty())
            m_host = QUuid::createUuid().toString(QUuid::Id128);
        folders().insert(m_host, root);
        QUrl url;
        url.setScheme(QString::fromLatin1(scheme));
        url.setHost(m_host);
        url.setPath(QLatin1Char('/') + relative);
        m_page->load(url);
    }
    // Qt loads this text as a data: URL, which is why the navigation check and the interceptor let
    // that scheme through.
    void setHtml(const QString &html) override { m_page->setHtml(html); }
    void runJavaScript(const QString &script) override
    {
        if (m_page)
            m_page->runJavaScript(script);
    }
    void setStartScript(const QString &script) override
    {
        QWebEngineScriptCollection &scripts = m_page->scripts();
        // Clearing first keeps a single start script, so a theme change doesn't leave the old
        // colours to run as well.
        scripts.clear();
        QWebEngineScript s;
        s.setName(QStringLiteral("vell"));
        s.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // The main world is the one the page's own scripts run in; in another they wouldn't see
        // `window.vell`.
        s.setWorldId(QWebEngineScript::MainWorld);
        s.setRunsOnSubFrames(false);
        // The channel comes first because the page API posts through the `window.webkit` object it
        // defines.
        s.setSourceCode(channelScript() + script);
        scripts.insert(s);
    }

private:
    // Guarded, because the parent widget may delete the view first; the destructor's delete then
    // meets a null pointer and does nothing.
    QPointer<QWebEngineView> m_view;
    QPointer<ViewPage> m_page;
    QString m_host;
};

class WebPluginViews : public QObject, public PluginWebEngine
{
public:
    // Pages from openView are children of their views, not of this object, so their handles must
    // be gone by now; PluginWebView::releaseEngine sees to that before it drops the engine.
    ~WebPluginViews() override
    {
        qDeleteAll(findChildren<QWebEnginePage *>());
        delete m_profile;
    }
    std::unique_ptr<PluginWebPage> openView(const QString &startScript, Events events, QWidget *parent) override
    {
        return std::make_unique<ViewHandle>(profile(), startScript, std::move(events), parent);
    }

private:
    QWebEngineProfile *profile()
    {
        if (m_profile)
            return m_profile;
        WebProfiles::prepare();
        m_profile = new QWebEngineProfile(this); // off the record
        WebProfiles::harden(m_profile);
        // The interceptor and the scheme handler are children of the profile, so they last exactly
        // as long as it does.
        m_profile->setUrlRequestInterceptor(new NoNetwork(m_profile));
        m_profile->installUrlSchemeHandler(scheme, new FolderScheme(m_profile));
        return m_profile;
    }

    QWebEngineProfile *m_profile = nullptr;
};

} // namespace

std::unique_ptr<PluginWebEngine> WebPluginViewsModule::makeEngine()
{
    // Qt takes custom schemes only before the web engine is in use. The profile is made later, at
    // the first openView, so registering here comes ahead of it.
    WebProfiles::registerSchemes();
    return std::make_unique<WebPluginViews>();
}
