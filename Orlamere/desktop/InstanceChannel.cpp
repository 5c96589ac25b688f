/*
 * Carries one launch request between two processes of the same user over a Unix socket. The server
 * runs on the Qt event loop: listen() claims the path, accept() checks and times each peer, and
 * read() waits for a whole line, calls the handler, answers and hangs up. The client makes
 * blocking system calls, sending its line and then polling for the answer. listen() borrows the
 * client's isAnswering() to tell a live socket from a leftover one. Both ends compare user ids
 * before they exchange a request.
 */
#include "desktop/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Compact JSON escapes line breaks inside strings, so the final '\n' is the only one and marks the
// end of the answer. A request that can't be decoded gets no such line, just a dropped connection.
QByteArray answerLine(const QStringList &skipped)
{
    QJsonObject object;
    object.insert(QStringLiteral("ok"), true);
    object.insert(QStringLiteral("skipped"), QJsonArray::fromStringList(skipped));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The kernel supplies these credentials, not the peer. A failed lookup counts as another user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

// Both copies must arrive at the same path to find each other, so the fallback has to be the same
// on either side.
QString InstanceServer::defaultSocketPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/Orlamere/instance.sock");
}

InstanceServer::InstanceServer(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
    , m_server(new QLocalServer(this))
{
    // No access options: Qt then binds the path itself, so of two copies starting at once exactly
    // one gets it (with options it renames a socket over the path, and both would). The folder's
    // own mode keeps other users out.
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer()
{
    m_server->close();
}

bool InstanceServer::isListening() const
{
    return m_server->isListening();
}

// Every failure sets m_error, but only the two ownership checks also set m_refusal, so callers can
// tell a refusal from an ordinary failure.
bool InstanceServer::listen()
{
    m_error.clear();
    m_refusal.clear();
    // The socket's folder must be ours and closed to others, or another user could stand in for us.
    if (const Result<void> ours = PrivateFolder::ensure(QFileInfo(m_path).absolutePath()); !ours) {
        m_error = m_refusal = ours.error();
        return false;
    }
    const QByteArray path = QFile::encodeName(m_path);
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a symbolic link is not taken for the socket it may point
    // to when deciding on removal.
    if (::lstat(path.constData(), &info) == 0) {
        // Must come before the unlink: removing a live socket's file would leave the running copy
        // unreachable and let this one bind as a second.
        if (InstanceClient::isAnswering(m_path)) {
            m_error = QStringLiteral("another copy is answering on ") + m_path;
            return false;
        }
        // Only a socket of ours is ever removed; anything else at that path is left alone.
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
            m_error = m_refusal = m_path + QStringLiteral(" is not our socket");
            return false;
        }
        ::unlink(path.constData());
    }
    if (!m_server->listen(m_path)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

void InstanceServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Started once and not restarted by incoming data, so it bounds the whole exchange: a peer
        // sending a byte a second without a line end is still cut off after 5000 ms. As the
        // socket's child, the timer goes away with it.
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, &QLocalSocket::abort);
        timeout->start(peerTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Data may have arrived before readyRead was connected, and no further signal need follow
        // for it.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void InstanceServer::read(QLocalSocket *socket)
{
    // A partial line stays buffered until more arrives, up to 262144 bytes; beyond that the peer
    // is dropped.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxRequestBytes)
            socket->abort();
        return;
    }
    // The cap cuts a longer line short, which normally leaves broken JSON that decode() turns
    // down.
    const QByteArray line = socket->readLine(maxRequestBytes + 1);
    // One request per connection: anything the peer sends later no longer reaches read().
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const std::optional<LaunchRequest> request = LaunchRequest::decode(line);
    if (!request) {
        socket->abort();
        return;
    }
    // Without a handler every item is reported as skipped, so the client doesn't take them for
    // opened.
    const QStringList skipped = m_handler ? m_handler(*request) : request->items;
    socket->write(answerLine(skipped));
    // Pending data is still written before the socket closes, so the answer isn't lost.
    socket->disconnectFromServer();
    emit handled(*request);
}

namespace {

// A connected socket to the path, or -1.
int connectTo(const QString &socketPath, QString *error)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the closing zero byte that the zeroed struct provides: with Linux's
    // 108-byte sun_path, the longest path is 107 bytes.
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("socket path too long: ") + socketPath;
        return -1;
    }
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    // A failed connect leaves *error empty, and handOver() relies on that: an empty error becomes
    // noInstance, a text becomes failed.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // What another user serves there is not the running copy: it is never handed what was asked.
    if (!peerIsThisUser(fd)) {
        ::close(fd);
        *error = socketPath + QStringLiteral(" is served by another user");
        return -1;
    }
    return fd;
}

} // namespace

// Connecting is the whole test; nothing is sent. A path that is too long or served by another user
// also gives false.
bool InstanceClient::isAnswering(const QString &socketPath)
{
    QString error;
    const int fd = connectTo(socketPath, &error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

InstanceClient::Answer InstanceClient::handOver(const LaunchRequest &request, const QString &socketPath, int timeoutMs)
{
    Answer answer;
    const int fd = connectTo(socketPath, &answer.error);
    if (fd < 0) {
        // Nobody listens: no socket, or one left behind by a copy that ended.
        answer.outcome = answer.error.isEmpty() ? Outcome::noInstance : Outcome::failed;
        return answer;
    }
    // Closes the descriptor on every return below.
    const auto close = qScopeGuard([fd] { ::close(fd); });

    const auto fail = [&answer](const QString &why) {
        answer.outcome = Outcome::failed;
        answer.error = why;
        return answer;
    };
    const QByteArray line = request.encode();
    for (qsizetype sent = 0; sent < line.size();) {
        // send may take only part of the line, so the next round starts at the new offset.
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("the running copy closed the connection"));
        }
        sent += n;
    }

    QByteArray reply;
    // One deadline for the whole answer, not for each poll: if the first piece takes 2000 of 5000
    // ms, the next wait is at most 3000.
    QDeadlineTimer deadline(timeoutMs);
    while (!reply.contains('\n')) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready == 0)
            return fail(QStringLiteral("the running copy didn't answer"));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(QString::fromLocal8Bit(strerror(errno)));
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return fail(QStringLiteral("the running copy closed the connection"));
        reply.append(buffer, n);
        if (reply.size() > InstanceServer::maxRequestBytes)
            return fail(QStringLiteral("the running copy's answer is too long"));
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply.left(reply.indexOf('\n')));
    if (!doc.isObject() || !doc.object().value(QStringLiteral("ok")).toBool())
        return fail(QStringLiteral("the running copy refused the request"));
    answer.outcome = Outcome::handedOver;
    for (const QJsonValue &item : doc.object().value(QStringLiteral("skipped")).toArray())
        answer.skipped.append(item.toString());
    return answer;
}
