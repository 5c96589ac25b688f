/*
 * Reads the columns of a statement's current row by name and remembers a failure instead of
 * returning it from each call. The name lookup is built once, so one reader serves every row of
 * the statement. Required getters return a placeholder on failure, so the caller checks failed()
 * before using what it read, and calls nextRow() before the following row.
 */
#include "sync/RowReader.h"

#include "search/SqliteStatement.h"
#include "sync/SqlValue.h"

// Keeps a reference, so the statement must outlive the reader. Of two columns with the same name,
// the later one wins.
RowReader::RowReader(const SqliteStatement &statement) : m_statement(statement)
{
    const int count = statement.columnCount();
    for (int i = 0; i < count; ++i)
        m_columns.insert(statement.columnName(i).toUtf8(), i);
}

std::optional<int> RowReader::index(const char *column) const
{
    // Wraps the caller's characters without copying them, which is enough for a lookup.
    const auto it = m_columns.constFind(QByteArray::fromRawData(column, qsizetype(qstrlen(column))));
    if (it == m_columns.constEnd() || m_statement.isNull(*it))
        return std::nullopt;
    return *it;
}

std::optional<int> RowReader::present(const char *column)
{
    const std::optional<int> at = index(column);
    // Keeps the first failure, so later ones don't hide it.
    if (!at && m_error.isEmpty())
        m_error = QStringLiteral("The row has no value in the column %1.").arg(QLatin1String(column));
    return at;
}

QString RowReader::text(const char *column)
{
    const auto at = present(column);
    return at ? m_statement.text(*at) : QString();
}

std::optional<QString> RowReader::optionalText(const char *column)
{
    const auto at = index(column);
    return at ? std::optional<QString>(m_statement.text(*at)) : std::nullopt;
}

qint64 RowReader::integer(const char *column)
{
    const auto at = present(column);
    return at ? m_statement.integer(*at) : 0;
}

std::optional<qint64> RowReader::optionalInteger(const char *column)
{
    const auto at = index(column);
    return at ? std::optional<qint64>(m_statement.integer(*at)) : std::nullopt;
}

double RowReader::real(const char *column)
{
    const auto at = present(column);
    return at ? m_statement.real(*at) : 0.0;
}

bool RowReader::flag(const char *column)
{
    // A NULL gives false but also marks the row as failed.
    return integer(column) != 0;
}

QDateTime RowReader::date(const char *column)
{
    const auto at = present(column);
    return at ? SqlRow::date(m_statement.real(*at)) : QDateTime();
}

QUuid RowReader::uuid(const char *column)
{
    const auto at = present(column);
    if (!at)
        return QUuid();
    const QUuid id = QUuid::fromString(m_statement.text(*at));
    // Text that doesn't parse becomes the null UUID, so a stored all-zero UUID is refused as well.
    if (id.isNull() && m_error.isEmpty())
        m_error = QStringLiteral("The column %1 holds no UUID.").arg(QLatin1String(column));
    return id;
}

std::optional<QByteArray> RowReader::optionalBlob(const char *column)
{
    const auto at = index(column);
    return at ? std::optional<QByteArray>(m_statement.data(*at)) : std::nullopt;
}
