#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The few sealing operations sync needs, on libsodium: random keys, XChaCha20-Poly1305 with
// additional data, sealed boxes to an X25519 public key, keyed hashes, and the texts people read
// or type (a recovery key, a key's fingerprint). Nothing here keeps state; every call may run on
// any thread.
namespace SyncCrypto {

constexpr int keyBytes = 32;

// Whether libsodium could start; every other call needs it.
bool ready();

QByteArray randomKey();

// The nonce, then the cipher text with its tag. The same text sealed twice gives different bytes.
QByteArray seal(const QByteArray &key, QByteArrayView plain, QByteArrayView additionalData);
// The same, appended to `out`.
void sealAppend(const QByteArray &key, QByteArrayView plain, QByteArrayView additionalData, QByteArray &out);
// None when the bytes were not sealed with this key and these additional data, or were changed.
std::optional<QByteArray> open(const QByteArray &key, QByteArrayView sealed, QByteArrayView additionalData);

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};
KeyPair makeKeyPair();
// Only the holder of the secret half opens what was sealed to the public half.
QByteArray sealTo(const QByteArray &publicKey, QByteArrayView plain);
std::optional<QByteArray> openSealed(const KeyPair &pair, QByteArrayView sealed);
// Whether the secret half belongs to the public one.
bool matches(const KeyPair &pair);

// 32 bytes that only a holder of the key can compute from the data.
QByteArray keyedHash(const QByteArray &key, QByteArrayView data);
// A key of its own for one use of a key (libsodium's key derivation): `context` is exactly eight
// characters naming the use, `id` tells keys of one use apart. Empty for a key of the wrong size.
QByteArray deriveKey(const QByteArray &key, quint64 id, const char (&context)[9]);

// The account key as people write it down: groups of four letters and digits (base32) with a
// check at the end that catches a mistyped character.
QString recoveryText(const QByteArray &accountKey);
// The key a typed recovery text stands for; spaces, dashes and case don't matter. None when it
// isn't one (wrong length, a letter that can't be in it, a failed check).
std::optional<QByteArray> recoveryKey(const QString &text);

// A short text two people can compare to know they see the same public key.
QString fingerprint(const QByteArray &publicKey);

} // namespace SyncCrypto
