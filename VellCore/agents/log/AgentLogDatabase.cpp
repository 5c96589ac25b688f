/*
 * Keeps the agent change log's rows in one SQLite connection and turns them to and from
 * AgentChange. The constructor sets up the connection and then brings the tables up to date; a
 * failure there leaves the object closed, and read and write then return false. Callers hand read
 * or write a function, which runs under the lock and uses Statement and the static row helpers on
 * the handle it is given. The binding code, the SQL texts and Statement::change all depend on one
 * column order.
 */
#include "AgentLogDatabase.h"

#include <QFile>
#include <QtDebug>
#include <sqlite3.h>

#include "platform/FileIO.h"

#include <cmath>

namespace {

struct Migration
{
    const char *name;
    const char *sql;
};

// Entries are recognised by name alone: editing the SQL of an applied one changes nothing in
// existing files, and renaming v1 would run it again, fail on the existing table and leave the log
// closed. Order counts too: v5 indexes the session column that v3 adds.
const Migration kMigrations[] = {
    {"v1",
     "CREATE TABLE agentChange (id INTEGER PRIMARY KEY AUTOINCREMENT, noteID TEXT NOT NULL, path TEXT NOT NULL, "
     "agent TEXT NOT NULL, at DOUBLE NOT NULL, before TEXT NOT NULL, after TEXT NOT NULL, "
     "undone BOOLEAN NOT NULL DEFAULT 0);"
     "CREATE INDEX agentChange_on_noteID ON agentChange(noteID);"},
    {"v2-suggestions",
     "ALTER TABLE agentChange ADD COLUMN pending BOOLEAN NOT NULL DEFAULT 0;"
     "ALTER TABLE agentChange ADD COLUMN rejected BOOLEAN NOT NULL DEFAULT 0;"},
    {"v3-session", "ALTER TABLE agentChange ADD COLUMN session TEXT;"},
    {"v4-comments",
     "CREATE TABLE IF NOT EXISTS agentComment (id INTEGER PRIMARY KEY AUTOINCREMENT, changeID INTEGER);"},
    {"v5-indexes",
     "CREATE INDEX IF NOT EXISTS agentChange_session_at ON agentChange(session, agent, at);"
     "CREATE INDEX IF NOT EXISTS agentChange_at ON agentChange(at);"},
};

QString columnText(sqlite3_stmt *stmt, int column)
{
    // The text is fetched before its length, because fetching may convert the value to UTF-8 and
    // the byte count must describe that form. NULL ends up as an empty string.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column));
}

double secondsOf(const QDateTime &at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

// The ten columns of a change, in the order both the insert and the update name them.
void bindColumns(AgentLogDatabase::Statement &s, const AgentChange &change)
{
    s.bind(1, AgentChange::idText(change.noteID));
    s.bind(2, change.path);
    s.bind(3, change.agent);
    s.bind(4, change.session);
    s.bind(5, secondsOf(change.at));
    s.bind(6, change.before);
    s.bind(7, change.after);
    s.bind(8, qint64(change.undone));
    s.bind(9, qint64(change.pending));
    s.bind(10, qint64(change.rejected));
}

} // namespace

// Statement::change reads these by position, so both must change together. With id at column 0 the
// others run from 1 to 10, the same numbers bindColumns uses, since parameters count from 1.
const char *const AgentLogDatabase::rowColumns
    = "id, noteID, path, agent, session, at, before, after, undone, pending, rejected";

const QStringList &AgentLogDatabase::migrationNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const Migration &m : kMigrations)
            out.append(QString::fromLatin1(m.name));
        return out;
    }();
    return names;
}

AgentLogDatabase::AgentLogDatabase(const QString &path)
{
    // Like every file the application writes: a regular file, or a link to one, never a device or
    // pipe given the log's name.
    const Result<QString> target = FileIO::saveTarget(path);
    if (!target) {
        qWarning().noquote() << QStringLiteral("Tobu: the agent change log is off: ") + target.error();
        return;
    }
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(target.value()).constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, 5000);
    // Writes happen on the main thread while an agent waits: the write-ahead log with normal
    // syncing commits without an fsync each time, and a crash can lose at most the last edits'
    // rows, never the file.
    exec(m_db, "PRAGMA journal_mode=WAL");
    exec(m_db, "PRAGMA synchronous=NORMAL");
    if (!migrate()) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

AgentLogDatabase::~AgentLogDatabase()
{
    if (m_db)
        sqlite3_close(m_db);
}

bool AgentLogDatabase::exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Each missing migration runs in its own transaction together with the row that records its name,
// so a failure keeps the earlier ones and the next opening resumes at the first one missing.
bool AgentLogDatabase::migrate()
{
    if (!exec(m_db, "CREATE TABLE IF NOT EXISTS appliedMigration (name TEXT PRIMARY KEY NOT NULL)"))
        return false;
    for (const Migration &m : kMigrations) {
        Statement seen(m_db, "SELECT 1 FROM appliedMigration WHERE name = ?");
        if (!seen.ok())
            return false;
        seen.bind(1, QString::fromLatin1(m.name));
        const bool applied = seen.step();
        // step also answers false on an error; taken for "not applied", that would run the
        // migration a second time.
        if (seen.failed())
            return false;
        if (applied)
            continue;
        const bool ok = write([&m](sqlite3 *db) {
            if (!exec(db, m.sql))
                return false;
            Statement note(db, "INSERT INTO appliedMigration (name) VALUES (?)");
            note.bind(1, QString::fromLatin1(m.name));
            note.step();
            return note.ok() && !note.failed();
        });
        if (!ok)
            return false;
    }
    return true;
}

// False means a closed log or that work itself returned false. The lock is not recursive, so work
// must not call read or write on this object.
bool AgentLogDatabase::read(const std::function<bool(sqlite3 *db)> &work)
{
    std::lock_guard guard(m_lock);
    if (!m_db)
        return false;
    return work(m_db);
}

bool AgentLogDatabase::write(const std::function<bool(sqlite3 *db)> &work)
{
    std::lock_guard guard(m_lock);
    if (!m_db)
        return false;
    // IMMEDIATE takes SQLite's write lock at the start, so waiting for another writer happens here
    // and not halfway through work.
    if (!exec(m_db, "BEGIN IMMEDIATE"))
        return false;
    if (work(m_db) && exec(m_db, "COMMIT"))
        return true;
    // Reached also when COMMIT fails, which can leave the transaction open; the next BEGIN would
    // then fail.
    exec(m_db, "ROLLBACK");
    return false;
}

// An id already in change is ignored. The new row's id is stored there on success and is good only
// if the surrounding write commits.
bool AgentLogDatabase::insert(sqlite3 *db, AgentChange &change)
{
    Statement s(db,
                "INSERT INTO agentChange (noteID, path, agent, session, at, before, after, undone, pending, "
                "rejected) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindColumns(s, change);
    s.step();
    if (!s.ok() || s.failed())
        return false;
    change.id = sqlite3_last_insert_rowid(db);
    return true;
}

// Rewrites the ten columns bindColumns sets, so change must carry all their current values. True
// says the statement ran, not that a row matched: a change without an id looks for -1 and finds
// none.
bool AgentLogDatabase::update(sqlite3 *db, const AgentChange &change)
{
    Statement s(db,
                "UPDATE agentChange SET noteID = ?, path = ?, agent = ?, session = ?, at = ?, before = ?, "
                "after = ?, undone = ?, pending = ?, rejected = ? WHERE id = ?");
    bindColumns(s, change);
    s.bind(11, change.id.value_or(-1));
    s.step();
    return s.ok() && !s.failed();
}

bool AgentLogDatabase::remove(sqlite3 *db, qint64 id)
{
    Statement s(db, "DELETE FROM agentChange WHERE id = ?");
    s.bind(1, id);
    s.step();
    return s.ok() && !s.failed();
}

AgentLogDatabase::Statement::Statement(sqlite3 *db, const char *sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

AgentLogDatabase::Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void AgentLogDatabase::Statement::bind(int index, const QString &text)
{
    if (!m_stmt)
        return;
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone when this function returns.
    sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void AgentLogDatabase::Statement::bind(int index, const std::optional<QString> &text)
{
    if (!m_stmt)
        return;
    if (text)
        bind(index, *text);
    else
        sqlite3_bind_null(m_stmt, index);
}

void AgentLogDatabase::Statement::bind(int index, double value)
{
    if (m_stmt)
        sqlite3_bind_double(m_stmt, index, value);
}

void AgentLogDatabase::Statement::bind(int index, qint64 value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
}

bool AgentLogDatabase::Statement::step()
{
    if (!m_stmt) {
        m_failed = true;
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_failed = true;
    return false;
}

qint64 AgentLogDatabase::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

AgentChange AgentLogDatabase::Statement::change() const
{
    AgentChange c;
    if (sqlite3_column_type(m_stmt, 0) != SQLITE_NULL)
        c.id = sqlite3_column_int64(m_stmt, 0);
    c.noteID = QUuid::fromString(columnText(m_stmt, 1));
    c.path = columnText(m_stmt, 2);
    c.agent = columnText(m_stmt, 3);
    if (sqlite3_column_type(m_stmt, 4) != SQLITE_NULL)
        c.session = columnText(m_stmt, 4);
    // Rounding undoes the floating-point error of seconds: 1005 ms is stored as 1.005, which times
    // 1000 gives 1004.9999999999999, and a plain cast would make that 1004.
    c.at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(sqlite3_column_double(m_stmt, 5) * 1000.0)), Qt::UTC);
    c.before = columnText(m_stmt, 6);
    c.after = columnText(m_stmt, 7);
    c.undone = sqlite3_column_int(m_stmt, 8) != 0;
    c.pending = sqlite3_column_int(m_stmt, 9) != 0;
    c.rejected = sqlite3_column_int(m_stmt, 10) != 0;
    return c;
}
