/*
 * Keeps what is known of people in three entries of the local sync state: names as a JSON object
 * keyed by identity, the user's identities as a JSON array, and the user's own name as plain
 * UTF-8. The two JSON entries are changed by reading the whole collection, altering it in memory
 * and writing it all back, so the read and the write belong in one database write. Missing or
 * unreadable JSON counts as empty, while a database error goes back to the caller.
 */
#include "sync/People.h"

#include <pwd.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "sync/LocalStore.h"
#include "sync/SyncRows.h"

namespace {

// The full name of the account, from the comment field of the password database.
QString systemFullName()
{
    const passwd *entry = ::getpwuid(::getuid());
    // getpwuid gives null when the user id has no entry, which here means no name.
    if (!entry || !entry->pw_gecos)
        return QString();
    // The field can hold more after the name, split by commas: "Ann Lee,Room 4,123" gives "Ann
    // Lee".
    return QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0);
}

const QString kPeopleNames = QStringLiteral("people.names");
const QString kPeopleMe = QStringLiteral("people.me");
const QString kPeopleMyName = QStringLiteral("people.myName");

// A stored JSON blob of the people state; what doesn't read as JSON reads as nothing stored.
Result<QJsonDocument> peopleState(const QString &key, Database &db)
{
    auto blob = LocalStore::state(key, db);
    if (!blob)
        return Failure{blob.error()};
    // fromJson gives a null document on a parse error, so the isObject and isArray checks in the
    // readers fail for damaged and absent state alike.
    return blob.value() ? QJsonDocument::fromJson(*blob.value()) : QJsonDocument();
}

Result<void> setPeopleState(const QString &key, const QJsonDocument &document, Database &db)
{
    return LocalStore::setState(document.toJson(QJsonDocument::Compact), key, db);
}

Result<void> storeNames(const QHash<QString, QString> &names, Database &db)
{
    QJsonObject object;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return setPeopleState(kPeopleNames, QJsonDocument(object), db);
}

} // namespace

Result<void> People::learn(const SyncRecord &share, Database &db)
{
    if (const auto people = SyncRows::text(share, QStringLiteral("people")); people && !people->isEmpty()) {
        // Starting from the stored names keeps people this share doesn't list.
        auto names = People::names(db);
        if (!names)
            return Result<void>::failure(names.error());
        for (const QString &line : people->split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype tab = line.indexOf(u'\t');
            // Skips a line with no tab (-1), no identity (0) or nothing after the tab. "u1\tAnn"
            // has its tab at 2, giving "u1" and "Ann"; further tabs stay in the name.
            if (tab <= 0 || tab == line.size() - 1)
                continue;
            names.value().insert(line.left(tab), line.mid(tab + 1));
        }
        if (auto saved = storeNames(names.value(), db); !saved)
            return saved;
    }
    if (const auto me = SyncRows::text(share, QStringLiteral("me")); me && !me->isEmpty()) {
        auto identities = People::me(db);
        if (!identities)
            return Result<void>::failure(identities.error());
        // An identity already known needs no write.
        if (!identities->contains(*me)) {
            identities.value().insert(*me);
            const QStringList all = identities->values();
            if (auto saved = setPeopleState(kPeopleMe, QJsonDocument(QJsonArray::fromStringList(all)), db); !saved)
                return saved;
        }
    }
    // An empty name is passed on too, and setMyName leaves the stored one alone.
    if (const auto name = SyncRows::text(share, QStringLiteral("myName")))
        return setMyName(*name, db);
    return {};
}

Result<void> People::setMyName(const QString &name, Database &db)
{
    if (name.isEmpty())
        return {};
    return LocalStore::setState(name.toUtf8(), kPeopleMyName, db);
}

Result<QHash<QString, QString>> People::names(Database &db)
{
    auto stored = peopleState(kPeopleNames, db);
    if (!stored)
        return Failure{stored.error()};
    QHash<QString, QString> out;
    if (!stored->isObject())
        return out;
    const QJsonObject object = stored->object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A name of another kind makes the whole list unreadable, as a damaged blob does.
        if (!it.value().isString())
            return QHash<QString, QString>();
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

Result<void> People::learnName(const QString &name, const QString &identity, Database &db)
{
    auto known = names(db);
    if (!known)
        return Result<void>::failure(known.error());
    // An identity already present succeeds without a write, even when the name differs.
    if (known->contains(identity))
        return {};
    known.value().insert(identity, name);
    return storeNames(known.value(), db);
}

Result<QSet<QString>> People::me(Database &db)
{
    auto stored = peopleState(kPeopleMe, db);
    if (!stored)
        return Failure{stored.error()};
    QSet<QString> out;
    if (!stored->isArray())
        return out;
    for (const QJsonValue &value : stored->array()) {
        // One element that isn't a string discards the whole set, including those read before it.
        if (!value.isString())
            return QSet<QString>();
        out.insert(value.toString());
    }
    return out;
}

Result<std::optional<QString>> People::myName(Database &db)
{
    auto stored = LocalStore::state(kPeopleMyName, db);
    if (!stored)
        return Failure{stored.error()};
    if (stored.value()) {
        const QString name = QString::fromUtf8(*stored.value());
        if (!name.isEmpty())
            return std::optional<QString>(name);
    }
    // Reached when no name is stored or the stored one is empty. Skipping empty parts keeps
    // leading spaces from yielding an empty first word.
    const QStringList words = systemFullName().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(words.first());
}
