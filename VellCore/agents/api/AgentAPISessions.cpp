// The session methods: hello, hook, the session listing and the event feed.
#include "AgentAPI.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

#include "agents/base/AgentSessions.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"

namespace {

std::optional<QString> sessionStringAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<qint64> sessionIntegerAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()) || std::abs(v.toDouble()) > 9.0e15)
        return std::nullopt;
    return qint64(v.toDouble());
}

} // namespace

Result<QJsonObject> AgentAPI::hello(const AgentContext &context, const QJsonObject &params)
{
    const auto connection = context.connection;
    if (!connection)
        return Result<QJsonObject>::failure(QStringLiteral("hello is for sessions"));
    const AgentSessions::Session session = AgentSessions::hello(
        *connection, context.agent, sessionStringAt(params, QStringLiteral("project")).value_or(QString()),
        sessionStringAt(params, QStringLiteral("name")), sessionIntegerAt(params, QStringLiteral("pid")));
    return QJsonObject{{QStringLiteral("session"), session.id}, {QStringLiteral("name"), session.name}};
}

QJsonObject AgentAPI::hook(const AgentContext &context, const QJsonObject &params)
{
    AgentSessions::Hook h;
    // No "pid" reads as -1, which names no process and is never probed.
    h.pid = sessionIntegerAt(params, QStringLiteral("pid")).value_or(-1);
    h.event = sessionStringAt(params, QStringLiteral("event")).value_or(QString());
    h.chat = sessionStringAt(params, QStringLiteral("chat"));
    h.agent = context.agent;
    h.project = sessionStringAt(params, QStringLiteral("project")).value_or(QString());
    h.title = sessionStringAt(params, QStringLiteral("title"));
    h.customTitle = params.value(QStringLiteral("custom_title")) == QJsonValue(true);
    h.message = sessionStringAt(params, QStringLiteral("message")).value_or(QString());
    h.activity = sessionStringAt(params, QStringLiteral("activity"));
    h.subagentID = sessionStringAt(params, QStringLiteral("subagent_id"));
    h.subagentType = sessionStringAt(params, QStringLiteral("subagent_type"));
    h.subagentTask = sessionStringAt(params, QStringLiteral("subagent_task"));
    return {{QStringLiteral("matched"), AgentSessions::handleHook(h)}};
}

QJsonObject AgentAPI::sessionRecord(const AgentSessions::Session &session, const QList<AgentSessions::Claim> &claims)
{
    const QDateTime now = Clock::now();
    QJsonArray subagents;
    for (const AgentSessions::Subagent &a : AgentSessions::visibleSubagents(session, now))
        subagents.append(QJsonObject{{QStringLiteral("type"), a.type},
                                     {QStringLiteral("task"), a.task.value_or(QString())},
                                     {QStringLiteral("running"), !a.finished.has_value()}});
    QJsonArray working;
    for (const AgentSessions::Claim &c : claims)
        working.append(QJsonObject{{QStringLiteral("task"), c.task}, {QStringLiteral("note"), c.noteTitle}});
    const auto connection = requestConnection();
    return {{QStringLiteral("session"), session.id},
            {QStringLiteral("name"), session.name},
            {QStringLiteral("agent"), session.agent},
            {QStringLiteral("project"), session.project},
            {QStringLiteral("since"), isoDate(session.started)},
            {QStringLiteral("status"), AgentSessions::listingWord(AgentSessions::status(session, now))},
            {QStringLiteral("activity"), session.activity.value_or(QString())},
            {QStringLiteral("subagents"), subagents},
            {QStringLiteral("you"), connection && AgentSessions::sessionID(*connection) == session.id},
            {QStringLiteral("working_on"), working}};
}

QJsonArray AgentAPI::listSessions(const AgentContext &)
{
    QJsonArray out;
    for (const AgentSessions::Overview &entry : AgentSessions::overview())
        out.append(sessionRecord(entry.session, entry.claims));
    return out;
}

Result<QJsonObject> AgentAPI::events(const AgentContext &context, const QJsonObject &params)
{
    const auto since = sessionIntegerAt(params, QStringLiteral("since"));
    if (!since)
        return QJsonObject{{QStringLiteral("events"), QJsonArray()}, {QStringLiteral("latest"), AgentEvents::latest()}};
    std::optional<QSet<QString>> types;
    if (const QJsonValue t = params.value(QStringLiteral("types")); t.isArray() && !t.toArray().isEmpty()) {
        types.emplace();
        for (const QJsonValue &v : t.toArray()) {
            if (v.isString())
                types->insert(v.toString());
        }
    }
    std::optional<QUuid> note;
    if (const auto ref = sessionStringAt(params, QStringLiteral("note")); ref && !ref->isEmpty()) {
        const Result<Note> found = resolveNote(context.store, *ref);
        if (!found)
            return Result<QJsonObject>::failure(found.error());
        note = found->id();
    }
    std::optional<QString> folder;
    if (const auto path = sessionStringAt(params, QStringLiteral("folder")); path && !path->isEmpty()) {
        const Result<QString> found = resolveFolder(context.store, *path);
        if (!found)
            return Result<QJsonObject>::failure(found.error());
        folder = found.value();
    }
    std::optional<QString> assignee;
    if (params.value(QStringLiteral("mine")) == QJsonValue(true)) {
        if (!types || types->contains(QStringLiteral("todo_assigned")))
            AgentEvents::listening().insert(context.agent.toLower(), Clock::now());
        assignee = context.agent;
    }
    std::optional<QString> excluding;
    if (params.value(QStringLiteral("include_own")) != QJsonValue(true))
        excluding = context.session.value_or(context.agent);
    QJsonArray list;
    for (const AgentEvents::Event &e : AgentEvents::matching(int(std::clamp<qint64>(*since, INT_MIN, INT_MAX)), types,
                                                             note, folder, assignee, excluding))
        list.append(AgentEvents::record(e));
    return QJsonObject{{QStringLiteral("latest"), AgentEvents::latest()}, {QStringLiteral("events"), list}};
}
