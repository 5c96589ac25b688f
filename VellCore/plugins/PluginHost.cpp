#include "plugins/PluginHost.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>
#include <algorithm>

#include "agents/AgentAPI.h"
#include "agents/AgentEvents.h"
#include "agents/AgentStore.h"
#include "agents/AgentViews.h"
#include "platform/AppSupport.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/NotificationCenter.h"
#include "platform/ReadTextFile.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginPrelude.h"
#include "plugins/ScriptClock.h"
#include "store/NoteStore.h"

namespace {

const QString disabledKey = QStringLiteral("pluginsDisabled");
const QString notRunning = QStringLiteral("The plugin isn\u2019t running.");
bool g_inApplication = false;

const QStringList &readMethods()
{
    static const QStringList m{"notes", "read", "todos", "current", "my_todos", "todo"};
    return m;
}

const QStringList &writeMethods()
{
    static const QStringList m{"add_todo", "complete_todo", "reopen_todo",   "append",
                               "replace",  "create_note",   "set_todo_state"};
    return m;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

PluginHost &PluginHost::shared()
{
    static PluginHost host;
    return host;
}

PluginHost::PluginHost()
{
    // The listener registry must outlive the shared host, which leaves it at exit: made first, it
    // goes last.
    (void)AgentEvents::listeners();
    // The engines go while Qt still runs, not among the statics at exit.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_contexts.clear(); });
    m_badgeWork.setSingleShot(true);
    m_badgeWork.setInterval(badgeDelayMs);
    connect(&m_badgeWork, &QTimer::timeout, this, &PluginHost::refreshBadges);
}

PluginHost::~PluginHost()
{
    if (m_listening)
        AgentEvents::listeners().remove(m_listener);
    m_contexts.clear();
}

QString PluginHost::folder()
{
    return AppSupport::directory() + QStringLiteral("/Plugins");
}

void PluginHost::setInApplication(bool on)
{
    g_inApplication = on;
}

bool PluginHost::inApplication()
{
    return g_inApplication;
}

int PluginHost::indexOfPlugin(const QString &id) const
{
    for (int i = 0; i < m_plugins.size(); ++i)
        if (m_plugins[i].manifest.id == id)
            return i;
    return -1;
}

std::optional<PluginHost::Plugin> PluginHost::plugin(const QString &id) const
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return std::nullopt;
    return m_plugins[i];
}

QList<PluginHost::ViewEntry> PluginHost::views() const
{
    QList<ViewEntry> out;
    for (const Plugin &p : m_plugins)
        if (p.enabled && p.manifest.views)
            for (const PluginManifest::View &v : *p.manifest.views)
                out.append({p.manifest, v});
    return out;
}

QList<PluginHost::Command> PluginHost::commands() const
{
    QList<Command> out;
    for (const Plugin &p : m_plugins)
        if (p.enabled)
            out.append(p.commands);
    return out;
}

QList<PluginUI::SidebarItem> PluginHost::sidebarItems() const
{
    QList<PluginUI::SidebarItem> out;
    for (const Plugin &p : m_plugins)
        if (p.enabled)
            out.append(p.sidebarItems);
    return out;
}

QList<PluginUI::ToolbarItem> PluginHost::toolbarItems() const
{
    QList<PluginUI::ToolbarItem> out;
    for (const Plugin &p : m_plugins)
        if (p.enabled)
            out.append(p.toolbarItems);
    return out;
}

// ---- Loading ----

void PluginHost::loadAll()
{
    m_contexts.clear();
    m_badges.clear();
    const QString root = scanFolder();
    (void)FileIO::createDirectory(root);
    const QStringList off = Defaults::standard().stringList(disabledKey).value_or(QStringList());
    const QSet<QString> disabled(off.begin(), off.end());

    QStringList entries;
    for (const QString &name :
         QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        entries.append(root + QLatin1Char('/') + name);
    std::sort(entries.begin(), entries.end());

    QList<Plugin> found;
    QSet<QString> ids;
    for (const QString &entry : entries) {
        const std::optional<QByteArray> bytes = readRegularFile(entry + QStringLiteral("/manifest.json"));
        if (!bytes)
            continue;
        Plugin p;
        p.folder = entry;
        Result<PluginManifest> manifest = PluginManifest::fromJsonText(*bytes);
        if (!manifest) {
            const QString name = QFileInfo(entry).fileName();
            p.manifest.id = name;
            p.manifest.name = name;
            p.manifest.version = QStringLiteral("?");
            p.enabled = false;
            p.error = QStringLiteral("manifest.json can\u2019t be read");
        } else {
            p.manifest = std::move(manifest).value();
            p.enabled = !disabled.contains(p.manifest.id);
            if (p.manifest.commands)
                for (const PluginManifest::DeclaredCommand &c : *p.manifest.commands)
                    p.commands.append({p.manifest.id, c.id, c.name});
        }
        if (ids.contains(p.manifest.id))
            continue; // the first folder in path order wins
        ids.insert(p.manifest.id);
        found.append(std::move(p));
    }
    m_plugins = std::move(found);
    emit pluginsChanged();

    QStringList enabled;
    for (const Plugin &p : std::as_const(m_plugins))
        if (p.enabled)
            enabled.append(p.manifest.id);
    for (const QString &id : std::as_const(enabled))
        start(id);

    if (!m_listening) {
        m_listening = true;
        m_listener = QUuid::createUuid();
        AgentEvents::listeners().insert(m_listener, [this](const AgentEvents::Event &e) { eventArrived(e); });
    }
}

void PluginHost::addExamples()
{
    const QString examples = PluginFiles::examplesFolder();
    if (!QFileInfo(examples).isDir())
        return;
    const QString root = scanFolder();
    (void)FileIO::createDirectory(root);
    for (const QString &name : QDir(examples).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString to = root + QLatin1Char('/') + name;
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
            continue; // an installed example is the user's own
        (void)PluginFiles::copyTree(examples + QLatin1Char('/') + name, to);
    }
    loadAll();
}

void PluginHost::setEnabled(const QString &id, bool on)
{
    const QStringList list = Defaults::standard().stringList(disabledKey).value_or(QStringList());
    QSet<QString> off(list.begin(), list.end());
    if (on)
        off.remove(id);
    else
        off.insert(id);
    QStringList stored(off.begin(), off.end());
    stored.sort();
    Defaults::standard().setStringList(disabledKey, stored);
    loadAll();
}

void PluginHost::start(const QString &id)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    const Plugin p = m_plugins[i];
    const QString main = p.manifest.main.value_or(QStringLiteral("main.js"));
    const QString fileName = QFileInfo(main).fileName();
    const std::optional<QString> path = PluginFiles::inside(p.folder, main);
    const std::optional<QByteArray> bytes = path ? readRegularFile(*path) : std::nullopt;
    if (!bytes) {
        fail(id, QStringLiteral("no ") + fileName);
        return;
    }
    auto context = std::make_unique<PluginContext>(*this, id, p.manifest);
    QJSEngine &engine = context->engine();
    m_contexts[id] = std::move(context);

    const auto evaluate = [&](const QString &program, const QString &source) {
        QStringList trace;
        if (!m_clock)
            m_clock = std::make_unique<ScriptClock>();
        m_clock->begin(&engine, m_timeLimitMs);
        const QJSValue result = engine.evaluate(program, source, 1, &trace);
        const bool stopped = m_clock->end();
        if (stopped)
            fail(id, stoppedMessage());
        else if (!trace.isEmpty() || result.isError())
            fail(id, result.isUndefined() ? QStringLiteral("unknown error") : result.toString());
        return !stopped;
    };
    if (!evaluate(PluginPrelude::bridge() + PluginPrelude::api(), PluginPrelude::sourceAddress))
        return;
    evaluate(QString::fromUtf8(*bytes), QUrl::fromLocalFile(*path).toString());
}

QString PluginHost::stoppedMessage() const
{
    return QStringLiteral("stopped: the script ran longer than %1 s").arg(m_timeLimitMs / 1000.0);
}

void PluginHost::appendLog(const QString &id, const QString &line)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    QStringList &log = m_plugins[i].log;
    log.append(line);
    if (log.size() > maxLogLines)
        log.remove(0, log.size() - maxLogLines);
    qInfo().noquote() << QStringLiteral("Plugin %1: %2").arg(id, line);
    emit pluginsChanged();
}

void PluginHost::fail(const QString &id, const QString &message)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    m_plugins[i].error = message;
    appendLog(id, QStringLiteral("error: ") + message);
}

void PluginHost::notify(const QString &id, const QString &name, const QString &text)
{
    appendLog(id, QStringLiteral("notify: ") + text);
    if (!g_inApplication)
        return;
    NotificationRequest request;
    request.identifier = QStringLiteral("plugin-") + uuidText(QUuid::createUuid());
    request.title = name;
    request.body = text;
    NotificationCenter::shared().add(request);
}

std::optional<QString> PluginHost::callEntry(const QString &id, const QString &name, const QStringList &args)
{
    m_lastCallStopped = false;
    const auto it = m_contexts.find(id);
    if (it == m_contexts.end())
        return std::nullopt;
    QJSEngine &engine = it->second->engine();
    QJSValue fn = it->second->function(name);
    if (!fn.isCallable())
        return std::nullopt;
    QJSValueList values;
    for (const QString &a : args)
        values.append(QJSValue(a));
    if (!m_clock)
        m_clock = std::make_unique<ScriptClock>();
    m_clock->begin(&engine, m_timeLimitMs);
    const QJSValue result = fn.call(values);
    if (m_clock->end()) {
        m_lastCallStopped = true;
        fail(id, stoppedMessage());
        return std::nullopt;
    }
    if (result.isError()) {
        fail(id, result.toString());
        return std::nullopt;
    }
    return result.toString();
}

// ---- Calls and permissions ----

bool PluginHost::allows(const QString &method, const std::optional<QStringList> &permissions)
{
    const QStringList granted = permissions.value_or(QStringList());
    if (readMethods().contains(method))
        return granted.contains(QStringLiteral("notes.read")) || granted.contains(QStringLiteral("notes.write"));
    if (writeMethods().contains(method))
        return granted.contains(QStringLiteral("notes.write"));
    return false;
}

QJsonObject PluginHost::request(const QString &method, const QJsonObject &params, const PluginManifest &plugin)
{
    if (!allows(method, plugin.permissions))
        return {{QStringLiteral("error"),
                 plugin.name + QStringLiteral(" doesn\u2019t have permission for ") + method
                     + QStringLiteral(" (manifest.json permissions)")}};
    const QJsonObject request{
        {QStringLiteral("method"), method}, {QStringLiteral("params"), params}, {QStringLiteral("agent"), plugin.name}};
    return AgentAPI::handle(request, std::nullopt);
}

QString PluginHost::bridgeCall(const QString &, const PluginManifest &manifest, const QString &method,
                               const QString &params)
{
    const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8());
    return compact(request(method, doc.isObject() ? doc.object() : QJsonObject(), manifest));
}

// ---- Commands and events ----

void PluginHost::registerCommand(const QString &id, const QString &command, const QString &title)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    QList<Command> &list = m_plugins[i].commands;
    list.removeIf([&](const Command &c) { return c.command == command; });
    list.append({id, command, title});
    emit pluginsChanged();
}

void PluginHost::listen(const QString &id, const QString &type)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    m_plugins[i].listens.insert(type);
    emit pluginsChanged();
}

void PluginHost::run(const Command &command, const std::optional<QUuid> &note)
{
    if (!m_contexts.count(command.plugin))
        return;
    std::optional<QUuid> target = note;
    if (!target && AgentAPI::context())
        target = AgentAPI::context()().first;
    callEntry(command.plugin, QStringLiteral("__vellRun"),
              {command.command, target && !target->isNull() ? uuidText(*target) : QString()});
}

QJsonObject PluginHost::eventObject(const AgentEvents::Event &event)
{
    QJsonObject o{{QStringLiteral("type"), event.type},
                  {QStringLiteral("note"), event.note},
                  {QStringLiteral("noteID"), uuidText(event.noteID)},
                  {QStringLiteral("seq"), event.seq}};
    if (event.todo)
        o.insert(QStringLiteral("todo"), *event.todo);
    if (event.line)
        o.insert(QStringLiteral("line"), *event.line);
    if (event.assignee)
        o.insert(QStringLiteral("assignee"), *event.assignee);
    if (event.by)
        o.insert(QStringLiteral("by"), *event.by);
    return o;
}

void PluginHost::eventArrived(const AgentEvents::Event &event)
{
    emitEvent(event);
    if (event.type != QLatin1String("session_status"))
        scheduleBadgeRefresh();
}

void PluginHost::emitEvent(const AgentEvents::Event &event)
{
    QString text;
    // By id, since a listener's script can change the list's records while the event goes round.
    QStringList ids;
    for (const Plugin &p : std::as_const(m_plugins))
        ids.append(p.manifest.id);
    for (const QString &id : std::as_const(ids)) {
        const int i = indexOfPlugin(id);
        if (i < 0)
            continue;
        const Plugin &p = m_plugins[i];
        if (!p.enabled)
            continue;
        if (!p.listens.contains(event.type) && !p.listens.contains(QStringLiteral("*")))
            continue;
        if (event.by && *event.by == p.manifest.name)
            continue; // a plug-in doesn't hear about its own changes
        const QStringList granted = p.manifest.permissions.value_or(QStringList());
        if (std::none_of(granted.begin(), granted.end(),
                         [](const QString &g) { return g.startsWith(QLatin1String("notes.")); }))
            continue;
        if (!m_contexts.count(id))
            continue;
        if (text.isEmpty())
            text = compact(eventObject(event));
        callEntry(id, QStringLiteral("__vellEmit"), {text});
    }
}

// ---- Registration ----

void PluginHost::registerUI(const QString &id, const QString &kind, const QString &json)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    Plugin &p = m_plugins[i];
    if (kind == QLatin1String("sidebar")) {
        Result<PluginUI::SidebarItem> item = PluginUI::SidebarItem::fromJson(doc.object());
        if (!item || !doc.isObject())
            return;
        item.value().plugin = id;
        p.sidebarItems.removeIf([&](const PluginUI::SidebarItem &s) { return s.id == item->id; });
        p.sidebarItems.append(item.value());
    } else if (kind == QLatin1String("page")) {
        Result<PluginUI::Page> page = PluginUI::Page::fromJson(doc.object());
        if (!page || !doc.isObject())
            return;
        AgentViews::admitPage(id, page.value());
        p.pages.removeIf([&](const PluginUI::Page &s) { return s.id == page->id; });
        p.pages.append(page.value());
    } else if (kind == QLatin1String("toolbar")) {
        Result<PluginUI::ToolbarItem> item = PluginUI::ToolbarItem::fromJson(doc.object());
        if (!item || !doc.isObject())
            return;
        item.value().plugin = id;
        p.toolbarItems.removeIf([&](const PluginUI::ToolbarItem &s) { return s.id == item->id; });
        p.toolbarItems.append(item.value());
    } else {
        return;
    }
    emit pluginsChanged();
}

// ---- Pages and badges ----

std::optional<PluginUI::Page> PluginHost::page(const PluginUI::PageRef &ref) const
{
    const int i = indexOfPlugin(ref.plugin);
    if (i < 0)
        return std::nullopt;
    for (const PluginUI::Page &p : m_plugins[i].pages)
        if (p.id == ref.page)
            return p;
    return std::nullopt;
}

QString PluginHost::pageContext(const PluginUI::PageRef &ref)
{
    return compact({{QStringLiteral("page"), ref.page}, {QStringLiteral("folder"), ref.folder}});
}

Result<PluginUI::Board> PluginHost::board(const PluginUI::PageRef &ref)
{
    if (!m_contexts.count(ref.plugin))
        return Result<PluginUI::Board>::failure(notRunning);
    const std::optional<QString> text
        = callEntry(ref.plugin, QStringLiteral("__vellPageLoad"), {ref.page, pageContext(ref)});
    if (!text)
        return Result<PluginUI::Board>::failure(m_lastCallStopped ? stoppedMessage() : notRunning);
    const QByteArray bytes = text->toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject() && doc.object().value(QStringLiteral("__error")).isString())
        return Result<PluginUI::Board>::failure(doc.object().value(QStringLiteral("__error")).toString());
    Result<PluginUI::Board> board = PluginUI::Board::fromJsonText(bytes);
    if (!board)
        return Result<PluginUI::Board>::failure(QStringLiteral("The page\u2019s content isn\u2019t a board: ")
                                                + board.error());
    return board;
}

std::optional<QString> PluginHost::move(const PluginUI::Board::Card &card, const QString &column,
                                        const PluginUI::PageRef &ref)
{
    if (!m_contexts.count(ref.plugin))
        return notRunning;
    // A write the store refuses inside the move is told once, in the board's banner, with the
    // store's reason: the plug-in's requests still answer it as they always do, and its own answer
    // goes to the banner when the store had nothing to say.
    NoteStore::HeldFailures held(AgentStore::get(), NoteStore::HeldFailures::Telling::byOwner);
    const std::optional<QString> text = callEntry(ref.plugin, QStringLiteral("__vellPageMove"),
                                                  {ref.page, compact(card.toJson()), column, pageContext(ref)});
    if (std::optional<QString> refused = held.takeLatest())
        return refused;
    if (!text || text->isEmpty() || *text == QLatin1String("undefined"))
        return std::nullopt;
    return text;
}

std::optional<QString> PluginHost::computeBadge(const PluginUI::SidebarItem &item)
{
    const std::optional<QString> text = callEntry(item.plugin, QStringLiteral("__vellBadge"), {item.id});
    if (!text || text->isEmpty() || *text == QLatin1String("undefined") || *text == QLatin1String("0"))
        return std::nullopt;
    return text;
}

std::optional<QString> PluginHost::badge(const PluginUI::SidebarItem &item)
{
    const QString key = item.plugin + QLatin1Char('.') + item.id;
    const auto it = m_badges.constFind(key);
    if (it != m_badges.constEnd())
        return *it;
    const std::optional<QString> value = computeBadge(item);
    m_badges.insert(key, value);
    return value;
}

void PluginHost::scheduleBadgeRefresh()
{
    if (!g_inApplication)
        return;
    m_badgeWork.start(); // a pending refresh is put off: one refresh after a burst
}

void PluginHost::refreshBadges()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QList<PluginUI::SidebarItem> items = sidebarItems();
    bool changed = false;
    for (const PluginUI::SidebarItem &item : items) {
        const std::optional<QString> value = computeBadge(item);
        const QString key = item.plugin + QLatin1Char('.') + item.id;
        const auto it = m_badges.constFind(key);
        if (it != m_badges.constEnd() && *it == value)
            continue;
        m_badges.insert(key, value);
        changed = true;
    }
    if (changed)
        emit badgesChanged();
}
