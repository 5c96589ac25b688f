/*
 * Turns one harness event into a single "hook" request on the agent socket. run() reads standard
 * input to its end, params() reduces that JSON to the few fields the request carries, and an
 * AgentSocket made for this one call sends them. The reply is dropped and the exit code is 0
 * either way, so a socket that can't be reached costs the harness nothing but the wait.
 */
#include "HookForwarder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <unistd.h>

#include "AgentSocket.h"

namespace {

// The first of these keys that holds a non-empty string.
QString firstText(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        // A value that isn't a string reads as empty here, so a null or a number under one key
        // falls through to the next key.
        const QString v = object.value(QLatin1String(key)).toString();
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

} // namespace

QJsonObject HookForwarder::params(const QString &event, const QByteArray &input, qint64 harnessPID)
{
    // Input that isn't a JSON object leaves the payload empty; pid and event are sent all the
    // same.
    const QJsonObject payload = QJsonDocument::fromJson(input).object();
    const QJsonObject toolInput = payload.value(QStringLiteral("tool_input")).toObject();
    const QString name = !event.isEmpty() ? event : firstText(payload, {"hook_event_name"});
    QJsonObject out{{QStringLiteral("pid"), harnessPID}, {QStringLiteral("event"), name}};
    const auto put = [&out](const char *key, const QString &value) {
        if (!value.isEmpty())
            out.insert(QLatin1String(key), value);
    };
    put("chat", firstText(payload, {"session_id"}));
    if (const QString cwd = firstText(payload, {"cwd"}); !cwd.isEmpty())
        put("project", QFileInfo(cwd).fileName());
    put("message", firstText(payload, {"message"}));
    put("title", firstText(payload, {"session_title", "title"}));
    if (payload.value(QStringLiteral("custom_title")).toBool())
        out.insert(QStringLiteral("custom_title"), true);
    // What the agent is doing: the tool's own description, else the tool and its file or command.
    if (name == QLatin1String("PreToolUse") || name == QLatin1String("PostToolUse")) {
        QString activity = firstText(toolInput, {"description"});
        if (activity.isEmpty()) {
            const QString tool = firstText(payload, {"tool_name"});
            const QString target = firstText(toolInput, {"file_path", "command", "pattern", "url"});
            // Only the part after the last slash is kept: "Edit" with "/home/me/notes.md" becomes
            // "Edit notes.md".
            activity = target.isEmpty() ? tool : tool + u' ' + QFileInfo(target).fileName();
        }
        put("activity", activity.trimmed().left(80));
    }
    put("subagent_id", firstText(payload, {"agent_id", "subagent_id"}));
    put("subagent_type", firstText(payload, {"agent_type", "subagent_type"}));
    put("subagent_task", firstText(payload, {"agent_description", "subagent_task", "prompt"}));
    return out;
}

int HookForwarder::run(const QString &event)
{
    QFile in;
    QByteArray input;
    if (in.open(stdin, QIODevice::ReadOnly))
        input = in.readAll();
    AgentSocket socket;
    socket.call(QStringLiteral("hook"), params(event, input, qint64(getppid())),
                qEnvironmentVariable("TOBU_AGENT", QStringLiteral("Terminal")));
    return 0;
}
