#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include "platform/Result.h"
#include "sync/Database.h"

// The persistence every record of the sync database shares: a record type R names its table
// (`databaseTableName`), its columns in table order (`columns()`), its primary key
// (`primaryKey()`), writes itself as values in column order (`values()`, `keyValues()`) and reads
// itself from a row by column name (`fromRow`). Every operation runs inside the caller's read or
// write and uses the database's default conflict policy: a broken constraint fails the statement.
namespace Records {

namespace Sql {

template<class R>
const QByteArray &insert()
{
    static const QByteArray sql = [] {
        const QByteArrayList columns = R::columns();
        QByteArrayList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << "?";
        return "INSERT INTO " + QByteArray(R::databaseTableName) + " (" + columns.join(", ") + ") VALUES ("
            + marks.join(", ") + ")";
    }();
    return sql;
}

template<class R>
QByteArray keyCondition()
{
    QByteArrayList parts;
    for (const QByteArray &column : R::primaryKey())
        parts << column + " = ?";
    return parts.join(" AND ");
}

template<class R>
const QByteArray &update()
{
    static const QByteArray sql = [] {
        QByteArrayList sets;
        for (const QByteArray &column : R::columns())
            sets << column + " = ?";
        return "UPDATE " + QByteArray(R::databaseTableName) + " SET " + sets.join(", ") + " WHERE " + keyCondition<R>();
    }();
    return sql;
}

template<class R>
const QByteArray &remove()
{
    static const QByteArray sql = "DELETE FROM " + QByteArray(R::databaseTableName) + " WHERE " + keyCondition<R>();
    return sql;
}

template<class R>
const QByteArray &byKey()
{
    static const QByteArray sql = "SELECT * FROM " + QByteArray(R::databaseTableName) + " WHERE " + keyCondition<R>();
    return sql;
}

} // namespace Sql

// A plain INSERT of every column.
template<class R>
Result<void> insert(Database &db, const R &record)
{
    auto done = db.execute(Sql::insert<R>(), record.values());
    return done ? Result<void>() : Result<void>::failure(done.error());
}

// Writes every column of the row with the record's key; no row with that key is an error
// ("record not found") and nothing is inserted.
template<class R>
Result<void> update(Database &db, const R &record)
{
    auto done = db.execute(Sql::update<R>(), record.values() + record.keyValues());
    if (!done)
        return Result<void>::failure(done.error());
    if (done.value() == 0)
        return Result<void>::failure(
            QStringLiteral("Record not found: the table %1 has no row with this key.").arg(R::databaseTableName));
    return {};
}

// Updates the row with the record's key, or inserts the record when there is none.
template<class R>
Result<void> save(Database &db, const R &record)
{
    auto done = db.execute(Sql::update<R>(), record.values() + record.keyValues());
    if (!done)
        return Result<void>::failure(done.error());
    if (done.value() > 0)
        return {};
    return insert(db, record);
}

// Deletes the row with the record's key; whether there was one.
template<class R>
Result<bool> remove(Database &db, const R &record)
{
    auto done = db.execute(Sql::remove<R>(), record.keyValues());
    if (!done)
        return Failure{done.error()};
    return done.value() > 0;
}

// The row with this key, or none.
template<class R>
Result<std::optional<R>> fetch(Database &db, const SqlValues &key)
{
    return db.fetchOne<R>(Sql::byKey<R>(), key);
}

} // namespace Records
