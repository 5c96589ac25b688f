#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "formats/PluginManifest.h"
#include "formats/PluginUI.h"

namespace AgentEvents {
struct Event;
}
class PluginRunners;

// The JavaScript plug-ins of the Plugins folder: their records (manifest, state, log, commands and
// what they registered for the window), a helper process each for the enabled ones
// (tobu-plugin-runner, which holds the plug-in's script engine), and the gate through which their
// scripts reach the agent API. A plug-in acts as an agent named after itself, so its edits land in
// the change log under that name and folder access levels apply to it.
//
// Main thread only, and it never waits for a script: what it asks of one (a command, an event, a
// page's board, a move, a badge) waits in the plug-in's queue and is answered later, and what a
// script asks (an agent API call, a registration) reaches this thread as a message and is answered
// without waiting. Every call into a script runs under a time limit: a script that runs longer is
// stopped, its plug-in gets the error, and the plug-in goes on; one stopped that many times in a
// row is turned off, until the user turns it on again. Each helper's memory is bounded: a script
// that holds too much is stopped and its helper started afresh, so the memory goes back whole.
class PluginHost : public QObject
{
    Q_OBJECT
public:
    struct Command
    {
        QString plugin;
        QString command;
        QString title;
        QString id() const { return plugin + QLatin1Char('.') + command; }
        friend bool operator==(const Command &, const Command &) = default;
    };

    struct Plugin
    {
        PluginManifest manifest;
        QString folder;
        bool enabled = false;
        // Switched off by the host after too many stops in a row, not by the user.
        bool turnedOff = false;
        std::optional<QString> error;
        QStringList log;
        QList<Command> commands;
        QSet<QString> listens;
        QList<PluginUI::SidebarItem> sidebarItems;
        QList<PluginUI::Page> pages;
        QList<PluginUI::ToolbarItem> toolbarItems;
        const QString &id() const { return manifest.id; }
    };

    struct ViewEntry
    {
        PluginManifest plugin;
        PluginManifest::View view;
    };

    static PluginHost &shared();
    PluginHost();
    ~PluginHost() override;

    // The Plugins folder in the application's folder; reading it creates nothing.
    static QString folder();
    // Where this host scans; the shared folder unless a test points it elsewhere.
    QString scanFolder() const { return m_folder.isEmpty() ? folder() : m_folder; }
    void setScanFolder(const QString &path) { m_folder = path; }

    const QList<Plugin> &plugins() const { return m_plugins; }
    std::optional<Plugin> plugin(const QString &id) const;
    QList<ViewEntry> views() const;
    QList<Command> commands() const;
    QList<PluginUI::SidebarItem> sidebarItems() const;
    QList<PluginUI::ToolbarItem> toolbarItems() const;
    // Whether the plug-in has a helper for its script (starting, busy or waiting for work).
    bool isRunning(const QString &id) const { return m_running.count(id) > 0; }
    // Whether any plug-in has work waiting or under way.
    bool busy() const;

    // Rescans, drops every helper and starts the enabled plug-ins, each in a helper of its own;
    // their main scripts run side by side, and what they register comes in as they run.
    void loadAll();
    void addExamples();
    void setEnabled(const QString &id, bool on);

    // ---- Calls and permissions ----
    static bool allows(const QString &method, const std::optional<QStringList> &permissions);
    static QJsonObject request(const QString &method, const QJsonObject &params, const PluginManifest &plugin);

    // ---- Commands and events ----
    // For `note`, else the note open in the front editor, else none.
    void run(const Command &command, const std::optional<QUuid> &note);
    void eventArrived(const AgentEvents::Event &event);
    void emitEvent(const AgentEvents::Event &event);
    // The event as listeners receive it.
    static QJsonObject eventObject(const AgentEvents::Event &event);

    // ---- Pages and badges ----
    std::optional<PluginUI::Page> page(const PluginUI::PageRef &ref) const;
    // The page's board, or why there is none, given to `done` on the thread of `receiver` once the
    // plug-in answered; never when `receiver` is gone by then.
    void board(const PluginUI::PageRef &ref, QObject *receiver, std::function<void(Result<PluginUI::Board>)> done);
    // A card moved to `column`: none when the plug-in took it, else the sentence to show, given to
    // `done` as board() gives its answer.
    void move(const PluginUI::Board::Card &card, const QString &column, const PluginUI::PageRef &ref, QObject *receiver,
              std::function<void(std::optional<QString>)> done);
    // The cached badge. One not asked for yet is none until the plug-in's answer comes, which
    // badgesChanged() then tells when there is a badge.
    std::optional<QString> badge(const PluginUI::SidebarItem &item);
    void scheduleBadgeRefresh();
    bool badgeRefreshPending() const { return m_badgeWork.isActive() || m_refreshing > 0; }

    // Notifications and badge refreshes happen only in the running application, not in a bare
    // process that uses the host (the companion's tests, tools); the application turns this on.
    static void setInApplication(bool on);

    // How long one call into a script may run before it is stopped.
    int timeLimitMs() const { return m_timeLimitMs; }
    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }
    static constexpr int defaultTimeLimitMs = 3000;
    static constexpr int badgeDelayMs = 1500;
    static constexpr int maxLogLines = 200;
    // The most notifications one plug-in posts within the window; more are logged only.
    static constexpr int maxNotifications = 5;
    static constexpr int notifyWindowMs = 10000;
    // Stops in a row after which a plug-in is turned off.
    static constexpr int stopsBeforeTurningOff = 3;
    // What the record of a plug-in the host turned off says.
    static QString turnedOffMessage();

    // ---- The bridge's bodies (for messages of a plug-in's helper) ----
    QString bridgeCall(const QString &id, const PluginManifest &manifest, const QString &method, const QString &params);
    void registerCommand(const QString &id, const QString &command, const QString &title);
    void listen(const QString &id, const QString &type);
    void appendLog(const QString &id, const QString &line);
    void notify(const QString &id, const QString &name, const QString &text);
    void registerUI(const QString &id, const QString &kind, const QString &json);

signals:
    // The plug-in list or a record in it changed (a reload, a registration, a log line, an error).
    void pluginsChanged();
    // A badge refresh found new badges.
    void badgesChanged();
    // Every plug-in was read again and its helper started afresh (Reload, a switch, the examples):
    // what a page showed of a plug-in is to be asked for again.
    void reloaded();

private:
    // What became of one call into a script.
    struct Outcome
    {
        bool running = true; // false: the plug-in wasn't running, or stopped before the call ran
        std::optional<QString> value; // the function's result as text, when it returned one
        std::optional<QString> stopped; // why it was stopped, when it was
        std::optional<QString> refused; // the latest write the store refused inside it
    };
    // One call waiting for a plug-in's helper, or under way there.
    struct Task
    {
        QString function; // the prelude's entry point; empty for the start
        QStringList args;
        QByteArray body; // the call as the helper reads it, once made (PluginWire::callBody)
        // For a caller outside the host, where `done` runs (queued, and not when it is gone).
        bool external = false;
        QPointer<QObject> receiver;
        std::function<void(const Outcome &)> done;
        bool holdsFailures = false; // writes the store refuses inside it are its answer
        std::optional<QString> refused;
        qint64 number = 0;
    };
    // A started plug-in: its helper and its calls.
    struct Running
    {
        PluginManifest manifest;
        QString script;
        QString source;
        quint64 runner = 0;
        std::deque<Task> queue;
        std::optional<Task> current;
        qint64 calls = 0;
        int stops = 0; // in a row
        bool heard = false; // the helper has said something since it started
    };

    int indexOfPlugin(const QString &id) const;
    void start(const QString &id);
    void fail(const QString &id, const QString &message);
    PluginRunners &runners();
    void launch(Running &running, const QString &id);
    void enqueue(const QString &id, Task task);
    void sendNext(const QString &id);
    void deliver(Task &task, const Outcome &outcome);
    void received(quint64 runner, const QList<QJsonObject> &messages);
    void handle(const QString &id, const QJsonObject &message);
    void finishCall(const QString &id, const QJsonObject &done);
    void helperEnded(quint64 runner, int exitCode, int signal, bool broke, bool started, const QString &problem);
    // A stopped call counted: the plug-in goes on, is started afresh, or is turned off.
    void counted(const QString &id, bool restart);
    // Takes the plug-in's helper away; what waited for it is answered as not running.
    void drop(const QString &id);
    void turnOff(const QString &id);
    void refreshBadges();
    void computeBadge(const PluginUI::SidebarItem &item, std::function<void(std::optional<QString>)> done);
    static QString pageContext(const PluginUI::PageRef &ref);
    QString stoppedMessage() const;
    static QString memoryMessage();

    QList<Plugin> m_plugins;
    std::map<QString, Running> m_running;
    QHash<quint64, QString> m_byRunner;
    QHash<QString, std::optional<QString>> m_badges;
    QSet<QString> m_badgesAsked; // asked for and not answered yet
    int m_badgeRound = 0; // a reload starts another: answers of an earlier one are dropped
    int m_refreshing = 0;
    QTimer m_badgeWork;
    QHash<QString, std::deque<qint64>> m_notified; // when each plug-in's latest notifications went out
    QSet<QString> m_notifyHeld; // plug-ins whose log says their notifications are held back
    QElapsedTimer m_notifyClock;
    bool m_listening = false;
    QUuid m_listener;
    QString m_folder;
    int m_timeLimitMs = defaultTimeLimitMs;
    std::unique_ptr<PluginRunners> m_runners; // made with the first start; last, so it goes first
};
