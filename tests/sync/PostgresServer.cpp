/*
 * Gives tests a shared PostgreSQL cluster and a database each. The first Database or cluster()
 * call starts the server, which later ones reuse until the test environment's teardown resets it.
 * A Database creates its own database, fills a key store with the accounts' passwords for it, and
 * from then on builds addresses, transports and connections out of that name; its destructor stops
 * the relay and drops the database. The free functions at the end drive transports through
 * sharing, sending and fetching, and turn a failed call into a test failure.
 */
#include "PostgresServer.h"

#include <QUuid>
#include <gtest/gtest.h>

#include "ThrowawayServer.h"
#include "sync/SyncZone.h"
#include "syncserver/SyncServerAccounts.h"

namespace PostgresTest {

namespace {

// A static inside the function is built on the first call, so the order in which globals are
// initialised doesn't matter. The pointer is null before the first start and again after teardown,
// hence the checks for it elsewhere.
std::unique_ptr<ThrowawayServer> &server()
{
    static std::unique_ptr<ThrowawayServer> s;
    return s;
}

// Stops the cluster when the program's tests are done, whatever became of them.
class StopServer : public ::testing::Environment
{
public:
    void TearDown() override { server().reset(); }
};

// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the environment, so nothing here may delete it.
[[maybe_unused]] const auto *const kStopServer = ::testing::AddGlobalTestEnvironment(new StopServer);

ThrowawayServer *running()
{
    if (!server())
        server() = std::make_unique<ThrowawayServer>();
    // A server that failed to start is kept, so each later test reports the same failure at once
    // instead of trying to start another.
    if (!server()->failure().isEmpty()) {
        ADD_FAILURE() << "the test's PostgreSQL server couldn't start: " << server()->failure().toStdString();
        return nullptr;
    }
    return server().get();
}

} // namespace

SyncServerCluster *cluster()
{
    ThrowawayServer *s = running();
    return s ? &s->cluster() : nullptr;
}

QByteArray password(const QString &account)
{
    return server() ? server()->password(account) : QByteArray();
}

Database::Database(std::optional<int> upTo)
{
    ThrowawayServer *s = running();
    if (!s)
        return;
    const auto made = s->makeDatabase(upTo);
    if (!made) {
        ADD_FAILURE() << made.error().toStdString();
        return;
    }
    // Set only once the database exists, since ok() and the destructor go by it, and before the
    // loop, because address() builds on it.
    m_name = *made;
    for (const QString &account : ThrowawayServer::accounts)
        m_keys->put(SyncServerAddress::keyStoreService, address(account).keyStoreAccount(), false, password(account));
}

Database::~Database()
{
    // The relay goes before its database: PostgreSQL refuses to drop a database that still has
    // sessions unless it is forced to.
    stopRelay();
    if (!m_name.isEmpty() && server())
        server()->dropDatabase(m_name);
}

SyncServerAddress Database::address(const QString &account) const
{
    return server() ? server()->address(m_name, account) : SyncServerAddress();
}

SyncServerAddress Database::tlsAddress(const QString &account, const QString &rootCertificate) const
{
    SyncServerAddress a = address(account);
    // A host name instead of the socket makes the connection go over TCP, where TLS applies.
    a.host = QStringLiteral("localhost");
    a.rootCertificate = rootCertificate;
    return a;
}

std::unique_ptr<PostgresTransport> Database::transport(const QString &account, int pageSize) const
{
    return std::make_unique<PostgresTransport>(nullptr, address(account), m_keys.get(), pageSize);
}

std::unique_ptr<PgConnection> Database::connect(const QString &account) const
{
    PgError error;
    // The password is handed over directly, without the key store. On failure the test is marked
    // as failed and the caller gets null.
    auto conn = PgConnection::open(address(account).connectionParams(password(account)), &error);
    EXPECT_TRUE(conn) << error.message.toStdString();
    return conn;
}

std::unique_ptr<PgConnection> Database::admin() const
{
    SyncServerCluster *c = server() ? &server()->cluster() : nullptr;
    PgError error;
    auto conn = c ? c->connectAdmin(m_name, &error) : nullptr;
    EXPECT_TRUE(conn) << error.message.toStdString();
    return conn;
}

// The name is "gone-" and the first 12 hex digits of a random UUID, 17 characters in all, so that
// runs of this don't collide on the shared cluster.
QString Database::addAccount() const
{
    auto conn = admin();
    if (!conn)
        return QString();
    // Accounts belong to the whole cluster, which every test of the program shares.
    const QString name = QStringLiteral("gone-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QByteArray secret = SyncServerAccounts::randomPassword();
    if (const auto made = SyncServerAccounts::create(*conn, name, secret); !made) {
        ADD_FAILURE() << made.error().toStdString();
        return QString();
    }
    m_keys->put(SyncServerAddress::keyStoreService, address(name).keyStoreAccount(), false, secret);
    return name;
}

bool Database::startRelay()
{
    if (m_name.isEmpty() || !server())
        return false;
    // Assigned before the wait, so a relay that doesn't get ready in time is still owned here and
    // ends with stopRelay() or the destructor.
    m_relay = server()->startRelay(m_name);
    return m_relay && m_relay->waitUntilRelaying();
}

void Database::stopRelay()
{
    m_relay.reset();
}

// The order matters: the zone is shared, then the member invited, then the invitation accepted,
// and only then are keys given. A failed ASSERT leaves just this function, so the caller carries
// on with the failure recorded.
void shareAndJoin(PostgresTransport &owner, PostgresTransport &member, const QString &ownerName,
                  const QString &zoneName, const QString &title, const QString &memberName, bool canWrite)
{
    const QString zone = SyncZone::make(zoneName, SyncZone::currentOwner);
    const auto shared = owner.share(zone, title);
    ASSERT_TRUE(shared.ok()) << shared.error().description().toStdString();
    const auto invited = owner.invite(zone, memberName, canWrite);
    ASSERT_TRUE(invited.ok()) << invited.error().description().toStdString();
    // The invitation is put together here from the same names the owner used; the member needs the
    // owner's name, as the zone isn't their own.
    const auto joined = member.accept(PostgresInvitation{ownerName, zoneName, title, canWrite});
    ASSERT_TRUE(joined.ok()) << joined.error().description().toStdString();
    // The owner's computer gives the folder's key to the member who has just joined, as its next
    // pass would.
    const auto given = owner.giveFolderKeys();
    // The call answers an error or nothing, so an empty result is the success.
    ASSERT_FALSE(given) << given->description().toStdString();
}

void removeMember(PostgresTransport &owner, const QString &zoneName, const QString &memberName)
{
    const auto removed = owner.removeMember(SyncZone::make(zoneName, SyncZone::currentOwner), memberName);
    ASSERT_TRUE(removed.ok()) << removed.error().description().toStdString();
}

SyncSendResult sendOk(PostgresTransport &t, const QList<SyncRecord> &saves, const QList<SyncDelete> &deletes)
{
    const auto sent = t.send(saves, deletes);
    EXPECT_TRUE(sent.ok()) << sent.error().description().toStdString();
    return sent.ok() ? sent.value() : SyncSendResult();
}

// Starts from the caller's token and moves it past each page that arrived, so a second call brings
// only what came later. When a page fails, the token stays at the last good one and the pages
// gathered so far are returned.
SyncFetchResult fetchAll(PostgresTransport &t, std::optional<QByteArray> &token)
{
    SyncFetchResult all;
    // The bound keeps a server that always announces more from hanging the test.
    for (int page = 0; page < 100; ++page) {
        const auto r = t.fetchChanges(token);
        EXPECT_TRUE(r.ok()) << r.error().description().toStdString();
        if (!r.ok())
            break;
        token = r->token;
        all.changed += r->changed;
        all.deleted += r->deleted;
        all.removedZones += r->removedZones;
        if (!r->moreComing)
            break;
    }
    return all;
}

} // namespace PostgresTest
