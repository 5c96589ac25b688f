#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <cmath>
#include <optional>
#include <variant>

// One value bound into a statement of the sync database: NULL, an integer, a real, text or a blob.
// The helpers below are the row conventions every table of the file shares.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
using SqlValues = QList<SqlValue>;

namespace SqlRow {

// Booleans are the integers 0 and 1.
inline SqlValue flag(bool value)
{
    return qint64(value ? 1 : 0);
}

// UUIDs are their 36-character upper-case hyphenated text.
inline QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Dates are seconds since 1970 (UTC) with the fraction kept; a date carries milliseconds, so a
// date written here reads back equal.
inline double seconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

inline QDateTime date(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

inline SqlValue text(const std::optional<QString> &value)
{
    return value ? SqlValue(*value) : SqlValue();
}

inline SqlValue blob(const std::optional<QByteArray> &value)
{
    return value ? SqlValue(*value) : SqlValue();
}

inline SqlValue integer(const std::optional<qint64> &value)
{
    return value ? SqlValue(*value) : SqlValue();
}

} // namespace SqlRow
