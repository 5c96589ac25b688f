/*
 * Opens a SQLite database, on a file or in memory, and runs its callers' work in transactions.
 * Writes take turns on one connection under m_writerLock, while reads on a file borrow an idle
 * read-only connection or open one and hand it back. SQLite's update hook gathers the changed
 * tables during a write; the commit observer and the after-commit tasks run once that lock is
 * released. A damaged file is reported through noteFailure.
 */
#include "sync/DatabaseWriter.h"

#include "search/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Other connections of this process and other processes (a copy being taken, the command-line
// tool) may hold the file for a moment.
constexpr int kBusyTimeoutMs = 5000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A database file is only ever a regular file of ours: never a link, a device or a pipe. A
// missing one is made here, private to the user; SQLite gives its log files the same rights.
Result<void> prepareFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // lstat looks at the link itself, so a link to a regular file is refused too.
    if (::lstat(name.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return Result<void>::failure(
                QStringLiteral("“%1” isn't a regular file, so it can't hold a database.").arg(path));
        return {};
    }
    if (errno != ENOENT)
        return Result<void>::failure(QStringLiteral("“%1” can't be read: %2").arg(path, systemError(errno)));
    // O_EXCL makes the call fail if something took the name after lstat looked, and the file has
    // its private rights from the moment it exists.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result<void>::failure(QStringLiteral("“%1” can't be created: %2").arg(path, systemError(errno)));
    ::close(fd);
    // The file is still empty, which SQLite takes for a new database.
    return {};
}

} // namespace

// One SQLite handle with the statements prepared on it. It is opened without SQLite's own mutex,
// so one thread at a time may use it: the writer is guarded by m_writerLock, a reader by being out
// of the pool.
class DatabaseWriter::Connection
{
public:
    ~Connection()
    {
        // Statements must be finalized before their connection closes; the member's own destructor
        // runs after this body, which would be too late.
        statements.clear();
        sqlite3_close_v2(db);
    }

    // An empty path opens a new database in memory.
    static Result<std::unique_ptr<Connection>> open(const QString &path, bool readOnly)
    {
        auto c = std::make_unique<Connection>();
        const int flags = (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
            | SQLITE_OPEN_NOMUTEX | (path.isEmpty() ? SQLITE_OPEN_MEMORY : SQLITE_OPEN_NOFOLLOW);
        const QByteArray name = path.isEmpty() ? QByteArray(":memory:") : QFile::encodeName(path);
        // SQLite mostly hands back a handle even when opening fails, and the message is read from
        // it. Returning destroys c, which closes that handle.
        if (sqlite3_open_v2(name.constData(), &c->db, flags, nullptr) != SQLITE_OK) {
            const QString message = c->db ? QString::fromUtf8(sqlite3_errmsg(c->db)) : QStringLiteral("out of memory");
            return Result<std::unique_ptr<Connection>>::failure(
                QStringLiteral("The database “%1” can't be opened: %2").arg(path, message));
        }
        sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
        Database db(c->db);
        if (auto keys = db.exec("PRAGMA foreign_keys = ON"); !keys)
            return Result<std::unique_ptr<Connection>>::failure(keys.error());
        return Result<std::unique_ptr<Connection>>(std::move(c));
    }

    sqlite3 *db = nullptr;
    StatementCache statements;
};

// Defined here because destroying the unique_ptr members needs the full Connection type, which the
// header only declares.
DatabaseWriter::~DatabaseWriter() = default;

Result<std::shared_ptr<DatabaseWriter>> DatabaseWriter::openPool(const QString &path)
{
    using R = Result<std::shared_ptr<DatabaseWriter>>;
    if (auto file = prepareFile(path); !file)
        return R::failure(file.error());
    std::shared_ptr<DatabaseWriter> writer(new DatabaseWriter);
    writer->m_path = path;
    auto connection = Connection::open(path, false);
    if (!connection)
        return R::failure(connection.error());
    writer->m_writer = std::move(connection).value();
    Database db(writer->m_writer->db);
    // Reading the journal mode is the first read of the file: a file that is no database fails here.
    std::optional<QString> mode;
    auto wal = db.query("PRAGMA journal_mode = WAL", {}, [&mode](const SqliteStatement &st) {
        mode = st.text(0);
        return false;
    });
    if (!wal)
        return R::failure(wal.error());
    if (mode != QLatin1String("wal"))
        return R::failure(QStringLiteral("The database “%1” can't keep a write-ahead log.").arg(path));
    // The hook holds a bare pointer to the writer. The writer owns the connection, so the hook
    // ends with it.
    sqlite3_update_hook(writer->m_writer->db, &DatabaseWriter::tableChanged, writer.get());
    return R(writer);
}

// m_path stays empty, which sends reads to the writer connection: a second connection to
// “:memory:” would be another, empty database.
Result<std::shared_ptr<DatabaseWriter>> DatabaseWriter::openInMemory()
{
    using R = Result<std::shared_ptr<DatabaseWriter>>;
    std::shared_ptr<DatabaseWriter> writer(new DatabaseWriter);
    auto connection = Connection::open(QString(), false);
    if (!connection)
        return R::failure(connection.error());
    writer->m_writer = std::move(connection).value();
    sqlite3_update_hook(writer->m_writer->db, &DatabaseWriter::tableChanged, writer.get());
    return R(writer);
}

void DatabaseWriter::tableChanged(void *writer, int, const char *, const char *table, long long)
{
    // Runs inside a statement of the writer, whose lock the writing thread holds.
    static_cast<DatabaseWriter *>(writer)->m_changed.insert(QString::fromUtf8(table));
}

void DatabaseWriter::setCommitObserver(std::function<void(const QSet<QString> &)> observer)
{
    QMutexLocker locker(&m_observerLock);
    m_observer = std::move(observer);
}

// Runs the work between BEGIN IMMEDIATE and COMMIT. The lock isn't recursive, so a write started
// inside the work would wait for itself; an observer or an after-commit task may start one.
Result<void> DatabaseWriter::writeRaw(const std::function<Result<void>(Database &)> &work)
{
    QSet<QString> changed;
    std::vector<std::function<void()>> committed;
    Result<void> result;
    {
        QMutexLocker locker(&m_writerLock);
        Database db(m_writer->db, &m_writer->statements);
        m_changed.clear();
        // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN takes it at the first change,
        // where a transaction that has already read can be refused without waiting.
        if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun)
            return begun;
        result = work(db);
        // Checked before ROLLBACK, because the next call on the connection replaces the error
        // code.
        if (!result)
            noteFailure(m_writer->db);
        if (result) {
            result = db.exec("COMMIT");
            if (result) {
                // Moved into locals, since another thread may be refilling m_changed by the time
                // the observer runs.
                changed.swap(m_changed);
                committed = db.takeAfterCommit();
            }
        }
        // Some failures end the transaction by themselves.
        if (!result && !sqlite3_get_autocommit(m_writer->db))
            (void)db.exec("ROLLBACK");
        // After a rollback the set still names tables whose changes were undone.
        m_changed.clear();
    }
    if (!changed.isEmpty()) {
        std::function<void(const QSet<QString> &)> observer;
        {
            // The observer is called on a copy without the lock, so it can set another observer
            // without blocking itself.
            QMutexLocker locker(&m_observerLock);
            observer = m_observer;
        }
        if (observer)
            observer(changed);
    }
    for (const std::function<void()> &task : committed)
        task();
    return result;
}

Result<void> DatabaseWriter::readRaw(const std::function<Result<void>(Database &)> &work)
{
    if (m_path.isEmpty()) {
        QMutexLocker locker(&m_writerLock);
        Database db(m_writer->db, &m_writer->statements);
        Result<void> result = work(db);
        if (!result)
            noteFailure(m_writer->db);
        return result;
    }
    std::unique_ptr<Connection> reader;
    {
        QMutexLocker locker(&m_poolLock);
        // The lock covers just the taking and returning, so reads run side by side; the pool grows
        // with the number of reads that overlap.
        if (!m_readers.empty()) {
            reader = std::move(m_readers.back());
            m_readers.pop_back();
        }
    }
    if (!reader) {
        auto opened = Connection::open(m_path, true);
        if (!opened) {
            // Reading still works through the writer, only not beside a write.
            QMutexLocker locker(&m_writerLock);
            Database db(m_writer->db, &m_writer->statements);
            return work(db);
        }
        reader = std::move(opened).value();
    }
    Database db(reader->db, &reader->statements);
    // The first SELECT fixes the snapshot, and the later ones in the same work see that state
    // whatever the writer commits meanwhile.
    Result<void> result = db.exec("BEGIN");
    if (result) {
        result = work(db);
        if (!result)
            noteFailure(reader->db);
        (void)db.exec(result ? "COMMIT" : "ROLLBACK");
    }
    QMutexLocker locker(&m_poolLock);
    m_readers.push_back(std::move(reader));
    return result;
}

void DatabaseWriter::noteFailure(sqlite3 *db)
{
    // The low byte is the primary code. SQLITE_CORRUPT_VTAB, for example, is 267, or 256 + 11, and
    // gives 11, SQLITE_CORRUPT.
    const int code = sqlite3_errcode(db) & 0xff;
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)
        return;
    std::function<void()> observer;
    {
        QMutexLocker locker(&m_observerLock);
        observer = m_corruption;
    }
    if (observer)
        observer();
}

void DatabaseWriter::setCorruptionObserver(std::function<void()> observer)
{
    QMutexLocker locker(&m_observerLock);
    m_corruption = std::move(observer);
}

// Copies into a temporary file, closes it and then renames it. Each failure after that file exists
// goes through `fail`, which deletes it.
Result<void> DatabaseWriter::backup(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for one that points nowhere, hence the second test.
    if (info.exists() || info.isSymLink()) {
        if (info.isSymLink() || !info.isFile())
            return Result<void>::failure(
                QStringLiteral("“%1” isn't a regular file, so no copy is written over it.").arg(path));
    }
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return Result<void>::failure(QStringLiteral("The folder “%1” can't be created.").arg(folder));
    // In the target's own folder, because rename can't cross filesystems.
    QByteArray temporary = QFile::encodeName(folder) + "/.tobu-copy-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // 0600
    if (fd < 0)
        return Result<void>::failure(QStringLiteral("“%1” can't be written: %2").arg(path, systemError(errno)));
    ::close(fd);
    const auto fail = [&temporary, &path](const QString &reason) {
        ::unlink(temporary.constData());
        return Result<void>::failure(QStringLiteral("The copy “%1” can't be written: %2").arg(path, reason));
    };

    sqlite3 *copy = nullptr;
    if (sqlite3_open_v2(temporary.constData(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr)
        != SQLITE_OK) {
        const QString reason = copy ? QString::fromUtf8(sqlite3_errmsg(copy)) : QStringLiteral("out of memory");
        sqlite3_close_v2(copy);
        return fail(reason);
    }
    int rc;
    {
        // Under the writer's lock, so the copy holds one committed state.
        QMutexLocker locker(&m_writerLock);
        sqlite3_backup *job = sqlite3_backup_init(copy, "main", m_writer->db, "main");
        if (!job) {
            // sqlite3_backup_init leaves its error on the destination connection.
            const QString reason = QString::fromUtf8(sqlite3_errmsg(copy));
            sqlite3_close_v2(copy);
            return fail(reason);
        }
        // -1 copies all remaining pages in one step; anything but SQLITE_DONE means the copy isn't
        // whole.
        rc = sqlite3_backup_step(job, -1);
        sqlite3_backup_finish(job);
    }
    const QString reason = QString::fromUtf8(sqlite3_errstr(rc));
    if (sqlite3_close(copy) != SQLITE_OK) {
        sqlite3_close_v2(copy);
        return fail(QStringLiteral("it couldn't be closed"));
    }
    if (rc != SQLITE_DONE)
        return fail(reason);
    // The message is built from errno before `fail` calls unlink, which may change it.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(systemError(errno));
    return {};
}
