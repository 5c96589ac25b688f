#pragma once

#include <QByteArray>
#include <QStringList>

#include "platform/Result.h"

// A self-signed certificate for a server on this computer: the server presents it, and clients
// take it as the one root they trust for that server.
struct TlsCertificate
{
    QByteArray privateKey; // PEM; secret
    QByteArray certificate; // PEM

    // An EC P-256 key and a certificate for the names and addresses, valid for `days`.
    static Result<TlsCertificate> selfSigned(const QStringList &hostNames, const QStringList &addresses, int days);
    // The SHA-256 fingerprint of a PEM certificate, as pairs of hex digits joined by ":".
    static QString fingerprint(const QByteArray &certificatePem);
};
