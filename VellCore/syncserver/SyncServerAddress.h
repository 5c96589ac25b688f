#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "syncserver/PgConnection.h"

// Where a sync server is and which account of it to use. A server on this computer is reached
// through its Unix socket (the folder it lies in is the host); one elsewhere only over TLS, its
// certificate checked against the given root certificates and its host name.
struct SyncServerAddress
{
    QString host;
    int port = 5432;
    QString database = QStringLiteral("tobu");
    QString account;
    // A file of the certificates that may sign the server's; empty for the system's own.
    QString rootCertificate;

    // Where a password is kept in the key store: this service, and keyStoreAccount() as the item.
    static inline const QString keyStoreService = QStringLiteral("Tobu sync server");
    static inline const QString systemRootCertificates = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");

    bool viaSocket() const { return host.startsWith(u'/'); }
    // Over TLS, trusting the one certificate the user accepted for this server.
    bool isPinned() const
    {
        return !viaSocket() && !rootCertificate.isEmpty() && rootCertificate != systemRootCertificates;
    }
    // The sentence for a server whose certificate didn't check out, from libpq's message: what
    // happened and what to do.
    QString distrustSentence(const QString &message) const;
    QString keyStoreAccount() const;
    // Why no connection can be tried (a missing host or account, a port out of range), or empty.
    QString problem() const;
    // libpq's parameters for a connection as the account; the password, when there is one, goes
    // along in memory.
    PgParams connectionParams(const std::optional<QByteArray> &password) const;

    bool operator==(const SyncServerAddress &) const = default;
};
