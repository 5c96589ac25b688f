#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/Result.h"
#include "sync/Database.h"

struct sqlite3;

// The one way into a sync database file: every write goes through one writer connection, one
// transaction at a time; reads run beside it on reader connections, each seeing one committed
// state (the write-ahead log). A queue has a single connection for reads and writes alike (an
// in-memory database, or a copy being written). Safe to use from any thread; a read or a write
// blocks its caller until it has run. A write must not start another read or write inside it.
class DatabaseWriter
{
public:
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter &) = delete;
    DatabaseWriter &operator=(const DatabaseWriter &) = delete;

    // A pool on a file, created when missing: write-ahead log, foreign keys enforced. The file
    // must be a regular file (never a link); a new one is made private to the user (0600).
    static Result<std::shared_ptr<DatabaseWriter>> openPool(const QString &path);
    // A new, empty database in memory that nothing else shares.
    static Result<std::shared_ptr<DatabaseWriter>> openInMemory();

    // Empty for a database in memory.
    const QString &path() const { return m_path; }

    // `work(Database &)` returns a Result; its failure, or a failure to begin or commit, rolls
    // the transaction back and is returned.
    template<class F>
    auto write(F &&work) -> std::invoke_result_t<F, Database &>
    {
        return run(true, std::forward<F>(work));
    }
    template<class F>
    auto read(F &&work) -> std::invoke_result_t<F, Database &>
    {
        return run(false, std::forward<F>(work));
    }

    // A consistent copy of the whole database at `path`, private to the user: written beside it
    // and renamed over it once complete, so a failed copy leaves whatever was there.
    Result<void> backup(const QString &path);

    // Told, on the writing thread after the writer is free again, of every committed write and
    // the tables it changed.
    void setCommitObserver(std::function<void(const QSet<QString> &tables)> observer);
    // Told, on the thread of the read or write, each time SQLite answers that the file is damaged.
    void setCorruptionObserver(std::function<void()> observer);

private:
    DatabaseWriter() = default;
    class Connection;

    template<class F>
    auto run(bool writing, F &&work) -> std::invoke_result_t<F, Database &>
    {
        using R = std::invoke_result_t<F, Database &>;
        std::optional<R> out;
        const Result<void> done = writing ? writeRaw([&](Database &db) { return keep(out, work(db)); })
                                          : readRaw([&](Database &db) { return keep(out, work(db)); });
        if (out && !out->ok())
            return std::move(*out);
        if (!done)
            return R(Failure{done.error()});
        return std::move(*out);
    }
    template<class R>
    static Result<void> keep(std::optional<R> &out, R &&result)
    {
        out.emplace(std::move(result));
        return out->ok() ? Result<void>() : Result<void>::failure(out->error());
    }

    Result<void> writeRaw(const std::function<Result<void>(Database &)> &work);
    Result<void> readRaw(const std::function<Result<void>(Database &)> &work);
    static void tableChanged(void *writer, int op, const char *database, const char *table, long long rowid);

    QString m_path;
    std::unique_ptr<Connection> m_writer;
    QMutex m_writerLock;
    QSet<QString> m_changed; // guarded by m_writerLock
    QMutex m_poolLock;
    std::vector<std::unique_ptr<Connection>> m_readers; // idle; guarded by m_poolLock
    QMutex m_observerLock;
    std::function<void(const QSet<QString> &)> m_observer;
    std::function<void()> m_corruption; // guarded by m_observerLock
    void noteFailure(sqlite3 *db);
};
