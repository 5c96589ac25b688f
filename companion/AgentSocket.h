#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <optional>

// The companion's side of the agent socket: one request line out, its reply line back. Connects
// on first use and again after the application went away.
class AgentSocket
{
public:
    // $XDG_DATA_HOME/Orlamere/agent.sock, or the folder named by "TOBU_AGENT_DIR".
    static QString path();

    struct Reply
    {
        std::optional<QJsonObject> envelope; // {"result": …} or {"error": …}
        QString failure; // why there is no envelope
    };
    Reply call(const QString &method, const QJsonObject &params, const QString &agent);

    // Says "hello" with these parameters on every new connection, so the agent's session (and, after
    // the application restarted, its name and claimed to-dos) is there before its first request.
    void setGreeting(const std::optional<QJsonObject> &hello, const QString &agent);

    static constexpr int connectTimeoutMs = 3000;
    static constexpr int replyTimeoutMs = 60'000;

private:
    // Why there is no connection to use, if there is none.
    std::optional<QString> connectIfNeeded();
    Reply exchange(const QString &method, const QJsonObject &params, const QString &agent);

    QLocalSocket m_socket;
    qint64 m_nextID = 1;
    std::optional<QJsonObject> m_greeting;
    QString m_greetingAgent;
    bool m_greeted = false; // this connection said hello
};
