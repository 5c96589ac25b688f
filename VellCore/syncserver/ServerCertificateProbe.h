#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

#include "platform/Result.h"

// The certificate a sync server on another computer presents, fetched before anything of the
// account is sent: PostgreSQL's request for TLS and a TLS handshake that checks nothing, then the
// connection is closed. The user compares its fingerprint with what the server's owner was shown,
// and the certificate is trusted from then on (or, signed by an authority, checked as usual).
struct ServerCertificateProbe
{
    QByteArray certificate; // PEM
    QString fingerprint; // SHA-256, pairs of hex digits joined by ":"
    bool selfSigned = false;
    // The certificate names the host as it was typed (a client checking it by that host takes it).
    bool namesHost = false;
    // Signed by an authority this computer trusts, for this host.
    bool trustedBySystem = false;
    QStringList names; // what it names, host names first

    // Blocks up to about `timeout` per address tried: run it off the main thread.
    static Result<ServerCertificateProbe> fetch(const QString &host, int port,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
};
