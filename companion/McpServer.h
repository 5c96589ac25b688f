#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "AgentSocket.h"

// The Model Context Protocol over standard input and output: newline-delimited JSON-RPC 2.0.
// Answers initialize, ping, tools/list and tools/call; each tool is one method of the agent
// socket, so the running application does the work.
class McpServer
{
public:
    // Reads requests until standard input ends; the process's exit code.
    int run();

    // One message in, the reply to write (none for notifications).
    std::optional<QJsonObject> handle(const QJsonObject &message);

    // The agent socket's own limit on a line: a longer message couldn't reach the application.
    static constexpr qsizetype maxLine = 8 * 1024 * 1024;

    static const QJsonArray &tools();
    static const QStringList &protocolVersions();
    // The "hello" said on connecting: the working folder's name as the project, and the harness
    // (the parent process) as the process.
    static QJsonObject greeting();

private:
    QJsonObject callTool(const QJsonObject &params, const QJsonValue &id);

    AgentSocket m_socket;
    QString m_agent = QStringLiteral("Terminal");
};
