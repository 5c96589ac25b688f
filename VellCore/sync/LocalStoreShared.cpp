/*
 * Serves the parts of the sync database that aren't notes: settings, opaque state blobs,
 * attachments and shared folders. Methods that touch the database open one read or write on the
 * store's writer and do all their steps inside it, so a check and the change that follows it see
 * the same data. The two that take a Database run inside a read or write the caller already has.
 * Local edits set `needsUpload`, and removing a folder the server knows queues a pendingDelete
 * row; `pendingChangeCount` adds up both kinds of waiting work.
 */
#include "platform/Clock.h"
#include "search/SqliteStatement.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/StoredAttachment.h"
#include "sync/StoredSetting.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"

namespace {

// Opens a read of its own for one integer; a query that yields no value counts as 0, while a
// failed one stays a failure.
Result<qint64> count(DatabaseWriter &writer, const QByteArray &sql)
{
    return writer.read([&sql](Database &db) -> Result<qint64> {
        auto n = db.integer(sql);
        if (!n)
            return Failure{n.error()};
        return n->value_or(0);
    });
}

} // namespace

// ---- Settings and state ----

Result<void> LocalStore::setSetting(const QString &key, const QString &value, const QDateTime &at)
{
    return m_writer->write([&](Database &db) -> Result<void> {
        auto fetched = StoredSetting::fetch(key, db);
        if (!fetched)
            return Result<void>::failure(fetched.error());
        // An existing row is changed rather than rebuilt, so the fields not assigned below survive
        // the save.
        StoredSetting row = fetched.value().value_or(StoredSetting{key, value, at, std::nullopt, false});
        row.value = value;
        row.modifiedAt = at;
        row.needsUpload = true;
        return Records::save(db, row);
    });
}

Result<std::optional<QString>> LocalStore::setting(const QString &key)
{
    return m_writer->read([&key](Database &db) -> Result<std::optional<QString>> {
        auto row = StoredSetting::fetch(key, db);
        if (!row)
            return Failure{row.error()};
        // A key with no row is a success holding nothing, which callers can tell from a failed
        // read.
        return row.value() ? std::optional<QString>(row.value()->value) : std::nullopt;
    });
}

Result<QList<StoredSetting>> LocalStore::settingRows(const QStringList &keys, const QStringList &prefixes)
{
    // Marks are bound by position, so terms and values must grow in step. Keys {a, b} with prefix
    // {p} give "key IN (?, ?) OR substr(key, 1, length(?)) = ?" and the values a, b, p, p.
    QByteArrayList terms;
    SqlValues values;
    if (!keys.isEmpty()) {
        terms << "key IN (" + QByteArrayList(keys.size(), "?").join(", ") + ")";
        for (const QString &k : keys)
            values << k;
    }
    for (const QString &prefix : prefixes) {
        // Compared exactly: LIKE would fold case and read wildcards in the prefix.
        terms << "substr(key, 1, length(?)) = ?";
        values << prefix << prefix;
    }
    // Without a term the WHERE would be left empty and the SQL invalid; asking for nothing gives
    // nothing, not every setting.
    if (terms.isEmpty())
        return QList<StoredSetting>();
    const QByteArray sql = "SELECT * FROM setting WHERE " + terms.join(" OR ") + " ORDER BY key";
    return m_writer->read([&](Database &db) { return db.fetchAll<StoredSetting>(sql, values); });
}

Result<std::optional<QByteArray>> LocalStore::state(const QString &key, Database &db)
{
    std::optional<QByteArray> blob;
    auto read = db.query("SELECT blob FROM syncState WHERE key = ?", {key}, [&blob](const SqliteStatement &st) {
        // A NULL blob leaves the result empty, so callers see no difference between it and a
        // missing row.
        if (!st.isNull(0))
            blob = st.data(0);
        return false;
    });
    if (!read)
        return Failure{read.error()};
    return blob;
}

Result<void> LocalStore::setState(const std::optional<QByteArray> &blob, const QString &key, Database &db)
{
    // Replacing the old row relies on the table holding `key` unique; otherwise each call would
    // add another.
    auto done = db.execute("INSERT OR REPLACE INTO syncState (key, blob) VALUES (?, ?)", {key, SqlRow::blob(blob)});
    return done ? Result<void>() : Result<void>::failure(done.error());
}

Result<std::optional<QByteArray>> LocalStore::stateBlob(const QString &key)
{
    return m_writer->read([&key](Database &db) { return state(key, db); });
}

Result<void> LocalStore::setStateBlob(const QString &key, const std::optional<QByteArray> &blob)
{
    // setState takes the blob before the key, the reverse of this method.
    return m_writer->write([&](Database &db) { return setState(blob, key, db); });
}

Result<qint64> LocalStore::pendingChangeCount()
{
    // One statement, so all six counts belong to the same moment. A note whose text and pin both
    // wait counts twice, once for each table.
    return count(*m_writer,
                 "SELECT (SELECT COUNT(*) FROM note WHERE needsUpload)"
                 " + (SELECT COUNT(*) FROM noteMeta WHERE needsUpload)"
                 " + (SELECT COUNT(*) FROM setting WHERE needsUpload)"
                 " + (SELECT COUNT(*) FROM pendingDelete)"
                 " + (SELECT COUNT(*) FROM attachment WHERE needsUpload)"
                 " + (SELECT COUNT(*) FROM sharedFolder WHERE needsUpload)");
}

// The query yields 1 as soon as one note or noteMeta row carries systemFields, and 0 otherwise.
Result<bool> LocalStore::hasServerState()
{
    auto any = count(*m_writer,
                     "SELECT EXISTS(SELECT 1 FROM note WHERE systemFields IS NOT NULL)\n"
                     "    OR EXISTS(SELECT 1 FROM noteMeta WHERE systemFields IS NOT NULL)");
    if (!any)
        return Failure{any.error()};
    return any.value() != 0;
}

Result<void> LocalStore::backup(const QString &path)
{
    return m_writer->backup(path);
}

// ---- Attachments ----

Result<bool> LocalStore::addAttachment(const QString &relPath, const QByteArray &data)
{
    // Hashed before the write begins, so a large file doesn't keep the database busy meanwhile.
    const QString digest = hash(data);
    return m_writer->write([&](Database &db) -> Result<bool> {
        auto fetched = StoredAttachment::fetch(relPath, db);
        if (!fetched)
            return Failure{fetched.error()};
        const std::optional<StoredAttachment> &existing = fetched.value();
        // The server has these very bytes already.
        if (existing && existing->hash == digest && existing->systemFields)
            return false;
        // Also reached with an unchanged hash when the row has no systemFields yet: it is marked
        // for upload again and the answer is true.
        StoredAttachment row = existing.value_or(StoredAttachment{relPath, digest, std::nullopt, false, QString()});
        row.hash = digest;
        row.needsUpload = true;
        if (auto saved = StoredAttachment::upsert(row, db); !saved)
            return Failure{saved.error()};
        return true;
    });
}

// ---- Shared folders ----

Result<QList<SharedFolder>> LocalStore::sharedFolders()
{
    return m_writer->read(
        [](Database &db) { return db.fetchAll<SharedFolder>("SELECT * FROM sharedFolder ORDER BY mount"); });
}

Result<void> LocalStore::saveSharedFolder(const SharedFolder &folder)
{
    // The stamp and flag go on a copy; the caller's folder keeps its old values.
    SharedFolder row = folder;
    row.modifiedAt = Clock::now();
    row.needsUpload = true;
    return m_writer->write([&row](Database &db) { return Records::save(db, row); });
}

Result<SharedFolder> LocalStore::addSharedFolder(const QString &zone, const QString &title)
{
    // The mount is chosen and taken in one write, so two adds can't pick the same one.
    return m_writer->write([&](Database &db) -> Result<SharedFolder> {
        auto fetched = SharedFolder::fetch(zone, db);
        if (!fetched)
            return Failure{fetched.error()};
        // A zone already added keeps its stored mount and name, and the title passed in is
        // ignored.
        if (fetched.value())
            return *fetched.value();
        auto free = SharedFolder::freeMount(title, db);
        if (!free)
            return Failure{free.error()};
        // Mount and name both come from freeMount, so the stored name needn't equal `title`.
        const auto &[mount, name] = free.value();
        const SharedFolder folder(zone, mount, name, SyncZone::isOwned(zone));
        if (auto inserted = Records::insert(db, folder); !inserted)
            return Failure{inserted.error()};
        return folder;
    });
}

Result<void> LocalStore::removeSharedFolder(const QString &zone)
{
    return m_writer->write([&zone](Database &db) -> Result<void> {
        auto fetched = SharedFolder::fetch(zone, db);
        if (!fetched)
            return Result<void>::failure(fetched.error());
        // Nothing to remove is a success, so a repeated call does no harm.
        if (!fetched.value())
            return {};
        const SharedFolder &folder = *fetched.value();
        // A folder without systemFields has nothing on the server to delete, so its row simply
        // goes. Otherwise the delete is queued in the same write that removes the row, since the
        // fields it needs are lost with the row.
        if (folder.systemFields) {
            const PendingDelete queued{SyncRecordName::sharedFolder(zone), folder.systemFields, QString()};
            if (auto saved = PendingDelete::upsert(queued, db); !saved)
                return saved;
        }
        auto removed = Records::remove(db, folder);
        return removed ? Result<void>() : Result<void>::failure(removed.error());
    });
}

Result<void> LocalStore::forgetSharedFolder(const QString &zone, const std::optional<QString> &attachmentRoot)
{
    // The purge's own result is the write's result, so a failed purge fails the write.
    return m_writer->write([&](Database &db) {
        return SyncEngine::purgeZone(zone, db, Applier{QString(), attachmentRoot});
    });
}

// Finds the deepest folder holding the path: with mounts "Team" and "Team/Docs", "Team/Docs/a.md"
// belongs to "Team/Docs", whatever the order of the list.
std::optional<SharedFolder> LocalStore::sharedFolder(const QString &containing, const QList<SharedFolder> &in)
{
    const SharedFolder *best = nullptr;
    for (const SharedFolder &folder : in) {
        // The added slash keeps the mount "Team" from claiming "Teamwork/a.md"; the path "Team"
        // alone doesn't match either.
        if (!containing.startsWith(folder.mount + u'/'))
            continue;
        if (!best || folder.mount.size() > best->mount.size())
            best = &folder;
    }
    return best ? std::optional<SharedFolder>(*best) : std::nullopt;
}
