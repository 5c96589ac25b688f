/*
 * Runs sync passes between the local database and a transport, one at a time and in the order they
 * were asked for. sync() takes a ticket, waits for its turn and calls runPass, which fixes the
 * attachment root for the pass and carries files over when the root changed. Then fetchAll pages
 * through the server's changes and sendBatch sends what waits here. The transport is called
 * between database reads and writes, never inside one, so no transaction stays open over the
 * network. An error in a step comes back as a value and ends the pass.
 */
#include "sync/SyncEngine.h"

#include <QMutexLocker>
#include <algorithm>

#include "platform/Clock.h"
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/SyncTransport.h"

namespace {

// applyFetched stores the token under this same text, spelled out there. Both have to stay equal,
// or the next pass wouldn't find the token that was saved.
const QString kServerChangeToken = QStringLiteral("serverChangeToken");

// The kind `other` makes runPass show the database's message as it is, instead of a description.
SyncError databaseError(const QString &message)
{
    return SyncError::other(message);
}

// A count that fails reads as 0. That is enough for the status; the count that decides whether a
// pass succeeded is made at the end of runPass and reports its failure.
qint64 pendingOrZero(LocalStore &store)
{
    return store.pendingChangeCount().valueOr(0);
}

} // namespace

// The batch size is worked out from m_transport, since the parameter has been moved from by then;
// m_transport therefore has to stay declared before m_batchSize. With a transport limit of 200, a
// batchSize of 500 becomes 200 and one of 0 becomes 1.
SyncEngine::SyncEngine(std::shared_ptr<LocalStore> store, std::shared_ptr<SyncTransport> transport, QString deviceName,
                       int batchSize, std::optional<QString> attachmentRoot)
    : m_store(std::move(store))
    , m_transport(std::move(transport))
    , m_deviceName(std::move(deviceName))
    , m_batchSize(std::max(1, std::min(batchSize, m_transport->maxBatchSize())))
    , m_attachmentRoot(std::move(attachmentRoot))
    , m_passRoot(m_attachmentRoot)
{
    const qint64 pending = pendingOrZero(*m_store);
    m_status.update([pending](SyncStatus &s) { s.pending = pending; });
}

std::optional<SyncError> SyncEngine::sync()
{
    // The lock guards only the two counters and is released during the pass, so later callers can
    // take their tickets meanwhile. With tickets 0, 1 and 2 handed out, 1 runs when m_serving
    // reaches 1, whichever thread wakes first.
    QMutexLocker locker(&m_turnLock);
    const quint64 ticket = m_nextTicket++;
    while (m_serving != ticket)
        m_turn.wait(&m_turnLock);
    locker.unlock();
    std::optional<SyncError> outcome = runPass();
    locker.relock();
    ++m_serving;
    // All waiters wake because only one of them holds the next ticket; waking a single thread
    // could pick the wrong one, which would go back to sleep and leave the right one waiting.
    m_turn.wakeAll();
    return outcome;
}

Result<void> SyncEngine::resetServerState()
{
    return forgetServer(*m_store);
}

Result<void> SyncEngine::forgetServer(LocalStore &store)
{
    // Token and rows change together. Rows cleared under a token that was kept would miss whatever
    // the server had reported before that token.
    return store.writer()->write([](Database &db) -> Result<void> {
        if (auto cleared = LocalStore::setState(std::nullopt, kServerChangeToken, db); !cleared)
            return cleared;
        // A table that starts to sync has to be added here as well, or its rows would keep the
        // record fields of the forgotten server.
        for (const char *sql :
             {"UPDATE note SET systemFields = NULL, needsUpload = 1",
              "UPDATE noteMeta SET systemFields = NULL, needsUpload = 1",
              "UPDATE setting SET systemFields = NULL, needsUpload = 1",
              "UPDATE attachment SET systemFields = NULL, needsUpload = 1",
              "UPDATE sharedFolder SET systemFields = NULL, needsUpload = 1", "DELETE FROM pendingDelete"}) {
            if (auto done = db.execute(sql); !done)
                return Result<void>::failure(done.error());
        }
        return {};
    });
}

std::optional<QString> SyncEngine::attachmentRoot() const
{
    QMutexLocker locker(&m_rootLock);
    return m_attachmentRoot;
}

void SyncEngine::setAttachmentRoot(std::optional<QString> root)
{
    QMutexLocker locker(&m_rootLock);
    if (root == m_attachmentRoot)
        return;
    // Only the first change since the last pass is remembered, because that is where the files
    // still lie. Going from A to B to C before a pass carries from A to C; going from A to B and
    // back to A carries nothing.
    if (!m_previousRoot)
        m_previousRoot = m_attachmentRoot;
    m_attachmentRoot = std::move(root);
}

std::optional<SyncError> SyncEngine::runPass()
{
    // The outer optional says whether the root changed since the last pass, the inner one whether
    // there was a root before. Files are carried only when both the old and the new root exist and
    // differ.
    std::optional<std::optional<QString>> previous;
    {
        QMutexLocker locker(&m_rootLock);
        // The pass works on its own copy, so a setAttachmentRoot call in the middle takes effect
        // with the next pass and every step of this one sees the same folder.
        m_passRoot = m_attachmentRoot;
        previous = std::exchange(m_previousRoot, std::nullopt);
    }
    // Passes are one at a time: the files move before anything reads or writes them.
    if (previous && *previous && m_passRoot && **previous != *m_passRoot) {
        if (auto carried
            = m_store->writer()->write([&](Database &db) { return carryAttachments(**previous, *m_passRoot, db); });
            !carried) {
            QMutexLocker locker(&m_rootLock);
            // With the old root put back, the next pass tries the move again before it fetches or
            // sends.
            if (!m_previousRoot)
                m_previousRoot = previous;
            return databaseError(carried.error());
        }
    }

    m_status.update([](SyncStatus &s) {
        s.phase = SyncStatus::Phase::fetching();
        s.sent = s.received = s.conflicts = 0;
    });
    // Ends the pass with an error: the waiting changes are counted again, since part of the work
    // may have been done, and the status shows the error's own message or its description.
    const auto fail = [this](const SyncError &error) {
        const qint64 pending = pendingOrZero(*m_store);
        m_status.update([&](SyncStatus &s) {
            s.pending = pending;
            s.phase = SyncStatus::Phase::failed(error.kind() == SyncError::Kind::other ? error.message()
                                                                                       : error.description());
        });
        return std::optional<SyncError>(error);
    };

    // Fetching comes first so that unsent edits are merged with the server's text before they go
    // up.
    if (const Step fetched = fetchAll())
        return fail(*fetched);
    m_status.update([](SyncStatus &s) { s.phase = SyncStatus::Phase::sending(); });
    // One cycle can leave new work behind, such as the copy of a refused note. Running out of
    // cycles is no error: the rest stays counted as pending and goes in the next pass.
    for (int cycle = 0; cycle < maxSendCycles; ++cycle) {
        const auto more = sendBatch();
        if (const auto *error = std::get_if<SyncError>(&more))
            return fail(*error);
        if (!std::get<bool>(more))
            break;
    }
    const auto pending = m_store->pendingChangeCount();
    if (!pending)
        return fail(databaseError(pending.error()));
    const QDateTime now = Clock::now();
    m_status.update([&](SyncStatus &s) {
        s.phase = SyncStatus::Phase::idle();
        s.pending = pending.value();
        s.lastSuccess = now;
    });
    return std::nullopt;
}

SyncEngine::Step SyncEngine::fetchAll()
{
    Applier apply = applier();
    auto stored = m_store->stateBlob(kServerChangeToken);
    if (!stored)
        return databaseError(stored.error());
    std::optional<QByteArray> token = stored.value();
    for (;;) {
        auto fetched = m_transport->fetchChanges(token);
        if (!fetched)
            return fetched.error();
        const SyncFetchResult &page = fetched.value();
        // The fetch may have brought a zone's first key.
        apply.naming = m_transport->naming({});
        // A server whose feed never moves on would hold the pass for ever.
        if (page.moreComing && page.changed.isEmpty() && page.deleted.isEmpty() && page.token == token)
            return SyncError::other(QStringLiteral("The sync server's changes didn't move on from where they were."));
        QList<SyncRecord> ordered = page.changed;
        // The sort is stable, so records of the same rank keep the order the server gave them.
        std::stable_sort(ordered.begin(), ordered.end(), &SyncEngine::fetchOrder);
        // A page that brings nothing and leaves the token as stored changes nothing: a pass with
        // nothing to do commits nothing.
        const bool unchanged
            = page.changed.isEmpty() && page.deleted.isEmpty() && page.removedZones.isEmpty() && page.token == token;
        // The page and the token that stands for it land together or not at all.
        if (!unchanged) {
            auto applied
                = m_store->writer()->write([&](Database &db) { return applyFetched(db, ordered, page, apply); });
            if (!applied)
                return databaseError(applied.error());
        }
        // Counts what the page held, including records that applyRecord passes over; removed zones
        // aren't counted.
        const qint64 count = page.changed.size() + page.deleted.size();
        m_status.update([count](SyncStatus &s) { s.received += count; });
        if (!page.moreComing)
            return std::nullopt;
        token = page.token;
    }
}

std::variant<bool, SyncError> SyncEngine::sendBatch()
{
    const SyncNaming known = m_transport->naming({});
    // Tidying comes before collecting because it can queue deletions and move rows to other zones,
    // and this cycle should already send the result.
    auto tidied = m_store->writer()->write([&](Database &db) -> Result<void> {
        if (auto pruned = pruneMissingAttachments(m_passRoot, db, known); !pruned)
            return pruned;
        return rezoneRows(db, m_passRoot, known);
    });
    if (!tidied)
        return databaseError(tidied.error());
    auto collected = m_store->writer()->read([](Database &db) { return collectOutgoing(db); });
    if (!collected)
        return databaseError(collected.error());
    const QList<Item> &items = collected.value();
    if (items.isEmpty())
        return false;
    m_status.update([&items](SyncStatus &s) { s.pending = items.size(); });

    Applier apply = applier();
    const bool withFiles
        = std::any_of(items.begin(), items.end(), [](const Item &i) { return i.kind == Item::Kind::attachment; });
    apply.naming = known;
    if (withFiles) {
        // A zone of the account's own gets its first key here when a picture is all it holds yet.
        auto zones = m_store->writer()->read([](Database &db) -> Result<QSet<QString>> {
            QSet<QString> out;
            auto read = db.query("SELECT DISTINCT zone FROM attachment WHERE needsUpload", {},
                                 [&](const SqliteStatement &st) {
                                     out.insert(st.text(0));
                                     return true;
                                 });
            return read ? Result<QSet<QString>>(out) : Result<QSet<QString>>::failure(read.error());
        });
        if (!zones)
            return databaseError(zones.error());
        apply.naming = m_transport->naming(zones.value());
    }
    // Attachments in the cycle lower the limit for all its chunks: with a batch size of 200, 45
    // items go as 20, 20 and 5. A batch size of 5 stays 5.
    const qsizetype limit = withFiles ? std::min(m_batchSize, attachmentChunkLimit) : m_batchSize;
    bool progress = false;
    for (qsizetype start = 0; start < items.size(); start += limit) {
        const QList<Item> chunk = items.mid(start, limit);
        // The items hold only keys, so each chunk is read from its rows just before it is sent and
        // takes in edits made while earlier chunks were under way.
        auto encoded
            = m_store->writer()->read([&](Database &db) { return encodeRecord(chunk, m_passRoot, db, apply.naming); });
        if (!encoded)
            return databaseError(encoded.error());
        const Outgoing &out = encoded.value();
        if (out.saves.isEmpty() && out.deletes.isEmpty())
            continue;
        auto sent = m_transport->send(out.saves, out.deletes);
        if (!sent)
            return sent.error();
        const SyncSendResult &result = sent.value();
        // Each chunk's answer is written before the next chunk goes out, so an error later in the
        // cycle doesn't lose what the server already took.
        auto conflicts
            = m_store->writer()->write([&](Database &db) { return applySendResult(db, result, apply, out.saves); });
        if (!conflicts)
            return databaseError(conflicts.error());
        // A refused note kept as a copy counts as progress too, because the copy is a new note
        // that has to go up.
        progress = progress || !result.saved.isEmpty() || !result.deleted.isEmpty() || conflicts.value() > 0;
        const qint64 done = result.saved.size() + result.deleted.size();
        const qint64 chunkSize = chunk.size();
        const int refused = conflicts.value();
        m_status.update([&](SyncStatus &s) {
            s.sent += done;
            s.conflicts += refused;
            s.pending = std::max<qint64>(0, s.pending - chunkSize);
        });
    }
    // Nothing was saved, deleted or copied, so another cycle would most likely meet the same
    // answers. The waiting rows are left for the next pass.
    if (!progress)
        return false;
    auto waiting = m_store->pendingChangeCount();
    if (!waiting)
        return databaseError(waiting.error());
    return waiting.value() > 0;
}
