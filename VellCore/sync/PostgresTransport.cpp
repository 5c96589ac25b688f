#include "sync/PostgresTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include "platform/EventLoopThread.h"
#include "platform/KeyStore.h"
#include "platform/Workers.h"
#include "sync/LocalStore.h"
#include "sync/PostgresChangeListener.h"
#include "sync/PostgresWire.h"
#include "sync/SealedFields.h"
#include "sync/SyncKeys.h"
#include "sync/SyncLog.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"
#include "syncserver/PgConnection.h"

namespace {

const QString kZoneReady = QStringLiteral("ckZoneReady");
const QString kMainZoneName = QStringLiteral("VellZone");
const QString kBy = QStringLiteral("_by");
const QString kWaitingZones = QStringLiteral("sealWaitingZones");

QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The text of a failure in the send summary, cut as the log shows it.
QString shortText(const SyncError &e)
{
    return e.description().left(40);
}

} // namespace

// One item of a send: a save or a delete.
struct PostgresTransport::Work
{
    const SyncRecord *save = nullptr;
    const SyncDelete *remove = nullptr;

    const QString &zone() const { return save ? save->zone : remove->zone; }
    const QString &name() const { return save ? save->name : remove->name; }
};

// What the server did with one item.
struct PostgresTransport::Outcome
{
    QString kind; // saved, deleted, changed, unknown, denied, nozone, toolarge
    QString type;
    QString changeTag;
    QString author;
    QByteArray fields;
};

// One call on the connection: calls take turns, and between them the connection is the
// listener's to watch on.
class PostgresTransport::Call
{
public:
    explicit Call(PostgresTransport &t) : m_t(t), m_lock(&t.m_call) { }
    ~Call()
    {
        // Back to watching: the connection the call used, or none when the call dropped the one it
        // took from the listener (the listener then makes one again).
        if (m_t.m_listener && (m_t.m_conn || m_t.m_askedListener))
            m_t.m_listener->giveBack(std::move(m_t.m_conn));
        m_t.m_askedListener = false;
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

private:
    PostgresTransport &m_t;
    QMutexLocker<QMutex> m_lock;
};

PostgresTransport::PostgresTransport(std::shared_ptr<LocalStore> store, SyncServerAddress address, KeyStore *keys,
                                     int pageSize)
    : m_store(std::move(store))
    , m_address(std::move(address))
    , m_keys(keys)
    , m_pageSize(std::max(1, pageSize))
    , m_sealing(std::make_unique<SyncKeys>(keyStore(), m_address.keyStoreAccount()))
{
    if (m_store) {
        const auto blob = m_store->stateBlob(kZoneReady);
        m_zoneReady = blob.ok() && blob.value().has_value();
        const auto waiting = m_store->stateBlob(kWaitingZones);
        if (waiting.ok() && waiting.value())
            for (const QJsonValue &z : QJsonDocument::fromJson(*waiting.value()).array())
                m_waitingZones.insert(z.toString());
    }
}

PostgresTransport::~PostgresTransport()
{
    stopListening();
}

void PostgresTransport::report(const Events &events)
{
    if (!onEvent)
        return;
    for (Event e : events)
        onEvent(e);
}

SyncError PostgresTransport::syncError(const PgError &error)
{
    switch (error.kind) {
    case PgError::Kind::unreachable: return SyncError::networkUnavailable();
    case PgError::Kind::refused: return SyncError::notAuthenticated();
    case PgError::Kind::untrusted: return SyncError::other(error.message);
    case PgError::Kind::server: break;
    }
    const QString &s = error.sqlState;
    if (s == QLatin1String("TB001"))
        return SyncError::zoneNotFound();
    if (s == QLatin1String("TB002"))
        return SyncError::unknownItem();
    if (s == QLatin1String("TB004"))
        return SyncError::permissionFailure();
    // Not an account of the sync server's, or one it can't name.
    if (s == QLatin1String("TB006") || s == QLatin1String("42501"))
        return SyncError::notAuthenticated();
    if (s == QLatin1String("53100"))
        return SyncError::quotaExceeded();
    // Busy, out of connections or memory, or a call that waited too long: worth another try later.
    static const char *const later[] = {"40001", "40P01", "55P03", "57014", "53200", "53300"};
    for (const char *l : later)
        if (s == QLatin1String(l))
            return SyncError::networkUnavailable();
    if (s.startsWith(QLatin1String("TB")))
        return SyncError::other(error.message);
    return SyncError::other(QStringLiteral("Sync server error ") + s + QStringLiteral(": ") + error.message);
}

SyncError PostgresTransport::failedCall(const PgError &error, const char *what, Events &events)
{
    const SyncError e = syncError(error);
    syncLog(QLatin1String(what) + QStringLiteral(" failed: ") + error.message);
    if (error.kind == PgError::Kind::unreachable || !m_conn || !m_conn->isOpen())
        m_conn.reset();
    if (e.kind() == SyncError::Kind::quotaExceeded)
        events << Event::quotaExceeded;
    if (e.kind() == SyncError::Kind::notAuthenticated && error.kind == PgError::Kind::server)
        recheckAccount(events);
    return e;
}

void PostgresTransport::recheckAccount(Events &events)
{
    // The server took the account's rights away while this session was open: the account was
    // removed from the server, or taken out of its accounts. The session stays open but can do
    // nothing more, even once the account is back; a new login tells what the server thinks of
    // the account now, and signs it out when the server turns it away.
    m_conn.reset();
    SyncError refused = SyncError::notAuthenticated();
    static_cast<void>(connection(&refused, events));
}

PgConnection *PostgresTransport::connection(SyncError *error, Events &events)
{
    // A connection kept from an earlier call to a server that has since gone away (and perhaps
    // come back) would only fail this call: a new one is made instead.
    if (m_conn && m_conn->isOpen() && m_conn->isStillThere())
        return m_conn.get();
    m_conn.reset();
    if (m_listener) {
        m_askedListener = true;
        m_conn = m_listener->lend();
        if (m_conn && m_conn->isOpen() && m_conn->isStillThere())
            return m_conn.get();
        m_conn.reset();
    }
    if (const QString problem = m_address.problem(); !problem.isEmpty()) {
        *error = SyncError::other(problem);
        return nullptr;
    }
    // The pass waits here for the keyring, within its bound; nobody else does.
    const KeyStore::Lookup password
        = keyStore().lookup(SyncServerAddress::keyStoreService, m_address.keyStoreAccount(), false);
    {
        QMutexLocker state(&m_state);
        m_keyringProblem = password.unknown() ? std::optional(password.answer) : std::nullopt;
        if (!password.unknown()) {
            m_password = password.found() ? std::optional(password.data) : std::nullopt;
            m_passwordRead = true;
        }
    }
    if (password.unknown() && !m_address.viaSocket()) {
        // A server elsewhere lets an account in by its password only: a login without it would be
        // turned away for nothing, and count against the account.
        syncLog(QStringLiteral("the sync server's password can't be read: the keyring can't be reached"));
        *error = SyncError::notAuthenticated();
        return nullptr;
    }
    PgError failure;
    m_conn = PgConnection::open(
        m_address.connectionParams(password.found() ? std::optional(password.data) : std::nullopt), &failure);
    if (!m_conn && failure.kind == PgError::Kind::untrusted)
        failure.message = m_address.distrustSentence(failure.message);

    QMutexLocker state(&m_state);
    const std::optional<bool> before = m_signedIn;
    if (!m_conn) {
        // Turned away without the password the keyring holds says nothing of the account.
        if (failure.kind == PgError::Kind::refused && !password.unknown()) {
            m_signedIn = false;
            if (before == true)
                events << Event::accountSignedOut;
        }
        state.unlock();
        syncLog(QStringLiteral("couldn't reach the sync server: ") + failure.message);
        *error = syncError(failure);
        return nullptr;
    }
    m_signedIn = true;
    if (before == false)
        events << Event::accountSignedIn;
    return m_conn.get();
}

PgConnection *PostgresTransport::sealingConnection(SyncError *error, Events &events)
{
    PgConnection *conn = connection(error, events);
    if (!conn)
        return nullptr;
    if (auto failed = m_sealing->prepare(*conn)) {
        *error = keyFailure(*failed, events);
        return nullptr;
    }
    QMutexLocker state(&m_state);
    m_needsRecoveryKey = false;
    if (auto made = m_sealing->takeMadeRecoveryText())
        m_madeRecoveryText = *made;
    return conn;
}

SyncError PostgresTransport::keyFailure(const SyncKeys::Failure &failure, Events &events)
{
    if (failure.server)
        return failedCall(*failure.server, failure.what, events);
    if (m_sealing->state() == SyncKeys::State::needsRecoveryKey) {
        QMutexLocker state(&m_state);
        m_needsRecoveryKey = true;
    }
    syncLog(failure.sentence);
    return SyncError::other(failure.sentence);
}

std::optional<SyncError> PostgresTransport::prepareZoneKeys(PgConnection &conn, Events &events, bool again)
{
    // One statement each: the keys given to this account (a new generation, a folder's key from
    // its owner), and those it owes the people it shares with. Read at the first fetch and again
    // whenever a share changed (someone joined, left or was taken out); a key missing for a
    // record is read at once.
    if (!m_keysRead || again) {
        if (auto failed = m_sealing->refresh(conn))
            return keyFailure(*failed, events);
        if (auto failed = m_sealing->giveOwedKeys(conn))
            return keyFailure(*failed, events);
        m_keysRead = true;
    }
    if (!m_plainChecked) {
        if (auto failed = sealPlainRecords(conn, events))
            return failed;
        m_plainChecked = true;
    }
    if (!m_namesChecked) {
        if (auto failed = renamePlainPictures(conn, events))
            return failed;
        m_namesChecked = true;
    }
    return std::nullopt;
}

std::optional<SyncError> PostgresTransport::renamePlainPictures(PgConnection &conn, Events &events)
{
    // Pictures sent before their names were keyed go up again under the keyed name, sealed for
    // it, and then the plain-named record is taken away. Each step can be cut short: what is left
    // is found again at the next look.
    constexpr int page = 20;
    int skipped = 0;
    int renamed = 0;
    for (;;) {
        const PgResult r = conn.exec("SELECT zone, name, change_tag, fields FROM tobu.plain_picture_names($1::integer,"
                                     " $2::integer)",
                                     {QByteArray::number(page), QByteArray::number(skipped)});
        // A server from before keyed names can't list them: its pictures are renamed once it is
        // brought up to date, and syncing goes on meanwhile.
        if (!r.ok() && r.error().isServer("42883"))
            return std::nullopt;
        if (!r.ok())
            return failedCall(r.error(), "looking for pictures under plain names", events);
        const QHash<QString, QByteArray> nameKeys = m_sealing->nameKeys();
        QList<SyncRecord> records;
        QList<std::pair<QString, QString>> plain; // name and change tag, beside each record
        for (int row = 0; row < r.rows(); ++row) {
            const QString zone = r.text(row, 0);
            const QString name = r.text(row, 1);
            const auto key = nameKeys.constFind(zone);
            const auto fields = key == nameKeys.constEnd()
                ? Result<SyncRecord::Fields>::failure(QString())
                : openFields(&conn, r.raw(row, 3), SyncRecordName::attachmentType, zone, name);
            std::optional<QString> path;
            if (fields)
                if (const auto it = fields->constFind(QStringLiteral("relPath")); it != fields->constEnd())
                    path = it->string();
            if (!path || path->isEmpty()) {
                ++skipped;
                continue;
            }
            records.append(SyncRecord(SyncRecordName::attachment(*path, *key), SyncRecordName::attachmentType, *fields,
                                      std::nullopt, std::nullopt, zone));
            plain.append({name, r.text(row, 2)});
        }
        QList<Outcome> outcomes;
        if (auto failed = resend(records, outcomes, events))
            return failed;
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            // "changed": another device sent it under the keyed name first.
            const QString &kind = outcomes[i].kind;
            if (kind != QLatin1String("saved") && kind != QLatin1String("changed")) {
                ++skipped;
                continue;
            }
            const PgResult forgot
                = conn.exec("SELECT tobu.forget_plain_picture_name($1, $2, $3)",
                            {records[i].zone.toUtf8(), plain[i].first.toUtf8(), plain[i].second.toUtf8()});
            if (!forgot.ok())
                return failedCall(forgot.error(), "taking away a picture's plain name", events);
            if (forgot.raw(0, 0) == "t")
                ++renamed;
            else
                ++skipped;
        }
        if (r.rows() < page)
            break;
    }
    if (renamed > 0)
        syncLog(QStringLiteral("renamed %1 pictures that the server knew by a plain hash of their path").arg(renamed));
    return std::nullopt;
}

SyncNaming PostgresTransport::naming(const QSet<QString> &zones)
{
    Events events;
    QHash<QString, QByteArray> keys;
    {
        Call call(*this);
        keys = m_sealing->nameKeys();
        QSet<QString> unnamed;
        for (const QString &zone : zones)
            if (!keys.contains(zone))
                unnamed.insert(zone);
        QSet<QString> own;
        for (const QString &zone : std::as_const(unnamed))
            if (SyncZone::isOwned(zone) && !m_sealing->hasKey(zone))
                own.insert(zone);
        SyncError error = SyncError::networkUnavailable();
        PgConnection *conn = nullptr;
        if (!unnamed.isEmpty() && !(!own.isEmpty() && ensureZones(own, events)))
            conn = sealingConnection(&error, events);
        std::optional<SyncKeys::Failure> failed;
        // A zone of its own gets its first key; someone else's first key may have been given
        // since the keys were read.
        for (const QString &zone : std::as_const(own))
            if (conn && !failed)
                (void)m_sealing->sealingKey(*conn, zone, &failed);
        if (conn && !failed && own.size() < unnamed.size())
            failed = m_sealing->refresh(*conn);
        if (failed)
            (void)keyFailure(*failed, events);
        if (conn)
            keys = m_sealing->nameKeys();
    }
    report(events);
    return SyncNaming::keyed(std::move(keys));
}

std::optional<SyncError> PostgresTransport::sealPlainRecords(PgConnection &conn, Events &events)
{
    // Records written before their fields were sealed (or by an older Tobu) go up again sealed,
    // each in place of its readable copy: the change feed then brings them to every device.
    constexpr int page = 200;
    QJsonArray names;
    for (const QString &n : SealedFields::names())
        names.append(n);
    int sealed = 0;
    for (;;) {
        const PgResult r = conn.exec("SELECT zone, name, rec_type, change_tag, fields"
                                     " FROM tobu.plain_records(ARRAY(SELECT jsonb_array_elements_text($1::jsonb)),"
                                     " $2::integer)",
                                     {json(names), QByteArray::number(page)});
        if (!r.ok())
            return failedCall(r.error(), "looking for records in the clear", events);
        QList<SyncRecord> records;
        for (int row = 0; row < r.rows(); ++row) {
            const auto fields = PostgresWire::fields(r.raw(row, 4));
            if (fields)
                records.append(
                    SyncRecord(r.text(row, 1), r.text(row, 2), *fields, r.text(row, 3), std::nullopt, r.text(row, 0)));
        }
        QList<Outcome> outcomes;
        if (auto failed = resend(records, outcomes, events))
            return failed;
        int saved = 0;
        for (const Outcome &o : std::as_const(outcomes))
            saved += o.kind == QLatin1String("saved");
        sealed += saved;
        // A page that sealed nothing would come back the same: what is left waits for later.
        if (r.rows() < page || saved == 0)
            break;
    }
    if (sealed > 0)
        syncLog(QStringLiteral("sealed %1 records that the server held in the clear").arg(sealed));
    return std::nullopt;
}

Result<SyncRecord::Fields> PostgresTransport::openFields(PgConnection *conn, QByteArrayView raw, const QString &type,
                                                         const QString &zone, const QString &name, bool *hold)
{
    const auto keyFor = [this, &zone](quint32 generation) {
        return m_sealing->key(zone, generation);
    };
    const QString identity = m_sealing->zoneIdentity(zone);
    SealedFields::Opened opened = SealedFields::open(raw, type, identity, name, keyFor);
    if (opened.problem == SealedFields::Opened::Problem::missingKey && conn && !m_keysReadInCall) {
        // A key given or made since the keys were read: read them once more, once per call.
        m_keysReadInCall = true;
        if (!m_sealing->refresh(*conn))
            opened = SealedFields::open(raw, type, identity, name, keyFor);
    }
    using Problem = SealedFields::Opened::Problem;
    switch (opened.problem) {
    case Problem::none: return std::move(opened.fields);
    case Problem::malformed: return Result<SyncRecord::Fields>::failure(opened.why);
    case Problem::missingKey:
        if (hold)
            *hold = true;
        syncLog(QStringLiteral("%1 in zone \"%2\" waits for a key this account hasn't been given yet").arg(name, zone));
        return Result<SyncRecord::Fields>::failure(QStringLiteral("its key hasn't been given to this account yet"));
    case Problem::newer:
        return Result<SyncRecord::Fields>::failure(
            QStringLiteral("it was sealed by a later Tobu: Tobu needs an update to read it"));
    case Problem::plain:
        m_plainChecked = false;
        return Result<SyncRecord::Fields>::failure(
            QStringLiteral("set aside: its \"%1\" came in the clear, where it is always sealed").arg(opened.field));
    case Problem::unopenable: break;
    }
    return Result<SyncRecord::Fields>::failure(
        QStringLiteral("set aside: its \"%1\" doesn't open with the zone's key (moved or changed on the server)")
            .arg(opened.field));
}

QByteArray PostgresTransport::withoutZones(const QByteArray &token, const QSet<QString> &zones)
{
    // A zone is named in a token by its id, with its place and its zone string; one left out of
    // the token is handed out from its beginning.
    QJsonObject next = QJsonDocument::fromJson(token).object();
    for (const char *part : {"privateState", "sharedState"}) {
        const QString key = QLatin1String(part);
        QJsonObject state = next.value(key).toObject();
        QJsonObject zonesOf = state.value(QStringLiteral("zones")).toObject();
        for (const QString &id : zonesOf.keys())
            if (zones.contains(zonesOf.value(id).toArray().at(1).toString()))
                zonesOf.remove(id);
        state.insert(QStringLiteral("zones"), zonesOf);
        next.insert(key, state);
    }
    return QJsonDocument(next).toJson(QJsonDocument::Compact);
}

void PostgresTransport::setWaitingZones(const QSet<QString> &zones)
{
    if (zones == m_waitingZones)
        return;
    m_waitingZones = zones;
    if (!m_store)
        return;
    QJsonArray list;
    for (const QString &z : zones)
        list.append(z);
    // Kept so that a restart still fetches them whole once their key came; a failed write costs
    // only that.
    (void)m_store->setStateBlob(kWaitingZones,
                                zones.isEmpty() ? std::nullopt
                                                : std::optional(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

std::optional<SyncError> PostgresTransport::giveFolderKeys()
{
    Events events;
    std::optional<SyncError> failure;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = sealingConnection(&error, events))
            failure = prepareZoneKeys(*conn, events, true);
        else
            failure = error;
    }
    report(events);
    return failure;
}

void PostgresTransport::withKeys(
    const char *what, const std::function<std::optional<SyncKeys::Failure>(SyncKeys &, PgConnection &)> &work)
{
    Events events;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = sealingConnection(&error, events)) {
            if (auto failed = work(*m_sealing, *conn))
                (void)keyFailure(*failed, events);
        } else {
            syncLog(QLatin1String(what) + QStringLiteral(" failed: ") + error.description());
        }
    }
    report(events);
}

std::optional<QString> PostgresTransport::takeMadeRecoveryText()
{
    QMutexLocker state(&m_state);
    return std::exchange(m_madeRecoveryText, std::nullopt);
}

bool PostgresTransport::needsRecoveryKey() const
{
    QMutexLocker state(&m_state);
    return m_needsRecoveryKey;
}

std::optional<QString> PostgresTransport::useRecoveryKey(const QString &text)
{
    Events events;
    std::optional<QString> problem;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = connection(&error, events)) {
            if (auto failed = m_sealing->useRecoveryKey(*conn, text))
                problem = failed->server ? failedCall(*failed->server, failed->what, events).description()
                                         : failed->sentence;
        } else {
            problem = error.description();
        }
        if (!problem) {
            QMutexLocker state(&m_state);
            m_needsRecoveryKey = false;
        }
    }
    report(events);
    return problem;
}

SyncOutcome<QString> PostgresTransport::recoveryText()
{
    Events events;
    std::optional<SyncError> failure;
    std::optional<QString> text;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (sealingConnection(&error, events))
            text = m_sealing->recoveryText();
        else
            failure = error;
    }
    report(events);
    if (failure)
        return *failure;
    if (!text)
        return SyncError::other(QStringLiteral("This computer holds no recovery key yet."));
    return *text;
}

SyncOutcome<QList<std::pair<QString, QString>>> PostgresTransport::fingerprints(const QString &zone)
{
    Events events;
    std::optional<SyncError> failure;
    QList<std::pair<QString, QString>> people;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = sealingConnection(&error, events)) {
            if (auto failed = m_sealing->fingerprints(*conn, zone, &people))
                failure = keyFailure(*failed, events);
            for (auto &p : people)
                if (p.first == m_sealing->me())
                    p.first = QStringLiteral("__defaultOwner__");
        } else {
            failure = error;
        }
    }
    report(events);
    if (failure)
        return *failure;
    return people;
}

bool PostgresTransport::zoneReady() const
{
    QMutexLocker state(&m_state);
    return m_zoneReady;
}

void PostgresTransport::setZoneReady(bool ready)
{
    {
        QMutexLocker state(&m_state);
        m_zoneReady = ready;
        if (!ready)
            m_readyZones.clear();
    }
    // A failed write of the mark only costs one more zone check later.
    if (m_store)
        (void)m_store->setStateBlob(kZoneReady,
                                    ready ? std::optional<QByteArray>(QByteArray(1, '\x01')) : std::nullopt);
}

std::optional<SyncError> PostgresTransport::ensureZones(const QSet<QString> &zones, Events &events)
{
    bool needMain = false;
    QStringList folders;
    {
        QMutexLocker state(&m_state);
        for (const QString &zone : zones) {
            if (zone.isEmpty()) {
                needMain = needMain || !m_zoneReady;
            } else if (SyncZone::isOwned(zone)) {
                const auto parts = SyncZone::parts(zone);
                if (parts && !m_readyZones.contains(parts->name))
                    folders << parts->name;
            }
        }
    }
    SyncError error = SyncError::networkUnavailable();
    const auto make = [&](const QStringList &names, const char *what) -> std::optional<SyncError> {
        PgConnection *conn = connection(&error, events);
        if (!conn)
            return error;
        QJsonArray array;
        for (const QString &n : names)
            array.append(n);
        // The names go as one JSON parameter, never into the statement's text.
        const PgResult made
            = conn->exec("SELECT tobu.ensure_zones(ARRAY(SELECT jsonb_array_elements_text($1::jsonb)))", {json(array)});
        if (!made.ok())
            return failedCall(made.error(), what, events);
        return std::nullopt;
    };
    if (needMain) {
        if (auto failed = make({kMainZoneName}, "creating zone"))
            return failed;
        setZoneReady(true);
        syncLog(QStringLiteral("zone VellZone ready"));
    }
    if (!folders.isEmpty()) {
        folders.sort();
        if (auto failed = make(folders, "creating shared folder zones"))
            return failed;
        QMutexLocker state(&m_state);
        for (const QString &n : std::as_const(folders))
            m_readyZones.insert(n);
    }
    return std::nullopt;
}

std::optional<SyncError> PostgresTransport::resend(const QList<SyncRecord> &records, QList<Outcome> &outcomes,
                                                   Events &events)
{
    if (records.isEmpty())
        return std::nullopt;
    QList<Work> works;
    works.reserve(records.size());
    for (const SyncRecord &record : records)
        works.append(Work{&record, nullptr});
    return callSend(works, outcomes, events);
}

std::optional<SyncError> PostgresTransport::callSend(const QList<Work> &works, QList<Outcome> &outcomes, Events &events)
{
    SyncError error = SyncError::networkUnavailable();
    PgConnection *conn = sealingConnection(&error, events);
    if (!conn)
        return error;
    outcomes = QList<Outcome>(works.size());
    // What says what a note says is sealed with the zone's latest key; a zone whose key hasn't
    // come yet (someone else's, before its owner gave it) keeps its records back.
    QHash<QString, std::optional<std::pair<quint32, QByteArray>>> keys;
    // The saves' JSON is written out here: their sealed values, most of what is sent, go in as
    // they are rather than through a JSON object of 16-bit strings.
    QByteArray saves = "[";
    QJsonArray deletes;
    QList<int> sent; // the place in `works` of each item the server numbers, saves first
    for (int i = 0; i < works.size(); ++i) {
        const Work &w = works[i];
        QJsonObject item{{QStringLiteral("z"), w.zone()}, {QStringLiteral("n"), w.name()}};
        if (w.save) {
            auto key = keys.constFind(w.zone());
            if (key == keys.constEnd()) {
                std::optional<SyncKeys::Failure> failed;
                auto found = m_sealing->sealingKey(*conn, w.zone(), &failed);
                if (failed)
                    return keyFailure(*failed, events);
                key = keys.insert(w.zone(), found);
            }
            if (!*key) {
                // A zone this account can't read is no zone to it, as the server would answer.
                const PgResult readable = conn->exec("SELECT tobu.can_read_zone($1)", {w.zone().toUtf8()});
                if (!readable.ok())
                    return failedCall(readable.error(), "checking a zone", events);
                outcomes[i].kind = readable.raw(0, 0) == "t" ? QStringLiteral("nokey") : QStringLiteral("nozone");
                continue;
            }
            item.insert(QStringLiteral("t"), w.save->type);
            if (w.save->changeTag)
                item.insert(QStringLiteral("g"), *w.save->changeTag);
            QByteArray head = QJsonDocument(item).toJson(QJsonDocument::Compact);
            head.chop(1);
            if (saves.size() > 1)
                saves += ',';
            saves += head;
            saves += ",\"f\":";
            saves += SealedFields::wireJson(*w.save, m_sealing->zoneIdentity(w.zone()), (*key)->first, (*key)->second);
            saves += '}';
        } else {
            if (w.remove->changeTag)
                item.insert(QStringLiteral("g"), *w.remove->changeTag);
            deletes.append(item);
        }
        sent << i;
    }
    if (sent.isEmpty())
        return std::nullopt;
    const PgResult r = conn->exec("SELECT item, outcome, rec_type, change_tag, by_account, fields"
                                  " FROM tobu.send($1::jsonb, $2::jsonb)",
                                  {saves + ']', json(deletes)});
    if (!r.ok())
        return failedCall(r.error(), "send", events);
    for (int row = 0; row < r.rows(); ++row) {
        const int j = r.text(row, 0).toInt();
        if (j < 0 || j >= sent.size())
            continue;
        outcomes[sent[j]]
            = Outcome{r.text(row, 1), r.text(row, 2), r.text(row, 3), r.text(row, 4), r.raw(row, 5).toByteArray()};
    }
    return std::nullopt;
}

SyncOutcome<SyncSendResult> PostgresTransport::send(const QList<SyncRecord> &saves, const QList<SyncDelete> &deletes)
{
    SyncSendResult result;
    if (saves.isEmpty() && deletes.isEmpty())
        return result;
    if (saves.size() + deletes.size() > batchSize)
        return SyncError::other(QStringLiteral("A send of %1 items is more than this transport's batch of %2.")
                                    .arg(saves.size() + deletes.size())
                                    .arg(batchSize));
    // Saves before deletes, each kept with its place in its own list.
    QList<Work> works;
    for (const SyncRecord &s : saves) {
        if (holdsNul(s)) {
            result.failed.insert(
                SyncRef(s.name, s.zone),
                SyncError::other(QStringLiteral("It holds a NUL character, which the sync server can\u2019t keep.")));
            const auto title = s[QStringLiteral("title")];
            QMutexLocker state(&m_state);
            m_heldBack.insert(s.name, title && title->kind() == SyncValue::Kind::string ? *title->string() : s.name);
            continue;
        }
        works.append(Work{&s, nullptr});
    }
    for (const SyncDelete &d : deletes)
        works.append(Work{nullptr, &d});
    if (works.isEmpty()) {
        syncLog(QStringLiteral("send: %1 held back (a NUL character)").arg(result.failed.size()));
        return result;
    }

    Events events;
    std::optional<SyncError> failure;
    {
        Call call(*this);
        m_keysReadInCall = false;
        QSet<QString> own;
        for (const Work &w : works)
            if (SyncZone::isOwned(w.zone()))
                own.insert(w.zone());
        if (m_wiped) {
            failure = wiped(events);
        } else if (!own.isEmpty()) {
            // The main zone made here would stand in for one a wipe took since this pass fetched.
            if (own.contains(QString()) && !zoneReady())
                failure = wipedSinceFetch(events);
            if (!failure)
                failure = ensureZones(own, events);
        }

        QList<Outcome> outcomes;
        if (!failure)
            failure = callSend(works, outcomes, events);
        if (!failure) {
            // A zone of its own that is gone from the server is made again, once per send, and what
            // was meant for it goes again; another's zone that is gone is simply not there.
            QList<int> again;
            for (int i = 0; i < works.size(); ++i)
                if (outcomes[i].kind == QLatin1String("nozone") && works[i].save && SyncZone::isOwned(works[i].zone()))
                    again << i;
            if (!again.isEmpty()) {
                setZoneReady(false);
                QSet<QString> zones;
                QList<Work> retry;
                for (int i : std::as_const(again)) {
                    zones.insert(works[i].zone());
                    retry << works[i];
                }
                // Wiped since this pass fetched: the zones aren't made again from here.
                failure = wipedSinceFetch(events);
                if (!failure)
                    failure = ensureZones(zones, events);
                QList<Outcome> second;
                if (!failure)
                    failure = callSend(retry, second, events);
                if (!failure)
                    for (qsizetype k = 0; k < again.size(); ++k)
                        outcomes[again[k]] = second[k];
            }
        }

        if (!failure) {
            for (int i = 0; i < works.size(); ++i) {
                const Work &w = works[i];
                const Outcome &o = outcomes[i];
                const SyncRef ref(w.name(), w.zone());
                if (o.kind == QLatin1String("saved")) {
                    SyncRecord stored = *w.save;
                    for (auto it = stored.fields.begin(); it != stored.fields.end();)
                        it = it.key().startsWith(u'_') ? stored.fields.erase(it) : std::next(it);
                    stored.changeTag = o.changeTag;
                    stored.systemFields.reset();
                    stored.set(kBy, SyncValue::string(o.author));
                    result.saved.append(stored);
                } else if (o.kind == QLatin1String("deleted")) {
                    result.deleted.append(ref);
                } else if (o.kind == QLatin1String("changed")) {
                    const auto fields = openFields(m_conn.get(), o.fields, o.type, w.zone(), w.name());
                    SyncRecord current(w.name(), o.type, fields.valueOr({}), o.changeTag, std::nullopt, w.zone());
                    current.set(kBy, SyncValue::string(o.author));
                    if (!fields)
                        result.failed.insert(
                            ref,
                            SyncError::other(QStringLiteral("The server's record can't be read: ") + fields.error()));
                    else
                        result.failed.insert(ref, SyncError::serverRecordChanged(current));
                } else if (o.kind == QLatin1String("unknown")) {
                    result.failed.insert(ref, SyncError::unknownItem());
                } else if (o.kind == QLatin1String("denied")) {
                    result.failed.insert(ref, SyncError::permissionFailure());
                } else if (o.kind == QLatin1String("nozone")) {
                    result.failed.insert(ref, SyncError::zoneNotFound());
                } else if (o.kind == QLatin1String("nokey")) {
                    result.failed.insert(ref,
                                         SyncError::other(QStringLiteral(
                                             "The shared folder\u2019s key hasn\u2019t come from its owner yet.")));
                } else if (o.kind == QLatin1String("toolarge")) {
                    result.failed.insert(
                        ref, SyncError::other(QStringLiteral("The record is larger than the sync server keeps.")));
                } else {
                    result.failed.insert(ref,
                                         SyncError::other(QStringLiteral("The sync server didn't answer for it.")));
                }
            }
        }
    }

    if (failure) {
        report(events);
        return *failure;
    }
    if (!result.saved.isEmpty() || !result.deleted.isEmpty()) {
        QMutexLocker state(&m_state);
        for (const SyncRecord &saved : std::as_const(result.saved))
            m_heldBack.remove(saved.name);
        for (const SyncRef &gone : std::as_const(result.deleted))
            m_heldBack.remove(gone.name);
    }
    if (result.failed.isEmpty()) {
        syncLog(QStringLiteral("send: %1 saved, %2 deleted").arg(result.saved.size()).arg(result.deleted.size()));
    } else {
        QStringList texts;
        for (const SyncError &e : std::as_const(result.failed))
            if (!texts.contains(shortText(e)))
                texts << shortText(e);
        syncLog(QStringLiteral("send: %1 saved, %2 deleted, %3 failed (%4)")
                    .arg(result.saved.size())
                    .arg(result.deleted.size())
                    .arg(result.failed.size())
                    .arg(texts.join(QStringLiteral(", "))));
        int shown = 0;
        for (auto it = result.failed.constBegin(); it != result.failed.constEnd() && shown < 10; ++it, ++shown)
            syncLog(
                QStringLiteral("  failed %1 in %2: %3").arg(it.key().name, it.key().zone, it.value().description()));
    }
    report(events);
    return result;
}

bool PostgresTransport::holdsNul(const SyncRecord &record)
{
    for (auto it = record.fields.constBegin(); it != record.fields.constEnd(); ++it)
        if (it.value().kind() == SyncValue::Kind::string && it.value().string()->contains(QChar(u'\0')))
            return true;
    return false;
}

QStringList PostgresTransport::heldBackTitles() const
{
    QMutexLocker state(&m_state);
    return m_heldBack.values();
}

SyncOutcome<SyncFetchResult> PostgresTransport::fetchChanges(const std::optional<QByteArray> &token)
{
    Events events;
    SyncFetchResult result;
    std::optional<SyncError> failure;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        // A token that isn't JSON is no token: the fetch starts from the beginning.
        std::optional<QByteArray> given;
        if (token && QJsonDocument::fromJson(*token).isObject())
            given = *token;
        PgConnection *conn = m_wiped ? nullptr : connection(&error, events);
        // Before this computer's keys are ready, since readying them on an account whose keys
        // were wiped would make new ones: a computer that synced before the wipe stops instead.
        if (m_wiped) {
            failure = wiped(events);
        } else if (conn && given && m_sealing->state() != SyncKeys::State::ready) {
            bool gone = false;
            failure = checkWiped(*conn, given, &gone, events);
            if (!failure && gone)
                failure = wiped(events);
        }
        if (conn && !failure)
            conn = sealingConnection(&error, events);
        m_keysReadInCall = false;
        if (conn && !failure)
            failure = prepareZoneKeys(*conn, events);
        if (!failure && !conn)
            failure = error;
        if (!failure) {
            // Zones whose records came before their key did: once it is here they are fetched
            // again from their beginning, so nothing set aside waiting for it is missed.
            QSet<QString> again;
            const std::optional<QByteArray> stood = given;
            if (!m_waitingZones.isEmpty() && !(failure = prepareZoneKeys(*conn, events, true))) {
                for (const QString &z : std::as_const(m_waitingZones))
                    if (m_sealing->hasKey(z))
                        again.insert(z);
                if (given && !again.isEmpty())
                    given = withoutZones(*given, again);
            }
            // Zones whose records wait for a key this account hasn't been given yet.
            QSet<QString> held;
            bool sharesChanged = false;
            const PgResult r = conn->exec("SELECT kind, zone, name, rec_type, change_tag, by_account, fields"
                                          " FROM tobu.fetch_changes($1::jsonb, $2::integer, $3::bigint)",
                                          {given, QByteArray::number(m_pageSize), QByteArray::number(pageBytes)});
            if (!r.ok()) {
                failure = failedCall(r.error(), "fetch", events);
            } else {
                bool mainZoneGone = false;
                // A zone gone from the server may be back under its name in this same answer,
                // sealed with new keys: the old ones are forgotten before any record is opened.
                for (int row = 0; row < r.rows(); ++row)
                    if (r.raw(row, 0) == "x")
                        m_sealing->forgetZone(r.text(row, 1));
                for (int row = 0; row < r.rows(); ++row) {
                    const QByteArrayView kind = r.raw(row, 0);
                    const QString zone = r.text(row, 1);
                    const QString name = r.text(row, 2);
                    if (kind == "k") {
                        result.token = r.raw(row, 6).toByteArray();
                        result.moreComing = r.raw(row, 2) == "more";
                        if (r.raw(row, 3) == "switched") {
                            syncLog(QStringLiteral("the saved token is another server's or account's"));
                            events << Event::accountSwitched;
                        }
                    } else if (kind == "x") {
                        if (zone.isEmpty())
                            mainZoneGone = true;
                        else if (PostgresWire::isZone(zone))
                            result.removedZones << zone;
                        else
                            syncLog(QStringLiteral("skipped a removed zone from the server: it isn't a zone"));
                    } else if (kind == "d") {
                        const SyncRecord probe(name, QString(), {}, std::nullopt, std::nullopt, zone);
                        if (const auto problem = PostgresWire::boundsProblem(probe)) {
                            syncLog(QStringLiteral("skipped a deletion from the server: ") + *problem);
                            continue;
                        }
                        result.deleted.append(SyncRef(name, zone));
                    } else if (kind == "r" || kind == "s") {
                        const QByteArrayView raw = r.raw(row, 6);
                        if (raw.size() > maxRecordBytes * 2) {
                            syncLog(QStringLiteral("skipped %1 in zone \"%2\": it is larger than a record may be")
                                        .arg(name, zone));
                            continue;
                        }
                        if (held.contains(zone))
                            continue;
                        sharesChanged = sharesChanged || kind == "s";
                        // Sent under a plain name by a Tobu before names were keyed: renamed at the next fetch.
                        if (kind == "r" && SyncRecordName::isPlainAttachment(name))
                            m_namesChecked = false;
                        bool hold = false;
                        // A share's fields are the server's own; a record's are opened.
                        const auto fields = kind == "s" ? PostgresWire::fields(raw)
                                                        : openFields(conn, raw, r.text(row, 3), zone, name, &hold);
                        if (hold) {
                            held.insert(zone);
                            continue;
                        }
                        if (!fields) {
                            syncLog(QStringLiteral("skipped %1 in zone \"%2\": %3").arg(name, zone, fields.error()));
                            continue;
                        }
                        SyncRecord record(name, r.text(row, 3), *fields, r.text(row, 4), std::nullopt, zone);
                        if (kind == "r")
                            record.set(kBy, SyncValue::string(r.text(row, 5)));
                        if (const auto problem = PostgresWire::boundsProblem(record)) {
                            syncLog(QStringLiteral("skipped a record from the server: ") + *problem);
                            continue;
                        }
                        result.changed.append(record);
                    }
                }
                if (sharesChanged && !failure)
                    failure = prepareZoneKeys(*conn, events, true);
                if (result.token && !failure)
                    setWaitingZones((m_waitingZones - again) + held);
                if (!result.token) {
                    failure = SyncError::other(QStringLiteral("The sync server's answer ended early."));
                } else if (mainZoneGone && !failure) {
                    bool gone = false;
                    failure = checkWiped(*conn, stood, &gone, events);
                    if (!failure && gone) {
                        // Nothing of this answer is kept: turning sync off forgets what the server said.
                        failure = wiped(events);
                    } else if (!failure) {
                        setZoneReady(false);
                        syncLog(QStringLiteral("zone deleted on the server"));
                        events << Event::zoneDeleted;
                    }
                }
                if (!failure)
                    m_lastToken = result.token;
            }
        }
    }
    report(events);
    if (failure)
        return *failure;
    if (!result.changed.isEmpty() || !result.deleted.isEmpty())
        syncLog(QStringLiteral("fetched %1 changed, %2 deleted").arg(result.changed.size()).arg(result.deleted.size()));
    return result;
}

std::optional<SyncError> PostgresTransport::checkWiped(PgConnection &conn, const std::optional<QByteArray> &token,
                                                       bool *wiped, Events &events)
{
    *wiped = false;
    const PgResult r = conn.exec("SELECT tobu.wiped_since($1::jsonb)", {token});
    if (r.ok()) {
        *wiped = r.raw(0, 0) == "t";
        return std::nullopt;
    }
    // A server from before wipes were recorded has had none.
    if (r.error().isServer("42883"))
        return std::nullopt;
    return failedCall(r.error(), "checking for a wipe", events);
}

std::optional<SyncError> PostgresTransport::wipedSinceFetch(Events &events)
{
    if (!m_lastToken)
        return std::nullopt;
    SyncError error = SyncError::networkUnavailable();
    PgConnection *conn = connection(&error, events);
    if (!conn)
        return error;
    bool gone = false;
    if (auto failed = checkWiped(*conn, m_lastToken, &gone, events))
        return failed;
    if (gone)
        return wiped(events);
    return std::nullopt;
}

SyncError PostgresTransport::wiped(Events &events)
{
    if (!m_wiped) {
        m_wiped = true;
        setZoneReady(false);
        syncLog(QStringLiteral("zone purged (the account's data was deleted from the sync server)"));
        events << Event::zonePurged;
    }
    return SyncError::other(QStringLiteral("Tobu\u2019s data was deleted from the sync server."));
}

void PostgresTransport::resetEngine()
{
    {
        Call call(*this);
        m_conn.reset();
        m_sealing->forget();
        m_plainChecked = false;
        m_keysRead = false;
        m_wiped = false;
        m_lastToken.reset();
    }
    setZoneReady(false);
    syncLog(QStringLiteral("engine state reset"));
}

void PostgresTransport::resetEngineKeepingState()
{
    Call call(*this);
    m_conn.reset();
}

PostgresTransport::AccountStatus PostgresTransport::accountStatus()
{
    Events events;
    AccountStatus status = AccountStatus::available;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        PgConnection *conn = connection(&error, events);
        if (conn) {
            const PgResult r = conn->exec("SELECT tobu.whoami()");
            if (!r.ok())
                error = failedCall(r.error(), "account check", events);
        }
        if (!conn || error.kind() != SyncError::Kind::networkUnavailable || !m_conn) {
            switch (error.kind()) {
            case SyncError::Kind::notAuthenticated: status = AccountStatus::noAccount; break;
            case SyncError::Kind::networkUnavailable: status = AccountStatus::temporarilyUnavailable; break;
            default: status = AccountStatus::couldNotDetermine; break;
            }
        }
    }
    report(events);
    return status;
}

namespace {

std::optional<PostgresShare> shareFrom(QByteArrayView text)
{
    const QJsonObject o = QJsonDocument::fromJson(text.toByteArray()).object();
    if (o.isEmpty())
        return std::nullopt;
    PostgresShare share;
    share.zone = o.value(QStringLiteral("zone")).toString();
    share.owner = o.value(QStringLiteral("owner")).toString();
    if (o.value(QStringLiteral("title")).isString())
        share.title = o.value(QStringLiteral("title")).toString();
    share.changeTag = o.value(QStringLiteral("changeTag")).toString();
    for (const QJsonValue &m : o.value(QStringLiteral("members")).toArray()) {
        const QJsonObject member = m.toObject();
        share.members.append({member.value(QStringLiteral("account")).toString(),
                              member.value(QStringLiteral("canWrite")).toBool(),
                              member.value(QStringLiteral("accepted")).toBool()});
    }
    const QByteArray fields
        = QJsonDocument(o.value(QStringLiteral("fields")).toObject()).toJson(QJsonDocument::Compact);
    share.fields = PostgresWire::fields(fields).valueOr({});
    return share;
}

} // namespace

SyncRecord PostgresTransport::shareRecord(const PostgresShare &share)
{
    return SyncRecord(shareRecordName, SyncRecordName::shareType, share.fields, share.changeTag, std::nullopt,
                      share.zone);
}

SyncOutcome<std::optional<PostgresShare>>
PostgresTransport::shareCall(const char *sql, const QList<std::optional<QByteArray>> &params, const char *what)
{
    Events events;
    std::optional<SyncError> failure;
    std::optional<PostgresShare> share;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = connection(&error, events)) {
            const PgResult r = conn->exec(sql, params);
            if (!r.ok())
                failure = failedCall(r.error(), what, events);
            else if (r.rows() > 0 && !r.isNull(0, 0))
                share = shareFrom(r.raw(0, 0));
        } else {
            failure = error;
        }
    }
    report(events);
    if (failure)
        return *failure;
    return share;
}

SyncOutcome<PostgresShare> PostgresTransport::share(const QString &zone, const QString &title)
{
    const auto parts = SyncZone::parts(zone);
    if (zone.isEmpty() || !parts || !SyncZone::isOwned(zone))
        return SyncError::permissionFailure();
    // The zone goes as this account's own: the server sees its name and the owner "__defaultOwner__".
    const auto shared = shareCall("SELECT tobu.share_zone($1, $2)", {zone.toUtf8(), title.toUtf8()}, "sharing");
    if (!shared)
        return shared.error();
    if (!shared.value()) {
        syncLog(QStringLiteral("saving the share failed: no share came back"));
        return SyncError::other(QStringLiteral("The sync server didn't answer with the share."));
    }
    {
        QMutexLocker state(&m_state);
        m_readyZones.insert(parts->name);
    }
    return *shared.value();
}

SyncOutcome<std::optional<PostgresShare>> PostgresTransport::existingShare(const QString &zone)
{
    return shareCall("SELECT tobu.zone_share($1)", {zone.toUtf8()}, "looking up the share");
}

std::optional<SyncError> PostgresTransport::endShare(const QString &zone)
{
    const auto ended = shareCall("SELECT tobu.end_share($1)", {zone.toUtf8()}, "ending the share");
    if (ended)
        return std::nullopt;
    // A share that is gone already (or never was) is as ended as it gets.
    const SyncError::Kind kind = ended.error().kind();
    if (kind == SyncError::Kind::unknownItem || kind == SyncError::Kind::zoneNotFound)
        return std::nullopt;
    return ended.error();
}

SyncOutcome<PostgresShare> PostgresTransport::invite(const QString &zone, const QString &account, bool canWrite)
{
    const auto invited = shareCall("SELECT tobu.invite($1, $2, $3::boolean)",
                                   {zone.toUtf8(), account.toUtf8(), canWrite ? "true" : "false"}, "inviting");
    if (!invited)
        return invited.error();
    if (!invited.value())
        return SyncError::unknownItem();
    // The folder's key goes to the new member now when it has published its own; otherwise at
    // the first pass after it has.
    withKeys("giving the folder's key",
             [&zone](SyncKeys &keys, PgConnection &conn) -> std::optional<SyncKeys::Failure> {
                 if (auto failed = keys.refresh(conn))
                     return failed;
                 std::optional<SyncKeys::Failure> failed;
                 (void)keys.sealingKey(conn, zone, &failed);
                 if (failed)
                     return failed;
                 return keys.giveOwedKeys(conn);
             });
    return *invited.value();
}

SyncOutcome<PostgresShare> PostgresTransport::removeMember(const QString &zone, const QString &account)
{
    const auto removed
        = shareCall("SELECT tobu.remove_member($1, $2)", {zone.toUtf8(), account.toUtf8()}, "removing a member");
    if (!removed)
        return removed.error();
    if (!removed.value())
        return SyncError::unknownItem();
    // What is sent from now on is sealed with a key the removed member never gets. Should this
    // fail, the member can't read the zone on the server anyway; the next removal or share
    // change tries again.
    withKeys("making the folder's next key",
             [&zone](SyncKeys &keys, PgConnection &conn) { return keys.rotate(conn, zone); });
    return *removed.value();
}

SyncOutcome<std::pair<QString, QString>> PostgresTransport::accept(const PostgresInvitation &invitation)
{
    Events events;
    std::optional<SyncError> failure;
    std::pair<QString, QString> joined;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = sealingConnection(&error, events)) {
            // Its keys are published first, so that the owner can give it the folder's key.
            const PgResult r = conn->exec("SELECT zone, title FROM tobu.accept_share($1, $2)",
                                          {invitation.owner.toUtf8(), invitation.zoneName.toUtf8()});
            if (!r.ok())
                failure = failedCall(r.error(), "accepting the share", events);
            else if (r.rows() == 1)
                joined = {r.text(0, 0), r.text(0, 1)};
            else
                failure = SyncError::unknownItem();
        } else {
            failure = error;
        }
    }
    report(events);
    if (failure)
        return *failure;
    return joined;
}

SyncOutcome<QList<PostgresInvitation>> PostgresTransport::invitations()
{
    Events events;
    std::optional<SyncError> failure;
    QList<PostgresInvitation> out;
    {
        Call call(*this);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = connection(&error, events)) {
            const PgResult r = conn->exec("SELECT owner, zone_name, title, can_write FROM tobu.invitations()");
            if (!r.ok())
                failure = failedCall(r.error(), "listing invitations", events);
            for (int row = 0; r.ok() && row < r.rows(); ++row)
                out.append({r.text(row, 0), r.text(row, 1), r.text(row, 2), r.raw(row, 3) == "t"});
        } else {
            failure = error;
        }
    }
    report(events);
    if (failure)
        return *failure;
    return out;
}

std::optional<PgParams> PostgresTransport::listenerParams() const
{
    // As the keyring last gave it: the listener's thread never waits for the keyring, while a call
    // may wait for the listener. Until it was read, the listener has nothing to log in with.
    QMutexLocker state(&m_state);
    if (!m_address.problem().isEmpty() || !m_passwordRead)
        return std::nullopt;
    return m_address.connectionParams(m_password);
}

KeyStore &PostgresTransport::keyStore() const
{
    return m_keys ? *m_keys : KeyStore::shared();
}

std::optional<KeyStore::Answer> PostgresTransport::keyringProblem() const
{
    QMutexLocker state(&m_state);
    return m_keyringProblem;
}

void PostgresTransport::startListening(EventLoopThread *loop)
{
    Call call(*this);
    if (m_listener)
        return;
    if (!loop) {
        m_ownLoop = std::make_unique<EventLoopThread>(QStringLiteral("sync listener"));
        loop = m_ownLoop.get();
    }
    PostgresChangeListener *made = nullptr;
    // The connection the calls opened, when they did, is watched on from now on.
    std::unique_ptr<PgConnection> conn = std::move(m_conn);
    loop->runAndWait([&] {
        made = new PostgresChangeListener([this] { return listenerParams(); });
        QObject::connect(made, &PostgresChangeListener::changed, made,
                         [this] { report({Event::remoteChangesAvailable}); });
        made->start(std::move(conn));
    });
    if (!made) {
        m_conn = std::move(conn);
        m_ownLoop.reset();
        return;
    }
    bool read = false;
    {
        QMutexLocker state(&m_state);
        m_listener = made;
        m_loop = loop;
        read = m_passwordRead;
        m_listenerGuard = std::make_shared<ListenerGuard>();
        m_listenerGuard->to = made;
    }
    if (!read)
        readPasswordForListener();
}

void PostgresTransport::readPasswordForListener()
{
    // In the background: the keyring may take seconds to answer. A call that reads it meanwhile
    // gives the listener its connection anyway.
    std::shared_ptr<ListenerGuard> guard;
    {
        QMutexLocker state(&m_state);
        guard = m_listenerGuard;
    }
    KeyStore &keys = keyStore();
    const std::shared_ptr<KeyStore> held = keys.weak_from_this().lock();
    const QString account = m_address.keyStoreAccount();
    (void)Workers::general().start([this, guard, &keys, held, account] {
        const KeyStore::Lookup password = keys.lookup(SyncServerAddress::keyStoreService, account, false);
        // The transport lives while its listener does: stopListening() ends the guard first.
        QMutexLocker locker(&guard->lock);
        if (!guard->to || password.unknown())
            return;
        {
            QMutexLocker state(&m_state);
            if (!m_passwordRead) {
                m_password = password.found() ? std::optional(password.data) : std::nullopt;
                m_passwordRead = true;
            }
        }
        PostgresChangeListener *listener = guard->to;
        Workers::post(listener, [listener] { listener->paramsReady(); });
    });
}

void PostgresTransport::stopListening()
{
    QMutexLocker call(&m_call);
    PostgresChangeListener *listener = nullptr;
    std::shared_ptr<ListenerGuard> guard;
    {
        QMutexLocker state(&m_state);
        listener = std::exchange(m_listener, nullptr);
        guard = std::exchange(m_listenerGuard, nullptr);
    }
    if (!listener)
        return;
    if (guard) {
        QMutexLocker locker(&guard->lock);
        guard->to = nullptr;
    }
    // The connection stays the calls'.
    if (!m_conn)
        m_conn = listener->lend();
    const auto gone = [listener] {
        delete listener;
    };
    // Made on its loop, and gone there; a loop that ended (at quit) leaves this thread to it.
    if (!m_loop->runAndWait(gone))
        gone();
    m_loop = nullptr;
    m_ownLoop.reset();
}

bool PostgresTransport::isListening() const
{
    QMutexLocker state(&m_state);
    return m_listener && m_listener->isListening();
}

bool PostgresTransport::isOnBell() const
{
    QMutexLocker state(&m_state);
    return m_listener && m_listener->isOnBell();
}
