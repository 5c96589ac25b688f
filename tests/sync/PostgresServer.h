#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "ThrowawayServer.h"
#include "platform/MemoryKeyStore.h"
#include "sync/PostgresTransport.h"
#include "syncserver/PgConnection.h"
#include "syncserver/SyncServerAddress.h"
#include "syncserver/SyncServerCluster.h"

// One PostgreSQL cluster per test program, started at first use in a temporary folder of its own
// (run by "nobody" when the tests run as root) and stopped when the program ends, whether its
// tests passed or not. Its accounts are "alice" (two devices share it), "bob" and "carol", each
// with a password; every test works in a database of its own, so nothing one test leaves behind
// reaches another.
namespace PostgresTest {

// Sends, failing the calling test when the call fails.
SyncSendResult sendOk(PostgresTransport &t, const QList<SyncRecord> &saves, const QList<SyncDelete> &deletes = {});
// Every page from the token on; the token moves along.
SyncFetchResult fetchAll(PostgresTransport &t, std::optional<QByteArray> &token);

// The running cluster; fails the calling test (and answers none) when it can't be started.
SyncServerCluster *cluster();

// The password of an account.
QByteArray password(const QString &account);

// A new sync database, migrated to the latest schema (or only as far as the version given, for a
// server as it was before), with a key store that holds every account's password for it.
class Database
{
public:
    explicit Database(std::optional<int> upTo = std::nullopt);
    ~Database();

    const QString &name() const { return m_name; }
    bool ok() const { return !m_name.isEmpty(); }
    // The account's address on this database, through the Unix socket.
    SyncServerAddress address(const QString &account) const;
    // Over TLS on loopback, its certificate checked against `rootCertificate`.
    SyncServerAddress tlsAddress(const QString &account, const QString &rootCertificate) const;
    const std::shared_ptr<MemoryKeyStore> &keys() const { return m_keys; }

    std::unique_ptr<PostgresTransport> transport(const QString &account, int pageSize = 500) const;
    // A plain connection as the account, for calling the server's functions (or trying its tables)
    // the way no transport would.
    std::unique_ptr<PgConnection> connect(const QString &account) const;
    std::unique_ptr<PgConnection> admin() const;
    // A new account of the server, for a test that takes it away again; its password is in the
    // key store. Answers its name, or nothing (and fails the test) when it can't be made.
    QString addAccount() const;

    // The database's relay, run in this process: started (and waited for until it holds the
    // bells; false when it didn't) and stopped. None runs unless started.
    bool startRelay();
    void stopRelay();

private:
    QString m_name;
    std::shared_ptr<MemoryKeyStore> m_keys = std::make_shared<MemoryKeyStore>();
    std::unique_ptr<ThrowawayServer::Relay> m_relay;
};

// `owner` shares their zone `zoneName` under the title and lets `member` in; the member joins.
// Each through their own transport; a step that fails fails the test.
void shareAndJoin(PostgresTransport &owner, PostgresTransport &member, const QString &ownerName,
                  const QString &zoneName, const QString &title, const QString &memberName, bool canWrite);
// `owner` takes `memberName` out of their zone `zoneName`.
void removeMember(PostgresTransport &owner, const QString &zoneName, const QString &memberName);

} // namespace PostgresTest
