#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "agents/base/AgentChange.h"

struct sqlite3;
struct sqlite3_stmt;

// The change log's SQLite file ("agent-changes.sqlite"): one connection, its named migrations,
// and the row form of `AgentChange`. Every statement takes values only as bound parameters. Calls
// are serialised by one lock, so a read or a write blocks its caller until it has run.
class AgentLogDatabase
{
public:
    // The migrations, in the order they are applied, each once per file.
    static const QStringList &migrationNames();

    // Opens (creating) the file and applies the missing migrations; `isOpen` tells whether that
    // worked. A file that fails to open or migrate is closed again.
    explicit AgentLogDatabase(const QString &path);
    ~AgentLogDatabase();
    AgentLogDatabase(const AgentLogDatabase &) = delete;
    AgentLogDatabase &operator=(const AgentLogDatabase &) = delete;

    bool isOpen() const { return m_db != nullptr; }

    // A statement bound and stepped by the caller inside `read` or `write`.
    class Statement
    {
    public:
        Statement(sqlite3 *db, const char *sql);
        ~Statement();
        bool ok() const { return m_stmt != nullptr; }
        void bind(int index, const QString &text);
        void bind(int index, const std::optional<QString> &text);
        void bind(int index, double value);
        void bind(int index, qint64 value);
        // True while a row is there; false at the end or on an error (see `failed`).
        bool step();
        bool failed() const { return m_failed; }
        AgentChange change() const; // the eleven columns in row order
        qint64 integer(int column) const;

    private:
        sqlite3_stmt *m_stmt = nullptr;
        bool m_failed = false;
    };

    // Runs `work` against the connection; false when the log is closed.
    bool read(const std::function<bool(sqlite3 *db)> &work);
    // Runs `work` inside one transaction, committed when it returns true, rolled back otherwise.
    bool write(const std::function<bool(sqlite3 *db)> &work);

    // The column list every query of whole rows selects.
    static const char *const rowColumns;

    // Plain statements for writes and checks.
    static bool exec(sqlite3 *db, const char *sql);
    static bool insert(sqlite3 *db, AgentChange &change);
    static bool update(sqlite3 *db, const AgentChange &change);
    static bool remove(sqlite3 *db, qint64 id);

private:
    bool migrate();

    sqlite3 *m_db = nullptr;
    std::mutex m_lock;
};
