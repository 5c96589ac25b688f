/*
 * Obtains, unwraps, caches and hands out the keys that seal synced notes. The account key from the
 * keyring opens the account's secret key, which the server stores wrapped; own zones' keys are
 * sealed with the account key, and those for other accounts with their public key. prepare or
 * useRecoveryKey must bring the state to ready first. refresh then fills m_zoneKeys from the
 * server, and sealingKey, key and nameKeys read from it. New zone keys go to the server through
 * give and are read back by refresh, so the cache follows what the server holds.
 */
#include "sync/SyncKeys.h"

#include <QtEndian>

#include "platform/KeyStore.h"
#include "sync/SealedFields.h"
#include "sync/SyncLog.h"
#include "sync/SyncZone.h"

namespace {

const QString kKeyLabel = QStringLiteral("Tobu sync: the key that opens your notes");

QByteArray byteaParam(const QByteArray &bytes)
{
    return QByteArrayLiteral("\\x") + bytes.toHex();
}

// Reverses byteaParam. Text without the prefix gives an empty array, not an error, so callers must
// cope with empty bytes.
QByteArray byteaValue(QByteArrayView text)
{
    if (!text.startsWith("\\x"))
        return {};
    return QByteArray::fromHex(text.sliced(2).toByteArray());
}

// Used when the account's secret key is sealed and again when it is opened, so both must produce
// the same bytes. A changed label or account name leaves stored secrets unopenable.
QByteArray secretAd(const QString &me)
{
    return QByteArrayLiteral("tobu account secret 1") + '\0' + me.toUtf8();
}

// Ties a wrapped key to its zone and generation. The zero bytes keep the parts apart; generation 3
// is written as the digit "3".
QByteArray zoneKeyAd(const QString &identity, quint32 generation)
{
    return QByteArrayLiteral("tobu zone key 1") + '\0' + identity.toUtf8() + '\0' + QByteArray::number(generation);
}

SyncKeys::Failure serverFailure(const PgResult &r, const char *what)
{
    return SyncKeys::Failure{r.error(), what, QString()};
}

SyncKeys::Failure sentence(const QString &text)
{
    return SyncKeys::Failure{std::nullopt, "", text};
}

QString needsRecoverySentence()
{
    return QStringLiteral("This computer needs your recovery key before it can sync: your notes on the sync server are "
                          "sealed with a key that only your other computers hold. Enter the recovery key in "
                          "Settings \u203a Sync.");
}

} // namespace

SyncKeys::SyncKeys(KeyStore &store, QString keyStoreAccount)
    : m_store(store)
    , m_keyStoreAccount(std::move(keyStoreAccount))
{ }

std::optional<SyncKeys::Failure> SyncKeys::prepare(PgConnection &conn)
{
    if (m_state == State::ready)
        return std::nullopt;
    if (!SyncCrypto::ready())
        return sentence(QStringLiteral("Tobu can\u2019t seal your notes: its encryption library didn\u2019t start."));
    // The account name goes into secretAd and the zone identities, so it must be known before a
    // key is opened or sealed. It is asked for once and kept until forget.
    if (m_me.isEmpty()) {
        const PgResult who = conn.exec("SELECT tobu.whoami()");
        if (!who.ok())
            return serverFailure(who, "reading the account");
        m_me = who.text(0, 0);
    }
    const KeyStore::Lookup held = m_store.lookup(keyStoreService, m_keyStoreAccount, false);
    // A keyring that didn't answer is not one without a key. Going on as if the key were missing
    // could make a second account key beside the one it holds.
    if (held.unknown()) {
        m_state = State::keyringUnavailable;
        return sentence(KeyStore::problem(held.answer, QStringLiteral("read the key that opens your synced notes")));
    }
    const PgResult published = conn.exec("SELECT public_key, wrapped_secret FROM tobu.account_keys()");
    if (!published.ok())
        return serverFailure(published, "reading the account's keys");

    if (published.rows() == 0) {
        // The account's first computer: its key is made here, kept in the keyring before anything
        // goes to the server, so that what the server gets is never sealed with a key nobody holds.
        // A key the keyring holds already goes up again, unless the account's data was wiped: the
        // wipe took the keys with it, and the computers that held the old key learn the new one
        // from its recovery key like any new computer. A key held here since the wipe was never
        // shown (only a published key is), so making another in its place loses nothing.
        bool wiped = false;
        if (held.found()) {
            const PgResult since = conn.exec("SELECT tobu.wiped_since(NULL)");
            // This one error is let through and counts as not wiped, so a held key is published
            // again. Other errors end the call before a key is replaced.
            if (!since.ok() && !since.error().isServer("42883"))
                return serverFailure(since, "reading whether the account was wiped");
            wiped = since.ok() && since.raw(0, 0) == "t";
        }
        if (!held.found() || wiped) {
            const QByteArray key = SyncCrypto::randomKey();
            if (!(held.found() ? m_store.replace(keyStoreService, m_keyStoreAccount, key)
                               : m_store.add(keyStoreService, m_keyStoreAccount, key, kKeyLabel, false)))
                return sentence(QStringLiteral("Tobu couldn\u2019t keep the key that seals your notes in the keyring, "
                                               "so nothing was synced."));
            m_accountKey = key;
            m_madeRecoveryText = SyncCrypto::recoveryText(key);
            if (wiped)
                syncLog(QStringLiteral("the account's keys were wiped on the server: made a new account key"));
        } else {
            m_accountKey = held.data;
        }
        return publishNew(conn);
    }

    SyncCrypto::KeyPair pair{byteaValue(published.raw(0, 0)), {}};
    const QByteArray wrapped = byteaValue(published.raw(0, 1));
    if (held.found()) {
        if (auto secret = SyncCrypto::open(held.data, wrapped, secretAd(m_me))) {
            pair.secretKey = *secret;
            // Opening isn't enough: the secret must also belong to the published public key, or
            // the pair couldn't open what others seal to that key.
            if (SyncCrypto::matches(pair)) {
                m_accountKey = held.data;
                m_pair = pair;
                m_state = State::ready;
                return std::nullopt;
            }
        }
        syncLog(QStringLiteral("the account key in the keyring doesn't open this account's keys on the server"));
    }
    m_state = State::needsRecoveryKey;
    return sentence(needsRecoverySentence());
}

// Needs m_accountKey to be set and already in the keyring. The server answers with the keys it
// holds, which are this pair only if no other computer came first, so the pair and the ready state
// are taken over after comparing public keys.
std::optional<SyncKeys::Failure> SyncKeys::publishNew(PgConnection &conn)
{
    const SyncCrypto::KeyPair pair = SyncCrypto::makeKeyPair();
    const QByteArray wrapped = SyncCrypto::seal(m_accountKey, pair.secretKey, secretAd(m_me));
    const PgResult r
        = conn.exec("SELECT public_key, wrapped_secret FROM tobu.publish_account_keys($1::bytea, $2::bytea)",
                    {byteaParam(pair.publicKey), byteaParam(wrapped)});
    if (!r.ok() || r.rows() != 1)
        return r.ok() ? sentence(QStringLiteral("The sync server didn\u2019t keep the account\u2019s keys."))
                      : serverFailure(r, "publishing the account's keys");
    if (byteaValue(r.raw(0, 0)) != pair.publicKey) {
        // Another computer of the account published its keys first: this one joins with the
        // recovery key that computer shows.
        m_madeRecoveryText.reset();
        m_state = State::needsRecoveryKey;
        return sentence(needsRecoverySentence());
    }
    m_pair = pair;
    m_state = State::ready;
    syncLog(QStringLiteral("made the keys that seal this account's notes"));
    return std::nullopt;
}

std::optional<QString> SyncKeys::takeMadeRecoveryText()
{
    // Hands the text out once; the next call gets none unless prepare has made another key.
    return std::exchange(m_madeRecoveryText, std::nullopt);
}

std::optional<QString> SyncKeys::recoveryText() const
{
    // m_accountKey alone proves nothing: after another computer published first, it still holds
    // the key that lost, which doesn't open the account's keys.
    if (m_state != State::ready)
        return std::nullopt;
    return SyncCrypto::recoveryText(m_accountKey);
}

// Checks the typed key against the server before anything is stored: it must open the wrapped
// secret, and that must match the public key. Only then is the keyring written, and the key, pair
// and state are set last, so a failure on the way leaves those three as they were. It also works
// without a prepare before it, as it reads m_me itself.
std::optional<SyncKeys::Failure> SyncKeys::useRecoveryKey(PgConnection &conn, const QString &text)
{
    const std::optional<QByteArray> key = SyncCrypto::recoveryKey(text);
    if (!key)
        return sentence(
            QStringLiteral("That isn\u2019t a recovery key: it has 56 letters and digits in groups of four. "
                           "Check it for a mistyped character."));
    if (m_me.isEmpty()) {
        const PgResult who = conn.exec("SELECT tobu.whoami()");
        if (!who.ok())
            return serverFailure(who, "reading the account");
        m_me = who.text(0, 0);
    }
    const PgResult published = conn.exec("SELECT public_key, wrapped_secret FROM tobu.account_keys()");
    if (!published.ok())
        return serverFailure(published, "reading the account's keys");
    if (published.rows() == 0)
        return sentence(QStringLiteral("This account has no sealed notes on the sync server yet: it needs no "
                                       "recovery key."));
    SyncCrypto::KeyPair pair{byteaValue(published.raw(0, 0)), {}};
    const auto secret = SyncCrypto::open(*key, byteaValue(published.raw(0, 1)), secretAd(m_me));
    if (secret)
        pair.secretKey = *secret;
    if (!secret || !SyncCrypto::matches(pair))
        return sentence(QStringLiteral("That recovery key doesn\u2019t open this account\u2019s notes. It belongs to "
                                       "another account or server, or a character is wrong. Nothing was changed."));
    const KeyStore::Lookup held = m_store.lookup(keyStoreService, m_keyStoreAccount, false);
    if (held.unknown())
        return sentence(KeyStore::problem(held.answer, QStringLiteral("keep your recovery key")));
    const bool kept = held.found() ? (held.data == *key || m_store.replace(keyStoreService, m_keyStoreAccount, *key))
                                   : m_store.add(keyStoreService, m_keyStoreAccount, *key, kKeyLabel, false);
    if (!kept)
        return sentence(
            QStringLiteral("Tobu couldn\u2019t keep the recovery key in the keyring. Nothing was changed."));
    m_accountKey = *key;
    m_pair = pair;
    m_state = State::ready;
    syncLog(QStringLiteral("this computer now holds the account's key"));
    return std::nullopt;
}

QString SyncKeys::zoneIdentity(const QString &zone) const
{
    return SealedFields::zoneIdentity(zone, m_me);
}

QHash<QString, QByteArray> SyncKeys::nameKeys() const
{
    QHash<QString, QByteArray> out;
    for (auto it = m_zoneKeys.constBegin(); it != m_zoneKeys.constEnd(); ++it) {
        // Name keys come from generation 1 even after rotate has added newer ones, so a rotation
        // doesn't change them. A zone whose first key isn't held is left out.
        const auto first = it->constFind(1);
        if (first != it->constEnd())
            out.insert(it.key(), nameKey(*first));
    }
    return out;
}

QByteArray SyncKeys::nameKey(const QByteArray &firstKey)
{
    return SyncCrypto::deriveKey(firstKey, 1, "tobuname");
}

QByteArray SyncKeys::wrapForMe(const QString &zone, quint32 generation, const QByteArray &key) const
{
    return SyncCrypto::seal(m_accountKey, key, zoneKeyAd(zoneIdentity(zone), generation));
}

QByteArray SyncKeys::wrapFor(const QByteArray &publicKey, const QString &zone, quint32 generation,
                             const QByteArray &key) const
{
    // A sealed box binds nothing else: the zone and generation go inside, and are checked.
    QByteArray inner = key;
    // The key comes first, then the zoneKeyAd bytes. The receiver rebuilds those for its own
    // account, so zoneIdentity has to give both accounts the same text for the zone.
    inner += zoneKeyAd(zoneIdentity(zone), generation);
    return SyncCrypto::sealTo(publicKey, inner);
}

std::optional<QByteArray> SyncKeys::unwrapZoneKey(const QString &zone, quint32 generation,
                                                  const QByteArray &wrapped) const
{
    if (SyncZone::isOwned(zone))
        return SyncCrypto::open(m_accountKey, wrapped, zoneKeyAd(zoneIdentity(zone), generation));
    const auto inner = SyncCrypto::openSealed(m_pair, wrapped);
    // The size is tested first because sliced needs a valid range. A key sealed for another zone
    // or generation fails the comparison and counts as not opened.
    if (!inner || inner->size() <= SyncCrypto::keyBytes
        || inner->sliced(SyncCrypto::keyBytes) != zoneKeyAd(zoneIdentity(zone), generation))
        return std::nullopt;
    return inner->left(SyncCrypto::keyBytes);
}

std::optional<SyncKeys::Failure> SyncKeys::refresh(PgConnection &conn)
{
    if (m_state != State::ready)
        return std::nullopt;
    const PgResult r = conn.exec("SELECT zone, generation, wrapped FROM tobu.content_keys()");
    if (!r.ok())
        return serverFailure(r, "reading the zones' keys");
    // Built aside and swapped in at the end, so a failed query leaves the old keys in use, and
    // keys the server no longer lists disappear.
    QHash<QString, QMap<quint32, QByteArray>> keys;
    for (int row = 0; row < r.rows(); ++row) {
        const QString zone = r.text(row, 0);
        const quint32 generation = r.text(row, 1).toUInt();
        const QByteArray wrapped = byteaValue(r.raw(row, 2));
        // The cache is searched by the wrapped bytes, so an unchanged key isn't opened again at
        // each refresh. Only opened keys are stored, so a failing one is tried again next time.
        QByteArray key = m_unwrapped.value(wrapped);
        if (key.isEmpty()) {
            const auto opened = unwrapZoneKey(zone, generation, wrapped);
            if (!opened) {
                syncLog(QStringLiteral("a key of zone \"%1\" doesn't open: left out").arg(zone));
                continue;
            }
            key = *opened;
            m_unwrapped.insert(wrapped, key);
        }
        keys[zone].insert(generation, key);
    }
    m_zoneKeys = std::move(keys);
    return std::nullopt;
}

// A return of no failure means only that the call went through. Whether the server answered true
// is in given, which may be null.
std::optional<SyncKeys::Failure> SyncKeys::give(PgConnection &conn, const QString &zone, const QString &account,
                                                quint32 generation, const QByteArray &wrapped, bool *given)
{
    const PgResult r
        = conn.exec("SELECT tobu.give_content_key($1, $2, $3::integer, $4::bytea)",
                    {zone.toUtf8(), account.toUtf8(), QByteArray::number(generation), byteaParam(wrapped)});
    if (!r.ok())
        return serverFailure(r, "keeping a zone's key");
    if (given)
        *given = r.raw(0, 0) == "t";
    return std::nullopt;
}

// Gives the zone's newest generation and its key, from the cache if there is one. None without a
// failure can mean that the keys aren't ready or that this account has no key for another's zone
// yet. failure must point to something, as it is written without a check.
std::optional<std::pair<quint32, QByteArray>> SyncKeys::sealingKey(PgConnection &conn, const QString &zone,
                                                                   std::optional<Failure> *failure)
{
    const auto latest = [this, &zone]() -> std::optional<std::pair<quint32, QByteArray>> {
        const auto it = m_zoneKeys.constFind(zone);
        if (it == m_zoneKeys.constEnd() || it->isEmpty())
            return std::nullopt;
        // The map is sorted by generation, so the last entry is the newest: with 1 and 2 held, 2
        // seals.
        return std::pair(it->lastKey(), it->last());
    };
    if (auto known = latest())
        return known;
    if (m_state != State::ready)
        return std::nullopt;
    if (!SyncZone::isOwned(zone)) {
        // Given since the keys were last read, perhaps.
        if (auto failed = refresh(conn))
            *failure = failed;
        return latest();
    }
    const QByteArray key = SyncCrypto::randomKey();
    bool given = false;
    if (auto failed = give(conn, zone, m_me, 1, wrapForMe(zone, 1, key), &given)) {
        *failure = failed;
        return std::nullopt;
    }
    // Another computer of the account may have made the zone's first key at the same moment:
    // the one the server kept counts.
    if (auto failed = refresh(conn)) {
        *failure = failed;
        return std::nullopt;
    }
    return latest();
}

std::optional<QByteArray> SyncKeys::key(const QString &zone, quint32 generation) const
{
    const auto it = m_zoneKeys.constFind(zone);
    if (it == m_zoneKeys.constEnd())
        return std::nullopt;
    // Needs the exact generation; a newer key isn't given in place of a missing one, as it
    // couldn't open what the other sealed.
    const auto k = it->constFind(generation);
    return k == it->constEnd() ? std::nullopt : std::optional(*k);
}

std::optional<SyncKeys::Failure> SyncKeys::giveOwedKeys(PgConnection &conn, bool *gave)
{
    if (m_state != State::ready)
        return std::nullopt;
    const PgResult r = conn.exec("SELECT zone, account, public_key, generation FROM tobu.content_keys_owed()");
    if (!r.ok())
        return serverFailure(r, "reading which keys members lack");
    for (int row = 0; row < r.rows(); ++row) {
        const QString zone = r.text(row, 0);
        const quint32 generation = r.text(row, 3).toUInt();
        const auto k = key(zone, generation);
        const QByteArray publicKey = byteaValue(r.raw(row, 2));
        // A key this computer doesn't hold can't be passed on, and sealing needs a public key of
        // the right size. Such a row is skipped so that the other members still get theirs.
        if (!k || publicKey.size() != SyncCrypto::keyBytes)
            continue;
        bool given = false;
        if (auto failed
            = give(conn, zone, r.text(row, 1), generation, wrapFor(publicKey, zone, generation, *k), &given))
            return failed;
        // gave is only ever raised, so the caller sets it to false beforehand. It may be null.
        if (given && gave)
            *gave = true;
    }
    return std::nullopt;
}

std::optional<SyncKeys::Failure> SyncKeys::rotate(PgConnection &conn, const QString &zone)
{
    if (m_state != State::ready || !SyncZone::isOwned(zone))
        return std::nullopt;
    // The generation is counted from fresh keys, or a rotation done on another computer would be
    // missed: with 1 and 2 known, next is 3; with none, it is 1.
    if (auto failed = refresh(conn))
        return failed;
    const auto it = m_zoneKeys.constFind(zone);
    const quint32 next = (it == m_zoneKeys.constEnd() || it->isEmpty()) ? 1 : it->lastKey() + 1;
    const QByteArray key = SyncCrypto::randomKey();
    if (auto failed = give(conn, zone, m_me, next, wrapForMe(zone, next, key)))
        return failed;
    // Puts the new key into m_zoneKeys, where giveOwedKeys looks it up to wrap it for the members.
    // Without this it would skip them.
    if (auto failed = refresh(conn))
        return failed;
    syncLog(QStringLiteral("zone \"%1\" has a new key").arg(zone));
    // The members still in get it at once; the one taken out is no member any more.
    return giveOwedKeys(conn);
}

std::optional<SyncKeys::Failure> SyncKeys::fingerprints(PgConnection &conn, const QString &zone,
                                                        QList<std::pair<QString, QString>> *people)
{
    const PgResult r = conn.exec("SELECT account, public_key FROM tobu.people_keys($1)", {zone.toUtf8()});
    if (!r.ok())
        return serverFailure(r, "reading the people's keys");
    people->clear();
    for (int row = 0; row < r.rows(); ++row)
        people->append({r.text(row, 0), SyncCrypto::fingerprint(byteaValue(r.raw(row, 1)))});
    return std::nullopt;
}

QString SyncKeys::myFingerprint() const
{
    return m_state == State::ready ? SyncCrypto::fingerprint(m_pair.publicKey) : QString();
}

void SyncKeys::forget()
{
    // Back to unknown so that the next prepare doesn't return early but reads account and keys
    // anew. The keyring keeps its key; only what is in memory goes.
    m_state = State::unknown;
    m_me.clear();
    m_accountKey.clear();
    m_pair = {};
    m_madeRecoveryText.reset();
    m_zoneKeys.clear();
    m_unwrapped.clear();
}
