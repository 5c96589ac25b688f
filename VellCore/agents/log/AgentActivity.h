#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "agents/base/AgentChange.h"
#include "notes/LineChanges.h"

// What the agents on this computer are doing, as the other devices are told it: the live sessions
// and the newest entries of the change log. Written as one synced setting.
struct AgentActivity
{
    struct SessionInfo
    {
        QString name;
        QString agent;
        QString project;
        QString status; // "needsYou", "working", "done" or "idle"
        std::optional<QString> task;
        std::optional<QString> note;
        QDateTime lastActive;
        std::optional<QString> noteID;
        std::optional<int> line;
        friend bool operator==(const SessionInfo &, const SessionInfo &) = default;
    };
    struct Change
    {
        qint64 id = 0;
        QString agent;
        std::optional<QString> session;
        QString note;
        QDateTime at;
        QStringList added;
        QStringList completed;
        QStringList edited;
        QStringList removed;
        QString state; // "suggested", "rejected", "undone" or "applied"
        std::optional<QString> noteID;
        std::optional<int> line;
        friend bool operator==(const Change &, const Change &) = default;
    };

    QDateTime updated;
    QList<SessionInfo> sessions;
    QList<Change> changes;
    friend bool operator==(const AgentActivity &, const AgentActivity &) = default;

    // Compact, keys sorted, dates as seconds since 1970, absent optionals left out.
    QJsonObject toJson() const;
    // The snapshot of that text: keys in any order, unknown keys ignored, the optional fields
    // missing or null; a required key missing or of the wrong type rejects the whole snapshot.
    static std::optional<AgentActivity> fromJson(const QByteArray &json);

    // The snapshot another device published, as last read (see AgentActivityModel); none until
    // one is read. Main thread.
    static const std::optional<AgentActivity> &remote();
    static void setRemote(std::optional<AgentActivity> activity);

    // The session of another device working on this to-do of that note: the first not idle whose
    // note is the title and whose task is the text, or one that begins with the other.
    static std::optional<SessionInfo> remoteSession(const QString &task, const QString &note);
    struct RemoteChange
    {
        QString agent;
        std::optional<QString> session;
        QString what; // "ticked this off", "added this" or "edited this"
        friend bool operator==(const RemoteChange &, const RemoteChange &) = default;
    };
    // What other devices' agents did to this to-do, newest first, one per agent and session.
    static QList<RemoteChange> remoteChanges(const QString &task, const QString &note);
};

// Publishes the snapshot as the setting "agent.activity": one publish 4 s after the first of a
// burst of changes (sessions, claims, visits, the change log), written only when more than its
// time changed. Only the copy that serves the agent socket publishes. Main thread.
class AgentActivityPublisher : public QObject
{
    Q_OBJECT
public:
    static constexpr int delayMs = 4000;
    static constexpr int changeLimit = 50;
    static constexpr int linesPerList = 6;
    static inline const QString settingKey = QStringLiteral("agent.activity");

    // Writes the JSON text where the other devices get it; false when it can't (no database).
    using Sink = std::function<bool(const QString &json)>;

    static AgentActivityPublisher &shared();
    explicit AgentActivityPublisher(int delay = delayMs, QObject *parent = nullptr);

    void setSink(Sink sink) { m_sink = std::move(sink); }
    // Whether this copy serves the agent socket: only that copy publishes (none set: it doesn't).
    // The launch gives it the bridge's answer.
    void setServing(std::function<bool()> serving) { m_serving = std::move(serving); }
    // Follows the sessions and the change log from now on.
    void start();

    void schedule();
    bool isScheduled() const { return m_pending.isActive(); }
    // What a publish at `now` would write.
    AgentActivity snapshot(const QDateTime &now);

private:
    void publish();
    AgentActivity::Change change(const AgentChange &row);

    Sink m_sink;
    std::function<bool()> m_serving;
    QTimer m_pending;
    bool m_started = false;
    // The last text written, with its time at the epoch: equal content is not written again.
    std::optional<QString> m_lastJSON;
    QHash<qint64, std::pair<QString, LineChanges>> m_diffCache;
};
