/*
 * Shows one plug-in HTML view and carries messages between its page and the app. The constructor
 * gets the shared engine, opens a page with the prelude and the theme as its start script, then
 * loads the view's file and begins listening for agent events. Messages from the page go through
 * handleMessage, whose reply is a script that settles the page's promise; agent events reach the
 * page as scripts too. The engine and the set of living views are shared, so that releaseEngine
 * can take the pages down before the engine goes.
 */
#include "pluginwindows/PluginWebView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPluginLoader>
#include <QSet>
#include <QVBoxLayout>

#include "agents/records/AgentEvents.h"
#include "base/CommandBus.h"
#include "platform/ModuleLoader.h"
#include "platform/Platform.h"
#include "plugins/PluginHost.h"
#include "pluginwindows/PluginWebEngine.h"

namespace {

const QString moduleName = QStringLiteral("tobu-pluginviews.so");

// A JSON document holds an array or an object at its top, so any other value comes out as "{}".
QString compact(const QJsonValue &value)
{
    const QByteArray bytes = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(bytes);
}

std::unique_ptr<PluginWebEngine> &engineSlot()
{
    static std::unique_ptr<PluginWebEngine> engine;
    return engine;
}

QSet<PluginWebView *> &shown()
{
    static QSet<PluginWebView *> views;
    return views;
}

} // namespace

PluginWebEngine *PluginWebView::engine(QString *problem)
{
    // Loading is tried once, at the first call. When it fails, the null module and the reason in
    // `why` are kept, and later calls report the same text without trying again.
    static QString why;
    static PluginWebModule *module = [] {
        QStringList places{QCoreApplication::applicationDirPath() + QLatin1Char('/') + moduleName};
#ifdef TOBU_PLUGINVIEWS_MODULE_BUILT
        places << QStringLiteral(TOBU_PLUGINVIEWS_MODULE_BUILT);
#endif
        return loadModule<PluginWebModule>(places, moduleName, QStringLiteral("plug-in view module"), why);
    }();
    if (!module) {
        if (problem)
            *problem = why;
        return nullptr;
    }
    // The engine is made on demand, apart from the module: after releaseEngine the slot is empty,
    // while the module stays loaded.
    if (!engineSlot()) {
        engineSlot() = module->makeEngine();
        // The web engine's pages must go before the application object does.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { releaseEngine(); });
    }
    return engineSlot().get();
}

void PluginWebView::releaseEngine()
{
    // The pages use the engine's profile, so each view lets go of its page before the engine is
    // dropped. The widgets themselves live on without a page.
    for (PluginWebView *view : QSet<PluginWebView *>(shown()))
        view->teardown();
    engineSlot().reset();
}

PluginWebView::PluginWebView(const PluginViewRef &ref, const Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_ref(ref)
{
    shown().insert(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QString problem;
    PluginWebEngine *web = engine(&problem);
    // Without an engine the widget stays empty and m_page null. load() isn't reached then, which
    // matters because it uses m_page unchecked; setTheme and deliver test it themselves.
    if (!web) {
        qWarning().noquote() << problem;
        return;
    }
    PluginWebEngine::Events events;
    // The callbacks are handed to the engine, so they hold a guarded pointer and do nothing once
    // the view is gone.
    QPointer<PluginWebView> self(this);
    events.message = [self](const QJsonObject &body) {
        if (!self)
            return;
        if (const std::optional<QString> script = handleMessage(self->m_ref, body); script && self->m_page)
            self->m_page->runJavaScript(*script);
    };
    events.loaded = [self](bool ok) {
        if (self)
            emit self->loaded(ok);
    };
    // The start script is handed over before load(), so the first document already finds
    // `window.vell` and the colours when its own scripts run.
    m_page = web->openView(prelude(ref) + themeScript(theme), std::move(events), this);
    layout->addWidget(m_page->widget());
    load();
}

// Defined here, where PluginWebPage is a complete type, as the unique_ptr member needs that to
// delete the page.
PluginWebView::~PluginWebView()
{
    shown().remove(this);
    teardown();
}

void PluginWebView::setTheme(const Theme &theme)
{
    if (!m_page)
        return;
    // The start script only reaches documents created later, such as after a reload; the second
    // call restyles the one already open.
    m_page->setStartScript(prelude(m_ref) + themeScript(theme));
    m_page->runJavaScript(themeScript(theme));
}

void PluginWebView::load()
{
    const std::optional<PluginHost::Plugin> plugin = PluginHost::shared().plugin(m_ref.plugin);
    std::optional<PluginManifest::View> view;
    if (plugin && plugin->manifest.views)
        for (const PluginManifest::View &v : *plugin->manifest.views)
            if (v.id == m_ref.view) {
                view = v;
                break;
            }
    // A view whose plug-in or id isn't found gets the fixed text and no listener, so no events are
    // sent to it.
    if (!view) {
        m_page->setHtml(unavailable);
        return;
    }
    m_page->load(plugin->folder, view->file);
    m_listener = QUuid::createUuid();
    QPointer<PluginWebView> self(this);
    AgentEvents::listeners().insert(*m_listener, [self](const AgentEvents::Event &event) {
        if (self)
            self->deliver(event);
    });
}

void PluginWebView::deliver(const AgentEvents::Event &event)
{
    if (const std::optional<QString> script = eventScript(m_ref, event); script && m_page)
        m_page->runJavaScript(*script);
}

void PluginWebView::teardown()
{
    // The listener goes before the page it would write to. Both members are emptied, so a second
    // run does nothing: releaseEngine may have torn the view down before its destructor does.
    if (m_listener)
        AgentEvents::listeners().remove(*m_listener);
    m_listener.reset();
    m_page.reset();
}

// Each call parks its promise under the next id: the first posts id 1, and `__vellReply(1, ...)`
// settles and forgets it, so a second reply with that id is ignored. A reply with an `error`
// rejects the promise, any other resolves it with `result`. Event callbacks run one by one, and
// one that throws is logged without stopping the rest. The reference's JSON takes the place of %1
// as an object literal; since arg() fills the script, a new percent sign followed by a digit in it
// could be taken for a placeholder.
QString PluginWebView::prelude(const PluginViewRef &ref)
{
    const QString context = compact(ref.toJson());
    return QStringLiteral(R"JS((function(){
var nextId = 0, pending = {}, listeners = {};
function with_(base, extra) {
  if (extra) for (var k in extra) if (Object.prototype.hasOwnProperty.call(extra, k)) base[k] = extra[k];
  return base;
}
function call(method, params) {
  return new Promise(function (resolve, reject) {
    var id = ++nextId;
    pending[id] = { resolve: resolve, reject: reject };
    window.webkit.messageHandlers.vell.postMessage({ id: id, method: method, params: params || {} });
  });
}
window.__vellReply = function (id, json) {
  var p = pending[id];
  if (!p) return;
  delete pending[id];
  var reply = JSON.parse(json);
  if (reply.error) p.reject(new Error(reply.error)); else p.resolve(reply.result);
};
window.__vellEvent = function (json) {
  var event = JSON.parse(json);
  var fns = (listeners[event.type] || []).concat(listeners["*"] || []);
  for (var i = 0; i < fns.length; i++) {
    try { fns[i](event); } catch (e) { console.error(e); }
  }
};
window.vell = {
  context: %1,
  call: call,
  notes: {
    list: function (o) { return call("notes", o); },
    read: function (note) { return call("read", { note: note }); },
    append: function (note, text, o) { return call("append", with_({ note: note, text: text }, o)); },
    replace: function (note, o, n, x) { return call("replace", with_({ note: note, old: o, "new": n }, x)); }
  },
  todos: {
    every: function (o) { return call("todos", with_({ every: true }, o)); },
    add: function (text, o) { return call("add_todo", with_({ text: text }, o)); },
    complete: function (note, todo) { return call("complete_todo", { note: note, todo: todo }); },
    reopen: function (note, todo) { return call("reopen_todo", { note: note, todo: todo }); },
    setState: function (note, todo, state, message) {
      return call("set_todo_state", { note: note, todo: todo, state: state, message: message });
    }
  },
  events: { on: function (type, fn) { (listeners[type] = listeners[type] || []).push(fn); } },
  open: function (note, line) {
    window.webkit.messageHandlers.vell.postMessage({ open: { note: note, line: line || 0 } });
  }
};
})();)JS")
        .arg(context);
}

// Channels are cut to whole numbers from 0 to 255 and alpha keeps three decimals: black at half
// opacity gives "rgba(0,0,0,0.500)".
QString PluginWebView::cssRGBA(const QColor &color)
{
    const QColor c = color.toRgb().isValid() ? color.toRgb() : color;
    return QString::asprintf("rgba(%d,%d,%d,%.3f)", int(c.redF() * 255), int(c.greenF() * 255), int(c.blueF() * 255),
                             c.alphaF());
}

QString PluginWebView::themeScript(const Theme &theme)
{
    const QString css
        = QStringLiteral(":root{--bg:%1;--fg:%2;--muted:%3;--accent:%4;--line:%5;--card:%6;color-scheme:%7}")
              .arg(cssRGBA(theme.editorBG()), cssRGBA(theme.text()), cssRGBA(theme.secondary()),
                   cssRGBA(theme.accent()), cssRGBA(theme.separator()), cssRGBA(theme.codeBG()),
                   theme.isDark() ? QStringLiteral("dark") : QStringLiteral("light"));
    // The style element is found again by its id, so running the script twice replaces the colours
    // instead of adding a second sheet. The CSS sits unescaped between single quotes, so it must
    // hold no quote, backslash or line break.
    return QStringLiteral(
               "(function(){var s=document.getElementById('vell-theme');if(!s){s=document.createElement('style');"
               "s.id='vell-theme';(document.head||document.documentElement).appendChild(s);}"
               "s.textContent='%1';})();")
        .arg(css);
}

// JSON does the escaping: the text is written as the only element of an array and the brackets are
// cut off. For {"a":1} the array is ["{\"a\":1}"] and the result "{\"a\":1}", quotes included.
std::optional<QString> PluginWebView::jsStringLiteral(const QString &text)
{
    const QString array = compact(QJsonArray{text});
    if (array.size() < 2)
        return std::nullopt;
    return array.mid(1, array.size() - 2);
}

std::optional<QString> PluginWebView::handleMessage(const PluginViewRef &ref, const QJsonObject &body)
{
    const QJsonValue open = body.value(QStringLiteral("open"));
    if (open.isObject()) {
        const QJsonObject o = open.toObject();
        const QUuid note(o.value(QStringLiteral("note")).toString());
        // An open request whose note isn't a string with a valid id falls through to the checks
        // for a call, and is ignored if it has no id and method either.
        if (o.value(QStringLiteral("note")).isString() && !note.isNull()) {
            const QJsonValue line = o.value(QStringLiteral("line"));
            // Only a whole number counts as a line: 12 stays 12, while 2.5 differs from its
            // truncated 2 and becomes 0, as does a missing line.
            const bool whole = line.isDouble() && line.toDouble() == double(qint64(line.toDouble()));
            Platform::activate();
            emit CommandBus::shared().vellRevealTask(
                {{QStringLiteral("id"), note}, {QStringLiteral("line"), whole ? int(line.toDouble()) : 0}});
            return std::nullopt;
        }
    }
    const QJsonValue id = body.value(QStringLiteral("id"));
    const QJsonValue method = body.value(QStringLiteral("method"));
    if (!id.isDouble() || id.toDouble() != double(qint64(id.toDouble())) || !method.isString())
        return std::nullopt;
    const std::optional<PluginHost::Plugin> plugin = PluginHost::shared().plugin(ref.plugin);
    if (!plugin)
        return std::nullopt; // the page's promise stays pending
    const QJsonValue params = body.value(QStringLiteral("params"));
    // The manifest is fetched from the host for each message, so a call is judged by the
    // permissions the plug-in has now, not those it had when the view opened.
    const QJsonObject answer = PluginHost::request(
        method.toString(), params.isObject() ? params.toObject() : QJsonObject(), plugin->manifest);
    // The answer is encoded twice, as JSON and then as a string literal, because `__vellReply`
    // expects text and parses it itself.
    const std::optional<QString> literal = jsStringLiteral(compact(answer));
    if (!literal)
        return std::nullopt;
    // The literal is filled in last, so a "%1" or "%2" inside the answer isn't taken for a
    // placeholder. A call with id 7 gives `__vellReply(7, "...")`.
    return QStringLiteral("__vellReply(%1, %2)").arg(qint64(id.toDouble())).arg(*literal);
}

std::optional<QString> PluginWebView::eventScript(const PluginViewRef &ref, const AgentEvents::Event &event)
{
    const std::optional<PluginHost::Plugin> plugin = PluginHost::shared().plugin(ref.plugin);
    if (!plugin || !PluginHost::allows(QStringLiteral("todos"), plugin->manifest.permissions))
        return std::nullopt;
    QJsonObject o{{QStringLiteral("type"), event.type},
                  {QStringLiteral("note"), event.note},
                  {QStringLiteral("noteID"), event.noteID.toString(QUuid::WithoutBraces).toUpper()}};
    if (event.todo)
        o.insert(QStringLiteral("todo"), *event.todo);
    if (event.by)
        o.insert(QStringLiteral("by"), *event.by);
    const std::optional<QString> literal = jsStringLiteral(compact(o));
    if (!literal)
        return std::nullopt;
    // The test in front makes the script do nothing in a document that lacks the page API, such as
    // one where the start script hasn't run.
    return QStringLiteral("window.__vellEvent && __vellEvent(%1)").arg(*literal);
}
