#include "AgentBridge.h"

#include "agents/base/AgentSessions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "agents/api/AgentAPI.h"
#include "platform/AppSupport.h"
#include "platform/CorePerf.h"
#include "platform/Platform.h"
#include "platform/PrivateFolder.h"
#include "platform/Workers.h"

struct AgentBridge::Server::Shared
{
    std::mutex lock;
    QSet<int> open; // live connections, so a stopping server can end them
    bool stopping = false;
};

namespace {

const QByteArray notJSON = R"({"error":"not a JSON request"})";
const QByteArray tooLong = R"({"error":"request too long"})";
const QByteArray tooMany = R"({"error":"too many connections"})";
const QByteArray quitting = R"({"error":"the app is quitting"})";

std::optional<sockaddr_un> addressOf(const QByteArray &path)
{
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A reply and its line feed. A long list's text is shared with what is kept for the next
// listing: it goes as it is rather than copying megabytes to join it to a few bytes.
bool writeReply(int fd, const QByteArrayList &pieces)
{
    constexpr qsizetype joinBelow = 64 * 1024;
    qsizetype size = 0;
    for (const QByteArray &piece : pieces)
        size += piece.size();
    if (size < joinBelow)
        return writeAll(fd, pieces.join() + '\n');
    for (const QByteArray &piece : pieces) {
        if (!writeAll(fd, piece))
            return false;
    }
    return writeAll(fd, QByteArrayLiteral("\n"));
}

bool peerIsUs(int fd)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

void log(const QString &line)
{
    qWarning().noquote() << line;
}

void serve(int fd, int connection, std::shared_ptr<AgentBridge::Server::Shared> shared)
{
    // Connection threads only move bytes: when cores are short, the window's thread goes first.
    setpriority(PRIO_PROCESS, pid_t(gettid()), 10);
    std::vector<char> buffer(size_t(AgentBridge::readBuffer));
    QByteArray pending;
    qsizetype scanned = 0; // bytes of `pending` already known to hold no line feed
    bool open = true;
    bool overlong = false;
    while (open) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer.data(), n);
        qsizetype from = 0;
        for (qsizetype end = pending.indexOf('\n', scanned); end >= 0; end = pending.indexOf('\n', from)) {
            const QByteArray line = pending.mid(from, end - from);
            from = end + 1;
            if (line.isEmpty())
                continue;
            overlong = line.size() > AgentBridge::maxLine;
            if (overlong || !writeReply(fd, AgentBridge::replyPieces(line, connection))) {
                open = false;
                break;
            }
        }
        pending.remove(0, from);
        scanned = pending.size();
        // A line that never ends must not grow without bound.
        if (open && pending.size() > AgentBridge::maxLine)
            open = false, overlong = true;
    }
    if (overlong)
        writeAll(fd, tooLong + '\n');
    {
        std::lock_guard guard(shared->lock);
        shared->open.remove(fd);
    }
    ::close(fd);
    // The session ends (or passes to a connection that shares it) on the main thread, after any
    // request of this connection that is still being answered there.
    if (QCoreApplication *app = QCoreApplication::instance())
        Workers::post(app, [connection] { AgentSessions::end(connection); });
}

} // namespace

QString AgentBridge::socketPath()
{
    const QString dir = qEnvironmentVariable("TOBU_AGENT_DIR");
    return (dir.isEmpty() ? AppSupport::directory() : dir) + QStringLiteral("/agent.sock");
}

namespace {
// The process's server, from its start to the exit; its threads end at quit, with the others.
std::unique_ptr<AgentBridge::Server> &processServer()
{
    // The owner of the threads is made first, so that it goes after the server.
    (void)Workers::shared();
    static std::unique_ptr<AgentBridge::Server> server;
    return server;
}
} // namespace

void AgentBridge::start()
{
    std::unique_ptr<Server> &server = processServer();
    if (server && server->isServing())
        return;
    server = std::make_unique<Server>(socketPath());
    // Refused for the user's safety: said in the window too, once per run.
    static bool told = false;
    if (!server->start() && !server->refusal().isEmpty() && !told) {
        told = true;
        Platform::presentError(server->refusal());
    }
}

bool AgentBridge::isServing()
{
    const std::unique_ptr<Server> &server = processServer();
    return server && server->isServing();
}

QByteArrayList AgentBridge::replyPieces(const QByteArray &line, int connection)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {notJSON};

    // The id leads the reply as it is written: a reply can be megabytes long.
    const std::optional<QByteArray> id = rawID(line);
    const auto run = [document, connection, id](QByteArrayList &out) {
        const CorePerf::Sink sink = CorePerf::log();
        if (!sink) {
            out = AgentAPI::handlePieces(document.object(), connection, id);
            return;
        }
        // The developer's timing log: the main thread's time on the request, and how much of it
        // the thread ran (the rest it waited for a core). Only the method table's own names are
        // written, never what a client sent.
        const auto cpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        QElapsedTimer clock;
        clock.start();
        const double cpu = cpuMs();
        out = AgentAPI::handlePieces(document.object(), connection, id);
        qsizetype size = 0;
        for (const QByteArray &piece : std::as_const(out))
            size += piece.size();
        const QString method = document.object().value(QStringLiteral("method")).toString();
        sink(QStringLiteral("  agent %1: %2 ms, cpu %3 ms, %4 kB")
                 .arg(AgentAPI::methods().contains(method) ? method : QStringLiteral("request"))
                 .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1)
                 .arg(cpuMs() - cpu, 0, 'f', 1)
                 .arg(size / 1024));
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || Workers::stopping())
        return {quitting};
    if (QThread::currentThread() == app->thread()) {
        QByteArrayList out;
        run(out);
        return out;
    }
    // Answered on the main thread. A quit doesn't wait for it: the connection gets an error, and
    // a request not begun by then is never run.
    struct Call
    {
        std::mutex lock;
        bool abandoned = false;
        QByteArrayList out;
        QSemaphore done;
    };
    auto call = std::make_shared<Call>();
    Workers::post(app, [call, run] {
        std::lock_guard guard(call->lock);
        if (call->abandoned)
            return;
        run(call->out);
        call->done.release();
    });
    if (!Workers::acquire(call->done)) {
        std::lock_guard guard(call->lock);
        if (!call->done.tryAcquire()) {
            call->abandoned = true;
            return {quitting};
        }
    }
    return std::move(call->out);
}

QByteArray AgentBridge::reply(const QByteArray &line, int connection)
{
    const QByteArrayList pieces = replyPieces(line, connection);
    return pieces.size() == 1 ? pieces.first() : pieces.join();
}

std::optional<QByteArray> AgentBridge::rawID(const QByteArray &line)
{
    // The line already parsed as a JSON object; this only finds where its members begin and end.
    const char *p = line.constData();
    const char *const end = p + line.size();
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    const auto skipSpace = [&] {
        while (p < end && space(*p))
            ++p;
    };
    const auto skipString = [&] {
        for (++p; p < end; ++p) {
            if (*p == '\\')
                ++p;
            else if (*p == '"')
                return ++p, true;
        }
        return false;
    };
    const auto skipValue = [&] {
        if (p >= end)
            return false;
        if (*p == '"')
            return skipString();
        if (*p == '{' || *p == '[') {
            int depth = 0;
            while (p < end) {
                if (*p == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                if (*p == '{' || *p == '[')
                    ++depth;
                else if ((*p == '}' || *p == ']') && --depth == 0)
                    return ++p, true;
                ++p;
            }
            return false;
        }
        while (p < end && *p != ',' && *p != '}' && !space(*p))
            ++p;
        return true;
    };
    const auto isID = [](const QByteArray &key) {
        if (key == "\"id\"")
            return true;
        return key.contains('\\') && QJsonDocument::fromJson('[' + key + ']').array().at(0).toString() == u"id";
    };

    skipSpace();
    if (p >= end || *p != '{')
        return std::nullopt;
    ++p;
    std::optional<QByteArray> found;
    while (true) {
        skipSpace();
        if (p >= end || *p != '"')
            return found;
        const char *keyStart = p;
        if (!skipString())
            return found;
        const QByteArray key(keyStart, p - keyStart);
        skipSpace();
        if (p >= end || *p != ':')
            return found;
        ++p;
        skipSpace();
        const char *valueStart = p;
        if (!skipValue())
            return found;
        if (isID(key))
            found = QByteArray(valueStart, p - valueStart); // the last one wins, as in the parsed object
        skipSpace();
        if (p >= end || *p != ',')
            return found;
        ++p;
    }
}

AgentBridge::Server::Server(const QString &path) : m_path(path), m_shared(std::make_shared<Shared>()) { }

AgentBridge::Server::~Server()
{
    if (m_listen < 0)
        return;
    stop();
    m_acceptor.reset();
    ::close(m_wake);
    ::close(m_listen);
    const QByteArray file = QFile::encodeName(m_path);
    struct stat st
    {
    };
    if (lstat(file.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
        ::unlink(file.constData());
}

void AgentBridge::Server::stop()
{
    const quint64 one = 1;
    if (::write(m_wake, &one, sizeof(one)) < 0)
        log(QStringLiteral("Tobu agent bridge: couldn't wake the listener"));
    std::lock_guard guard(m_shared->lock);
    m_shared->stopping = true;
    for (const int fd : std::as_const(m_shared->open))
        ::shutdown(fd, SHUT_RDWR);
}

bool AgentBridge::Server::start()
{
    if (m_listen >= 0)
        return true;
    const QByteArray file = QFile::encodeName(m_path);
    const auto address = addressOf(file);
    if (!address)
        return false;
    m_refusal.clear();
    const auto refuse = [this](const QString &why) {
        m_refusal = QStringLiteral("Agents can't reach Tobu: ") + why;
        log(QStringLiteral("Tobu agent bridge: ") + why + QStringLiteral("; the bridge stays off"));
        return false;
    };
    // The folder is private (ours, 0700), so only this user can reach the socket or put a file
    // where it goes: in a folder others may write to, another user could put their own socket in
    // place of ours and answer the agents.
    if (const Result<void> ours = PrivateFolder::ensure(QFileInfo(m_path).absolutePath()); !ours)
        return refuse(ours.error());

    struct stat st
    {
    };
    if (lstat(file.constData(), &st) == 0) {
        // Only a socket of ours is another copy or a leftover of an earlier run; anything else
        // stays where it is, and is not taken for a copy of ours either.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid())
            return refuse(m_path + QStringLiteral(" isn't a socket of ours"));
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool answered
            = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr *>(&*address), sizeof(*address)) == 0;
        if (probe >= 0)
            ::close(probe);
        if (answered) {
            log(QStringLiteral("Tobu agent bridge: another copy of the app is answering"));
            return false;
        }
        ::unlink(file.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Bound under a private umask, the socket is never reachable by others, not even before chmod.
    const mode_t mask = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof(*address));
    ::umask(mask);
    if (bound != 0 || ::chmod(file.constData(), 0600) != 0 || ::listen(fd, AgentBridge::backlog) != 0) {
        ::close(fd);
        return false;
    }
    m_wake = eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0) {
        ::close(fd);
        return false;
    }
    m_listen = fd;
    m_acceptor = std::make_unique<WorkerThread>(
        QStringLiteral("agent bridge"), [this] { acceptLoop(); }, [this] { stop(); });
    return true;
}

void AgentBridge::Server::acceptLoop()
{
    int counter = 0;
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: give the open connections a moment to end before trying again.
            if (errno == EMFILE || errno == ENFILE)
                ::usleep(10'000);
            continue;
        }
        if (!peerIsUs(fd)) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard guard(m_shared->lock);
            if (m_shared->stopping) {
                ::close(fd);
                return;
            }
            if (m_shared->open.size() >= AgentBridge::maxConnections) {
                writeAll(fd, tooMany + '\n');
                ::close(fd);
                continue;
            }
            m_shared->open.insert(fd);
        }
        const int connection = ++counter;
        // Each connection is read on a thread of the owner's, ended at quit by the stop above.
        if (!Workers::shared().spawn(QStringLiteral("agent connection"),
                                     [fd, connection, shared = m_shared] { serve(fd, connection, shared); })) {
            std::lock_guard guard(m_shared->lock);
            m_shared->open.remove(fd);
            ::close(fd);
        }
    }
}
