#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sqlite3.h>

// A prepared statement with bound values; finalised on destruction. Values are bound one after
// another, in the order of the statement's parameters: user text never becomes part of the SQL.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const QByteArray &sql) : m_db(db)
    {
        m_rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr);
    }
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Prepared, and no step has failed or finished it yet.
    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    // Prepared at all; unlike ok(), stays true after steps.
    bool prepared() const { return m_stmt != nullptr; }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_index = 0;
    }
    SqliteStatement &bind(const QString &text) { return bind(text.toUtf8()); }
    SqliteStatement &bind(const QByteArray &utf8)
    {
        sqlite3_bind_text(m_stmt, ++m_index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqliteStatement &bind(const std::optional<QByteArray> &utf8)
    {
        if (utf8)
            return bind(*utf8);
        return bindNull();
    }
    SqliteStatement &bind(qint64 value)
    {
        sqlite3_bind_int64(m_stmt, ++m_index, value);
        return *this;
    }
    // Named apart from bind(): an int argument must not be able to pick the double.
    SqliteStatement &bindReal(double value)
    {
        sqlite3_bind_double(m_stmt, ++m_index, value);
        return *this;
    }
    SqliteStatement &bindBlob(const QByteArray &bytes)
    {
        // A null QByteArray has no data pointer, which SQLite would store as NULL.
        sqlite3_bind_blob(m_stmt, ++m_index, bytes.constData() ? bytes.constData() : "", int(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    SqliteStatement &bindNull()
    {
        sqlite3_bind_null(m_stmt, ++m_index);
        return *this;
    }
    SqliteStatement &bindPointer(const void *pointer, const char *type)
    {
        sqlite3_bind_pointer(m_stmt, ++m_index, const_cast<void *>(pointer), type, nullptr);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_rc = sqlite3_step(m_stmt); }
    int code() const { return m_rc; }

    int columnCount() const { return sqlite3_column_count(m_stmt); }
    QString columnName(int column) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, column)); }
    int type(int column) const { return sqlite3_column_type(m_stmt, column); }
    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    const unsigned char *blob(int column) const
    {
        return static_cast<const unsigned char *>(sqlite3_column_blob(m_stmt, column));
    }
    int bytes(int column) const { return sqlite3_column_bytes(m_stmt, column); }
    // The column's bytes as a blob (also of a text column), empty for NULL.
    QByteArray data(int column) const
    {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(p ? p : "", sqlite3_column_bytes(m_stmt, column));
    }
    // The column as stored: text as its UTF-8 bytes, or none for NULL.
    std::optional<QByteArray> utf8(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QByteArray(p ? p : "", sqlite3_column_bytes(m_stmt, column));
    }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    int m_index = 0;
};
