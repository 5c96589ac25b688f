#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QtConcurrent>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestSupport.h"
#include "desktop/InstanceChannel.h"

namespace {

// The client blocks, so it runs beside the event loop that serves the request.
InstanceClient::Answer handOverWhileServing(const LaunchRequest &request, const QString &path)
{
    QFuture<InstanceClient::Answer> answer = QtConcurrent::run([=] { return InstanceClient::handOver(request, path); });
    VellTest::waitFor([&] { return answer.isFinished(); });
    return answer.result();
}

// A socket file left behind by a copy that ended without removing it.
void leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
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
    for (const QByteArray &bad :
         {QByteArray("{\"open\": 3}\n"), QByteArray(InstanceServer::maxRequestBytes + 10, 'x')}) {
        QLocalSocket socket;
        socket.connectToServer(server.socketPath());
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bad);
        socket.flush();
        EXPECT_TRUE(VellTest::waitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(handOverWhileServing(LaunchRequest{}, server.socketPath()).outcome, InstanceClient::Outcome::handedOver);
    EXPECT_EQ(handled, 1);
}
