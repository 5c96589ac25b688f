/*
 * Exercises the local socket through which a later start passes its LaunchRequest to the copy
 * already running. The server answers from the test thread's event loop while the blocking client
 * runs on a worker thread, so those tests go through one helper. Other tests put a dead socket, a
 * plain file, malformed bytes or another user's process at the far end. They check the outcome the
 * client reports, and that the server keeps serving and leaves foreign files alone.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "desktop/InstanceChannel.h"

namespace {

// The client blocks, so it runs beside the event loop that serves the request.
InstanceClient::Answer handOverWhileServing(const LaunchRequest &request, const QString &path)
{
    // Request and path are captured by value, so the worker has its own copies.
    QFuture<InstanceClient::Answer> answer = QtConcurrent::run([=] { return InstanceClient::handOver(request, path); });
    // The wait has to keep this thread's events running, because the server lives here. Calling
    // result() straight away would block the thread that must answer the client.
    VellTest::waitFor([&] { return answer.isFinished(); });
    return answer.result();
}

// A socket file left behind by a copy that ended without removing it.
void leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zero-filled, so the path bytes copied in below are followed by a terminating null. The path
    // has to fit in sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    // bind() creates the socket file and close() does not delete it, so afterwards the path exists
    // but a connection to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
}

} // namespace

TEST(InstanceChannel, ALaterStartHandsItsRequestToTheRunningCopy)
{
    InstanceServer server;
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    EXPECT_TRUE(server.socketPath().startsWith(VellTest::homeRoot() + "/runtime/"));
    EXPECT_EQ(QFileInfo(QFileInfo(server.socketPath()).absolutePath()).permissions() & 0077, 0);

    QList<LaunchRequest> received;
    // The handler's return value is the list of skipped items. Returning the last one lets the
    // test follow it back into answer.skipped on the client's side.
    server.setHandler([&](const LaunchRequest &request) {
        received.append(request);
        return QStringList{request.items.last()};
    });
    LaunchRequest request;
    request.items = {"/tmp/Notes", "/tmp/missing.md"};
    const InstanceClient::Answer answer = handOverWhileServing(request, server.socketPath());
    EXPECT_EQ(answer.outcome, InstanceClient::Outcome::handedOver);
    EXPECT_EQ(answer.skipped, QStringList{"/tmp/missing.md"});
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first(), request);

    // Another copy can't take the socket while this one answers.
    InstanceServer second;
    EXPECT_FALSE(second.listen());
}

TEST(InstanceChannel, WithNobodyListeningTheStartRunsItself)
{
    const QString path = VellTest::homeRoot() + "/runtime/Orlamere/instance.sock";
    // Nothing exists at the path yet, so this covers a first start; the same call further down
    // covers a socket file with no listener.
    EXPECT_EQ(InstanceClient::handOver(LaunchRequest{}, path).outcome, InstanceClient::Outcome::noInstance);

    // A dead socket of ours is replaced by the new copy's.
    QDir().mkpath(QFileInfo(path).absolutePath());
    leaveDeadSocket(path);
    EXPECT_EQ(InstanceClient::handOver(LaunchRequest{}, path).outcome, InstanceClient::Outcome::noInstance);
    InstanceServer server(path);
    EXPECT_TRUE(server.listen()) << server.errorString().toStdString();
}

TEST(InstanceChannel, SomethingElseAtTheSocketPathIsLeftAlone)
{
    const QString path = VellTest::homeRoot() + "/runtime/Orlamere/instance.sock";
    // A regular file rather than a socket: listen() has to fail instead of clearing the path, and
    // the contents must come through unchanged.
    VellTest::writeFile(path, "the user's file");
    InstanceServer server(path);
    EXPECT_FALSE(server.listen());
    EXPECT_EQ(VellTest::readFile(path), "the user's file");
}

TEST(InstanceChannel, MalformedAndOversizedRequestsAreDroppedAndServingGoesOn)
{
    InstanceServer server;
    ASSERT_TRUE(server.listen());
    int handled = 0;
    server.setHandler([&](const LaunchRequest &) {
        ++handled;
        return QStringList();
    });
    // The first request is valid JSON whose "open" is a number instead of a list. The second has
    // no newline and is 10 bytes over the limit, so it can be ended only by its size.
    for (const QByteArray &bad :
         {QByteArray("{\"open\": 3}\n"), QByteArray(InstanceServer::maxRequestBytes + 10, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(server.socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bad);
        socket.flush();
        // The disconnect is how a client sees the refusal. Waiting for it also runs the events in
        // which the server reads the bytes.
        EXPECT_TRUE(VellTest::waitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(handled, 0);
    // An empty but well-formed request still gets through, and the count going from 0 to 1 shows
    // the handler ran for this one alone.
    EXPECT_EQ(handOverWhileServing(LaunchRequest{}, server.socketPath()).outcome, InstanceClient::Outcome::handedOver);
    EXPECT_EQ(handled, 1);
}

// A start hands what it was asked to open only to a copy of this user: another user's socket at
// the path (in a folder left open to them) is not the running copy.
TEST(InstanceChannel, AStartNeverHandsItsRequestToAnotherUser)
{
    // Only root can switch the child to another user id with setuid().
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to serve as another user";
    QTemporaryDir open(QDir::tempPath() + "/instance-XXXXXX");
    ASSERT_TRUE(open.isValid());
    // QTemporaryDir creates a folder for its owner alone; the child, running under another id,
    // must be able to create its socket and ready file in it.
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    // Both paths become plain bytes before the fork, so the child gets by with system calls and
    // needs no Qt code.
    const QByteArray socketPath = QFile::encodeName(open.path() + "/instance.sock");
    const QByteArray ready = QFile::encodeName(open.path() + "/ready");
    const pid_t child = fork();
    if (child == 0) {
        ::alarm(10);
        if (::setuid(65534) != 0)
            _exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        // The ready file is created only after listen() has succeeded, so once the parent sees it,
        // connecting will not be refused for lack of a listener.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0)
            _exit(3);
        ::close(::open(ready.constData(), O_WRONLY | O_CREAT, 0644));
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[4096];
        if (::read(peer, buffer, sizeof buffer) > 0) {
            // The reply is a well-formed acceptance. If the client sent its request and believed
            // this, the outcome would be handedOver, so the test turns on who owns the other end.
            const char answer[] = "{\"ok\":true,\"skipped\":[]}\n";
            (void)!::write(peer, answer, sizeof(answer) - 1);
        }
        _exit(0);
    }
    // If this fails the test returns before the kill below, and the child's own alarm ends it
    // after 10 seconds.
    ASSERT_TRUE(VellTest::waitFor([&] { return QFileInfo::exists(QFile::decodeName(ready)); }));
    LaunchRequest request;
    request.items = {"/tmp/Notes"};
    // The call can block here without a helper, because the serving side is a separate process.
    const InstanceClient::Answer answer = InstanceClient::handOver(request, QFile::decodeName(socketPath), 2000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(answer.outcome, InstanceClient::Outcome::handedOver);
    EXPECT_TRUE(answer.error.contains("another user")) << answer.error.toStdString();
}
