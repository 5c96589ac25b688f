#include "AgentSupport.h"
#include "SocketClient.h"

#include <QTemporaryDir>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agents/api/AgentBridge.h"
#include "platform/Platform.h"

namespace {

class AgentBridgeTest : public AgentLibraryTest
{
protected:
    QTemporaryDir dir{VellTest::homeRoot() + "/sock-XXXXXX"};
    QString path = dir.path() + "/run/agent.sock";
};

} // namespace

TEST_F(AgentBridgeTest, AnswersEveryLineWithItsID)
{
    AgentBridge::Server server(path);
    ASSERT_TRUE(server.start());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/run").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SocketClient client(path);
    ASSERT_TRUE(client.connected());
    struct Case
    {
        QByteArray request;
        QByteArray reply;
    };
    const QList<Case> cases = {
        {R"({"id":7,"method":"presence"})", R"({"id":7,"result":{"ok":true}})"},
        {R"({"id":"a","method":"presence"})", R"({"id":"a","result":{"ok":true}})"},
        {R"({"id":null,"method":"presence"})", R"({"id":null,"result":{"ok":true}})"},
        {R"({"method":"presence"})", R"({"result":{"ok":true}})"},
        {R"({"method":"presence","id":9007199254740993})", R"({"id":9007199254740993,"result":{"ok":true}})"},
        {R"( { "id" : [1, {"k": "}"}] , "method":"presence" } )", R"({"id":[1, {"k": "}"}],"result":{"ok":true}})"},
        {R"({"\u0069d":123456789012345678901234567890,"method":"nope"})",
         R"({"id":123456789012345678901234567890,"error":"unknown method \"nope\"; one of: )"},
        {"[1,2]", R"({"error":"not a JSON request"})"},
        {"hello", R"({"error":"not a JSON request"})"},
        {"{\"id\":1}\r", R"({"id":1,"error":"unknown method \"\"; one of: )"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        EXPECT_TRUE(client.ask(c.request).startsWith(c.reply));
    }

    // Two requests in one write, empty lines between, and one request in three pieces.
    client.send("{\"id\":1,\"method\":\"presence\"}\n\n\n{\"id\":2,\"method\":\"presence\"}\n{\"id\":3,");
    client.send("\"method\":");
    client.send("\"presence\"}\n");
    const QList<QByteArray> three = client.lines(3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_TRUE(three[0].startsWith("{\"id\":1,"));
    EXPECT_TRUE(three[1].startsWith("{\"id\":2,"));
    EXPECT_TRUE(three[2].startsWith("{\"id\":3,"));

    // A last request without its line feed is never answered.
    client.send("{\"id\":4,\"method\":\"presence\"}");
    client.closeWrite();
    EXPECT_TRUE(client.lines(1).isEmpty());
}

TEST_F(AgentBridgeTest, ReachesTheAgentAPI)
{
    AgentBridge::Server server(path);
    ASSERT_TRUE(server.start());
    SocketClient client(path);
    const QJsonObject reply
        = QJsonDocument::fromJson(client.ask(R"({"id":1,"method":"read","params":{"note":"Plan"}})")).object();
    EXPECT_EQ(reply.value("result").toObject().value("text"), "# Plan\n\n- [ ] top task\n");
    client.ask(R"({"id":2,"method":"append","params":{"note":"Plan","text":"over the socket"}})");
    EXPECT_EQ(text("Plan"), "# Plan\n\n- [ ] top task\nover the socket\n");

    // A long list goes out in the pieces it is kept in: each reply still one whole line, the same
    // text as the reply made in one piece, and the next request answered on a line of its own.
    QString many = "# Many\n";
    for (int i = 0; i < 2000; ++i)
        many += QStringLiteral("- [ ] a to-do with some words about it, number %1 @today\n").arg(i);
    store->createNamed("Many", QString(), many);
    for (const QByteArray id : {"3", "\"four\""}) {
        const QByteArray request = R"({"id":)" + id + R"(,"method":"todos","params":{"list":"all"}})";
        const QByteArray reply = client.ask(request);
        EXPECT_GT(reply.size(), 128 * 1024);
        EXPECT_EQ(reply, AgentAPI::handleText(QJsonDocument::fromJson(request).object(), 1, id));
    }
    EXPECT_EQ(client.ask(R"({"id":5,"method":"presence"})"), R"({"id":5,"result":{"ok":true}})");
}

TEST_F(AgentBridgeTest, OneCopyServesAndStaleSocketsAreReplaced)
{
    {
        AgentBridge::Server first(path);
        ASSERT_TRUE(first.start());
        AgentBridge::Server second(path);
        EXPECT_FALSE(second.start()); // the first one answers
        EXPECT_FALSE(second.isServing());
        SocketClient client(path);
        EXPECT_EQ(client.ask(R"({"method":"presence"})"), R"({"result":{"ok":true}})");
    }

    // A socket file nobody answers is a leftover of a crashed run.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, QFile::encodeName(path).constData());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(stale);
    {
        AgentBridge::Server server(path);
        EXPECT_TRUE(server.start());
    }

    // Anything else at the path is left alone, and the bridge stays off.
    VellTest::writeFile(path, "not a socket");
    AgentBridge::Server blocked(path);
    EXPECT_FALSE(blocked.start());
    EXPECT_EQ(VellTest::readFile(path), "not a socket");

    // A path too long for a socket address.
    AgentBridge::Server deep(dir.path() + "/" + QString(120, 'd') + "/agent.sock");
    EXPECT_FALSE(deep.start());
}

// The socket's folder ends every start private to the user. A folder another user owns, or their
// socket at the path (answering or not), keeps the bridge off: said on the console, and in the
// window once.
TEST_F(AgentBridgeTest, AFolderOthersCouldChangeIsClosedOrRefused)
{
    const QString run = dir.path() + "/run";
    const auto modeOf = [](const QString &folder) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    QDir().mkpath(run);
    ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0777), 0);
    {
        AgentBridge::Server server(path);
        ASSERT_TRUE(server.start());
        EXPECT_EQ(modeOf(run), 0700u);
        EXPECT_TRUE(server.refusal().isEmpty());
    }

    if (getuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    const uid_t other = 65534;
    // Their socket at the path, answering as another copy would.
    const int theirs = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, QFile::encodeName(path).constData());
    ASSERT_EQ(::bind(theirs, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(theirs, 1), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), other, other), 0);
    {
        AgentBridge::Server server(path);
        EXPECT_FALSE(server.start());
        EXPECT_TRUE(server.refusal().contains("isn't a socket of ours")) << server.refusal().toStdString();
        EXPECT_TRUE(QFileInfo::exists(path)); // not ours to remove
    }
    ::close(theirs);
    ::unlink(QFile::encodeName(path).constData());

    // A folder of theirs: left as it is, nothing made in it, the user told once.
    ASSERT_EQ(::chown(QFile::encodeName(run).constData(), other, other), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0777), 0);
    QStringList told;
    Platform::setAlertPresenter([&](const QString &message, const QString &) { told.append(message); });
    qputenv("TOBU_AGENT_DIR", QFile::encodeName(run));
    AgentBridge::start();
    AgentBridge::start();
    qunsetenv("TOBU_AGENT_DIR");
    Platform::setAlertPresenter({});
    EXPECT_FALSE(AgentBridge::isServing());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("belongs to another user")) << told[0].toStdString();
    EXPECT_EQ(modeOf(run), 0777u);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(AgentBridgeTest, CapsLinesAndConnections)
{
    AgentBridge::Server server(path);
    ASSERT_TRUE(server.start());
    {
        SocketClient client(path);
        const QByteArray chunk(1024 * 1024, 'x');
        auto writing = std::async(std::launch::async, [&] {
            for (int i = 0; i < 9; ++i)
                client.send(chunk);
        });
        EXPECT_EQ(client.lines(1), QList<QByteArray>({R"({"error":"request too long"})"}));
        writing.wait();
        EXPECT_TRUE(client.lines(1).isEmpty()); // and the connection is closed
    }

    std::vector<std::unique_ptr<SocketClient>> clients;
    for (int i = 0; i < AgentBridge::maxConnections; ++i) {
        clients.push_back(std::make_unique<SocketClient>(path));
        ASSERT_EQ(clients.back()->ask(R"({"method":"presence"})"), R"({"result":{"ok":true}})");
    }
    SocketClient extra(path);
    EXPECT_EQ(extra.lines(1), QList<QByteArray>({R"({"error":"too many connections"})"}));
    clients.pop_back();
    EXPECT_TRUE(VellTest::waitFor([&] {
        SocketClient again(path);
        return again.ask(R"({"method":"presence"})") == R"({"result":{"ok":true}})";
    }));
}

TEST_F(AgentBridgeTest, ServesOnlyItsOwnUser)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    AgentBridge::Server server(path);
    ASSERT_TRUE(server.start());
    // Let another user through the file system, so only the peer check stands in the way.
    ::chmod(QFile::encodeName(VellTest::homeRoot()).constData(), 0755);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(dir.path() + "/run").constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    const QByteArray file = QFile::encodeName(path);
    const pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0)
            _exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, file.constData(), size_t(file.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            _exit(3);
        const char request[] = "{\"method\":\"presence\"}\n";
        (void)!::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL); // the server may have closed already
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        _exit(n <= 0 ? 0 : 10 + (c & 0x7f)); // closed without a word
    }
    int status = 0;
    ASSERT_TRUE(VellTest::waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(10)));
    ::chmod(QFile::encodeName(VellTest::homeRoot()).constData(), 0700);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
