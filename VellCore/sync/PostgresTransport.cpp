#include "sync/PostgresTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include "platform/KeyStore.h"
#include "sync/LocalStore.h"
#include "sync/PostgresChangeListener.h"
#include "sync/PostgresWire.h"
#include "sync/SyncLog.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"
#include "syncserver/PgConnection.h"

namespace {

const QString kZoneReady = QStringLiteral("ckZoneReady");
const QString kMainZoneName = QStringLiteral("VellZone");
const QString kBy = QStringLiteral("_by");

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

PostgresTransport::PostgresTransport(std::shared_ptr<LocalStore> store, SyncServerAddress address, KeyStore *keys,
                                     int pageSize)
    : m_store(std::move(store))
    , m_address(std::move(address))
    , m_keys(keys)
    , m_pageSize(std::max(1, pageSize))
{
    if (m_store) {
        const auto blob = m_store->stateBlob(kZoneReady);
        m_zoneReady = blob.ok() && blob.value().has_value();
    }
}

PostgresTransport::~PostgresTransport() = default;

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

std::optional<SyncError> PostgresTransport::callSend(const QList<Work> &works, QList<Outcome> &outcomes, Events &events)
{
    QJsonArray saves;
    QJsonArray deletes;
    for (const Work &w : works) {
        QJsonObject item{{QStringLiteral("z"), w.zone()}, {QStringLiteral("n"), w.name()}};
        if (w.save) {
            item.insert(QStringLiteral("t"), w.save->type);
            item.insert(QStringLiteral("f"), PostgresWire::fields(w.save->fields));
            if (w.save->changeTag)
                item.insert(QStringLiteral("g"), *w.save->changeTag);
            saves.append(item);
        } else {
            if (w.remove->changeTag)
                item.insert(QStringLiteral("g"), *w.remove->changeTag);
            deletes.append(item);
        }
    }
    SyncError error = SyncError::networkUnavailable();
    PgConnection *conn = connection(&error, events);
    if (!conn)
        return error;
    const PgResult r = conn->exec("SELECT item, outcome, rec_type, change_tag, by_account, fields"
                                  " FROM tobu.send($1::jsonb, $2::jsonb)",
                                  {json(saves), json(deletes)});
    if (!r.ok())
        return failedCall(r.error(), "send", events);
    // Saves come first, then deletes; the works are in that order too.
    outcomes = QList<Outcome>(works.size());
    for (int row = 0; row < r.rows(); ++row) {
        const int i = r.text(row, 0).toInt();
        if (i < 0 || i >= works.size())
            continue;
        outcomes[i]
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
    for (const SyncRecord &s : saves)
        works.append(Work{&s, nullptr});
    for (const SyncDelete &d : deletes)
        works.append(Work{nullptr, &d});

    Events events;
    std::optional<SyncError> failure;
    {
        QMutexLocker call(&m_call);
        QSet<QString> own;
        for (const Work &w : works)
            if (SyncZone::isOwned(w.zone()))
                own.insert(w.zone());
        if (!own.isEmpty())
            failure = ensureZones(own, events);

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
                    const auto fields = PostgresWire::fields(o.fields);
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

SyncOutcome<SyncFetchResult> PostgresTransport::fetchChanges(const std::optional<QByteArray> &token)
{
    Events events;
    SyncFetchResult result;
    std::optional<SyncError> failure;
    {
        QMutexLocker call(&m_call);
        SyncError error = SyncError::networkUnavailable();
        PgConnection *conn = connection(&error, events);
        if (!conn) {
            failure = error;
        } else {
            // A token that isn't JSON is no token: the fetch starts from the beginning.
            std::optional<QByteArray> given;
            if (token && QJsonDocument::fromJson(*token).isObject())
                given = *token;
            const PgResult r = conn->exec("SELECT kind, zone, name, rec_type, change_tag, by_account, fields"
                                          " FROM tobu.fetch_changes($1::jsonb, $2::integer, $3::bigint)",
                                          {given, QByteArray::number(m_pageSize), QByteArray::number(pageBytes)});
            if (!r.ok()) {
                failure = failedCall(r.error(), "fetch", events);
            } else {
                bool mainZoneGone = false;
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
                        const auto fields = PostgresWire::fields(raw);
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
                if (!result.token) {
                    failure = SyncError::other(QStringLiteral("The sync server's answer ended early."));
                } else if (mainZoneGone) {
                    setZoneReady(false);
                    syncLog(QStringLiteral("zone deleted on the server"));
                    events << Event::zoneDeleted;
                }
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

void PostgresTransport::resetEngine()
{
    {
        QMutexLocker call(&m_call);
        m_conn.reset();
    }
    setZoneReady(false);
    syncLog(QStringLiteral("engine state reset"));
}

void PostgresTransport::resetEngineKeepingState()
{
    QMutexLocker call(&m_call);
    m_conn.reset();
}

PostgresTransport::AccountStatus PostgresTransport::accountStatus()
{
    Events events;
    AccountStatus status = AccountStatus::available;
    {
        QMutexLocker call(&m_call);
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
        QMutexLocker call(&m_call);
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
    return *removed.value();
}

SyncOutcome<std::pair<QString, QString>> PostgresTransport::accept(const PostgresInvitation &invitation)
{
    Events events;
    std::optional<SyncError> failure;
    std::pair<QString, QString> joined;
    {
        QMutexLocker call(&m_call);
        SyncError error = SyncError::networkUnavailable();
        if (PgConnection *conn = connection(&error, events)) {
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
        QMutexLocker call(&m_call);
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

PgParams PostgresTransport::listenerParams()
{
    // As the keyring last gave it: the listener connects from the main thread, which never waits
    // for the keyring.
    QMutexLocker state(&m_state);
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

void PostgresTransport::startListening()
{
    if (m_listener)
        return;
    m_listener = std::make_unique<PostgresChangeListener>([this] { return listenerParams(); });
    PostgresChangeListener *listener = m_listener.get();
    QObject::connect(listener, &PostgresChangeListener::changed, listener,
                     [this] { report({Event::remoteChangesAvailable}); });
    {
        QMutexLocker state(&m_state);
        if (m_passwordRead) {
            state.unlock();
            listener->start();
            return;
        }
    }
    // The listener connects from the main thread, which never waits for the keyring: the password
    // is read in the background first (and kept for later connections).
    keyStore().lookupLater(SyncServerAddress::keyStoreService, m_address.keyStoreAccount(), false, listener,
                           [this, listener](KeyStore::Lookup password) {
                               {
                                   QMutexLocker state(&m_state);
                                   if (!password.unknown() && !m_passwordRead) {
                                       m_password = password.found() ? std::optional(password.data) : std::nullopt;
                                       m_passwordRead = true;
                                   }
                               }
                               listener->start();
                           });
}

void PostgresTransport::stopListening()
{
    m_listener.reset();
}

bool PostgresTransport::isListening() const
{
    return m_listener && m_listener->isListening();
}
