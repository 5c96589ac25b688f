// The one fetcher and its gate against real servers on loopback addresses: 127.0.0.1 stands for the
// public web and 127.0.0.2 for a private service, which must receive nothing a page may not send.
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "TestNet.h"
#include "TestSupport.h"
#include "platform/WebFetch.h"
#include "platform/WebGate.h"
#include "platform/Workers.h"

using VellTest::WebServer;
using Kind = WebFetch::Failure::Kind;

namespace {

WebFetch::Outcome fetched(const QUrl &url, WebFetch::Options options = {})
{
    std::optional<WebFetch::Outcome> outcome;
    QObject context;
    WebFetch::get(url, options, &context, [&](const WebFetch::Outcome &o) { outcome = o; });
    EXPECT_TRUE(VellTest::waitFor([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
    return outcome.value_or(WebFetch::Failure{Kind::failed, QStringLiteral("no answer"), 0});
}

std::optional<Kind> failureOf(const WebFetch::Outcome &outcome)
{
    if (const auto *failure = std::get_if<WebFetch::Failure>(&outcome))
        return failure->kind;
    return std::nullopt;
}

WebFetch::Options from(WebFetch::Origin origin)
{
    WebFetch::Options options;
    options.origin = origin;
    return options;
}

class WebFetchTest : public ::testing::Test
{
protected:
    VellTest::TestNet net;
    WebServer web{QStringLiteral("127.0.0.1")};
    WebServer service{QStringLiteral("127.0.0.2")};
};

} // namespace

TEST_F(WebFetchTest, APageIsFetchedAndItsServerJudged)
{
    const auto outcome = fetched(web.url("/page.html"));
    ASSERT_FALSE(failureOf(outcome));
    const auto &page = std::get<WebFetch::Page>(outcome);
    EXPECT_TRUE(page.body.contains("Hello from the web."));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.finalUrl, web.url("/page.html"));
    EXPECT_EQ(page.reach, NetReach::publicNet);

    // By its name, which the gate looks up and connects to; a POST carries its body.
    WebFetch::Options post;
    post.body = R"({"asked":1})";
    post.contentType = "application/json";
    const auto posted = fetched(web.url("/echo", "news.test"), post);
    ASSERT_FALSE(failureOf(posted));
    EXPECT_EQ(std::get<WebFetch::Page>(posted).body, R"({"asked":1})");
    EXPECT_EQ(web.requests(), (QStringList{"GET /page.html", "POST /echo"}));
}

// Whatever a page on the web names, directly, by a name or by a redirect, never reaches the private
// service; what the user names does, and so does what a page on that private network names.
TEST_F(WebFetchTest, APageOnTheWebNeverReachesAPrivateAddress)
{
    const QUrl admin = service.url("/admin/delete?all=1");
    const QUrl adminByName = service.url("/admin/delete?all=1", "intranet.test");
    const struct
    {
        const char *name;
        QUrl url;
        WebFetch::Origin origin;
    } refused[] = {
        {"its address", admin, WebFetch::Origin::page(NetReach::publicNet)},
        {"a name for it", adminByName, WebFetch::Origin::page(NetReach::publicNet)},
        {"a redirect to it from the page the user named",
         web.url("/redirect?to=" + QUrl::toPercentEncoding(admin.toString())), WebFetch::Origin::named()},
        {"a redirect to a name for it", web.url("/redirect?to=" + QUrl::toPercentEncoding(adminByName.toString())),
         WebFetch::Origin::named()},
        {"this computer by name", QUrl("http://localhost:" + QString::number(service.port()) + "/admin"),
         WebFetch::Origin::page(NetReach::privateNet)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(fetched(c.url, from(c.origin))), Kind::refused);
    }
    EXPECT_EQ(service.requests(), QStringList{});

    // The user's own choice, and a private page's own network.
    EXPECT_FALSE(failureOf(fetched(admin)));
    EXPECT_FALSE(failureOf(fetched(adminByName, from(WebFetch::Origin::page(NetReach::privateNet)))));
    EXPECT_EQ(service.requests().size(), 2);
    EXPECT_EQ(web.requests().size(), 2) << "the two redirects";
}

// A name is looked up once per connection and the address judged is the one connected to: a
// resolver that answers a public address and then a private one (DNS rebinding) can't slip the
// second past the judgement.
TEST_F(WebFetchTest, TheAddressJudgedIsTheAddressReached)
{
    net.policy().name("flip.test", {{QHostAddress("127.0.0.1")}, {QHostAddress("127.0.0.2")}});
    const auto first = fetched(web.url("/page.html", "flip.test"), from(WebFetch::Origin::page(NetReach::publicNet)));
    EXPECT_FALSE(failureOf(first));
    const auto second = fetched(web.url("/page.html", "flip.test"), from(WebFetch::Origin::page(NetReach::publicNet)));
    EXPECT_EQ(failureOf(second), Kind::refused);
    EXPECT_EQ(net.policy().lookups("flip.test"), 2);
    EXPECT_EQ(service.requests(), QStringList{});
}

// The language model's server is reached on this computer only, whatever the policy says of
// addresses (here 127.0.0.1 stands for the web, yet it is this computer's).
TEST_F(WebFetchTest, TheUsersOwnServerIsReachedOnThisComputerOnly)
{
    const auto model = fetched(web.url("/v1/models"), from(WebFetch::Origin::thisComputer()));
    EXPECT_FALSE(failureOf(model));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(fetched(QUrl("http://far.test/v1/models"), from(WebFetch::Origin::thisComputer()))),
              Kind::refused);
    EXPECT_LT(clock.elapsed(), 2000) << "refused before any connection is tried";
}

TEST_F(WebFetchTest, RedirectsStayOnTheWebAndEnd)
{
    EXPECT_FALSE(failureOf(fetched(web.url("/hops/5"))));
    EXPECT_EQ(failureOf(fetched(web.url("/hops/6"))), Kind::badRedirect);
    EXPECT_EQ(failureOf(fetched(web.url("/redirect?to=file%3A%2F%2F%2Fetc%2Fhostname"))), Kind::badRedirect);
    EXPECT_EQ(failureOf(fetched(web.url("/redirect?to=ftp%3A%2F%2F127.0.0.1%2Fx"))), Kind::badRedirect);
    EXPECT_EQ(failureOf(fetched(QUrl("file:///etc/hostname"))), Kind::notWeb);
}

TEST_F(WebFetchTest, ABodyEndsAtItsBoundAndADownloadAtItsTimeOut)
{
    WebFetch::Options bounded;
    bounded.maxBytes = 1000;
    EXPECT_FALSE(failureOf(fetched(web.url("/bytes/1000"), bounded)));
    EXPECT_EQ(failureOf(fetched(web.url("/bytes/1001"), bounded)), Kind::tooLarge);
    EXPECT_EQ(failureOf(fetched(web.url("/stream/5000"), bounded)), Kind::tooLarge);
    // The default bound is the 16 MB `tobu share` takes.
    EXPECT_EQ(failureOf(fetched(web.url("/stream/" + QString::number(WebFetch::defaultMaxBytes + 1)))), Kind::tooLarge);

    // A server that never stops sending, or never answers, is given up at the time-out.
    WebFetch::Options brief;
    brief.timeout = std::chrono::seconds(2);
    for (const char *path : {"/trickle/20", "/slow/20"}) {
        SCOPED_TRACE(path);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(failureOf(fetched(web.url(path), brief)), Kind::timedOut);
        EXPECT_LT(clock.elapsed(), 4000);
    }
}

// A worker thread waits for its download on its own event loop, and what the download made (its
// network access, whose thread is Qt's) goes with it: ten downloads later the process has no more
// threads than after the first.
TEST_F(WebFetchTest, AWorkerThreadFetchesAndWaits)
{
    WorkerPool pool(QStringLiteral("fetch test"), 1);
    const auto fetchOnWorker = [&] {
        QFuture<WebFetch::Outcome> done = pool.run([url = web.url("/bytes/300")] {
            WebFetch::Options options;
            options.origin = WebFetch::Origin::page(NetReach::publicNet);
            return WebFetch::fetchNow(url, options);
        });
        EXPECT_TRUE(VellTest::waitFor([&] { return done.isFinished(); }, std::chrono::seconds(20)));
        return done.result();
    };
    const WebFetch::Outcome outcome = fetchOnWorker();
    ASSERT_FALSE(failureOf(outcome));
    EXPECT_EQ(std::get<WebFetch::Page>(outcome).body.size(), 300);
    const auto threads = [] {
        return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    VellTest::spin(std::chrono::milliseconds(200));
    const qsizetype before = threads();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(failureOf(fetchOnWorker()));
    VellTest::spin(std::chrono::milliseconds(200));
    EXPECT_LE(threads(), before + 1);
}

// Another program on this computer can't use the gate: it doesn't know the password.
TEST_F(WebFetchTest, TheGateAnswersOnlyItsOwnClients)
{
    const WebGate::Ticket ticket = WebGate::shared().openTicket(NetRule::anywhere);
    const QNetworkProxy door = ticket.proxy;
    for (const QByteArray &auth :
         {QByteArray(), "Proxy-Authorization: Basic " + (door.user() + ":guess").toLatin1().toBase64() + "\r\n"}) {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, door.port());
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write("GET " + web.url("/page.html").toEncoded() + " HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(3000))
            answer += socket.readAll();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 407")) << answer.toStdString();
    }
    WebGate::shared().closeTicket(ticket.id);
    EXPECT_EQ(web.requests(), QStringList{});
}

// The production judgement of addresses, IPv4 written in IPv6 included, and what a page may ask for
// before any lookup.
TEST(NetPolicy, JudgesAddressesAndWhatAPageMayAsk)
{
    const struct
    {
        const char *address;
        NetReach reach;
    } addresses[] = {
        {"127.0.0.1", NetReach::thisComputer},
        {"127.8.9.10", NetReach::thisComputer},
        {"0.0.0.0", NetReach::thisComputer},
        {"::1", NetReach::thisComputer},
        {"::", NetReach::thisComputer},
        {"::ffff:127.0.0.1", NetReach::thisComputer},
        {"2002:7f00:1::", NetReach::thisComputer},
        {"10.1.2.3", NetReach::privateNet},
        {"172.16.0.1", NetReach::privateNet},
        {"172.31.255.255", NetReach::privateNet},
        {"192.168.1.1", NetReach::privateNet},
        {"100.64.0.1", NetReach::privateNet},
        {"169.254.169.254", NetReach::privateNet},
        {"224.0.0.251", NetReach::privateNet},
        {"255.255.255.255", NetReach::privateNet},
        {"fd00::2", NetReach::privateNet},
        {"fe80::1", NetReach::privateNet},
        {"64:ff9b::a00:1", NetReach::privateNet},
        {"::ffff:192.168.0.1", NetReach::privateNet},
        {"172.32.0.1", NetReach::publicNet},
        {"8.8.8.8", NetReach::publicNet},
        {"2001:4860:4860::8888", NetReach::publicNet},
        {"203.0.113.9", NetReach::publicNet},
    };
    for (const auto &a : addresses) {
        SCOPED_TRACE(a.address);
        EXPECT_EQ(NetPolicy::judge(QHostAddress(QString::fromLatin1(a.address))), a.reach);
    }
    const struct
    {
        const char *url;
        NetRule rule;
        bool may;
    } asks[] = {
        {"https://news.example/a.png", NetRule::publicOnly, true},
        {"data:image/png;base64,AAAA", NetRule::publicOnly, true},
        {"file:///etc/passwd", NetRule::anywhere, false},
        {"tobu-reader:1", NetRule::anywhere, false},
        {"http://127.0.0.1:631/admin", NetRule::publicOnly, false},
        {"http://[::ffff:7f00:1]/", NetRule::publicOnly, false},
        {"http://192.168.1.1/", NetRule::publicOnly, false},
        {"http://192.168.1.1/", NetRule::upToPrivate, true},
        {"http://127.0.0.1/", NetRule::upToPrivate, false},
        {"http://localhost:8080/", NetRule::upToPrivate, false},
        {"http://printer.localhost/", NetRule::publicOnly, false},
        {"http://router/", NetRule::upToPrivate, false}, // looked up past the gate
        {"http://router/", NetRule::anywhere, true},
        {"http://127.0.0.1/", NetRule::anywhere, true},
    };
    for (const auto &a : asks) {
        SCOPED_TRACE(a.url);
        EXPECT_EQ(NetPolicy::pageMayAsk(a.rule, QUrl(QString::fromLatin1(a.url))), a.may);
    }
}
