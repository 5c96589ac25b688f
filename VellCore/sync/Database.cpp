#include "sync/Database.h"

#include <sqlite3.h>

#include "search/SqliteStatement.h"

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
    SqliteStatement st(m_db, sql);
    if (!st.prepared())
        return Failure{st.error()};
    bind(st, values);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        return Failure{st.error()};
    return sqlite3_changes(m_db);
}

Result<void> Database::exec(const QByteArray &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        return Result<void>::failure(message);
    }
    return {};
}

Result<void> Database::query(const QByteArray &sql, const SqlValues &values,
                             const std::function<bool(const SqliteStatement &)> &row)
{
    SqliteStatement st(m_db, sql);
    if (!st.prepared())
        return failure(st);
    bind(st, values);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (!row(st))
            return {};
    }
    if (rc != SQLITE_DONE)
        return failure(st);
    return {};
}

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
