/*
 * Folds the application's own names into one agent so that two names can be compared. The lookup
 * trims and lower-cases first, and the other functions build on it; canonical returns any other
 * name untouched.
 */
#include "AgentIdentity.h"

const QStringList &AgentIdentity::agentAppNames()
{
    static const QStringList names = {QStringLiteral("vell"), QStringLiteral("tobu"), QStringLiteral("quorl")};
    return names;
}

bool AgentIdentity::isAppName(const QString &name)
{
    return agentAppNames().contains(name.trimmed().toLower());
}

QString AgentIdentity::canonical(const QString &name)
{
    return isAppName(name) ? appAgent : name;
}

QStringList AgentIdentity::spellings(const QString &name)
{
    if (isAppName(name))
        return {appAgent, QStringLiteral("vell"), QStringLiteral("tobu"), QStringLiteral("quorl")};
    return {name};
}

bool AgentIdentity::isSameAgent(const QString &a, const QString &b)
{
    // With "quorl" and "Tobu", canonical makes the second "vell", which the "Vell" spelling of the
    // first matches.
    const QString other = canonical(b).toLower();
    for (const QString &spelling : spellings(a)) {
        if (spelling.toLower() == other)
            return true;
    }
    return false;
}

bool AgentIdentity::isReservedName(const QString &name)
{
    const QString key = name.trimmed().toLower();
    return isAppName(key) || key == QLatin1String("views") || key == QLatin1String("terminal");
}
