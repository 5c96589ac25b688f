#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    static QString fingerprintOfDer(QByteArrayView der);
    static QByteArray pemOfDer(QByteArrayView der);

    // What a certificate names (its subject alternative names), as text.
    struct Names
    {
        QStringList hostNames;
        QStringList addresses;
    };
    static Names names(const QByteArray &certificatePem);
    // Whether the certificate names this host (a name, or an address), as a client checking it
    // by that host would find; wildcards aren't taken.
    static bool namesHost(const QByteArray &certificatePem, const QString &host);
    // Issued by itself and signed by its own key, as the server's own certificates are.
    static bool isSelfSigned(const QByteArray &certificatePem);
};
