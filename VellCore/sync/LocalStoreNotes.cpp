/*
 * Turns note text and titles into rows and file names, and reads and changes the note rows of the
 * store through the shared writer. The edits of an existing note follow one path: inside one write
 * they fetch the row, return early when there is nothing to change, alter a copy, mark it for
 * upload and write it back. Title, preview, hash and lock state are derived from the body, the
 * first two from the path as well, so a change of either must derive them again. Pins and
 * favourites sit in a meta row of their own, which the lists join to the note.
 */
#include <QTextBoundaryFinder>

#include "notes/Note.h"
#include "platform/Clock.h"
#include "search/SearchIndex.h"
#include "search/SqliteStatement.h"
#include "store/LibraryPaths.h"
#include "sync/LocalStore.h"
#include "sync/LocalStoreRecord.h"
#include "sync/PendingDelete.h"
#include "sync/SyncRecordName.h"

namespace {

const QString kUntitled = QStringLiteral("Untitled");
// Counted in user-perceived characters, not in QChar units; the byte limit of LibraryPaths is
// applied separately, and whichever is reached first cuts the name.
constexpr qsizetype kMaxNameCharacters = 120;

// The first `count` user-perceived characters.
QString firstCharacters(const QString &text, qsizetype count)
{
    // The finder starts at position 0 and gives -1 once no boundary is left. With "abc" and a
    // count of 2 it stops at position 2 and "ab" is returned; with a count of 5 only three steps
    // succeed, so the whole text is returned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

// The left join keeps notes that have no meta row. The search below selects the same columns under
// the same aliases n and m, so a change to the aliases or columns has to suit both queries.
QByteArray listQuery(bool includeTrashed)
{
    return QByteArray("SELECT ") + NoteListRow::selectColumns + " FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id"
        + (includeTrashed ? "" : " WHERE n.isTrashed = 0") + " ORDER BY n.modifiedAt DESC";
}

} // namespace

// ---- Helpers ----

QString LocalStore::relPath(const QString &title, const QString &folder, const QString &ext)
{
    static const QString breaking = QStringLiteral("/\\:?%*|\"<>\n\r\t");
    QString name = title;
    for (QChar &c : name)
        if (breaking.contains(c))
            c = u'-';
    // Trimming comes after the replacement, so a line break at the end of a title is already "-"
    // and stays: " a/b\n" becomes "a-b-". Leading dots go next, which keeps the file from being a
    // hidden one on Unix systems.
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // Reached by an empty title and also by one made only of spaces or dots, such as "...".
    if (name.isEmpty())
        name = kUntitled;
    // 120 characters of a script written in three or four bytes each would be no file name a
    // file system takes.
    name = LibraryPaths::cutToBytes(firstCharacters(name, kMaxNameCharacters), LibraryPaths::maxBaseBytes) + u'.' + ext;
    // The folder is used as it is given; only the title has its characters replaced. The extension
    // was added after the cut, so a long title never shortens it.
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString LocalStore::nameStem(const QString &title, const QString &tail)
{
    // The tail is counted in the same unit as the limit, so an accented letter built from two code
    // points takes one place.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail);
    qsizetype tailCharacters = 0;
    while (finder.toNextBoundary() >= 0)
        ++tailCharacters;
    // A tail of " (2)" is 4 characters and leaves 116 for the title. The minimum of 1 keeps the
    // count positive when the tail alone has 120 characters or more.
    const QString stem = firstCharacters(title, std::max<qsizetype>(1, kMaxNameCharacters - tailCharacters));
    return LibraryPaths::cutToBytes(stem, LibraryPaths::maxBaseBytes - qint64(tail.toUtf8().size()));
}

QString LocalStore::defaultRelPath(const QString &body, const QString &folder)
{
    // The note exists only to derive a title from the body, so its random id and its date at the
    // epoch reach no row.
    const Note note(QUuid::createUuid(), body, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    const QString title = note.title().isEmpty() ? kUntitled : note.title();
    return relPath(title, folder, QStringLiteral("md"));
}

std::pair<QString, QString> LocalStore::titleAndPreview(const QString &body, const QString &relPath)
{
    // The note model derives both, as it does for a note file at this path.
    const std::optional<QString> file = relPath.isEmpty() ? std::nullopt : std::optional<QString>(u'/' + relPath);
    // The stored path is relative, and the slash put before it gives the model a rooted one. An
    // empty path is passed as no file at all, leaving only the body to derive from.
    const Note note(QUuid::createUuid(), body, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), std::nullopt, file);
    const QString title = note.title().isEmpty() ? kUntitled : note.title();
    return {title, note.isLocked() ? QStringLiteral("Locked") : note.filePreview()};
}

StoredNote LocalStore::newNoteRow(const QUuid &id, const QString &relPath, const QString &body,
                                  const QDateTime &createdAt, const QDateTime &modifiedAt)
{
    StoredNote n;
    n.id = id;
    n.relPath = relPath;
    // The pair is ordered title, then preview; both are strings, so swapping them would still
    // compile.
    std::tie(n.title, n.preview) = titleAndPreview(body, relPath);
    n.body = body;
    n.createdAt = createdAt;
    n.modifiedAt = modifiedAt;
    n.contentHash = hash(body);
    n.isLocked = isLockedBody(body);
    n.needsUpload = true;
    return n;
}

// ---- Writes ----

Result<StoredNote> LocalStore::createNote(const QString &body, const std::optional<QString> &relPath, const QUuid &id,
                                          const QDateTime &createdAt, const std::optional<QDateTime> &modifiedAt)
{
    // Without a path the note gets one from its title at the top level, and without a modification
    // time it counts as modified when created. The default path is computed even when a path is
    // given, because the argument of value_or is evaluated first.
    StoredNote n = newNoteRow(id, relPath.value_or(defaultRelPath(body, QString())), body, createdAt,
                              modifiedAt.value_or(createdAt));
    auto inserted = m_writer->write([&n](Database &db) { return Records::insert(db, n); });
    if (!inserted)
        return Failure{inserted.error()};
    return n;
}

Result<void> LocalStore::updateBody(const QUuid &id, const QString &body, const QDateTime &modifiedAt,
                                    double versionInterval)
{
    return m_writer->write([&](Database &db) -> Result<void> {
        auto fetched = StoredNote::fetch(id, db);
        if (!fetched)
            return Result<void>::failure(fetched.error());
        // A missing note and an unchanged body both succeed without writing, so the modification
        // time stays and nothing is marked for upload. A caller can't tell the two apart from the
        // result.
        if (!fetched.value() || fetched.value()->body == body)
            return {};
        StoredNote n = *fetched.value();
        // Versions are timed by the clock at the moment of saving, not by the caller's modifiedAt,
        // which may be a different time.
        const QDateTime now = Clock::now();
        bool tooRecent = false;
        if (versionInterval > 0) {
            std::optional<double> newest;
            // MAX over no rows still yields one row, holding NULL. The null check leaves `newest`
            // unset then, so a note without versions is never too recent.
            auto read = db.query("SELECT MAX(savedAt) FROM noteVersion WHERE noteID = ?", {SqlRow::uuidText(id)},
                                 [&newest](const SqliteStatement &st) {
                                     if (!st.isNull(0))
                                         newest = st.real(0);
                                     return false;
                                 });
            if (!read)
                return read;
            // With an interval of 300 and the newest version 200 seconds old, 300 > 200 holds and
            // no version is kept; at exactly 300 seconds it no longer holds. A version dated in
            // the future gives a negative age and counts as recent.
            tooRecent = newest && versionInterval > SqlRow::seconds(now) - *newest;
        }
        // Sets by hand the fields that depend on the body, because setBody is the path for edits
        // that keep a version. A new field derived from the body has to be set here and in
        // newNoteRow too.
        if (tooRecent) {
            n.body = body;
            n.contentHash = hash(body);
            n.isLocked = isLockedBody(body);
            std::tie(n.title, n.preview) = titleAndPreview(body, n.relPath);
        } else if (auto set = n.setBody(body, db, now); !set) {
            return set;
        }
        n.modifiedAt = modifiedAt;
        n.needsUpload = true;
        return Records::update(db, n);
    });
}

Result<void> LocalStore::move(const QUuid &id, const QString &relPath, const QDateTime &modifiedAt)
{
    return m_writer->write([&](Database &db) -> Result<void> {
        auto fetched = StoredNote::fetch(id, db);
        if (!fetched)
            return Result<void>::failure(fetched.error());
        // Moving to the path the note already has writes nothing, so it causes no upload. Hash and
        // lock state depend on the body alone and are left as they are below.
        if (!fetched.value() || fetched.value()->relPath == relPath)
            return {};
        StoredNote n = *fetched.value();
        n.relPath = relPath;
        // The title can come from the file name.
        std::tie(n.title, n.preview) = titleAndPreview(n.body, relPath);
        n.modifiedAt = modifiedAt;
        n.needsUpload = true;
        return Records::update(db, n);
    });
}

Result<void> LocalStore::setTrashed(const QUuid &id, bool trashed, const QDateTime &modifiedAt)
{
    return m_writer->write([&](Database &db) -> Result<void> {
        auto fetched = StoredNote::fetch(id, db);
        if (!fetched)
            return Result<void>::failure(fetched.error());
        // Setting the state the note already has keeps its modification time, and with it its
        // place in the list, which is sorted by that time.
        if (!fetched.value() || fetched.value()->isTrashed == trashed)
            return {};
        StoredNote n = *fetched.value();
        n.isTrashed = trashed;
        n.modifiedAt = modifiedAt;
        n.needsUpload = true;
        return Records::update(db, n);
    });
}

namespace {

// A pin or favourite change: written (and marked for upload) even when the flag had the value.
Result<void> setFlag(DatabaseWriter &writer, const QUuid &id, const std::function<void(NoteMeta &)> &change)
{
    return writer.write([&](Database &db) -> Result<void> {
        auto fetched = NoteMeta::fetch(id, db);
        if (!fetched)
            return Result<void>::failure(fetched.error());
        const QDateTime never = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        // A note without a meta row starts with both flags off and dated at the epoch. Pinning it
        // first therefore leaves a favourite time of 1970, older than any real change.
        NoteMeta meta = fetched.value().value_or(NoteMeta{id, false, false, never, never, std::nullopt, false});
        change(meta);
        meta.needsUpload = true;
        return Records::save(db, meta);
    });
}

} // namespace

Result<void> LocalStore::setPinned(const QUuid &id, bool pinned, const QDateTime &at)
{
    // Pin and favourite carry separate times, so changing one must leave the other's flag and time
    // alone.
    return setFlag(*m_writer, id, [&](NoteMeta &meta) {
        meta.pinned = pinned;
        meta.pinnedModifiedAt = at;
    });
}

Result<void> LocalStore::setFavorite(const QUuid &id, bool favorite, const QDateTime &at)
{
    return setFlag(*m_writer, id, [&](NoteMeta &meta) {
        meta.favorite = favorite;
        meta.favoriteModifiedAt = at;
    });
}

Result<void> LocalStore::deleteNote(const QUuid &id)
{
    return m_writer->write([&id](Database &db) { return removeNote(id, db, true); });
}

Result<void> LocalStore::removeNote(const QUuid &id, Database &db, bool queueDeletes)
{
    // Runs on the caller's connection and opens no write of its own, so the kept version, the
    // removals and the queued deletes belong to the caller's transaction. The fetched copy still
    // supplies the system fields and zone after its row is gone.
    auto note = StoredNote::fetch(id, db);
    if (!note)
        return Result<void>::failure(note.error());
    if (const auto &n = note.value()) {
        if (!n->body.isEmpty()) {
            if (auto kept = NoteVersion::keep(id, n->body, Clock::now(), db); !kept)
                return kept;
        }
        if (auto removed = Records::remove(db, *n); !removed)
            return Result<void>::failure(removed.error());
        // A note's delete is queued even when the row has no system fields, unlike that of the
        // meta row below. Without `queueDeletes` the rows go only from this database.
        if (queueDeletes) {
            if (auto queued = PendingDelete::upsert({SyncRecordName::note(id), n->systemFields, n->zone}, db); !queued)
                return queued;
        }
    }
    // Looked up outside the note's branch, so a meta row left without its note is removed as well.
    auto meta = NoteMeta::fetch(id, db);
    if (!meta)
        return Result<void>::failure(meta.error());
    if (const auto &m = meta.value()) {
        if (auto removed = Records::remove(db, *m); !removed)
            return Result<void>::failure(removed.error());
        // A meta row never saved at the server has nothing to delete there; it lives in the own zone.
        if (queueDeletes && m->systemFields) {
            if (auto queued = PendingDelete::upsert({SyncRecordName::meta(id), m->systemFields, QString()}, db);
                !queued)
                return queued;
        }
    }
    return {};
}

// ---- Reads ----

Result<std::optional<StoredNote>> LocalStore::note(const QUuid &id)
{
    return m_writer->read([&id](Database &db) { return StoredNote::fetch(id, db); });
}

Result<std::optional<QString>> LocalStore::body(const QUuid &id)
{
    return m_writer->read([&id](Database &db) -> Result<std::optional<QString>> {
        std::optional<QString> text;
        // The result stays unset when no row matches, which keeps a missing note apart from one
        // whose body is empty.
        auto read = db.query("SELECT body FROM note WHERE id = ?", {SqlRow::uuidText(id)},
                             [&text](const SqliteStatement &st) {
                                 text = st.text(0);
                                 return false;
                             });
        if (!read)
            return Failure{read.error()};
        return text;
    });
}

Result<QList<StoredNote>> LocalStore::allNotes()
{
    // Trashed notes are included and no order is promised; the count below includes the trashed
    // ones too.
    return m_writer->read([](Database &db) { return db.fetchAll<StoredNote>("SELECT * FROM note"); });
}

Result<qint64> LocalStore::noteCount()
{
    return m_writer->read([](Database &db) -> Result<qint64> {
        auto count = db.integer("SELECT COUNT(*) FROM note");
        if (!count)
            return Failure{count.error()};
        return count->value_or(0);
    });
}

Result<std::optional<NoteMeta>> LocalStore::meta(const QUuid &id)
{
    return m_writer->read([&id](Database &db) { return NoteMeta::fetch(id, db); });
}

Result<QList<NoteListRow>> LocalStore::listRows(bool includeTrashed)
{
    return m_writer->read(
        [includeTrashed](Database &db) { return db.fetchAll<NoteListRow>(listQuery(includeTrashed)); });
}

Result<QList<NoteListRow>> LocalStore::search(const QString &text, int limit)
{
    // Every word quoted as a prefix term, so that no typed word acts as an operator.
    const QString pattern = SearchIndex::queryExpression(text);
    // Text that yields no search term returns an empty list without touching the database.
    if (pattern.isEmpty())
        return QList<NoteListRow>();
    auto found = m_writer->read([&](Database &db) {
        // SQLite's bm25 gives better matches smaller numbers, so the ascending order puts the best
        // first. The weights go by column position in noteSearch, 5.0 for the first and 1.0 for
        // the second. The join relies on an index row having the rowid of its note.
        return db.fetchAll<NoteListRow>(QByteArray("SELECT ") + NoteListRow::selectColumns
                                            + " FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id"
                                              " JOIN noteSearch s ON s.rowid = n.rowid"
                                              " WHERE noteSearch MATCH ? AND n.isTrashed = 0 AND n.isLocked = 0"
                                              " ORDER BY bm25(noteSearch, 5.0, 1.0) LIMIT ?",
                                        {pattern, qint64(limit)});
    });
    // A pattern the full-text table can't read finds nothing; any other failure is an error.
    if (!found && found.error().startsWith(QLatin1String("fts5:")))
        return QList<NoteListRow>();
    return found;
}

Result<QList<NoteVersion>> LocalStore::versions(const QUuid &id)
{
    return m_writer->read([&id](Database &db) {
        // The id settles the order of versions saved at the same time, so the list comes out the
        // same on every read.
        return db.fetchAll<NoteVersion>("SELECT * FROM noteVersion WHERE noteID = ? ORDER BY savedAt DESC, id DESC",
                                        {SqlRow::uuidText(id)});
    });
}

Result<qint64> LocalStore::conflictCount()
{
    return m_writer->read([](Database &db) -> Result<qint64> {
        // A note that matches by both title and path is one row and counts once. LIKE ignores the
        // case of ASCII letters in SQLite by default, so "(Conflict," matches too.
        auto count = db.integer("SELECT COUNT(*) FROM note WHERE isTrashed = 0 AND (title LIKE '%(conflict,%' OR "
                                "relPath LIKE '%(conflict,%')");
        if (!count)
            return Failure{count.error()};
        return count->value_or(0);
    });
}
