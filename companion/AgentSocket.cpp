#include "AgentSocket.h"

#include <QJsonDocument>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString notRunning = QStringLiteral("Tobu isn't running: open the Tobu app, then try again");
}

QString AgentSocket::path()
{
    QString dir = qEnvironmentVariable("TOBU_AGENT_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Orlamere");
    return dir + QStringLiteral("/agent.sock");
}

// Whether the process serving the connected socket runs as this user. The socket's folder is
// checked by the application, but an agent may start before it ever ran, when a folder made by
// someone else could hold their socket: it would read every request and could forge the answers.
static bool servedByThisUser(const QLocalSocket &socket)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::getuid();
}

std::optional<QString> AgentSocket::connectIfNeeded()
{
    // A connection the application closed since the last call shows up only once asked.
    if (m_socket.state() == QLocalSocket::ConnectedState)
        m_socket.waitForReadyRead(0);
    if (m_socket.state() == QLocalSocket::ConnectedState)
        return std::nullopt;
    m_socket.abort();
    m_greeted = false;
    m_socket.connectToServer(path());
    if (!m_socket.waitForConnected(connectTimeoutMs))
        return notRunning;
    if (!servedByThisUser(m_socket)) {
        m_socket.abort();
        return QStringLiteral("the agent socket %1 belongs to another user; nothing was sent").arg(path());
    }
    return std::nullopt;
}

void AgentSocket::setGreeting(const std::optional<QJsonObject> &hello, const QString &agent)
{
    m_greeting = hello;
    m_greetingAgent = agent;
}

AgentSocket::Reply AgentSocket::call(const QString &method, const QJsonObject &params, const QString &agent)
{
    if (const std::optional<QString> failure = connectIfNeeded())
        return {std::nullopt, *failure};
    if (m_greeting && !m_greeted && method != QLatin1String("hello")) {
        const Reply greeted = exchange(QStringLiteral("hello"), *m_greeting, m_greetingAgent);
        if (!greeted.envelope)
            return greeted;
    }
    m_greeted = true;
    return exchange(method, params, agent);
}

AgentSocket::Reply AgentSocket::exchange(const QString &method, const QJsonObject &params, const QString &agent)
{
    const qint64 id = m_nextID++;
    const QJsonObject request{{QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params},
                              {QStringLiteral("agent"), agent}};
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    // Never sent twice: once written, a request may have changed a note even when no reply comes.
    while (true) {
        while (!m_socket.canReadLine()) {
            if (m_socket.state() != QLocalSocket::ConnectedState)
                return {std::nullopt,
                        QStringLiteral("Tobu closed the connection before answering; read the note "
                                       "again to see whether the change was made")};
            if (!m_socket.waitForReadyRead(replyTimeoutMs) && m_socket.state() == QLocalSocket::ConnectedState)
                return {std::nullopt, QStringLiteral("Tobu didn't answer in time")};
        }
        const QJsonObject reply = QJsonDocument::fromJson(m_socket.readLine()).object();
        // The late answer to an earlier request that timed out belongs to that request. Replies
        // without an id (a refused connection, an unreadable line) still answer this one.
        const QJsonValue replyID = reply.value(QStringLiteral("id"));
        if (!replyID.isUndefined() && replyID.toInteger(-1) != id)
            continue;
        if (!reply.contains(QStringLiteral("result")) && !reply.contains(QStringLiteral("error")))
            return {std::nullopt, QStringLiteral("Tobu's answer wasn't readable")};
        return {reply, QString()};
    }
}
