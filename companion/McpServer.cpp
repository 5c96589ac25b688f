/*
 * Serves JSON-RPC from standard input to standard output, one message after the other. run()
 * splits the input into lines and writes the replies, handle() answers the protocol's own methods,
 * and callTool() passes a tool call on to the agent socket and wraps what comes back. m_agent and
 * the greeting stored in m_socket are the state kept between messages: initialize sets both, and a
 * successful hello tool call replaces the greeting. A tool call blocks the loop until the socket
 * answers or gives up.
 */
#include "McpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "LineReader.h"
#include "agentmethods/AgentMethods.h"

#include <cstdio>

#include <unistd.h>

namespace {

QJsonObject rpcError(const QJsonValue &id, int code, const QString &message)
{
    return {
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QJsonObject rpcResult(const QJsonValue &id, const QJsonObject &result)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("result"), result}};
}

// Failures of a tool travel in this form with isError set, as a normal JSON-RPC result, so the
// agent can read the reason. rpcError is for requests that never reached a tool.
QJsonObject toolText(const QString &text, bool isError)
{
    return {{QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
            {QStringLiteral("isError"), isError}};
}

} // namespace

const QStringList &McpServer::protocolVersions()
{
    // The order matters: handle() offers the first entry to a client whose version isn't listed.
    static const QStringList versions
        = {QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
    return versions;
}

const QJsonArray &McpServer::tools()
{
    return AgentMethods::tools();
}

QJsonObject McpServer::greeting()
{
    return {{QStringLiteral("project"), QFileInfo(QDir::currentPath()).fileName()},
            {QStringLiteral("pid"), qint64(getppid())}};
}

int McpServer::run()
{
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    LineReader in(STDIN_FILENO, maxLine);
    // Until the client closes standard input: the session is over then.
    while (const std::optional<LineReader::Line> line = in.next()) {
        std::optional<QJsonObject> reply;
        if (line->tooLong) {
            // The bytes of a line that is too long aren't kept, so its id can't be known and the
            // reply carries null.
            reply = rpcError(QJsonValue::Null, -32600,
                             QStringLiteral("the message is longer than %1 MiB").arg(maxLine / (1024 * 1024)));
        } else {
            if (line->bytes.trimmed().isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line->bytes, &error);
            // An array is refused here too, even when it is valid JSON: each line has to hold one
            // object.
            if (error.error != QJsonParseError::NoError || !document.isObject())
                reply = rpcError(QJsonValue::Null, -32700, QStringLiteral("not a JSON-RPC message"));
            else
                reply = handle(document.object());
        }
        if (reply) {
            // Compact JSON escapes line feeds inside strings, so the one added here is the only
            // one and ends the message. Without the flush the reply could sit in the buffer while
            // the client waits for it.
            out.write(QJsonDocument(*reply).toJson(QJsonDocument::Compact) + '\n');
            out.flush();
        }
    }
    return 0;
}

std::optional<QJsonObject> McpServer::handle(const QJsonObject &message)
{
    const QString method = message.value(QStringLiteral("method")).toString();
    if (!message.contains(QStringLiteral("id")))
        return std::nullopt; // notifications (initialized, cancelled) need no answer
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();

    if (method == QLatin1String("initialize")) {
        const QString asked = params.value(QStringLiteral("protocolVersion")).toString();
        const QString name
            = params.value(QStringLiteral("clientInfo")).toObject().value(QStringLiteral("name")).toString();
        const QString fromEnvironment = qEnvironmentVariable("TOBU_AGENT");
        // TOBU_AGENT wins over the name the client gives; with neither, the present name stays,
        // which is "Terminal" at first.
        m_agent = !fromEnvironment.isEmpty() ? fromEnvironment : !name.isEmpty() ? name : m_agent;
        // Nothing is sent yet: the socket connects and says hello with the first tool call.
        m_socket.setGreeting(greeting(), m_agent);
        // A client asking for "2024-11-05" gets that version back; one asking for a version not in
        // the list gets "2025-06-18" and decides for itself whether to go on.
        return rpcResult(
            id,
            {{QStringLiteral("protocolVersion"),
              protocolVersions().contains(asked) ? asked : protocolVersions().first()},
             {QStringLiteral("capabilities"),
              QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
             {QStringLiteral("serverInfo"),
              QJsonObject{{QStringLiteral("name"), QStringLiteral("tobu")},
                          {QStringLiteral("version"), QCoreApplication::applicationVersion()}}},
             {QStringLiteral("instructions"),
              QStringLiteral("Tools for the user's notes in Tobu. Read a note before you change it and pass its "
                             "version back, so the user's own edits are never overwritten.")}});
    }
    if (method == QLatin1String("ping"))
        return rpcResult(id, {});
    if (method == QLatin1String("tools/list"))
        return rpcResult(id, {{QStringLiteral("tools"), tools()}});
    if (method == QLatin1String("tools/call"))
        return callTool(params, id);
    return rpcError(id, -32601, QStringLiteral("no method \"%1\"").arg(method));
}

QJsonObject McpServer::callTool(const QJsonObject &params, const QJsonValue &id)
{
    const QString name = params.value(QStringLiteral("name")).toString();
    const AgentMethods::Method *method = AgentMethods::find(name);
    // A method whose reach is companion gets the same answer as an unknown name, so an agent can't
    // call it as a tool.
    if (!method || method->reach == AgentMethods::Reach::companion)
        return rpcError(id, -32602, QStringLiteral("no tool \"%1\"").arg(name));
    const QJsonObject arguments = params.value(QStringLiteral("arguments")).toObject();
    QJsonObject sent = arguments;
    if (method->id == AgentMethods::Id::hello) {
        // The harness process, like `tobu hook`, so hooks and requests meet in one session.
        sent.insert(QStringLiteral("pid"), qint64(getppid()));
        // Unlike the pid, which replaces whatever the agent passed, a project the agent named is
        // kept.
        if (!sent.contains(QStringLiteral("project")))
            sent.insert(QStringLiteral("project"), greeting().value(QStringLiteral("project")));
    }
    // A hello goes out without the stored greeting before it, as AgentSocket skips the greeting
    // for that method; later calls on the same connection then don't greet again.
    const AgentSocket::Reply reply = m_socket.call(name, sent, m_agent);
    // A name the agent gave is said again on every new connection (after the app restarted).
    if (method->id == AgentMethods::Id::hello && reply.envelope && reply.envelope->contains(QStringLiteral("result")))
        m_socket.setGreeting(sent, m_agent);
    if (!reply.envelope)
        return rpcResult(id, toolText(reply.failure, true));
    if (reply.envelope->contains(QStringLiteral("error")))
        return rpcResult(id, toolText(reply.envelope->value(QStringLiteral("error")).toString(), true));
    const QJsonValue result = reply.envelope->value(QStringLiteral("result"));
    // QJsonDocument holds an array or an object at its top, so the two kinds of result need
    // separate construction.
    const QByteArray text = result.isArray() ? QJsonDocument(result.toArray()).toJson(QJsonDocument::Indented)
                                             : QJsonDocument(result.toObject()).toJson(QJsonDocument::Indented);
    return rpcResult(id, toolText(QString::fromUtf8(text), false));
}
