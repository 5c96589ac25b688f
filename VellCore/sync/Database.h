#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Result.h"
#include "sync/RowReader.h"
#include "sync/SqlValue.h"

struct sqlite3;
class SqliteStatement;

// The prepared statements of one connection, kept for its life. A sync pass runs the same few
// statements for every record it handles, and preparing one costs about as much as running it.
// Used by one thread at a time, as its connection is.
class StatementCache
{
public:
    static constexpr qsizetype maxStatements = 128;

    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // Finalizes every statement: before its connection closes.
    void clear();

private:
    friend class Database;
    struct Entry;
    QHash<QByteArray, std::shared_ptr<Entry>> m_entries;
};

// The sync database inside one read or write that its caller holds (the `db` of the operations
// that run inside someone else's transaction). Every statement takes outside values only as
// bound parameters. Errors come back as the database's own message.
class Database
{
public:
    // With a cache, statements are prepared once per connection and reused.
    explicit Database(sqlite3 *db, StatementCache *cache = nullptr) : m_db(db), m_cache(cache) { }

    sqlite3 *handle() const { return m_db; }

    // Runs one statement with its values bound; returns the number of rows it changed.
    Result<int> execute(const QByteArray &sql, const SqlValues &values = {});
    // Runs fixed SQL without values, several statements allowed: schema and pragmas.
    Result<void> exec(const QByteArray &sql);
    // Steps through the rows of a query; `row` returns false to stop early.
    Result<void> query(const QByteArray &sql, const SqlValues &values,
                       const std::function<bool(const SqliteStatement &)> &row);
    // The first column of the first row as an integer (counts, EXISTS); none without a row or for NULL.
    Result<std::optional<qint64>> integer(const QByteArray &sql, const SqlValues &values = {});

    // Records of a query that selects their columns by name; a row that cannot be read fails the whole read.
    template<class R>
    Result<QList<R>> fetchAll(const QByteArray &sql, const SqlValues &values = {}, qsizetype limit = -1)
    {
        QList<R> out;
        QString failure;
        std::optional<RowReader> reader;
        auto done = query(sql, values, [&](const SqliteStatement &st) {
            if (!reader)
                reader.emplace(st);
            reader->nextRow();
            R record = R::fromRow(*reader);
            if (reader->failed()) {
                failure = QStringLiteral("A row of %1 can't be read: %2")
                              .arg(QLatin1String(R::databaseTableName), reader->error());
                return false;
            }
            out.append(std::move(record));
            return limit < 0 || out.size() < limit;
        });
        if (!done)
            return Failure{done.error()};
        if (!failure.isEmpty())
            return Failure{failure};
        return out;
    }

    template<class R>
    Result<std::optional<R>> fetchOne(const QByteArray &sql, const SqlValues &values = {})
    {
        auto all = fetchAll<R>(sql, values, 1);
        if (!all)
            return Failure{all.error()};
        if (all->isEmpty())
            return std::optional<R>();
        return std::optional<R>(all->first());
    }

    static void bind(SqliteStatement &statement, const SqlValues &values);

    // Inside a write: `task` runs once the write has committed, on the writing thread after the
    // writer is free again; a write that rolls back drops it.
    void afterCommit(std::function<void()> task) { m_afterCommit.push_back(std::move(task)); }
    std::vector<std::function<void()>> takeAfterCommit() { return std::exchange(m_afterCommit, {}); }

private:
    class Lease;
    Result<void> failure(const SqliteStatement &statement) const;

    sqlite3 *m_db;
    StatementCache *m_cache;
    std::vector<std::function<void()>> m_afterCommit;
};
