#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>

#include "formats/PluginManifest.h"
#include "formats/PluginUI.h"

namespace AgentEvents {
struct Event;
}
class PluginContext;
class ScriptClock;

// The JavaScript plug-ins of the Plugins folder: their records (manifest, state, log, commands and
// what they registered for the window), one script engine each for the enabled ones, and the gate
// through which their scripts reach the agent API. A plug-in acts as an agent named after itself,
// so its edits land in the change log under that name and folder access levels apply to it.
//
// Main thread only. Every call into a script runs under a time limit: a script that runs longer is
// interrupted, its plug-in gets the error, and the window goes on.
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
    bool isRunning(const QString &id) const { return m_contexts.count(id) > 0; }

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
    Result<PluginUI::Board> board(const PluginUI::PageRef &ref);
    std::optional<QString> move(const PluginUI::Board::Card &card, const QString &column, const PluginUI::PageRef &ref);
    std::optional<QString> badge(const PluginUI::SidebarItem &item);
    void scheduleBadgeRefresh();
    bool badgeRefreshPending() const { return m_badgeWork.isActive(); }

    // Notifications and badge refreshes happen only in the running application, not in a bare
    // process that uses the host (the companion's tests, tools); the application turns this on.
    static void setInApplication(bool on);
    static bool inApplication();

    // How long one call into a script may run before it is stopped.
    int timeLimitMs() const { return m_timeLimitMs; }
    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }
    static constexpr int defaultTimeLimitMs = 3000;
    static constexpr int badgeDelayMs = 1500;
    static constexpr int maxLogLines = 200;

    // ---- The bridge's bodies (called from a plug-in's own context) ----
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

private:
    int indexOfPlugin(const QString &id) const;
    void start(const QString &id);
    void fail(const QString &id, const QString &message);
    void refreshBadges();
    std::optional<QString> computeBadge(const PluginUI::SidebarItem &item);
    static QString pageContext(const PluginUI::PageRef &ref);
    // Calls a function the prelude defines, under the time limit; none when there is no such
    // function or the call threw or was stopped (which the plug-in's record then shows).
    std::optional<QString> callEntry(const QString &id, const QString &name, const QStringList &args);
    QString stoppedMessage() const;

    QList<Plugin> m_plugins;
    std::map<QString, std::unique_ptr<PluginContext>> m_contexts;
    QHash<QString, std::optional<QString>> m_badges;
    QTimer m_badgeWork;
    bool m_listening = false;
    QUuid m_listener;
    QString m_folder;
    int m_timeLimitMs = defaultTimeLimitMs;
    std::unique_ptr<ScriptClock> m_clock;
    bool m_lastCallStopped = false;

    friend class PluginContext;
};
