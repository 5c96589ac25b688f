/*
 * Fetches the certificate a PostgreSQL server presents, before any login. The fetch runs in one
 * pass: connect over TCP, ask for TLS in PostgreSQL's own way, do the handshake on the same
 * socket, copy the certificate out, then judge it against the host and the system's authorities. A
 * step that fails before the certificate is read ends the fetch with a sentence for the user. A
 * certificate that does badly in the judging is still a result, with the flags concerned left
 * false. Small owner types release the socket, the TLS objects and the signal mask on return.
 */
#include "syncserver/ServerCertificateProbe.h"

#include <QHostAddress>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "syncserver/OpenSslOwned.h"
#include "syncserver/TlsCertificate.h"

namespace {

using Answer = Result<ServerCertificateProbe>;

using TlsContext = OpenSslOwned<SSL_CTX, SSL_CTX_free>;
using TlsSession = OpenSslOwned<SSL, SSL_free>;
using PeerCert = OpenSslOwned<X509, X509_free>;
using TrustStore = OpenSslOwned<X509_STORE, X509_STORE_free>;
using TrustCheck = OpenSslOwned<X509_STORE_CTX, X509_STORE_CTX_free>;

// Owns a descriptor; -1 stands for none. SSL_set_fd leaves the descriptor with its caller, so
// closing it is this type's job and not SSL_free's.
struct OpenSocket
{
    int fd = -1;
    ~OpenSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A peer that hangs up mid-handshake must not end the process: SIGPIPE is held back on this
// thread while it lasts, and one it raised is taken before it is let through again.
struct NoSigpipe
{
    sigset_t pipe, old;
    // A SIGPIPE that was pending before belongs to someone else and is left pending.
    bool wasPending = false;
    NoSigpipe()
    {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
    }
    ~NoSigpipe()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending && sigismember(&pending, SIGPIPE)) {
            // With a timeout of zero the call takes the pending signal or returns at once; it
            // never waits.
            const timespec none{0, 0};
            sigtimedwait(&pipe, nullptr, &none);
        }
        // The old mask comes back only after the signal is taken: one still pending would be
        // delivered the moment it is let through.
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

// The oldest entry of OpenSSL's error queue as text; the rest is dropped so that it can't turn up
// in a later message. An empty queue means OpenSSL noted no reason, as after a read that ran into
// the socket's timeout, and errno is used. Call it right after the failure.
QString tlsError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// A connection to the first address of the host that takes one within the timeout.
Result<int> connectTo(const QString &host, int port, std::chrono::milliseconds timeout, const QString &where)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int looked = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (looked != 0)
        return Result<int>::failure(QStringLiteral("Tobu can\u2019t find \u201c%1\u201d: %2.")
                                        .arg(host, QString::fromLocal8Bit(::gai_strerror(looked))));
    QString last;
    int fd = -1;
    // A failed address puts fd back to -1, which keeps the loop going; the first that connects
    // ends it. Only the last failure is reported.
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once with EINPROGRESS and poll can bound the
        // wait.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, int(timeout.count()));
            // A socket also turns writable when its connect failed, so the outcome is read from
            // SO_ERROR: it overwrites EINPROGRESS with 0 or the real error.
            socklen_t size = sizeof error;
            if (ready <= 0)
                error = ready == 0 ? ETIMEDOUT : errno;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
        if (error != 0) {
            last = QString::fromLocal8Bit(std::strerror(error));
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return Result<int>::failure(QStringLiteral("Couldn\u2019t reach %1: %2.").arg(where, last));
    // From here on it waits as a blocking socket does, each read and write within the timeout.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Whole seconds, and the rest in microseconds: 2500 ms becomes 2 s and 500000 µs.
    const timeval bound{long(timeout.count() / 1000), long(timeout.count() % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    // The caller owns the descriptor from here on.
    return fd;
}

} // namespace

Answer ServerCertificateProbe::fetch(const QString &host, int port, std::chrono::milliseconds timeout)
{
    const QString where = QStringLiteral("the sync server at %1 (port %2)").arg(host).arg(port);
    // Declared before the socket and the session, so it outlives both. MSG_NOSIGNAL covers only
    // the send below; OpenSSL writes to the socket without it.
    const NoSigpipe quiet;
    const auto connected = connectTo(host, port, timeout, where);
    if (!connected)
        return Answer::failure(connected.error());
    OpenSocket socket{*connected};

    // PostgreSQL's request for TLS: its length and its code, both 32 bits in network order.
    const unsigned char request[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
    // The server answers with a single byte before TLS begins. Exactly one is read, since what
    // follows belongs to the handshake.
    char answer = 0;
    if (::send(socket.fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request
        || ::recv(socket.fd, &answer, 1, 0) != 1)
        return Answer::failure(QStringLiteral("Couldn\u2019t reach %1: %2.")
                                   .arg(where, QString::fromLocal8Bit(std::strerror(errno ? errno : ECONNRESET))));
    if (answer == 'N')
        return Answer::failure(
            QStringLiteral("The server at %1 (port %2) doesn\u2019t offer TLS, so Tobu doesn\u2019t connect to it.")
                .arg(host)
                .arg(port));
    if (answer != 'S')
        return Answer::failure(
            QStringLiteral("What answers at %1 (port %2) isn\u2019t a sync server.").arg(host).arg(port));

    TlsContext context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return Answer::failure(QStringLiteral("Couldn\u2019t begin TLS: ") + tlsError());
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Nothing is checked here: the certificate is only looked at, and nothing is sent over it.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    TlsSession session(SSL_new(context.get()));
    if (!session || SSL_set_fd(session.get(), socket.fd) != 1)
        return Answer::failure(QStringLiteral("Couldn\u2019t begin TLS: ") + tlsError());
    // SNI carries host names only, never address literals. The same distinction decides further
    // down whether the certificate is checked for an address or a name.
    const bool isAddress = !QHostAddress(host).isNull();
    if (!isAddress)
        SSL_set_tlsext_host_name(session.get(), host.toUtf8().constData());
    if (SSL_connect(session.get()) != 1)
        return Answer::failure(QStringLiteral("The TLS handshake with %1 failed: %2").arg(where, tlsError()));
    // This call hands over a reference of its own, which PeerCert frees.
    PeerCert peer(SSL_get1_peer_certificate(session.get()));
    if (!peer)
        return Answer::failure(QStringLiteral("%1 showed no certificate.").arg(where));

    // Given a null pointer, i2d_X509 allocates the buffer itself. The QByteArray takes a copy, so
    // the buffer can go back to OpenSSL right away.
    unsigned char *der = nullptr;
    const int size = i2d_X509(peer.get(), &der);
    if (size <= 0)
        return Answer::failure(QStringLiteral("The certificate of %1 can\u2019t be read.").arg(where));
    const QByteArray derBytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);

    ServerCertificateProbe probe;
    // The PEM form comes first because the checks below read it; the fingerprint is taken over the
    // DER bytes.
    probe.certificate = TlsCertificate::pemOfDer(derBytes);
    probe.fingerprint = TlsCertificate::fingerprintOfDer(derBytes);
    probe.selfSigned = TlsCertificate::isSelfSigned(probe.certificate);
    probe.namesHost = TlsCertificate::namesHost(probe.certificate, host);
    const TlsCertificate::Names named = TlsCertificate::names(probe.certificate);
    probe.names = named.hostNames + named.addresses;

    // Signed by an authority of this computer's for this host, as libpq would check it with the
    // system's certificates.
    TrustStore store(X509_STORE_new());
    // The check only borrows the store, the certificate and the session's chain. It is declared
    // last, so it is destroyed before them.
    TrustCheck check(X509_STORE_CTX_new());
    // A self-signed certificate skips this and stays untrusted by the system. The chain the server
    // sent only helps to find a path to an authority; being in it earns no trust.
    if (!probe.selfSigned && store && check && X509_STORE_set_default_paths(store.get()) == 1
        && X509_STORE_CTX_init(check.get(), store.get(), peer.get(), SSL_get_peer_cert_chain(session.get())) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(check.get());
        const QByteArray name = host.toUtf8();
        // If the host can't be set, the verification isn't run: it would pass a certificate that
        // is valid for some other host.
        const bool named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1
                                     : X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) == 1;
        probe.trustedBySystem = named && X509_verify_cert(check.get()) == 1;
    }
    // A certificate that fails the check is an ordinary answer here, so its errors must not stay
    // queued for the next OpenSSL call on this thread.
    ERR_clear_error();
    return probe;
}
