/*
 * Makes self-signed certificates with OpenSSL and answers questions about existing ones.
 * selfSigned() builds key and certificate in memory and returns both as PEM; the other functions
 * take a certificate as PEM or DER and keep nothing between calls. A certificate that can't be
 * parsed gives an empty result or false, not an error. OpenSSL objects sit in owning wrappers, so
 * the early returns free them; the few raw ones are freed by hand.
 */
#include "syncserver/TlsCertificate.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <algorithm>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "syncserver/OpenSslOwned.h"

namespace {

using Key = OpenSslOwned<EVP_PKEY, EVP_PKEY_free>;
using Cert = OpenSslOwned<X509, X509_free>;
using Bio = OpenSslOwned<BIO, BIO_free_all>;
using Ext = OpenSslOwned<X509_EXTENSION, X509_EXTENSION_free>;

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO; QByteArray copies it, so the result outlives the BIO.
    return QByteArray(data, qsizetype(size));
}

bool addExtension(X509 *cert, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject. The subject is where "hash" finds the public
    // key, so the key has to be set before that extension is added.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData()));
    // X509_add_ext stores a copy, so `ext` still frees its own; -1 appends at the end.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

} // namespace

Result<TlsCertificate> TlsCertificate::selfSigned(const QStringList &hostNames, const QStringList &addresses, int days)
{
    const auto failed = [] {
        return Result<TlsCertificate>::failure(QStringLiteral("Couldn't make a TLS certificate."));
    };
    Key key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert)
        return failed();

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return failed();
    // For example 0xF3 becomes 0x73.
    serial[0] &= 0x7f; // a positive number
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the certificate's own serial number, so there is no second object to free.
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Extensions exist only from version 3 on.
    if (!serialSet || X509_set_version(cert.get(), X509_VERSION_3) != 1)
        return failed();
    // Starts an hour ago, so that a client whose clock is somewhat behind doesn't find the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60);
    // Widened to long before multiplying: in 32-bit int, anything above 24855 days would overflow.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(days) * 24 * 60 * 60);
    X509_set_pubkey(cert.get(), key.get());

    X509_NAME *name = X509_get_subject_name(cert.get());
    // The first host name, else the first address, else empty. It is only a label here: names()
    // and namesHost() read the alternative names.
    const QByteArray commonName = (hostNames.isEmpty() ? addresses.value(0) : hostNames.first()).toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Tobu sync server"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    // The name is copied, so the subject has to be complete by now; isSelfSigned() relies on the
    // two being equal.
    X509_set_issuer_name(cert.get(), name);

    QStringList alt;
    for (const QString &h : hostNames)
        alt << QStringLiteral("DNS:") + h;
    for (const QString &a : addresses)
        alt << QStringLiteral("IP:") + a;
    // Its own root: clients trust exactly this certificate for this server.
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign")
        || !addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash")
        || (!alt.isEmpty() && !addExtension(cert.get(), NID_subject_alt_name, alt.join(u',').toUtf8())))
        return failed();
    // Comes last, because the signature covers everything set above. Success is the signature's
    // size, not 1.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return failed();

    Bio keyBio(BIO_new(BIO_s_mem()));
    Bio certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio
        || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(certBio.get(), cert.get()) != 1)
        return failed();
    return TlsCertificate{bioBytes(keyBio.get()), bioBytes(certBio.get())};
}

namespace {

Cert readPem(const QByteArray &pem)
{
    // The BIO reads straight from `pem` without copying it. Only the first certificate in the text
    // is read.
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

} // namespace

QString TlsCertificate::fingerprintOfDer(QByteArrayView der)
{
    if (der.isEmpty())
        return {};
    // The bytes AB 01 become "AB:01"; a whole fingerprint is 32 pairs, 95 characters. Empty input
    // is turned away above, as it too would have a hash.
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString TlsCertificate::fingerprint(const QByteArray &certificatePem)
{
    Cert cert = readPem(certificatePem);
    if (!cert)
        return {};
    unsigned char *der = nullptr;
    // Given a null pointer, OpenSSL allocates the buffer itself, hence the OPENSSL_free below.
    // Hashing the DER gives the same fingerprint whatever the PEM's line breaks.
    const int size = i2d_X509(cert.get(), &der);
    if (size <= 0)
        return {};
    const QString out = fingerprintOfDer(QByteArrayView(der, size));
    OPENSSL_free(der);
    return out;
}

QByteArray TlsCertificate::pemOfDer(QByteArrayView der)
{
    // d2i_X509 moves the pointer it is given, so it gets one of its own.
    const auto *p = reinterpret_cast<const unsigned char *>(der.data());
    Cert cert(d2i_X509(nullptr, &p, long(der.size())));
    Bio out(BIO_new(BIO_s_mem()));
    if (!cert || !out || PEM_write_bio_X509(out.get(), cert.get()) != 1)
        return {};
    return bioBytes(out.get());
}

TlsCertificate::Names TlsCertificate::names(const QByteArray &certificatePem)
{
    Names out;
    Cert cert = readPem(certificatePem);
    if (!cert)
        return out;
    // A decoded copy that this function owns; the names read in the loop point into it, so it is
    // freed only after they have become strings.
    auto *alt = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    if (!alt)
        return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(alt, i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING *s = name->d.dNSName;
            // Takes the length along, as an ASN.1 string may hold a zero byte.
            out.hostNames << QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                                                 ASN1_STRING_length(s));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING *s = name->d.iPAddress;
            const int length = ASN1_STRING_length(s);
            const unsigned char *bytes = ASN1_STRING_get0_data(s);
            if (length == 4) {
                out.addresses << QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8
                                              | quint32(bytes[3]))
                                     .toString();
            } else if (length == 16) {
                Q_IPV6ADDR six;
                std::copy(bytes, bytes + 16, six.c);
                out.addresses << QHostAddress(six).toString();
            }
        }
    }
    GENERAL_NAMES_free(alt);
    return out;
}

bool TlsCertificate::namesHost(const QByteArray &certificatePem, const QString &host)
{
    const Names n = names(certificatePem);
    const QHostAddress address(host);
    // Compared in QHostAddress's own spelling, as names() writes it, so "0:0:0:0:0:0:0:1" matches
    // "::1". An address is never looked up among the host names.
    if (!address.isNull())
        return n.addresses.contains(address.toString());
    QString name = host.toLower();
    // "Sync.Local." is looked up as "sync.local": the final dot only marks a fully qualified name.
    if (name.endsWith(u'.'))
        name.chop(1);
    for (const QString &dns : n.hostNames)
        if (dns.toLower() == name)
            return true;
    return false;
}

bool TlsCertificate::isSelfSigned(const QByteArray &certificatePem)
{
    Cert cert = readPem(certificatePem);
    if (!cert)
        return false;
    EVP_PKEY *key = X509_get0_pubkey(cert.get());
    // Equal names alone prove nothing, so the signature is checked against the certificate's own
    // key too. X509_verify can answer a negative number on error, hence the comparison with 1. The
    // key is borrowed from the certificate and not freed.
    return key && X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())) == 0
        && X509_verify(cert.get(), key) == 1;
}
