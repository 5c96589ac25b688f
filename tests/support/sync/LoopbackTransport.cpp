/*
 * Acts as one user's connection to the shared LoopbackServer. Zone texts are turned into server
 * keys and back from that user's point of view, so one zone can have different texts for different
 * users. send checks each item by itself and stores it under a new change number; fetchChanges
 * orders entries by that number and hands them out in pages, with a token that says where the next
 * fetch goes on. The helpers isVisible and writeRefusal take no lock, so their caller must hold
 * the server's.
 */
#include "sync/LoopbackTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <algorithm>

#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"

namespace {

// Field that names the user who last saved the record; send writes it and fetchChanges translates
// it.
const QString kBy = QStringLiteral("_by");

// Two tags match when both are absent or both present and equal.
bool sameTag(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a == b;
}

// A stored record carries the zone text its saver used, so a record handed to a caller gets that
// caller's text.
SyncRecord inZone(SyncRecord record, const QString &zone)
{
    record.zone = zone;
    return record;
}

} // namespace

// With change number 12 and no named zones this gives {"seq":12,"zones":[]}.
QByteArray LoopbackTransport::Token::encoded() const
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("seq"), seq}, {QStringLiteral("zones"), QJsonArray::fromStringList(zones)}})
        .toJson(QJsonDocument::Compact);
}

std::optional<LoopbackTransport::Token> LoopbackTransport::Token::decode(const QByteArray &data)
{
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const QJsonValue seq = object.value(QStringLiteral("seq"));
    const QJsonValue zones = object.value(QStringLiteral("zones"));
    // Data that isn't JSON gives an empty object and so ends here too.
    if (!seq.isDouble() || !zones.isArray())
        return std::nullopt;
    Token token;
    token.seq = seq.toInteger();
    for (const QJsonValue &zone : zones.toArray()) {
        if (!zone.isString())
            return std::nullopt;
        token.zones << zone.toString();
    }
    return token;
}

LoopbackTransport::LoopbackTransport(std::shared_ptr<LoopbackServer> server, const QString &user, int maxBatchSize,
                                     int pageSize)
    : m_server(std::move(server))
    , m_user(user)
    , m_maxBatchSize(maxBatchSize)
    , m_pageSize(pageSize)
{ }

bool LoopbackTransport::isReachable() const
{
    // The flag is guarded by the server's lock, so it can't change in the middle of a send or
    // fetch.
    QMutexLocker locker(&m_server->m_lock);
    return m_reachable;
}

void LoopbackTransport::setReachable(bool reachable)
{
    QMutexLocker locker(&m_server->m_lock);
    m_reachable = reachable;
}

// Empty text means the user's own main zone, and the current-owner placeholder stands for the
// user. Text that can't be split gives no key.
std::optional<LoopbackServer::ZoneKey> LoopbackTransport::zoneKey(const QString &zone) const
{
    if (zone.isEmpty())
        return ZoneKey{m_user, LoopbackServer::mainZoneName};
    const auto parts = SyncZone::parts(zone);
    if (!parts)
        return std::nullopt;
    return ZoneKey{parts->owner == SyncZone::currentOwner ? m_user : parts->owner, parts->name};
}

// The reverse of zoneKey. Only the user's own main zone becomes empty text; another user's main
// zone keeps its name and owner.
QString LoopbackTransport::zoneString(const ZoneKey &key) const
{
    if (key.owner == m_user)
        return key.name == LoopbackServer::mainZoneName ? QString() : SyncZone::make(key.name, SyncZone::currentOwner);
    return SyncZone::make(key.name, key.owner);
}

bool LoopbackTransport::isVisible(const ZoneKey &key) const
{
    // Being a member is enough: a read-only member is stored with the value false but is still in
    // the hash.
    return key.owner == m_user || m_server->m_members.value(key).contains(m_user);
}

// A user who is no member gets the same answer as for a zone that doesn't exist; only a read-only
// member learns that permission is lacking.
std::optional<SyncError> LoopbackTransport::writeRefusal(const ZoneKey &key) const
{
    if (key.owner == m_user)
        return std::nullopt;
    const QHash<QString, bool> members = m_server->m_members.value(key);
    if (!members.contains(m_user))
        return SyncError::zoneNotFound();
    if (!members.value(m_user))
        return SyncError::permissionFailure();
    return std::nullopt;
}

std::optional<SyncRecord> LoopbackTransport::record(const QString &name, const QString &zone) const
{
    QMutexLocker locker(&m_server->m_lock);
    const auto key = zoneKey(zone);
    if (!key)
        return std::nullopt;
    const auto zoneIt = m_server->m_entries.constFind(*key);
    if (zoneIt == m_server->m_entries.constEnd())
        return std::nullopt;
    const auto slot = zoneIt->constFind(name);
    // A deleted record's slot is still there but holds no record, so it reads the same as a
    // missing one.
    return slot == zoneIt->constEnd() ? std::nullopt : slot->record;
}

QList<SyncRecord> LoopbackTransport::records(const QString &zone) const
{
    QMutexLocker locker(&m_server->m_lock);
    QList<SyncRecord> out;
    const auto key = zoneKey(zone);
    if (!key)
        return out;
    // The entries come in hash order, so callers can't count on an order. Share records and
    // deleted slots are left out.
    for (const LoopbackServer::Entry &entry : m_server->m_entries.value(*key))
        if (entry.record && entry.record->type != SyncRecordName::shareType)
            out.append(*entry.record);
    return out;
}

int LoopbackTransport::recordCount() const
{
    QMutexLocker locker(&m_server->m_lock);
    int count = 0;
    for (auto zone = m_server->m_entries.constBegin(); zone != m_server->m_entries.constEnd(); ++zone) {
        if (!isVisible(zone.key()))
            continue;
        for (const LoopbackServer::Entry &entry : zone.value())
            if (entry.record && entry.record->type != SyncRecordName::shareType)
                ++count;
    }
    return count;
}

// The call fails as a whole only when the server is out of reach or the batch is too large;
// otherwise each item gets its own result. Saves run before deletes, one after another, so a later
// item sees what an earlier one in the batch stored.
SyncOutcome<SyncSendResult> LoopbackTransport::send(const QList<SyncRecord> &saves, const QList<SyncDelete> &deletes)
{
    QMutexLocker locker(&m_server->m_lock);
    if (!m_reachable)
        return SyncError::networkUnavailable();
    // A caller that breaks the batch limit gets nothing done.
    if (saves.size() + deletes.size() > m_maxBatchSize)
        return SyncError::other(QStringLiteral("A send of %1 items is more than this transport's batch of %2.")
                                    .arg(saves.size() + deletes.size())
                                    .arg(m_maxBatchSize));
    ++m_sendCalls;
    SyncSendResult result;
    LoopbackServer &server = *m_server;

    for (const SyncRecord &save : saves) {
        const SyncRef ref(save.name, save.zone);
        const auto key = zoneKey(save.zone);
        if (!key) {
            result.failed.insert(ref, SyncError::zoneNotFound());
            continue;
        }
        if (const auto refused = writeRefusal(*key)) {
            result.failed.insert(ref, *refused);
            continue;
        }
        // Looks the zone up without creating it, so a refused save leaves no empty zone behind.
        // The slot pointer leads into the hash and must not be used after the insert below.
        const auto zoneIt = server.m_entries.constFind(*key);
        const LoopbackServer::Entry *slot = nullptr;
        if (zoneIt != server.m_entries.constEnd()) {
            const auto it = zoneIt->constFind(save.name);
            if (it != zoneIt->constEnd())
                slot = &*it;
        }
        if (!slot || !slot->record) {
            // A tag says the caller knew an earlier record, which isn't there now. Without a tag
            // the save creates the record, also in the slot of a deleted one.
            if (save.changeTag) {
                result.failed.insert(ref, SyncError::unknownItem());
                continue;
            }
        } else if (!sameTag(slot->record->changeTag, save.changeTag)) {
            // The error carries the record as the server has it, so the caller can merge and try
            // again with its tag. A save without a tag lands here too if the stored record has
            // one.
            result.failed.insert(ref, SyncError::serverRecordChanged(inZone(*slot->record, save.zone)));
            continue;
        }
        // One number serves as place in the feed and as tag: change 12 gets the tag "t12". Refused
        // saves never get this far and use up no number.
        const qint64 seq = ++server.m_seq;
        SyncRecord stored = save;
        stored.changeTag = QStringLiteral("t") + QString::number(seq);
        stored.systemFields.reset();
        stored.set(kBy, SyncValue::string(m_user));
        server.m_entries[*key].insert(save.name, LoopbackServer::Entry{stored, seq});
        result.saved.append(stored);
    }

    for (const SyncDelete &del : deletes) {
        const SyncRef ref(del.name, del.zone);
        const auto key = zoneKey(del.zone);
        if (!key) {
            // A delete whose target is already gone, or whose zone has no key, counts as done, so
            // repeating a delete is harmless and takes no change number.
            result.deleted.append(ref);
            continue;
        }
        if (const auto refused = writeRefusal(*key)) {
            // A zone the user can't see has nothing of theirs to delete.
            if (refused->kind() == SyncError::Kind::zoneNotFound)
                result.deleted.append(ref);
            else
                result.failed.insert(ref, *refused);
            continue;
        }
        const auto zoneIt = server.m_entries.find(*key);
        if (zoneIt == server.m_entries.end() || !zoneIt->contains(del.name) || !zoneIt->value(del.name).record) {
            result.deleted.append(ref);
            continue;
        }
        LoopbackServer::Entry &slot = (*zoneIt)[del.name];
        // Without a tag the delete is unconditional; with one, the stored record must have the
        // same tag.
        if (del.changeTag && !(slot.record->changeTag && *slot.record->changeTag == *del.changeTag)) {
            result.failed.insert(ref, SyncError::serverRecordChanged(inZone(*slot.record, del.zone)));
            continue;
        }
        // The slot stays, with a new number, so that other users' fetches learn of the deletion.
        slot = LoopbackServer::Entry{std::nullopt, ++server.m_seq};
        result.deleted.append(ref);
    }
    return result;
}

// Without a token the fetch starts at 0. Change numbers start at 1, so every visible entry is
// included, deleted ones too.
SyncOutcome<SyncFetchResult> LoopbackTransport::fetchChanges(const std::optional<QByteArray> &tokenData)
{
    QMutexLocker locker(&m_server->m_lock);
    if (!m_reachable)
        return SyncError::networkUnavailable();
    ++m_fetchCalls;

    Token start;
    if (tokenData) {
        if (const auto token = Token::decode(*tokenData)) {
            start = *token;
        } else {
            // A token may also be a bare number: "12" goes on after change 12 with no zones
            // listed. Anything else that can't be read starts again from 0.
            bool number = false;
            const qint64 seq = QString::fromUtf8(*tokenData).trimmed().toLongLong(&number);
            start.seq = number ? seq : 0;
        }
    }

    struct Change
    {
        QString zone;
        QString name;
        // Points into the server's hash, which stays valid because the lock is held and nothing
        // here changes the entries.
        const LoopbackServer::Entry *slot;
    };
    QList<Change> changes;
    QStringList seen;
    QStringList fresh; // zones handed out from their beginning
    for (auto zone = m_server->m_entries.constBegin(); zone != m_server->m_entries.constEnd(); ++zone) {
        if (!isVisible(zone.key()))
            continue;
        const QString zoneText = zoneString(zone.key());
        seen << zoneText;
        // A zone the token doesn't list, such as one shared since, is sent whole: its entries may
        // have numbers below the token's and would otherwise be missed. The user's main zone has
        // empty text and goes by number alone.
        const bool isNew = tokenData && !zoneText.isEmpty() && !start.zones.contains(zoneText);
        if (isNew || !tokenData)
            fresh << zoneText;
        for (auto slot = zone->constBegin(); slot != zone->constEnd(); ++slot)
            if (isNew || slot->seq > start.seq)
                changes.append(Change{zoneText, slot.key(), &slot.value()});
    }
    // The hashes have no useful order. Sorted by number, a page can end at one number with
    // everything before it handed out.
    std::sort(changes.begin(), changes.end(),
              [](const Change &a, const Change &b) { return a.slot->seq < b.slot->seq; });

    SyncFetchResult result;
    // At least 1, so each page moves forward. Five changes with a page size of 2 come as 2, 2 and
    // 1, with moreComing set on the first two.
    const qsizetype pageSize = std::max(1, m_pageSize);
    const qsizetype count = std::min(pageSize, changes.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Change &change = changes[i];
        if (!change.slot->record) {
            result.deleted.append(SyncRef(change.name, change.zone));
            continue;
        }
        SyncRecord record = inZone(*change.slot->record, change.zone);
        // The user's own name becomes the current-owner placeholder, as in zone texts; other
        // users' names stay.
        if (const auto by = record[kBy]; by && by->string() == m_user)
            record.set(kBy, SyncValue::string(SyncZone::currentOwner));
        result.changed.append(record);
    }
    // Listed in the token but no longer visible, as after unshare. Such a zone is reported on
    // every page until the last one's token drops it.
    for (const QString &zone : std::as_const(start.zones))
        if (!seen.contains(zone))
            result.removedZones << zone;

    Token next;
    if (changes.size() > count) {
        result.moreComing = true;
        // This can be lower than the starting number when the page holds old entries of a new
        // zone. Some changes may then come again, but none is skipped.
        next.seq = count > 0 ? changes[count - 1].slot->seq : start.seq;
        // Zones this fetch handed out from their beginning are listed from now on, so the next
        // page goes on after this one instead of handing them out from the beginning again.
        next.zones = start.zones;
        for (const QString &zone : std::as_const(fresh))
            if (!next.zones.contains(zone))
                next.zones << zone;
    } else {
        // Takes the server's number, not the last change's, to pass over changes in zones the user
        // can't see. The maximum keeps a token from going backwards.
        next.seq = std::max(m_server->m_seq, start.seq);
        next.zones = seen;
        // Sorted because hash order varies; the same state then gives the same token.
        std::sort(next.zones.begin(), next.zones.end());
    }
    result.token = next.encoded();
    return result;
}
