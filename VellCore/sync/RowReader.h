#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>
#include <optional>

class SqliteStatement;

// Reads the fields of a record from the current row of a statement, each by its column name.
// A field that may not be absent has no fallback: a NULL or missing column (or a UUID column
// that holds no UUID) marks the row as failed, and the caller then makes no record of it.
class RowReader
{
public:
    explicit RowReader(const SqliteStatement &statement);

    QString text(const char *column);
    std::optional<QString> optionalText(const char *column);
    qint64 integer(const char *column);
    std::optional<qint64> optionalInteger(const char *column);
    double real(const char *column);
    bool flag(const char *column);
    QDateTime date(const char *column);
    QUuid uuid(const char *column);
    std::optional<QByteArray> optionalBlob(const char *column);

    bool failed() const { return !m_error.isEmpty(); }
    // Why the row could not be read: the first column that failed.
    const QString &error() const { return m_error; }
    // Forgets the failure of the previous row before the next one is read.
    void nextRow() { m_error.clear(); }

private:
    // The column's index when the row has a non-NULL value there; else marks the failure.
    std::optional<int> present(const char *column);
    std::optional<int> index(const char *column) const;

    const SqliteStatement &m_statement;
    QHash<QByteArray, int> m_columns;
    QString m_error;
};
