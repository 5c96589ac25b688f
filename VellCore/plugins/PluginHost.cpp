/*
 * Keeps the list of installed plug-ins and runs the script of each enabled one in a helper process
 * of its own. Loading reads the manifests into m_plugins, then start and launch give a plug-in its
 * record in m_running and its runner number in m_byRunner. Commands, events, pages and badges
 * become tasks in that record's queue; sendNext passes them on one at a time, and finishCall or
 * helperEnded takes the answer back to whoever asked. While a call runs, the script's own requests
 * and registrations come in through handle. Scripts that keep being stopped are turned off, and a
 * reload replaces all records.
 */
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

#include "agentmethods/AgentMethods.h"
#include "agents/api/AgentAPI.h"
#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "agents/records/AgentEvents.h"
#include "platform/AppSupport.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/NotificationCenter.h"
#include "platform/ReadTextFile.h"
#include "platform/Workers.h"
#include "pluginrunner/PluginWire.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginRunners.h"
#include "store/NoteStore.h"

namespace {

// Lists what is off, not what is on, so a plug-in that was just put in the folder starts enabled.
const QString disabledKey = QStringLiteral("pluginsDisabled");
// The plug-ins the host turned off itself (and are off still), so that their records say why.
const QString turnedOffKey = QStringLiteral("pluginsTurnedOff");
const QString notRunning = QStringLiteral("The plugin isn\u2019t running.");
// While this is false, notify writes to the log alone and no badge refresh is scheduled.
bool g_inApplication = false;

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The form in which scripts get note ids, both as the argument of a command and as an event's
// noteID.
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
    // The listener registry and the owner of the helpers' thread must outlive the shared host,
    // which leaves them at exit: made first, they go last.
    (void)AgentEvents::listeners();
    (void)Workers::shared();
    // The helpers end while Qt still runs, not among the statics at exit.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // Walked as a copy because drop erases from m_running, which would invalidate an
            // iterator into the map itself.
            const std::map<QString, Running> running = m_running;
            for (const auto &[id, r] : running)
                drop(id);
            // Comes after the drops, which still need the runners to stop each helper.
            m_runners.reset();
        });
    // notify measures its window with this clock, so it has to run before the first script can
    // notify.
    m_notifyClock.start();
    m_badgeWork.setSingleShot(true);
    m_badgeWork.setInterval(badgeDelayMs);
    connect(&m_badgeWork, &QTimer::timeout, this, &PluginHost::refreshBadges);
}

PluginHost::~PluginHost()
{
    // The registered callback holds this host's address, so it must not stay in the registry after
    // the host is gone.
    if (m_listening)
        AgentEvents::listeners().remove(m_listener);
    m_runners.reset();
}

QString PluginHost::folder()
{
    return AppSupport::directory() + QStringLiteral("/Plugins");
}

void PluginHost::setInApplication(bool on)
{
    g_inApplication = on;
}

// Gives -1 for an unknown id. The index holds until the list is next replaced, so code that may
// have set off a reload looks the id up again instead of keeping the number.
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

// Read from the manifests alone, so the views of an enabled plug-in are there even when its script
// failed to start.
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
    // The calls that were still waiting go to the plug-in's new helper, when it has one: what the
    // window asked for is answered after a reload too.
    std::map<QString, std::deque<Task>> waiting;
    // The queues are taken out before the drops below, because drop answers whatever it still
    // finds as not running. The call under way is not rescued: it is answered that way, since its
    // helper ends with it.
    for (auto &[id, running] : m_running) {
        waiting[id] = std::move(running.queue);
        // A moved-from deque has no promised content; clearing it makes sure that drop finds
        // nothing there to answer a second time.
        running.queue.clear();
    }
    // The ids are collected first because each drop erases its entry from the map.
    const QStringList running = [this] {
        QStringList ids;
        for (const auto &[id, r] : m_running)
            ids.append(id);
        return ids;
    }();
    for (const QString &id : running)
        drop(id);
    // Cleared after the drops, since a badge call that was under way has just been answered and
    // has put an empty value in the cache.
    m_badges.clear();
    m_badgesAsked.clear();
    // Badge answers that come later carry the old number and are ignored. The badge tasks still
    // held in waiting are such a case: they are answered further down, after this step.
    ++m_badgeRound;
    const QString root = scanFolder();
    (void)FileIO::createDirectory(root);
    const QStringList off = Defaults::standard().stringList(disabledKey).value_or(QStringList());
    const QSet<QString> disabled(off.begin(), off.end());
    const QStringList stopped = Defaults::standard().stringList(turnedOffKey).value_or(QStringList());
    const QSet<QString> turnedOff(stopped.begin(), stopped.end());

    QStringList entries;
    for (const QString &name :
         QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        entries.append(root + QLatin1Char('/') + name);
    // Plain code unit order, the same in any locale, so that two folders with one id are settled
    // the same way at each load.
    std::sort(entries.begin(), entries.end());

    QList<Plugin> found;
    QSet<QString> ids;
    for (const QString &entry : entries) {
        // A folder without a readable manifest.json is passed over in silence. One whose manifest
        // is there but can't be parsed is listed below with an error, so that the user sees why it
        // doesn't run.
        const std::optional<QByteArray> bytes = readRegularFile(entry + QStringLiteral("/manifest.json"));
        if (!bytes)
            continue;
        Plugin p;
        p.folder = entry;
        Result<PluginManifest> manifest = PluginManifest::fromJsonText(*bytes);
        if (!manifest) {
            // The folder's name stands in for the id, which the log and the lookups need. Such an
            // entry stays disabled and so is not started.
            const QString name = QFileInfo(entry).fileName();
            p.manifest.id = name;
            p.manifest.name = name;
            p.manifest.version = QStringLiteral("?");
            p.enabled = false;
            p.error = QStringLiteral("manifest.json can\u2019t be read");
        } else {
            p.manifest = std::move(manifest).value();
            p.enabled = !disabled.contains(p.manifest.id);
            // The second list counts only together with the first: an id that is in turnedOffKey
            // but not in disabledKey is simply enabled.
            if (!p.enabled && turnedOff.contains(p.manifest.id)) {
                p.turnedOff = true;
                p.error = turnedOffMessage();
            }
            // Declared commands are offered before the script has run, and also while the plug-in
            // is off, though commands() then leaves them out. A script that registers the same
            // command later replaces the entry.
            if (p.manifest.commands)
                for (const PluginManifest::DeclaredCommand &c : *p.manifest.commands)
                    p.commands.append({p.manifest.id, c.id, c.name});
        }
        if (ids.contains(p.manifest.id))
            continue; // the first folder in path order wins
        ids.insert(p.manifest.id);
        found.append(std::move(p));
    }
    // In place before the first start: start, fail and the registrations all find the plug-in
    // through this list.
    m_plugins = std::move(found);
    emit pluginsChanged();

    // The ids are copied out because a start that fails writes to m_plugins and emits
    // pluginsChanged in the middle of the loop.
    QStringList enabled;
    for (const Plugin &p : std::as_const(m_plugins))
        if (p.enabled)
            enabled.append(p.manifest.id);
    for (const QString &id : std::as_const(enabled))
        start(id);
    for (auto &[id, tasks] : waiting) {
        // Looked up after the starts, so a plug-in that was removed, disabled or failed to start
        // has no record and its waiting calls are answered as not running. For the others pushing
        // is enough: the start is already the current task, and its end sends the next one.
        const auto it = m_running.find(id);
        for (Task &task : tasks) {
            // Badges are asked for afresh after a reload.
            if (it != m_running.end() && task.function != QLatin1String("__vellBadge"))
                it->second.queue.push_back(std::move(task));
            else
                deliver(task, Outcome{false, {}, {}, {}});
        }
    }

    // Registered at the first load and kept through later ones. A second registration would bring
    // each event to the plug-ins twice.
    if (!m_listening) {
        m_listening = true;
        m_listener = QUuid::createUuid();
        AgentEvents::listeners().insert(m_listener, [this](const AgentEvents::Event &e) { eventArrived(e); });
    }
    emit reloaded();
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
        // exists() follows links and is false for a dangling one, so the link itself is tested as
        // well: nothing is written through it.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
            continue; // an installed example is the user's own
        (void)PluginFiles::copyTree(examples + QLatin1Char('/') + name, to);
    }
    loadAll();
}

namespace {

// Adds the id to a stored list of ids, or takes it out.
void storeInList(const QString &key, const QString &id, bool in)
{
    const QStringList list = Defaults::standard().stringList(key).value_or(QStringList());
    // The set makes adding an id twice or removing an absent one harmless.
    QSet<QString> ids(list.begin(), list.end());
    if (in)
        ids.insert(id);
    else
        ids.remove(id);
    QStringList stored(ids.begin(), ids.end());
    // A hash set has no fixed order; sorted, the same ids are stored as the same list.
    stored.sort();
    Defaults::standard().setStringList(key, stored);
}

} // namespace

void PluginHost::setEnabled(const QString &id, bool on)
{
    storeInList(disabledKey, id, !on);
    // Either way the user decided: a plug-in the host turned off is the host's no more.
    storeInList(turnedOffKey, id, false);
    // A full reload, so the helpers of the other plug-ins start afresh too. Their waiting calls
    // are carried over; a call under way is answered as not running.
    loadAll();
}

QString PluginHost::turnedOffMessage()
{
    return QStringLiteral("Turned off: its script was stopped %1 times in a row. Turn it on to try it again.")
        .arg(stopsBeforeTurningOff);
}

// Ends this one plug-in without a reload, since it is reached while a stopped call or an ended
// helper is being handled and the others should run on. The two stored lists make the next load
// come to the same state.
void PluginHost::turnOff(const QString &id)
{
    drop(id);
    storeInList(disabledKey, id, true);
    storeInList(turnedOffKey, id, true);
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    m_plugins[i].enabled = false;
    m_plugins[i].turnedOff = true;
    // The badges of its items go with it.
    for (const PluginUI::SidebarItem &item : std::as_const(m_plugins[i].sidebarItems))
        m_badges.remove(item.plugin + QLatin1Char('.') + item.id);
    // Comes after the flags are set, because fail emits pluginsChanged and its receivers should
    // find the plug-in already off.
    fail(id, turnedOffMessage());
}

void PluginHost::start(const QString &id)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    // A copy, since fail writes to the list's record and tells listeners that may change the list.
    const Plugin p = m_plugins[i];
    const QString main = p.manifest.main.value_or(QStringLiteral("main.js"));
    const QString fileName = QFileInfo(main).fileName();
    const std::optional<QString> path = PluginFiles::inside(p.folder, main);
    const std::optional<QByteArray> bytes = path ? readRegularFile(*path) : std::nullopt;
    if (!bytes) {
        // Names the file without its folders: a main of lib/app.js gives the message "no app.js".
        fail(id, QStringLiteral("no ") + fileName);
        return;
    }
    // loadAll dropped the earlier records, so this makes a new one. The script's text is kept in
    // it, and a restart after a stop runs that same text without reading the file again.
    Running &running = m_running[id];
    running.manifest = p.manifest;
    running.script = QString::fromUtf8(*bytes);
    running.source = QUrl::fromLocalFile(*path).toString();
    launch(running, id);
}

QString PluginHost::stoppedMessage() const
{
    // Divided as a fraction: 1500 ms reads as 1.5 s, where whole numbers would give 1.
    return QStringLiteral("stopped: the script ran longer than %1 s").arg(m_timeLimitMs / 1000.0);
}

void PluginHost::appendLog(const QString &id, const QString &line)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    QStringList &log = m_plugins[i].log;
    log.append(line);
    // The oldest lines go first, so the log holds the latest maxLogLines.
    if (log.size() > maxLogLines)
        log.remove(0, log.size() - maxLogLines);
    qInfo().noquote() << QStringLiteral("Plugin %1: %2").arg(id, line);
    emit pluginsChanged();
}

// The message becomes the plug-in's shown error and a log line. A later call that succeeds doesn't
// clear it; the next load does, by building the record anew. For an id that is no longer listed
// nothing happens.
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
    // A script that notifies in a loop would bury the desktop under notifications and keep the
    // window busy posting them: past the bound they are logged only, and the log says so once.
    std::deque<qint64> &times = m_notified[id];
    const qint64 now = m_notifyClock.elapsed();
    // A sliding window. If the bound were 3 in 10 s, with posts at 0, 1 and 2 s, one at 5 s would
    // be held back and one at 10 s would pass, because the first is then exactly 10 s old and
    // leaves. Held ones are not added to the times, so a script that keeps notifying doesn't
    // lengthen its own wait.
    while (!times.empty() && now - times.front() >= notifyWindowMs)
        times.pop_front();
    if (int(times.size()) >= maxNotifications) {
        if (!m_notifyHeld.contains(id)) {
            m_notifyHeld.insert(id);
            appendLog(id,
                      QStringLiteral("notifications held back: more than %1 in %2 s")
                          .arg(maxNotifications)
                          .arg(notifyWindowMs / 1000));
        }
        return;
    }
    // Once one gets through, the next time the bound is hit is logged again.
    m_notifyHeld.remove(id);
    times.push_back(now);
    NotificationRequest request;
    // A new identifier for each request, so no two notifications of a plug-in share one.
    request.identifier = QStringLiteral("plugin-") + uuidText(QUuid::createUuid());
    request.title = name;
    request.body = text;
    NotificationCenter::shared().add(request);
}

QString PluginHost::memoryMessage()
{
    // The limit is in bytes: 268435456 would read as 256 MB.
    return QStringLiteral("stopped: the script used more than %1 MB of memory")
        .arg(PluginWire::memoryLimit / (1024 * 1024));
}

// ---- The helpers ----

namespace Op = PluginWire::Op;
namespace Key = PluginWire::Key;

PluginRunners &PluginHost::runners()
{
    // Made at the first start and connected once. Both signals carry the runner's number, which
    // m_byRunner turns back into a plug-in.
    if (!m_runners) {
        m_runners = std::make_unique<PluginRunners>();
        connect(m_runners.get(), &PluginRunners::received, this, &PluginHost::received);
        connect(m_runners.get(), &PluginRunners::ended, this, [this](quint64 runner, const PluginRunners::End &end) {
            helperEnded(runner, end.exitCode, end.signal, end.broke, end.started, end.problem);
        });
    }
    return *m_runners;
}

void PluginHost::launch(Running &running, const QString &id)
{
    // Set when a live helper is replaced, as after a stop for memory; at a first start, or after
    // the helper ended by itself, it is 0. The number leaves m_byRunner before the stop, so late
    // messages and the end of the old helper are no longer taken for this plug-in's.
    if (running.runner) {
        m_byRunner.remove(running.runner);
        runners().stop(running.runner);
    }
    running.runner = runners().start();
    // drop erases the record that running refers to, so nothing may touch it after this.
    if (!running.runner) {
        // The application is quitting: nothing starts any more.
        drop(id);
        return;
    }
    m_byRunner.insert(running.runner, id);
    // Each helper has to prove itself anew: helperEnded reads this to tell a helper that can't run
    // here from a script that brought it down.
    running.heard = false;
    // The start goes first: whatever waited was meant for a running script.
    Q_ASSERT(!running.current);
    // A task with an empty function name stands for the start; sendNext tells it from a call by
    // that.
    running.queue.push_front(Task{});
    sendNext(id);
}

void PluginHost::enqueue(const QString &id, Task task)
{
    const auto it = m_running.find(id);
    // A caller for a plug-in that isn't running still gets its answer, so nobody waits for good.
    if (it == m_running.end()) {
        deliver(task, Outcome{false, {}, {}, {}});
        return;
    }
    it->second.queue.push_back(std::move(task));
    sendNext(id);
}

void PluginHost::sendNext(const QString &id)
{
    const auto it = m_running.find(id);
    if (it == m_running.end())
        return;
    Running &r = it->second;
    // One call at a time for each plug-in: the next goes out when finishCall has cleared the
    // current one or a new helper has been launched.
    if (r.current || r.queue.empty())
        return;
    r.current = std::move(r.queue.front());
    r.queue.pop_front();
    Task &task = *r.current;
    if (task.function.isEmpty()) {
        // The start is number 0 and calls count up before they are sent, so a done message can be
        // matched to its task. The count lives in the record and goes on through a restart.
        task.number = 0;
        runners().send(r.runner,
                       {{Key::op, Op::start},
                        {Key::name, r.manifest.name},
                        {Key::script, r.script},
                        {Key::source, r.source},
                        {Key::timeLimitMs, m_timeLimitMs}});
        return;
    }
    task.number = ++r.calls;
    // An event's body was already made in emitEvent. It doesn't contain the number, which is why
    // several plug-ins can share it.
    if (task.body.isEmpty())
        task.body = PluginWire::callBody(task.function, task.args);
    runners().send(r.runner, PluginWire::callLine(task.number, task.body));
}

// Gives a task its one answer. Tasks with a receiver are answered through the receiver's event
// queue, so the answer is let go when the receiver no longer exists.
void PluginHost::deliver(Task &task, const Outcome &outcome)
{
    if (!task.done)
        return;
    // Badge answers take this way and run at once, possibly before the enqueue that asked for them
    // has returned.
    if (!task.external) {
        task.done(outcome);
        return;
    }
    // Always later, from the event loop: the caller may be in the middle of what led here (a
    // reload, a redraw), and its answer must not run inside that.
    if (QObject *receiver = task.receiver.data())
        QMetaObject::invokeMethod(
            receiver, [done = std::move(task.done), outcome] { done(outcome); }, Qt::QueuedConnection);
}

void PluginHost::received(quint64 runner, const QList<QJsonObject> &messages)
{
    for (const QJsonObject &message : messages) {
        // Looked up at each: a message can end the plug-in's run (a stop that turns it off).
        const auto it = m_byRunner.constFind(runner);
        if (it == m_byRunner.constEnd())
            return;
        const QString id = *it; // a copy: handling it may take the entry away
        // at() relies on each runner in m_byRunner having its record in m_running; launch and drop
        // change the two together.
        m_running.at(id).heard = true;
        handle(id, message);
    }
}

// An ask is answered with a reply and done ends the current call; the other kinds need no answer.
// An unknown op is ignored.
void PluginHost::handle(const QString &id, const QJsonObject &message)
{
    const QString op = message.value(Key::op).toString();
    if (op == Op::done) {
        finishCall(id, message);
    } else if (op == Op::ask) {
        Running &r = m_running.at(id);
        const quint64 runner = r.runner;
        const PluginManifest manifest = r.manifest; // the call below may reach this record's owner
        // A write the store refuses inside a move is told once, in the board's banner, with the
        // store's reason: the plug-in's request still answers it as it always does.
        std::optional<NoteStore::HeldFailures> held;
        // Only a card's move asks for this. During other calls no failures are held here.
        if (r.current && r.current->holdsFailures)
            held.emplace(AgentStore::get(), NoteStore::HeldFailures::Telling::byOwner);
        const QString answer
            = bridgeCall(id, manifest, message.value(Key::method).toString(), message.value(Key::params).toString());
        // Taken while the holder still exists; the holding then ends before the script is answered
        // and goes on.
        std::optional<QString> refused = held ? held->takeLatest() : std::nullopt;
        held.reset();
        // The call can reach the feed and so the plug-ins: this one may be gone or started afresh.
        const auto it = m_running.find(id);
        if (it == m_running.end() || it->second.runner != runner)
            return;
        // Kept with the call under way until finishCall passes it on. A move can make several
        // requests: a later refusal replaces an earlier one, and a later success leaves it
        // standing.
        if (refused && it->second.current)
            it->second.current->refused = std::move(refused);
        // The ask value goes back as it came, so that the helper can match the reply to its
        // request.
        runners().send(runner, {{Key::op, Op::reply}, {Key::ask, message.value(Key::ask)}, {Key::answer, answer}});
    } else if (op == Op::command) {
        registerCommand(id, message.value(Key::id).toString(), message.value(Key::title).toString());
    } else if (op == Op::listen) {
        listen(id, message.value(Key::type).toString());
    } else if (op == Op::log) {
        appendLog(id, message.value(Key::line).toString());
    } else if (op == Op::notify) {
        notify(id, m_running.at(id).manifest.name, message.value(Key::text).toString());
    } else if (op == Op::ui) {
        registerUI(id, message.value(Key::kind).toString(), message.value(Key::json).toString());
    }
}

void PluginHost::finishCall(const QString &id, const QJsonObject &done)
{
    Running &r = m_running.at(id);
    // A message without a call number reads as -1, which matches no task, as the numbers begin at
    // 0.
    if (!r.current || done.value(Key::call).toInteger(-1) != r.current->number)
        return; // not the call under way: a helper out of step says nothing of it
    Task task = std::move(*r.current);
    // Moving out of an optional leaves it set. It must be empty before the steps below, since
    // sendNext sends nothing while there is a current call and launch asserts that there is none.
    r.current.reset();
    Outcome outcome;
    outcome.refused = std::move(task.refused);
    // A stop outranks an error, and an error outranks a value. A script's error is logged and
    // leaves the value empty, but it isn't counted as a stop.
    const QString stopped = done.value(Key::stopped).toString();
    if (stopped == PluginWire::stoppedByTime)
        outcome.stopped = stoppedMessage();
    else if (stopped == PluginWire::stoppedByMemory)
        outcome.stopped = memoryMessage();
    else if (done.value(Key::error).isString())
        fail(id, done.value(Key::error).toString());
    else if (done.value(Key::value).isString())
        outcome.value = done.value(Key::value).toString();
    if (outcome.stopped) {
        fail(id, *outcome.stopped);
        // A helper that holds too much is started afresh: only its end gives the memory back.
        counted(id, stopped == PluginWire::stoppedByMemory);
    } else {
        // Stops count only in a row, and a call that ended with a script error breaks the row too:
        // two stops, a finished call and one more stop make a count of one.
        r.stops = 0;
        sendNext(id);
    }
    // Last: an answer may ask for more, which then finds the plug-in as it now is.
    deliver(task, outcome);
}

void PluginHost::helperEnded(quint64 runner, int exitCode, int signal, bool broke, bool started, const QString &problem)
{
    // Helpers that launch or drop stopped are no longer in the map, so their ends are passed over
    // here and can't count against the plug-in.
    const auto found = m_byRunner.constFind(runner);
    if (found == m_byRunner.constEnd())
        return;
    const QString id = *found;
    m_byRunner.erase(found);
    Running &r = m_running.at(id);
    // The process is gone already; with 0 here neither launch nor drop tries to stop it again.
    r.runner = 0;
    if (!started) {
        // Not the script's doing: nothing is counted, and nothing runs until the next load.
        drop(id);
        fail(id, QStringLiteral("The plugin couldn\u2019t be started: ") + problem);
        return;
    }
    QString why;
    // The helper's own exit statuses are tested before heard, because a script that hangs or fills
    // the memory during its start hasn't sent a word yet. Tested the other way round, it would
    // pass for a helper that can't run here and would not be counted.
    if (exitCode == PluginWire::stuckExit) {
        why = stoppedMessage();
    } else if (exitCode == PluginWire::outOfMemoryExit) {
        why = memoryMessage();
    } else if (!r.heard) {
        // It ended before its script said a word: the helper itself can't run here (a library
        // missing, say), which no restart mends, and which isn't the plug-in's doing.
        drop(id);
        fail(id,
             QStringLiteral("The plugin couldn\u2019t be started: its helper ended at once (%1)")
                 .arg(signal ? QStringLiteral("signal %1").arg(signal) : QStringLiteral("status %1").arg(exitCode)));
        return;
    } else if (broke) {
        why = QStringLiteral("stopped: the script\u2019s process sent what the application can\u2019t read");
    } else if (signal) {
        why = QStringLiteral("stopped: the script\u2019s process ended (signal %1)").arg(signal);
    } else {
        why = QStringLiteral("stopped: the script\u2019s process ended (status %1)").arg(exitCode);
    }
    // Taken out before counted, which either launches anew, where no current call may be left, or
    // turns the plug-in off, where drop would answer this call as not running instead of with the
    // reason.
    std::optional<Task> task = std::move(r.current);
    r.current.reset();
    fail(id, why);
    counted(id, true);
    if (task)
        deliver(*task, Outcome{true, {}, why, std::move(task->refused)});
}

void PluginHost::counted(const QString &id, bool restart)
{
    const auto it = m_running.find(id);
    if (it == m_running.end())
        return;
    // Counted first, then compared: if the limit were 3, the third stop in a row would turn the
    // plug-in off and the first two would let it go on.
    if (++it->second.stops >= stopsBeforeTurningOff) {
        turnOff(id);
        return;
    }
    // Without a restart the same helper takes the next waiting call: it reported the stop itself
    // and is still there.
    if (restart)
        launch(it->second, id);
    else
        sendNext(id);
}

void PluginHost::drop(const QString &id)
{
    const auto it = m_running.find(id);
    if (it == m_running.end())
        return;
    // The record is moved out and erased before anything is answered. An answer that asks for more
    // then finds no plug-in running, instead of adding to the queue that is being walked.
    Running r = std::move(it->second);
    m_running.erase(it);
    if (r.runner) {
        m_byRunner.remove(r.runner);
        // Asks the member, not runners(), which would create the owner just to stop something.
        if (m_runners)
            m_runners->stop(r.runner);
    }
    // The call under way is answered before the waiting ones, so answers come in the order of
    // asking.
    if (r.current)
        deliver(*r.current, Outcome{false, {}, {}, {}});
    for (Task &task : r.queue)
        deliver(task, Outcome{false, {}, {}, {}});
}

// A start counts as well, since it is the current task until its done message arrives.
bool PluginHost::busy() const
{
    return std::any_of(m_running.begin(), m_running.end(),
                       [](const auto &entry) { return entry.second.current || !entry.second.queue.empty(); });
}

// ---- Calls and permissions ----

bool PluginHost::allows(const QString &method, const std::optional<QStringList> &permissions)
{
    // A manifest without permissions grants nothing.
    const QStringList granted = permissions.value_or(QStringList());
    const AgentMethods::Method *found = AgentMethods::find(method);
    // A method that AgentMethods doesn't know is treated like one that no grant opens, and is
    // refused.
    switch (found ? found->grant : AgentMethods::Grant::none) {
    case AgentMethods::Grant::none: return false;
    // Permission to write includes reading: with notes.write alone, both kinds of method pass.
    case AgentMethods::Grant::read:
        return granted.contains(QStringLiteral("notes.read")) || granted.contains(QStringLiteral("notes.write"));
    case AgentMethods::Grant::write: return granted.contains(QStringLiteral("notes.write"));
    }
    return false;
}

QJsonObject PluginHost::request(const QString &method, const QJsonObject &params, const PluginManifest &plugin)
{
    if (!allows(method, plugin.permissions))
        return {{QStringLiteral("error"),
                 plugin.name + QStringLiteral(" doesn\u2019t have permission for ") + method
                     + QStringLiteral(" (manifest.json permissions)")}};
    // The plug-in acts under its manifest name, the same name by which emitEvent leaves out a
    // plug-in's own changes.
    const QJsonObject request{
        {QStringLiteral("method"), method}, {QStringLiteral("params"), params}, {QStringLiteral("agent"), plugin.name}};
    return AgentAPI::handle(request, std::nullopt);
}

QString PluginHost::bridgeCall(const QString &, const PluginManifest &manifest, const QString &method,
                               const QString &params)
{
    const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8());
    // Params that aren't a JSON object count as empty, and the method is still called with them.
    return compact(request(method, doc.isObject() ? doc.object() : QJsonObject(), manifest));
}

// ---- Commands and events ----

void PluginHost::registerCommand(const QString &id, const QString &command, const QString &title)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    QList<Command> &list = m_plugins[i].commands;
    // A command registered again takes its new title and moves to the end: with A and B listed,
    // registering A gives B, A.
    list.removeIf([&](const Command &c) { return c.command == command; });
    list.append({id, command, title});
    emit pluginsChanged();
}

void PluginHost::listen(const QString &id, const QString &type)
{
    const int i = indexOfPlugin(id);
    if (i < 0)
        return;
    // A type listened to twice is kept once; the type * stands for all events.
    m_plugins[i].listens.insert(type);
    emit pluginsChanged();
}

void PluginHost::run(const Command &command, const std::optional<QUuid> &note)
{
    if (!m_running.count(command.plugin))
        return;
    // Without a note the one from the agent context is taken, if a context is set. A null id
    // reaches the script as an empty string.
    std::optional<QUuid> target = note;
    if (!target && AgentAPI::context())
        target = AgentAPI::context()().first;
    Task task;
    task.function = QStringLiteral("__vellRun");
    task.args = {command.command, target && !target->isNull() ? uuidText(*target) : QString()};
    enqueue(command.plugin, std::move(task));
}

QJsonObject PluginHost::eventObject(const AgentEvents::Event &event)
{
    QJsonObject o{{QStringLiteral("type"), event.type},
                  {QStringLiteral("note"), event.note},
                  {QStringLiteral("noteID"), uuidText(event.noteID)},
                  {QStringLiteral("seq"), event.seq}};
    // The optional fields are left out when they have no value, so a script finds them undefined
    // and not null.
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
    // Events of this type reach the scripts but don't make the badges be computed again.
    if (event.type != QLatin1String("session_status"))
        scheduleBadgeRefresh();
}

void PluginHost::emitEvent(const AgentEvents::Event &event)
{
    QString text;
    QByteArray body;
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
        // The tests from here on are all needed to hear an event: listening to the type or to *,
        // not being its author, having some notes permission, and running.
        if (!p.listens.contains(event.type) && !p.listens.contains(QStringLiteral("*")))
            continue;
        if (event.by && *event.by == p.manifest.name)
            continue; // a plug-in doesn't hear about its own changes
        const QStringList granted = p.manifest.permissions.value_or(QStringList());
        if (std::none_of(granted.begin(), granted.end(),
                         [](const QString &g) { return g.startsWith(QLatin1String("notes.")); }))
            continue;
        if (!m_running.count(id))
            continue;
        // Built for the first plug-in that hears the event, so one that nobody hears costs no
        // JSON. An object's text is at least {}, so empty surely means not built yet.
        if (text.isEmpty()) {
            text = compact(eventObject(event));
            body = PluginWire::callBody(QStringLiteral("__vellEmit"), {text});
        }
        Task task;
        task.function = QStringLiteral("__vellEmit");
        task.args = {text};
        task.body = body; // made once for every plug-in that hears it
        enqueue(id, std::move(task));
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
    // JSON that can't be parsed, an unknown kind and an item that its type refuses are dropped
    // without a message to the script.
    if (error.error != QJsonParseError::NoError)
        return;
    Plugin &p = m_plugins[i];
    if (kind == QLatin1String("sidebar")) {
        Result<PluginUI::SidebarItem> item = PluginUI::SidebarItem::fromJson(doc.object());
        // A document that is an array gives an empty object() above, so its form is tested as well
        // as the parsed item.
        if (!item || !doc.isObject())
            return;
        // The owner is set here from the running plug-in's id, whatever the script's JSON says,
        // since calls for the item are sent to this plug-in.
        item.value().plugin = id;
        // Registering an id again replaces the item, so a script can change its title or look
        // while it runs.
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

void PluginHost::board(const PluginUI::PageRef &ref, QObject *receiver,
                       std::function<void(Result<PluginUI::Board>)> done)
{
    Task task;
    task.function = QStringLiteral("__vellPageLoad");
    task.args = {ref.page, pageContext(ref)};
    task.external = true;
    task.receiver = receiver;
    task.done = [done = std::move(done)](const Outcome &outcome) {
        // Tested first because it carries the reason; the next test has just a general message to
        // give.
        if (outcome.stopped) {
            done(Result<PluginUI::Board>::failure(*outcome.stopped));
            return;
        }
        if (!outcome.running || !outcome.value) {
            done(Result<PluginUI::Board>::failure(notRunning));
            return;
        }
        const QByteArray bytes = outcome.value->toUtf8();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        // A script reports its own failure as an object with __error: {"__error":"No access"}
        // gives the failure "No access". Tested before the board is parsed, which would hide that
        // text behind a parse error.
        if (doc.isObject() && doc.object().value(QStringLiteral("__error")).isString()) {
            done(Result<PluginUI::Board>::failure(doc.object().value(QStringLiteral("__error")).toString()));
            return;
        }
        Result<PluginUI::Board> board = PluginUI::Board::fromJsonText(bytes);
        if (!board)
            done(Result<PluginUI::Board>::failure(QStringLiteral("The page\u2019s content isn\u2019t a board: ")
                                                  + board.error()));
        else
            done(std::move(board));
    };
    enqueue(ref.plugin, std::move(task));
}

void PluginHost::move(const PluginUI::Board::Card &card, const QString &column, const PluginUI::PageRef &ref,
                      QObject *receiver, std::function<void(std::optional<QString>)> done)
{
    Task task;
    task.function = QStringLiteral("__vellPageMove");
    task.args = {ref.page, compact(card.toJson()), column, pageContext(ref)};
    task.external = true;
    task.receiver = receiver;
    // A write the store refuses inside the move is told once, in the board's banner, with the
    // store's reason, and the plug-in's own answer when the store had nothing to say.
    task.holdsFailures = true;
    // An empty optional means there is nothing to tell. The store's refusal goes before the
    // script's text, and an empty text or the word undefined, which a script without a return
    // value gives, counts as no message.
    task.done = [done = std::move(done)](const Outcome &outcome) {
        if (!outcome.running)
            done(notRunning);
        else if (outcome.refused)
            done(outcome.refused);
        else if (!outcome.value || outcome.value->isEmpty() || *outcome.value == QLatin1String("undefined"))
            done(std::nullopt);
        else
            done(outcome.value);
    };
    enqueue(ref.plugin, std::move(task));
}

void PluginHost::computeBadge(const PluginUI::SidebarItem &item, std::function<void(std::optional<QString>)> done)
{
    Task task;
    task.function = QStringLiteral("__vellBadge");
    task.args = {item.id};
    task.done = [done = std::move(done)](const Outcome &outcome) {
        const std::optional<QString> &text = outcome.value;
        // A count of 3 is shown as 3, while 0, an empty text and undefined all mean no badge. A
        // failed call has no value and so shows none either.
        if (!text || text->isEmpty() || *text == QLatin1String("undefined") || *text == QLatin1String("0"))
            done(std::nullopt);
        else
            done(text);
    };
    enqueue(item.plugin, std::move(task));
}

// Answers at once, from the cache or with nothing, so that drawing never waits for a script. The
// first question for an item starts the call, and badgesChanged tells when there is something to
// show.
std::optional<QString> PluginHost::badge(const PluginUI::SidebarItem &item)
{
    const QString key = item.plugin + QLatin1Char('.') + item.id;
    const auto it = m_badges.constFind(key);
    // A cached entry can itself be empty: the item is known to have no badge, and the script isn't
    // asked again.
    if (it != m_badges.constEnd())
        return *it;
    if (!m_badgesAsked.contains(key)) {
        // Marked before the call, because a plug-in that isn't running answers inside
        // computeBadge, and that answer takes the mark away again. While it stands, further
        // redraws add no calls.
        m_badgesAsked.insert(key);
        computeBadge(item, [this, key, round = m_badgeRound](const std::optional<QString> &value) {
            if (round != m_badgeRound)
                return;
            m_badgesAsked.remove(key);
            m_badges.insert(key, value);
            if (value)
                emit badgesChanged(); // it showed none meanwhile
        });
    }
    return std::nullopt;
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
    if (items.isEmpty())
        return;
    // One answer per item, each from its plug-in's queue; the badges change together once all
    // are in, with one notice.
    struct Refresh
    {
        qsizetype left = 0;
        QHash<QString, std::optional<QString>> found;
    };
    auto refresh = std::make_shared<Refresh>();
    // Set to the full number before the first call. An answer can come at once, and a count that
    // grew with the loop would reach 0 too early.
    refresh->left = items.size();
    ++m_refreshing;
    for (const PluginUI::SidebarItem &item : items) {
        const QString key = item.plugin + QLatin1Char('.') + item.id;
        computeBadge(item, [this, refresh, key, round = m_badgeRound](const std::optional<QString> &value) {
            refresh->found.insert(key, value);
            // With three items the count goes 2, 1, 0, and the third answer applies them all. A
            // refresh can't hang on a failing plug-in, since stopped and dropped calls are
            // answered too.
            if (--refresh->left > 0)
                return;
            // Taken off before the round is compared, so that a refresh overtaken by a reload
            // doesn't stay counted.
            --m_refreshing;
            if (round != m_badgeRound)
                return;
            bool changed = false;
            for (auto it = refresh->found.cbegin(); it != refresh->found.cend(); ++it) {
                const auto cached = m_badges.constFind(it.key());
                // An item without an entry differs from one cached as having no badge: the first
                // is stored even when its value is empty, which spares badge() a call.
                if (cached != m_badges.constEnd() && *cached == it.value())
                    continue;
                m_badges.insert(it.key(), it.value());
                m_badgesAsked.remove(it.key());
                changed = true;
            }
            if (changed)
                emit badgesChanged();
        });
    }
}
