/*
 * Resolves what agents may do in a folder from a dictionary of folder paths to level strings kept
 * in the settings. Lookups go through a cache of one dictionary, reloaded when the open library or
 * its settings object changes, then climb from the folder towards the root until a level is found.
 * Setting a level writes the dictionary back, replaces the cache and only then emits the signal,
 * so a directly connected slot that asks again gets the new answer.
 */
#include "AgentAccess.h"

#include <QJsonObject>

#include <algorithm>

#include "agents/base/AgentContext.h"
#include "notes/Note.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"

namespace {

struct Cache
{
    const Defaults *defaults = nullptr; // a test's store brings settings of its own
    std::optional<QString> key;
    QHash<QString, QString> levels;
};

Cache &cache()
{
    static Cache c;
    return c;
}

QHash<QString, QString> readStored(const QString &key)
{
    QHash<QString, QString> out;
    const auto object = AgentContext::current().store.defaults().object(key);
    if (!object)
        return out;
    // One value that is not a string makes the whole dictionary read as empty; a string that names
    // no level is kept and left to the lookups.
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (!it.value().isString())
            return {};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

} // namespace

QString AgentAccess::rawValue(Level level)
{
    switch (level) {
    case Level::change: return QStringLiteral("change");
    case Level::suggest: return QStringLiteral("suggest");
    case Level::read: return QStringLiteral("read");
    case Level::hidden: break;
    }
    return QStringLiteral("hidden");
}

std::optional<AgentAccess::Level> AgentAccess::fromRaw(const QString &raw)
{
    // The match is exact, case included: "read" gives Level::read, "Read" gives nothing. A level
    // absent from allCases() could not be read back.
    for (const Level level : allCases()) {
        if (rawValue(level) == raw)
            return level;
    }
    return std::nullopt;
}

QString AgentAccess::title(Level level)
{
    switch (level) {
    case Level::change: return QStringLiteral("Can Change");
    case Level::suggest: return QStringLiteral("Suggest Only");
    case Level::read: return QStringLiteral("Read Only");
    case Level::hidden: break;
    }
    return QStringLiteral("Hidden");
}

QString AgentAccess::explanation(Level level)
{
    switch (level) {
    case Level::change:
        return QStringLiteral(
            "Agents can read and change notes. Their changes show in Changes, where you can undo them.");
    case Level::suggest:
        return QStringLiteral("Agents can read notes; their changes wait in Changes until you accept them.");
    case Level::read: return QStringLiteral("Agents can read notes but not change them.");
    case Level::hidden: break;
    }
    return QStringLiteral("Agents can\u2019t see these notes at all.");
}

const QList<AgentAccess::Level> &AgentAccess::allCases()
{
    static const QList<Level> all = {Level::change, Level::suggest, Level::read, Level::hidden};
    return all;
}

QString AgentAccess::storageKey()
{
    const auto root = AgentContext::current().store.library().folderURL();
    return QStringLiteral("agentAccess:") + (root ? *root : QStringLiteral("synced"));
}

const QHash<QString, QString> &AgentAccess::storedOverrides()
{
    Cache &c = cache();
    const QString key = storageKey();
    const Defaults *defaults = &AgentContext::current().store.defaults();
    // Both are compared because two stores can share a key, such as "agentAccess:synced" when
    // neither has a folder. The returned reference points into the cache, so a later reload or
    // set() changes what it shows.
    if (c.key != key || c.defaults != defaults) {
        c.levels = readStored(key);
        c.key = key;
        c.defaults = defaults;
    }
    return c.levels;
}

AgentAccess::Level AgentAccess::nearestLevel(const QString &path, const QHash<QString, QString> &stored)
{
    // For "Work/Plans/May" the keys tried are "Work/Plans/May", "Work/Plans", "Work" and last the
    // empty string, which holds the root's level. Empty parts are dropped, so "/Work//Plans" is
    // looked up as "Work/Plans". The nearest level wins even when it is looser than one above it.
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    while (!parts.isEmpty()) {
        const auto it = stored.constFind(parts.join(u'/'));
        if (it != stored.constEnd()) {
            // An entry that names no level counts as absent, and the climb goes on to the parent.
            if (const auto level = fromRaw(it.value()))
                return *level;
        }
        parts.removeLast();
    }
    const auto root = stored.constFind(QString());
    if (root != stored.constEnd()) {
        if (const auto level = fromRaw(root.value()))
            return *level;
    }
    return Level::change;
}

AgentAccess::Level AgentAccess::level(const Note &note)
{
    return levelForFolder(note.folderPath());
}

AgentAccess::Level AgentAccess::levelForFolder(const QString &folder)
{
    const QHash<QString, QString> &stored = storedOverrides();
    return stored.isEmpty() ? Level::change : nearestLevel(folder, stored);
}

std::optional<AgentAccess::Level> AgentAccess::own(const QString &folder)
{
    const QHash<QString, QString> &stored = storedOverrides();
    const auto it = stored.constFind(folder);
    // Nothing is inherited here: the result is empty both for a folder without an entry and for
    // one whose entry names no level.
    return it == stored.constEnd() ? std::nullopt : fromRaw(it.value());
}

void AgentAccess::set(const std::optional<Level> &level, const QString &folder)
{
    // A copy of every entry, since the dictionary is written back whole. Without a level the
    // folder's entry is removed, so it inherits again.
    QHash<QString, QString> levels = storedOverrides();
    if (level)
        levels.insert(folder, rawValue(*level));
    else
        levels.remove(folder);
    QJsonObject object;
    for (auto it = levels.constBegin(); it != levels.constEnd(); ++it)
        object.insert(it.key(), it.value());
    const QString key = storageKey();
    AgentContext::current().store.defaults().setValue(key, object);
    cache() = {&AgentContext::current().store.defaults(), key, levels};
    emit notifier().didChange();
}

AgentAccess &AgentAccess::notifier()
{
    static AgentAccess *instance = new AgentAccess(nullptr);
    return *instance;
}
