#include "sync/SyncCrypto.h"

#include <sodium.h>

namespace {

const char kRecoveryAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kCheckBytes = 3;

const unsigned char *ucBytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

unsigned char *ucBytes(QByteArray &v)
{
    return reinterpret_cast<unsigned char *>(v.data());
}

QString base32(const QByteArray &data)
{
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : data) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(kRecoveryAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out += QLatin1Char(kRecoveryAlphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

std::optional<QByteArray> fromBase32(const QString &text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar ch : text) {
        const char c = char(ch.toUpper().unicode());
        const char *at = ch.unicode() < 128 ? strchr(kRecoveryAlphabet, c) : nullptr;
        if (!at || c == 0)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(at - kRecoveryAlphabet);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

QByteArray check(const QByteArray &key)
{
    QByteArray out(kCheckBytes, '\0');
    static const char kTag[] = "tobu recovery key";
    crypto_generichash(ucBytes(out), size_t(out.size()), ucBytes(key), size_t(key.size()),
                       reinterpret_cast<const unsigned char *>(kTag), sizeof kTag - 1);
    return out;
}

} // namespace

namespace SyncCrypto {

bool ready()
{
    static const bool started = sodium_init() >= 0;
    return started;
}

QByteArray randomKey()
{
    ready();
    QByteArray key(keyBytes, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

namespace {

// Random nonces drawn from the system a page at a time: a first sync seals tens of thousands of
// values, and one system call for each cost more than the sealing. Each byte is handed out once.
struct NoncePool
{
    unsigned char bytes[4096];
    size_t used = sizeof bytes;

    void take(unsigned char *out, size_t n)
    {
        if (used + n > sizeof bytes) {
            randombytes_buf(bytes, sizeof bytes);
            used = 0;
        }
        memcpy(out, bytes + used, n);
        used += n;
    }
};

} // namespace

void sealAppend(const QByteArray &key, QByteArrayView plain, QByteArrayView additionalData, QByteArray &out)
{
    Q_ASSERT(key.size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    ready();
    static thread_local NoncePool pool;
    constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    const qsizetype at = out.size();
    out.resize(at + nonceBytes + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned char *nonce = ucBytes(out) + at;
    pool.take(nonce, nonceBytes);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonceBytes, &length, ucBytes(plain),
                                               (unsigned long long)plain.size(), ucBytes(additionalData),
                                               (unsigned long long)additionalData.size(), nullptr, nonce, ucBytes(key));
    out.truncate(at + nonceBytes + qsizetype(length));
}

QByteArray seal(const QByteArray &key, QByteArrayView plain, QByteArrayView additionalData)
{
    QByteArray out;
    sealAppend(key, plain, additionalData, out);
    return out;
}

std::optional<QByteArray> open(const QByteArray &key, QByteArrayView sealed, QByteArrayView additionalData)
{
    constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr qsizetype tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (key.size() != keyBytes || sealed.size() < nonceBytes + tagBytes || !ready())
        return std::nullopt;
    QByteArray out(sealed.size() - nonceBytes - tagBytes, '\0');
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(ucBytes(out), &length, nullptr, ucBytes(sealed) + nonceBytes,
                                                   (unsigned long long)(sealed.size() - nonceBytes),
                                                   ucBytes(additionalData), (unsigned long long)additionalData.size(),
                                                   ucBytes(sealed), ucBytes(key))
        != 0)
        return std::nullopt;
    out.truncate(qsizetype(length));
    return out;
}

KeyPair makeKeyPair()
{
    ready();
    KeyPair pair{QByteArray(crypto_box_PUBLICKEYBYTES, '\0'), QByteArray(crypto_box_SECRETKEYBYTES, '\0')};
    crypto_box_keypair(ucBytes(pair.publicKey), ucBytes(pair.secretKey));
    return pair;
}

QByteArray sealTo(const QByteArray &publicKey, QByteArrayView plain)
{
    Q_ASSERT(publicKey.size() == crypto_box_PUBLICKEYBYTES);
    ready();
    QByteArray out(plain.size() + crypto_box_SEALBYTES, '\0');
    crypto_box_seal(ucBytes(out), ucBytes(plain), (unsigned long long)plain.size(), ucBytes(publicKey));
    return out;
}

std::optional<QByteArray> openSealed(const KeyPair &pair, QByteArrayView sealed)
{
    if (pair.publicKey.size() != crypto_box_PUBLICKEYBYTES || pair.secretKey.size() != crypto_box_SECRETKEYBYTES
        || sealed.size() < crypto_box_SEALBYTES || !ready())
        return std::nullopt;
    QByteArray out(sealed.size() - crypto_box_SEALBYTES, '\0');
    if (crypto_box_seal_open(ucBytes(out), ucBytes(sealed), (unsigned long long)sealed.size(), ucBytes(pair.publicKey),
                             ucBytes(pair.secretKey))
        != 0)
        return std::nullopt;
    return out;
}

bool matches(const KeyPair &pair)
{
    if (pair.publicKey.size() != crypto_box_PUBLICKEYBYTES || pair.secretKey.size() != crypto_box_SECRETKEYBYTES
        || !ready())
        return false;
    QByteArray derived(crypto_box_PUBLICKEYBYTES, '\0');
    crypto_scalarmult_base(ucBytes(derived), ucBytes(pair.secretKey));
    return sodium_memcmp(derived.constData(), pair.publicKey.constData(), size_t(derived.size())) == 0;
}

QByteArray keyedHash(const QByteArray &key, QByteArrayView data)
{
    ready();
    QByteArray out(32, '\0');
    crypto_generichash(ucBytes(out), size_t(out.size()), ucBytes(data), size_t(data.size()), ucBytes(key),
                       size_t(key.size()));
    return out;
}

QByteArray deriveKey(const QByteArray &key, quint64 id, const char (&context)[9])
{
    static_assert(crypto_kdf_CONTEXTBYTES == 8 && crypto_kdf_KEYBYTES == keyBytes);
    if (key.size() != crypto_kdf_KEYBYTES || !ready())
        return {};
    QByteArray out(keyBytes, '\0');
    if (crypto_kdf_derive_from_key(ucBytes(out), size_t(out.size()), id, context, ucBytes(key)) != 0)
        return {};
    return out;
}

QString recoveryText(const QByteArray &accountKey)
{
    const QString text = base32(accountKey + check(accountKey));
    QString grouped;
    for (qsizetype i = 0; i < text.size(); i += 4) {
        if (i > 0)
            grouped += u'-';
        grouped += text.mid(i, 4);
    }
    return grouped;
}

std::optional<QByteArray> recoveryKey(const QString &text)
{
    QString compact;
    for (const QChar c : text)
        if (!c.isSpace() && c != u'-')
            compact += c;
    // 35 bytes make exactly 56 letters: fourteen groups of four.
    if (compact.size() != ((keyBytes + kCheckBytes) * 8 + 4) / 5)
        return std::nullopt;
    const auto decoded = fromBase32(compact);
    if (!decoded || decoded->size() != keyBytes + kCheckBytes)
        return std::nullopt;
    const QByteArray key = decoded->left(keyBytes);
    if (check(key) != decoded->mid(keyBytes))
        return std::nullopt;
    return key;
}

QString fingerprint(const QByteArray &publicKey)
{
    ready();
    QByteArray digest(10, '\0');
    crypto_generichash(ucBytes(digest), size_t(digest.size()), ucBytes(publicKey), size_t(publicKey.size()), nullptr,
                       0);
    const QString text = base32(digest);
    return text.mid(0, 4) + u' ' + text.mid(4, 4) + u' ' + text.mid(8, 4) + u' ' + text.mid(12, 4);
}

} // namespace SyncCrypto
