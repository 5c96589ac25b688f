/*
 * Checks what the certificate probe and the transport report when a server offers TLS, when it
 * declines TLS and when nothing listens on the port. The probe and transport calls to the
 * plain-text server block, so a helper runs them on a worker while the test thread keeps its event
 * loop turning. That same loop serves the plain-text server's sockets, so both ends of the
 * conversation live in this one process.
 */
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "PostgresServer.h"
#include "TestSupport.h"
#include "platform/Workers.h"
#include "sync/PostgresTransport.h"
#include "syncserver/ServerCertificateProbe.h"
#include "syncserver/TlsCertificate.h"

using namespace std::chrono_literals;

namespace {

// Runs a blocking call in the background while this thread's event loop serves what it talks to.
template<class F>
auto meanwhile(F call)
{
    // Called directly on this thread, the probe would wait for an answer that only this thread's
    // event loop can send, and neither side would get further. The wait below is an EXPECT because
    // gtest's ASSERT can't be used in a function that returns a value.
    auto future = Workers::general().run(std::move(call));
    EXPECT_TRUE(VellTest::waitFor([&] { return future.isFinished(); }, 30s));
    return future.result();
}

// A server that speaks PostgreSQL's first word but offers no TLS: what a plain-text server, or
// someone posing as one, answers.
struct PlainTextServer
{
    QTcpServer listening;
    PlainTextServer()
    {
        listening.listen(QHostAddress::LocalHost);
        QObject::connect(&listening, &QTcpServer::newConnection, [this] {
            QTcpSocket *peer = listening.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                // An encryption request in PostgreSQL's protocol is eight bytes long, so a shorter
                // first piece stays in the buffer until the next readyRead. The single byte N
                // declines it.
                if (peer->bytesAvailable() >= 8) {
                    peer->readAll();
                    peer->write("N");
                }
            });
        });
    }
    int port() const { return listening.serverPort(); }
};

} // namespace

TEST(ServerTrust, TheCertificateFetchedIsTheServersOwnByEachOfItsNames)
{
    SyncServerCluster *cluster = PostgresTest::cluster();
    ASSERT_TRUE(cluster);
    const int port = cluster->setup().port;
    const QByteArray own = VellTest::readFile(cluster->certificateFile());
    // The certificate has to carry the host name and both loopback addresses, since namesHost is
    // expected for each.
    for (const char *host : {"localhost", "127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        const auto probe = meanwhile([&] { return ServerCertificateProbe::fetch(QString::fromLatin1(host), port); });
        ASSERT_TRUE(probe) << probe.error().toStdString();
        EXPECT_EQ(probe->fingerprint, TlsCertificate::fingerprint(own));
        EXPECT_EQ(TlsCertificate::fingerprint(probe->certificate), probe->fingerprint);
        EXPECT_TRUE(probe->selfSigned);
        EXPECT_TRUE(probe->namesHost);
        EXPECT_FALSE(probe->trustedBySystem);
    }
}

TEST(ServerTrust, APlainTextServerAndNoServerAreRefusedWithTheirSentences)
{
    PlainTextServer plain;
    const auto probe
        = meanwhile([&] { return ServerCertificateProbe::fetch(QStringLiteral("127.0.0.1"), plain.port()); });
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error(),
              QStringLiteral("The server at 127.0.0.1 (port %1) doesn\u2019t offer TLS, so Tobu "
                             "doesn\u2019t connect to it.")
                  .arg(plain.port()));

    // The transport, with the password at hand, doesn't log in over plain text either.
    SyncServerAddress address;
    address.host = QStringLiteral("127.0.0.1");
    address.port = plain.port();
    address.account = QStringLiteral("alice");
    address.rootCertificate = PostgresTest::cluster()->certificateFile();
    MemoryKeyStore keys;
    keys.replace(SyncServerAddress::keyStoreService, address.keyStoreAccount(), "secret");
    const auto refused
        = meanwhile([&] { return PostgresTransport(nullptr, address, &keys).fetchChanges(std::nullopt); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(
        refused.error().message(),
        QStringLiteral("The sync server at 127.0.0.1 doesn\u2019t offer TLS, so Tobu doesn\u2019t connect to it."));

    // Read before close(), because a QTcpServer that no longer listens reports port 0.
    const int closed = plain.port();
    plain.listening.close();
    const auto nothing = meanwhile([&] { return ServerCertificateProbe::fetch(QStringLiteral("127.0.0.1"), closed); });
    ASSERT_FALSE(nothing);
    EXPECT_TRUE(nothing.error().startsWith(QStringLiteral("Couldn\u2019t reach the sync server at 127.0.0.1")))
        << nothing.error().toStdString();
}
