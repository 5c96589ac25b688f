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
    if (!entry || !entry->pw_gecos)
        return QString();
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
    return blob.value() ? QJsonDocument::fromJson(*blob.value()) : QJsonDocument();
}

Result<void> setPeopleState(const QString &key, const QJsonDocument &document, Database &db)
{
    return LocalStore::setState(document.toJson(QJsonDocument::Compact), key, db);
}

} // namespace

Result<void> People::learn(const SyncRecord &share, Database &db)
{
    if (const auto people = SyncRows::text(share, QStringLiteral("people")); people && !people->isEmpty()) {
        auto stored = peopleState(kPeopleNames, db);
        if (!stored)
            return Result<void>::failure(stored.error());
        QJsonObject names = stored->isObject() ? stored->object() : QJsonObject();
        for (const QString &line : people->split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype tab = line.indexOf(u'\t');
            if (tab <= 0 || tab == line.size() - 1)
                continue;
            names.insert(line.left(tab), line.mid(tab + 1));
        }
        if (auto saved = setPeopleState(kPeopleNames, QJsonDocument(names), db); !saved)
            return saved;
    }
    if (const auto me = SyncRows::text(share, QStringLiteral("me")); me && !me->isEmpty()) {
        auto stored = peopleState(kPeopleMe, db);
        if (!stored)
            return Result<void>::failure(stored.error());
        QJsonArray identities = stored->isArray() ? stored->array() : QJsonArray();
        if (!identities.contains(*me)) {
            identities.append(*me);
            if (auto saved = setPeopleState(kPeopleMe, QJsonDocument(identities), db); !saved)
                return saved;
        }
    }
    if (const auto name = SyncRows::text(share, QStringLiteral("myName")); name && !name->isEmpty())
        return LocalStore::setState(name->toUtf8(), kPeopleMyName, db);
    return {};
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
    const QStringList words = systemFullName().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(words.first());
}
