#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>

#include "sync/SyncCrypto.h"
#include "syncserver/PgConnection.h"

class KeyStore;

// Why keys couldn't be had: the server's error of a statement, or a sentence.
struct SyncKeysFailure
{
    std::optional<PgError> server;
    const char *what = "";
    QString sentence;
};

// The keys that seal what notes say, for one account on one sync server. The account key lives
// in the keyring of each of the account's computers and nowhere else; the first computer makes
// it and shows it once as the recovery key, which a second computer is given to join. With it
// the account's key pair for sharing opens (its secret half is kept on the server sealed with the
// account key), and with that pair the content keys of the zones: each zone has one per
// generation, kept on the server sealed for each account that may read it.
//
// Not safe for concurrent use: the transport calls it under its one call at a time, on the
// connection it holds.
class SyncKeys
{
public:
    static inline const QString keyStoreService = QStringLiteral("Tobu sync encryption");

    enum class State {
        unknown, // not asked yet
        ready,
        needsRecoveryKey, // the account has keys and this computer lacks the account key
        keyringUnavailable, // the keyring couldn't be asked: nothing is made or synced
    };

    using Failure = SyncKeysFailure;

    SyncKeys(KeyStore &store, QString keyStoreAccount);

    // Makes the account's keys ready: the account key from the keyring, or a new one when the
    // account has none on the server (this is its first computer). Nothing is made while the
    // keyring can't be asked.
    std::optional<Failure> prepare(PgConnection &conn);
    State state() const { return m_state; }
    // The account as the server names it.
    const QString &me() const { return m_me; }
    // The recovery text of an account key made on this computer, handed out once.
    std::optional<QString> takeMadeRecoveryText();
    // The recovery text of the account key this computer holds; none while it holds none.
    std::optional<QString> recoveryText() const;
    // A second computer's recovery key: kept when it opens the account's keys on the server;
    // otherwise nothing is written and the sentence says why.
    std::optional<Failure> useRecoveryKey(PgConnection &conn, const QString &text);

    // Reads the content keys given to the account (all generations of every zone it reads).
    std::optional<Failure> refresh(PgConnection &conn);
    // The generation and key to seal with in a zone. A zone of the account's own gets its first
    // key when it has none; someone else's zone has none until its owner gave one (none, no
    // failure).
    std::optional<std::pair<quint32, QByteArray>> sealingKey(PgConnection &conn, const QString &zone,
                                                             std::optional<Failure> *failure);
    std::optional<QByteArray> key(const QString &zone, quint32 generation) const;
    bool hasKey(const QString &zone) const { return !m_zoneKeys.value(zone).isEmpty(); }
    QString zoneIdentity(const QString &zone) const;
    // The keys that name the zones' pictures, of the zones whose first key this account holds. A
    // zone's first key, not its latest: the name of a picture stays the same when a member is
    // taken out and the key changes, and every account that reads the zone is given the first.
    QHash<QString, QByteArray> nameKeys() const;
    static QByteArray nameKey(const QByteArray &firstKey);
    // Gives the latest content key of each of the account's shared zones to every member that
    // has published its key and lacks it. Whether any was given.
    std::optional<Failure> giveOwedKeys(PgConnection &conn, bool *gave = nullptr);
    // A new generation of a zone's key, given to the account itself and the members still in.
    std::optional<Failure> rotate(PgConnection &conn, const QString &zone);
    // The people of a zone with the fingerprint of their public key.
    std::optional<Failure> fingerprints(PgConnection &conn, const QString &zone,
                                        QList<std::pair<QString, QString>> *people);
    QString myFingerprint() const;

    // Forgets everything read (a signed-out or switched account).
    void forget();
    // Forgets the keys of a zone the server no longer has: a zone made again under the same name
    // gets keys of its own, and what was sealed with the old ones can't be read by anyone else.
    void forgetZone(const QString &zone) { m_zoneKeys.remove(zone); }

private:
    std::optional<Failure> publishNew(PgConnection &conn);
    std::optional<QByteArray> unwrapZoneKey(const QString &zone, quint32 generation, const QByteArray &wrapped) const;
    QByteArray wrapForMe(const QString &zone, quint32 generation, const QByteArray &key) const;
    QByteArray wrapFor(const QByteArray &publicKey, const QString &zone, quint32 generation,
                       const QByteArray &key) const;
    std::optional<Failure> give(PgConnection &conn, const QString &zone, const QString &account, quint32 generation,
                                const QByteArray &wrapped, bool *given = nullptr);

    KeyStore &m_store;
    const QString m_keyStoreAccount;
    State m_state = State::unknown;
    QString m_me;
    QByteArray m_accountKey;
    SyncCrypto::KeyPair m_pair;
    std::optional<QString> m_madeRecoveryText;
    // Zone string → generation → key.
    QHash<QString, QMap<quint32, QByteArray>> m_zoneKeys;
    // What was unwrapped already, by its wrapped bytes, so a refresh opens only what is new.
    QHash<QByteArray, QByteArray> m_unwrapped;
};
