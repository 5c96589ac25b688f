#include "syncserver/SyncServerAddress.h"

QString SyncServerAddress::keyStoreAccount() const
{
    return account + u'@' + host + u':' + QString::number(port) + u'/' + database;
}

QString SyncServerAddress::problem() const
{
    if (host.isEmpty())
        return QStringLiteral("The sync server's address is missing.");
    if (account.isEmpty())
        return QStringLiteral("The account on the sync server is missing.");
    if (port < 1 || port > 65535)
        return QStringLiteral("The sync server's port must be a number from 1 to 65535.");
    if (database.isEmpty())
        return QStringLiteral("The sync server's database is missing.");
    return {};
}

PgParams SyncServerAddress::connectionParams(const std::optional<QByteArray> &password) const
{
    PgParams params = {
        {"host", host.toUtf8()},
        {"port", QByteArray::number(port)},
        {"dbname", database.toUtf8()},
        {"user", account.toUtf8()},
        {"application_name", "Tobu"},
        {"client_encoding", "UTF8"},
        {"connect_timeout", "10"},
        {"gssencmode", "disable"},
        // A server that stops answering in the middle is noticed, not waited for without end.
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"},
        {"options", "-c statement_timeout=120000"},
    };
    if (viaSocket()) {
        params.emplaceBack("sslmode", "disable");
    } else {
        params.emplaceBack("sslmode", "verify-full");
        params.emplaceBack("sslrootcert",
                           (rootCertificate.isEmpty() ? systemRootCertificates : rootCertificate).toUtf8());
    }
    if (password)
        params.emplaceBack("password", *password);
    return params;
}
