#include "sync/LocalStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <sqlite3.h>

#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/Platform.h"
#include "platform/Workers.h"
#include "store/BuiltInLibrary.h"
#include "sync/LocalStoreRecord.h"

namespace {

struct Migration
{
    const char *name;
    const char *sql;
};

// The schema, one named step at a time. A step is applied once per file, in this order, inside
// a transaction of its own; a file made by an earlier version takes only the steps it lacks.
const Migration kMigrations[] = {
    {"v1",
     "CREATE TABLE note (\n"
     "  id TEXT NOT NULL PRIMARY KEY,\n"
     "  relPath TEXT NOT NULL,\n"
     "  title TEXT NOT NULL,\n"
     "  preview TEXT NOT NULL DEFAULT '',\n"
     "  body TEXT NOT NULL,\n"
     "  createdAt DOUBLE NOT NULL,\n"
     "  modifiedAt DOUBLE NOT NULL,\n"
     "  contentHash TEXT NOT NULL,\n"
     "  isTrashed BOOLEAN NOT NULL DEFAULT 0,\n"
     "  isLocked BOOLEAN NOT NULL DEFAULT 0,\n"
     "  baseBody TEXT,\n"
     "  baseHash TEXT,\n"
     "  systemFields BLOB,\n"
     "  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
     ");\n"
     "CREATE INDEX note_on_modifiedAt ON note(modifiedAt);\n"
     "CREATE INDEX note_on_needsUpload ON note(needsUpload);\n"
     "CREATE TABLE noteMeta (\n"
     "  noteID TEXT NOT NULL PRIMARY KEY,\n"
     "  pinned BOOLEAN NOT NULL DEFAULT 0,\n"
     "  favorite BOOLEAN NOT NULL DEFAULT 0,\n"
     "  pinnedModifiedAt DOUBLE NOT NULL,\n"
     "  favoriteModifiedAt DOUBLE NOT NULL,\n"
     "  systemFields BLOB,\n"
     "  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
     ");\n"
     "CREATE TABLE setting (\n"
     "  key TEXT NOT NULL PRIMARY KEY,\n"
     "  value TEXT NOT NULL,\n"
     "  modifiedAt DOUBLE NOT NULL,\n"
     "  systemFields BLOB,\n"
     "  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
     ");\n"
     "CREATE TABLE syncState (\n"
     "  key TEXT NOT NULL PRIMARY KEY,\n"
     "  blob BLOB\n"
     ");\n"
     "CREATE TABLE noteVersion (\n"
     "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "  noteID TEXT NOT NULL,\n"
     "  body TEXT NOT NULL,\n"
     "  savedAt DOUBLE NOT NULL\n"
     ");\n"
     "CREATE INDEX noteVersion_on_noteID ON noteVersion(noteID);\n"
     "CREATE TABLE pendingDelete (\n"
     "  recordName TEXT NOT NULL PRIMARY KEY,\n"
     "  systemFields BLOB\n"
     ");\n"
     "CREATE TABLE mirrorFile (\n"
     "  noteID TEXT NOT NULL PRIMARY KEY,\n"
     "  relPath TEXT NOT NULL UNIQUE,\n"
     "  fileID INTEGER,\n"
     "  mtime DOUBLE NOT NULL,\n"
     "  size INTEGER NOT NULL,\n"
     "  hash TEXT NOT NULL\n"
     ");\n"
     // The note table's rowid is its implicit one (its key is text): the index is keyed by it.
     "CREATE VIRTUAL TABLE noteSearch USING fts5(title, body, tokenize='unicode61 remove_diacritics 2', "
     "content='note', content_rowid='rowid');\n"
     "CREATE TRIGGER __noteSearch_ai AFTER INSERT ON note BEGIN\n"
     "  INSERT INTO noteSearch(rowid, title, body) VALUES (new.rowid, new.title, new.body);\n"
     "END;\n"
     "CREATE TRIGGER __noteSearch_ad AFTER DELETE ON note BEGIN\n"
     "  INSERT INTO noteSearch(noteSearch, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);\n"
     "END;\n"
     "CREATE TRIGGER __noteSearch_au AFTER UPDATE ON note BEGIN\n"
     "  INSERT INTO noteSearch(noteSearch, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);\n"
     "  INSERT INTO noteSearch(rowid, title, body) VALUES (new.rowid, new.title, new.body);\n"
     "END;\n"
     "INSERT INTO noteSearch(noteSearch) VALUES ('rebuild');\n"},
    {"v2-attachments",
     "CREATE TABLE attachment (\n"
     "  relPath TEXT NOT NULL PRIMARY KEY,\n"
     "  hash TEXT NOT NULL,\n"
     "  systemFields BLOB,\n"
     "  needsUpload BOOLEAN NOT NULL DEFAULT 0\n"
     ");\n"},
    {"v3-sharing",
     "ALTER TABLE note ADD COLUMN zone TEXT NOT NULL DEFAULT '';\n"
     "ALTER TABLE note ADD COLUMN zonePath TEXT;\n"
     "ALTER TABLE attachment ADD COLUMN zone TEXT NOT NULL DEFAULT '';\n"
     "CREATE TABLE pendingDelete2 (\n"
     "  recordName TEXT NOT NULL,\n"
     "  zone TEXT NOT NULL DEFAULT '',\n"
     "  systemFields BLOB,\n"
     "  PRIMARY KEY (recordName, zone)\n"
     ");\n"
     "INSERT INTO pendingDelete2 (recordName, zone, systemFields) SELECT recordName, '', systemFields FROM "
     "pendingDelete;\n"
     "DROP TABLE pendingDelete;\n"
     "ALTER TABLE pendingDelete2 RENAME TO pendingDelete;\n"
     "CREATE TABLE sharedFolder (\n"
     "  zone TEXT NOT NULL PRIMARY KEY,\n"
     "  mount TEXT NOT NULL,\n"
     "  title TEXT NOT NULL,\n"
     "  isOwner BOOLEAN NOT NULL,\n"
     "  permission TEXT NOT NULL DEFAULT 'readWrite',\n"
     "  participants TEXT NOT NULL DEFAULT '',\n"
     "  modifiedAt DOUBLE NOT NULL,\n"
     "  systemFields BLOB,\n"
     "  needsUpload BOOLEAN NOT NULL DEFAULT 1\n"
     ");\n"},
    {"v4-activity",
     "CREATE TABLE noteChange (\n"
     "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "  noteID TEXT NOT NULL,\n"
     "  relPath TEXT NOT NULL DEFAULT '',\n"
     "  zone TEXT NOT NULL,\n"
     "  author TEXT NOT NULL,\n"
     "  at DOUBLE NOT NULL,\n"
     "  added TEXT NOT NULL DEFAULT '',\n"
     "  completed TEXT NOT NULL DEFAULT '',\n"
     "  reopened TEXT NOT NULL DEFAULT '',\n"
     "  edited TEXT NOT NULL DEFAULT '',\n"
     "  removed TEXT NOT NULL DEFAULT ''\n"
     ");\n"
     "CREATE INDEX noteChange_on_noteID ON noteChange(noteID);\n"},
    {"v5-activity-mine", "ALTER TABLE noteChange ADD COLUMN mine BOOLEAN NOT NULL DEFAULT 0;\n"},
    // Every send cycle asks where each note belongs; without this, each answer reads every note's
    // whole text, which lies in the row before its zone.
    {"v6-note-zones", "CREATE INDEX note_on_zone ON note(zone, relPath);\n"},
    {"v7-search-on-text-changes",
     "DROP TRIGGER __noteSearch_au;\n"
     "CREATE TRIGGER __noteSearch_au AFTER UPDATE OF title, body ON note\n"
     "WHEN old.title IS NOT new.title OR old.body IS NOT new.body BEGIN\n"
     "  INSERT INTO noteSearch(noteSearch, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);\n"
     "  INSERT INTO noteSearch(rowid, title, body) VALUES (new.rowid, new.title, new.body);\n"
     "END;\n"},
    // The synced library compares every note's signature after each change of the notes: read
    // from the row, each one would read the note's whole text first (its date, hash and flags lie
    // after it).
    {"v8-note-signatures",
     "CREATE INDEX note_signatures ON note(id, relPath, contentHash, isTrashed, createdAt, modifiedAt);\n"},
};

// Whether the file itself is damaged (rather than out of reach, locked or full). Read without
// writing: a connection that may write deletes the log of a file it can't read when it closes,
// and the log may hold the file's last changes. The quick check reads every page; without it
// only the header and the schema are read.
bool isDamaged(const QString &path, bool thorough)
{
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW;
    bool damaged = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) == SQLITE_OK) {
        sqlite3_stmt *check = nullptr;
        const char *sql = thorough ? "PRAGMA quick_check" : "SELECT 'ok' FROM sqlite_schema LIMIT 1";
        int rc = sqlite3_prepare_v2(db, sql, -1, &check, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
                const auto *line = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
                if (!line || qstrcmp(line, "ok") != 0)
                    damaged = true;
            }
        }
        sqlite3_finalize(check);
        damaged = damaged || (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
    }
    sqlite3_close_v2(db);
    return damaged;
}

// The damaged file and the log that belongs to it go aside together: the log of a damaged
// file must never be read into a new one. The shared-memory index is rebuilt from the log.
Result<void> setAside(const QString &path, const QString &aside)
{
    if (auto moved = FileIO::move(path, aside); !moved)
        return moved;
    const QString wal = path + QStringLiteral("-wal");
    if (QFileInfo::exists(wal)) {
        if (auto moved = FileIO::move(wal, aside + QStringLiteral("-wal")); !moved)
            return moved;
    }
    const QString shm = path + QStringLiteral("-shm");
    if (QFileInfo::exists(shm)) {
        if (auto removed = FileIO::remove(shm); !removed)
            return removed;
    }
    return {};
}

// Always later, on the main thread: the alert waits for the user, and the new database, the
// fetch and the rest of sync must not wait with it.
void tellOnMainThread(const LocalStore::Presenter &tell, const QString &message)
{
    const LocalStore::Presenter presenter = tell ? tell : LocalStore::Presenter(&Platform::presentError);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        presenter(message);
    else
        Workers::post(app, [presenter, message] { presenter(message); });
}

// The notes of a damaged file whose text never reached the server, as far as their rows can
// still be read: they go into the new file as new notes, waiting to be sent, so nothing typed
// here is lost with the file. Rows past the first damaged page are out of reach.
QList<StoredNote> unsentNotes(const QString &path)
{
    QList<StoredNote> out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        const char *sql = "SELECT relPath, body, createdAt, modifiedAt FROM note WHERE needsUpload = 1 "
                          "AND isTrashed = 0 AND (systemFields IS NULL OR baseHash IS NULL OR baseHash <> contentHash)";
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto text = [st](int column) {
                    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)),
                                             sqlite3_column_bytes(st, column));
                };
                const auto date = [st](int column) {
                    return QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(st, column) * 1000), Qt::UTC);
                };
                const QString body = text(1);
                if (body.trimmed().isEmpty())
                    continue;
                out.append(LocalStore::newNoteRow(QUuid(), text(0), body, date(2), date(3)));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return out;
}

} // namespace

QString LocalStore::defaultPath()
{
    return AppSupport::directory() + QStringLiteral("/Synced.sqlite");
}

const QStringList &LocalStore::migrationNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const Migration &m : kMigrations)
            out << QString::fromLatin1(m.name);
        return out;
    }();
    return names;
}

Result<std::shared_ptr<LocalStore>> LocalStore::make(std::shared_ptr<DatabaseWriter> writer)
{
    std::shared_ptr<LocalStore> store(new LocalStore(std::move(writer)));
    if (auto migrated = store->migrate(); !migrated)
        return Failure{migrated.error()};
    store->m_writer->setCommitObserver([weak = std::weak_ptr<LocalStore>(store)](const QSet<QString> &tables) {
        if (const auto s = weak.lock())
            s->tablesChanged(tables);
    });
    store->m_writer->setCorruptionObserver([weak = std::weak_ptr<LocalStore>(store)] {
        if (const auto s = weak.lock())
            s->corruptionReported();
    });
    return store;
}

Result<std::shared_ptr<LocalStore>> LocalStore::inMemory()
{
    auto writer = DatabaseWriter::openInMemory();
    if (!writer)
        return Failure{writer.error()};
    return make(std::move(writer).value());
}

Result<std::shared_ptr<LocalStore>> LocalStore::open(const QString &path, Presenter tell)
{
    if (auto folder = FileIO::createDirectory(QFileInfo(path).absolutePath()); !folder)
        return Failure{folder.error()};
    const auto openFile = [&path]() -> Result<std::shared_ptr<LocalStore>> {
        auto writer = DatabaseWriter::openPool(path);
        if (!writer)
            return Failure{writer.error()};
        return make(std::move(writer).value());
    };
    // A damaged file is found before anything opens it for writing, and whatever else fails to
    // open is looked at closely.
    std::optional<QString> damage;
    const QString mark = damageMarkPath(path);
    if (QFileInfo(path).isFile() && isDamaged(path, false))
        damage = QStringLiteral("its header or schema can't be read");
    else if (QFileInfo(path).isFile() && QFileInfo::exists(mark) && isDamaged(path, true))
        damage = QStringLiteral("some of its pages can't be read");
    if (!damage && QFileInfo::exists(mark))
        (void)FileIO::remove(mark);
    auto opened = damage ? Result<std::shared_ptr<LocalStore>>(Failure{*damage}) : openFile();
    if (opened || (!damage && !isDamaged(path, true)))
        return opened;

    const QString aside = BuiltInLibrary::backupPath(path, Clock::now().toSecsSinceEpoch());
    if (auto moved = setAside(path, aside); !moved)
        return Failure{QStringLiteral("The sync database is damaged (%1) and couldn't be set aside: %2")
                           .arg(opened.error(), moved.error())};
    if (QFileInfo::exists(mark))
        (void)FileIO::remove(mark);
    qWarning().noquote() << QStringLiteral("Tobu: the sync database was damaged (") + opened.error()
            + QStringLiteral("); it was kept as ") + aside + QStringLiteral(" and a new one made");
    auto fresh = openFile();
    if (!fresh)
        return fresh;
    QString kept;
    if (const QList<StoredNote> unsent = unsentNotes(aside); !unsent.isEmpty()) {
        const Result<void> added = (*fresh)->writer()->write([&unsent](Database &db) -> Result<void> {
            for (StoredNote note : unsent) {
                note.id = QUuid::createUuid();
                if (Result<void> done = Records::insert(db, note); !done)
                    return done;
            }
            return {};
        });
        kept = added ? (unsent.size() == 1
                            ? QStringLiteral(" The one note that hadn\u2019t been sent yet is kept as a new note.")
                            : QStringLiteral(" The %1 notes that hadn\u2019t been sent yet are kept as new notes.")
                                  .arg(unsent.size()))
                     : QStringLiteral(" Its notes that hadn\u2019t been sent yet are still in that file.");
    }
    tellOnMainThread(tell,
                     QStringLiteral("The sync database was damaged. Tobu kept it as “%1” and started a new one; "
                                    "your synced notes will be fetched again from the sync server.")
                             .arg(QFileInfo(aside).fileName())
                         + kept);
    return fresh;
}

void LocalStore::setDamageObserver(std::function<void()> observer)
{
    QMutexLocker locker(&m_damageLock);
    m_onDamage = std::move(observer);
}

void LocalStore::corruptionReported()
{
    const QString path = m_writer->path();
    {
        QMutexLocker locker(&m_damageLock);
        if (m_damageFound || path.isEmpty())
            return;
    }
    // SQLite says so of one page it read; every page is read once to be sure before the file is
    // given up at the next opening.
    if (!isDamaged(path, true))
        return;
    std::function<void()> told;
    {
        QMutexLocker locker(&m_damageLock);
        if (m_damageFound)
            return;
        m_damageFound = true;
        told = m_onDamage;
    }
    if (Result<void> marked = FileIO::writeData(QByteArray(), damageMarkPath(path)); !marked)
        qWarning().noquote() << QStringLiteral("Tobu: couldn\u2019t mark the damaged sync database: ") + marked.error();
    qWarning().noquote() << QStringLiteral("Tobu: the sync database is damaged; it is set aside at the next start");
    if (QCoreApplication *app = QCoreApplication::instance(); app && told)
        QMetaObject::invokeMethod(app, told, Qt::QueuedConnection);
}

Result<void> LocalStore::migrate()
{
    auto ready = m_writer->write([](Database &db) {
        return db.exec("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    });
    if (!ready)
        return ready;
    for (const Migration &m : kMigrations) {
        const QString name = QString::fromLatin1(m.name);
        auto applied = m_writer->write([&](Database &db) -> Result<void> {
            auto seen = db.integer("SELECT 1 FROM schema_migrations WHERE identifier = ?", {name});
            if (!seen)
                return Result<void>::failure(seen.error());
            if (seen.value())
                return {};
            if (auto r = db.exec(m.sql); !r)
                return r;
            auto recorded = db.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", {name});
            return recorded ? Result<void>() : Result<void>::failure(recorded.error());
        });
        if (!applied)
            return Result<void>::failure(QStringLiteral("Migration %1 failed: %2").arg(name, applied.error()));
    }
    return {};
}

// ---- The list observation ----

void LocalStore::addObserver(const std::shared_ptr<ListObserver> &observer)
{
    {
        QMutexLocker locker(&m_observersLock);
        std::erase_if(m_observers, [](const std::weak_ptr<ListObserver> &o) { return o.expired(); });
        m_observers.push_back(observer);
    }
    deliver(weak_from_this(), observer);
}

namespace {
void deliverWatch(const std::weak_ptr<TableWatcher> &to)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued like the list's deliveries (through the owner of background work, which makes the
    // hand-off known to the thread checks), and silent once the watch's last handle is gone.
    Workers::post(app, [to] {
        if (const std::shared_ptr<TableWatcher> watcher = to.lock(); watcher && watcher->changed)
            watcher->changed();
    });
}
} // namespace

TableWatch LocalStore::watchTables(QSet<QString> tables, std::function<void()> changed)
{
    auto watcher = std::make_shared<TableWatcher>(TableWatcher{std::move(tables), std::move(changed)});
    {
        QMutexLocker locker(&m_observersLock);
        std::erase_if(m_watchers, [](const std::weak_ptr<TableWatcher> &w) { return w.expired(); });
        m_watchers.push_back(watcher);
    }
    deliverWatch(watcher);
    return watcher;
}

void LocalStore::tablesChanged(const QSet<QString> &tables)
{
    std::vector<std::weak_ptr<TableWatcher>> watchers;
    std::vector<std::weak_ptr<ListObserver>> observers;
    {
        QMutexLocker locker(&m_observersLock);
        std::erase_if(m_watchers, [](const std::weak_ptr<TableWatcher> &w) { return w.expired(); });
        for (const auto &w : m_watchers)
            if (const auto watcher = w.lock(); watcher && watcher->tables.intersects(tables))
                watchers.push_back(w);
        std::erase_if(m_observers, [](const std::weak_ptr<ListObserver> &o) { return o.expired(); });
        observers = m_observers;
    }
    for (const auto &w : watchers)
        deliverWatch(w);
    if (!tables.contains(QStringLiteral("note")) && !tables.contains(QStringLiteral("noteMeta")))
        return;
    for (const auto &observer : observers)
        deliver(weak_from_this(), observer);
}

void LocalStore::deliver(const std::weak_ptr<LocalStore> &store, const std::weak_ptr<ListObserver> &to)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Always queued, even from the main thread: a delivery never runs inside the write that caused it.
    // A write on the sync engine's thread hands the delivery over through the owner of background
    // work, so the hand-off is one the thread checks see.
    Workers::post(app, [store, to] {
        const std::shared_ptr<ListObserver> observer = to.lock();
        const std::shared_ptr<LocalStore> s = store.lock();
        if (!observer || observer->cancelled || !s)
            return;
        auto rows = s->listRows(observer->includeTrashed);
        if (observer->cancelled)
            return;
        if (rows) {
            if (observer->onChange)
                observer->onChange(rows.value());
        } else if (observer->onError) {
            observer->onError(rows.error());
        }
    });
}

ListObservation LocalStore::listRowsObservation(bool includeTrashed)
{
    return ListObservation(weak_from_this(), includeTrashed);
}

Cancellable LocalStore::observeListRows(bool includeTrashed, ListObservation::ErrorCallback onError,
                                        ListObservation::ChangeCallback onChange)
{
    return listRowsObservation(includeTrashed).start(std::move(onError), std::move(onChange));
}

// ---- Helpers every writer of note rows shares ----

QString LocalStore::hash(const QString &text)
{
    return hash(text.toUtf8());
}

QString LocalStore::hash(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

bool LocalStore::isLockedBody(const QString &body)
{
    static const QString lock = QString::fromUtf8("\xF0\x9F\x94\x92");
    return body.startsWith(lock)
        && (body.contains(QLatin1String("vell-locked:v1:")) || body.contains(QLatin1String("brask-locked:v1:")));
}
