/*
 * Runs SQL on a SQLite connection, reusing prepared statements between runs. execute and query
 * take a Lease on the statement for their SQL text, bind the values, step through the rows and
 * give the statement back when the lease goes out of scope; integer is a query that stops at its
 * first row. exec passes its text straight to SQLite, without cache or values. The cache's entries
 * are shared between runs, and a busy mark keeps two runs off the same statement.
 */
#include "sync/Database.h"

#include <sqlite3.h>

#include "search/SqliteStatement.h"

// Held by the cache and by the lease using it, so clearing the cache during a run doesn't destroy
// the statement being stepped.
struct StatementCache::Entry
{
    std::unique_ptr<SqliteStatement> statement;
    bool busy = false;
};

StatementCache::~StatementCache()
{
    clear();
}

void StatementCache::clear()
{
    m_entries.clear();
}

// A statement for one run: the cached one when it is free (a query's row callback may run the
// same statement again), else one of its own. Given back reset, so that it holds no lock and no
// values.
class Database::Lease
{
public:
    Lease(sqlite3 *db, StatementCache *cache, const QByteArray &sql)
    {
        if (cache) {
            auto found = cache->m_entries.constFind(sql);
            if (found != cache->m_entries.constEnd() && !found.value()->busy) {
                m_entry = found.value();
            } else if (found == cache->m_entries.constEnd()
                       && cache->m_entries.size() < StatementCache::maxStatements) {
                // Nothing is thrown out to make room: once maxStatements are kept, SQL that isn't
                // among them is prepared anew for each run.
                auto made = std::make_shared<StatementCache::Entry>();
                made->statement = std::make_unique<SqliteStatement>(db, sql);
                // A statement that doesn't prepare is never kept: its error shows each time.
                if (made->statement->prepared()) {
                    cache->m_entries.insert(sql, made);
                    m_entry = made;
                } else {
                    // Kept for this lease alone, so that the caller can read the error from it.
                    m_own = std::move(made->statement);
                }
            }
        }
        // A statement of its own is prepared when there is no cache, the cache is full or the
        // entry is busy. One that failed to prepare above is already in m_own and isn't tried
        // twice.
        if (m_entry)
            m_entry->busy = true;
        else if (!m_own)
            m_own = std::make_unique<SqliteStatement>(db, sql);
    }
    ~Lease()
    {
        if (m_entry) {
            // Reset before the mark is cleared, so the next lease finds the statement ready to
            // bind.
            m_entry->statement->reset();
            m_entry->busy = false;
        }
    }
    // A copy would give the entry back a second time, perhaps while another run has it.
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    SqliteStatement &operator*() { return m_entry ? *m_entry->statement : *m_own; }

private:
    std::shared_ptr<StatementCache::Entry> m_entry;
    std::unique_ptr<SqliteStatement> m_own;
};

// Values are bound by position: the first goes to the first parameter, so their order must follow
// the SQL.
void Database::bind(SqliteStatement &statement, const SqlValues &values)
{
    for (const SqlValue &value : values) {
        std::visit(
            [&statement](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    statement.bindNull();
                else if constexpr (std::is_same_v<T, qint64>)
                    statement.bind(v);
                else if constexpr (std::is_same_v<T, double>)
                    statement.bindReal(v);
                else if constexpr (std::is_same_v<T, QString>)
                    statement.bind(v);
                else
                    statement.bindBlob(v);
            },
            value);
    }
}

Result<void> Database::failure(const SqliteStatement &statement) const
{
    return Result<void>::failure(statement.error());
}

Result<int> Database::execute(const QByteArray &sql, const SqlValues &values)
{
    Lease lease(m_db, m_cache, sql);
    SqliteStatement &st = *lease;
    if (!st.prepared())
        return Failure{st.error()};
    bind(st, values);
    int rc;
    // Rows the statement returns are dropped, but it must be stepped to the end for its work to be
    // complete.
    while ((rc = st.step()) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        return Failure{st.error()};
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on the connection. After
    // another kind of statement, such as CREATE TABLE, the number is still that of the earlier
    // change.
    return sqlite3_changes(m_db);
}

Result<void> Database::exec(const QByteArray &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before the buffer is freed. SQLite may leave the buffer null, and then the
        // connection's own message is used; freeing null does nothing.
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        return Result<void>::failure(message);
    }
    return {};
}

Result<void> Database::query(const QByteArray &sql, const SqlValues &values,
                             const std::function<bool(const SqliteStatement &)> &row)
{
    Lease lease(m_db, m_cache, sql);
    SqliteStatement &st = *lease;
    if (!st.prepared())
        return failure(st);
    bind(st, values);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        // A callback that returns false ends the query early and with success; the lease then
        // resets the half-read statement.
        if (!row(st))
            return {};
    }
    if (rc != SQLITE_DONE)
        return failure(st);
    return {};
}

// The result is empty both when no row comes and when the first column is NULL: max() over an
// empty table gives one NULL row and so no value, while count(*) gives 0.
Result<std::optional<qint64>> Database::integer(const QByteArray &sql, const SqlValues &values)
{
    std::optional<qint64> value;
    auto done = query(sql, values, [&value](const SqliteStatement &st) {
        if (!st.isNull(0))
            value = st.integer(0);
        return false;
    });
    if (!done)
        return Failure{done.error()};
    return value;
}
