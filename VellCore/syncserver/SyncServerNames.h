#pragma once

#include <QString>
#include <QStringList>

#include "platform/Result.h"

// The host names and addresses by which other computers reach a sync server, as its owner gave
// them: the server listens on them beside the loopback, which it always listens on, and its
// certificate names them all. Only names a certificate can carry are taken: no wildcard, no
// address that stands for every address, no scope of a link-local address.
struct SyncServerNames
{
    QStringList hostNames; // lower case, in the order given
    QStringList addresses; // IP literals as Qt writes them, in the order given

    static inline const QStringList loopbackAddresses = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    static inline const QString loopbackName = QStringLiteral("localhost");

    // What the owner typed, word by word; the loopback's names and addresses are left out, since
    // they are always there, and so are repeats.
    static Result<SyncServerNames> parse(const QStringList &words);
    // Whether a client can name a server by this: an address or a host name (the loopback's too).
    static bool isHost(const QString &text);
    // Read back from the server's listen_addresses: the words it was written with.
    static SyncServerNames fromListenAddresses(const QString &value);

    bool isEmpty() const { return hostNames.isEmpty() && addresses.isEmpty(); }
    // Every name and address, host names first.
    QStringList all() const { return hostNames + addresses; }
    // postgresql.conf's listen_addresses: the loopback, then these.
    QString listenAddresses() const;
    // What the certificate names: "localhost" and the loopback's addresses besides these.
    QStringList certificateHostNames() const;
    QStringList certificateAddresses() const;

    bool operator==(const SyncServerNames &) const = default;
};
