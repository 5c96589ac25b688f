#include "sync/People.h"

#include <pwd.h>
#include <unistd.h>

#include "sync/LocalStore.h"

namespace {

// The full name of the account, from the comment field of the password database.
QString systemFullName()
{
    const passwd *entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_gecos)
        return QString();
    return QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0);
}

} // namespace

Result<std::optional<QString>> People::myName(Database &db)
{
    auto stored = LocalStore::state(QStringLiteral("people.myName"), db);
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
