/*
 * Turns the address of a sync server into what others need of it: a key store item, libpq's
 * connection parameters, and sentences for the user. Whether the host is a socket folder or a name
 * decides between a plain local connection and checked TLS. Check problem() before connecting, as
 * connectionParams() takes the fields as they are.
 */
#include "syncserver/SyncServerAddress.h"

QString SyncServerAddress::keyStoreAccount() const
{
    return account + u'@' + host + u':' + QString::number(port) + u'/' + database;
}

// The order matters: the two causes recognised by libpq's English wording come first, as they can
// apply to a pinned server too. Only then is a pinned certificate reported as changed.
QString SyncServerAddress::distrustSentence(const QString &message) const
{
    if (message.contains(QLatin1String("does not support SSL")))
        return QStringLiteral("The sync server at %1 doesn\u2019t offer TLS, so Tobu doesn\u2019t connect to it.")
            .arg(host);
    if (message.contains(QLatin1String("does not match host name")))
        return QStringLiteral(
                   "The sync server\u2019s certificate doesn\u2019t name \u201c%1\u201d. On that computer, add "
                   "it with tobu sync-server listen, then check the server again in Settings \u203a Sync.")
            .arg(host);
    if (isPinned())
        return QStringLiteral(
            "The sync server\u2019s certificate isn\u2019t the one you accepted, so Tobu doesn\u2019t connect to it. "
            "If it "
            "was made again on that computer (tobu sync-server listen does that), compare its fingerprint there "
            "(tobu sync-server status) and accept it in Settings \u203a Sync; if not, someone may be posing as your "
            "server.");
    return QStringLiteral("The sync server\u2019s certificate can\u2019t be trusted: ") + message;
}

// Names the first problem found; an empty string means there is none.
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
    // An idle connection whose peer is gone is given up after about 30 + 3 × 10 = 60 seconds. The
    // statement timeout is in milliseconds, so two minutes, and is enforced by the server.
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
    // PostgreSQL has no TLS over Unix sockets.
    if (viaSocket()) {
        params.emplaceBack("sslmode", "disable");
    } else {
        // verify-full checks both the chain and the host name; the weaker modes leave out one or
        // both.
        params.emplaceBack("sslmode", "verify-full");
        params.emplaceBack("sslrootcert",
                           (rootCertificate.isEmpty() ? systemRootCertificates : rootCertificate).toUtf8());
    }
    if (password)
        params.emplaceBack("password", *password);
    return params;
}
