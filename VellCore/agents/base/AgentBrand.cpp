/*
 * Picks an agent's icon and its accompanying values from the agent's name, and builds a list of
 * names that to-dos can be assigned to. That list ranks the assignees found in the notes by use,
 * adds session agents and built-in names after them, and is cached between calls.
 */
#include "AgentBrand.h"

#include <QFile>

#include <algorithm>

#include "agents/base/AgentSessions.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"

std::optional<AgentBrand> AgentBrand::of(const QString &agent)
{
    const QString name = agent.toLower();
    // Matches anywhere in the lower-cased name, and the first test that succeeds wins, so a name
    // that fits both gets the first icon.
    if (name.contains(QLatin1String("claude")))
        return AgentBrand{QStringLiteral("claude"), 0.851, 0.467, 0.341, 6};
    if (name.contains(QLatin1String("codex")) || name.contains(QLatin1String("openai"))
        || name.contains(QLatin1String("chatgpt")))
        return AgentBrand{QStringLiteral("openai"), 0.06, 0.06, 0.06, 7};
    return std::nullopt;
}

std::optional<QImage> AgentBrand::image() const
{
    const QString path = QStringLiteral(":/AgentIcons/") + icon + QStringLiteral(".png");
    if (!QFile::exists(path))
        return std::nullopt;
    QImage loaded(path);
    // A file that exists but cannot be decoded loads as a null image and also gives nothing.
    return loaded.isNull() ? std::nullopt : std::optional<QImage>(loaded);
}

namespace AgentAssignees {

namespace {
struct Cache
{
    QDateTime at;
    QStringList names;
};
std::optional<Cache> &cache()
{
    static std::optional<Cache> c;
    return c;
}

// Whether "@name" at the start of a to-do reads back as that name. Session agents are reported
// names ("Claude Code"), and "@claude code" would assign the to-do to "claude".
bool isAssignable(const QString &name)
{
    return NoteTask(0, QLatin1Char('@') + name + QStringLiteral(" x"), false, 0).assignee() == name;
}
} // namespace

void resetForTesting()
{
    cache().reset();
}

QStringList known(const QList<Note> &notes)
{
    const QDateTime now = Clock::now();
    // Within cacheSeconds the kept names are returned whatever notes are passed. A kept time later
    // than now, as after the clock is set back, forces a new count.
    if (cache() && cache()->at.msecsTo(now) < qint64(cacheSeconds) * 1000 && cache()->at <= now)
        return cache()->names;
    QHash<QString, int> counts;
    QStringList order;
    for (const Note &note : notes) {
        if (note.archived() || note.trashed())
            continue;
        for (const NoteTask &task : note.tasks()) {
            if (!task.assignee())
                continue;
            // Counted in lower case, so "Ann" and "ann" are one name with a count of 2.
            const QString name = task.assignee()->toLower();
            if (!counts.contains(name))
                order.append(name);
            ++counts[name];
        }
    }
    // Equal counts keep the order the names were first met in.
    std::stable_sort(order.begin(), order.end(),
                     [&counts](const QString &a, const QString &b) { return counts.value(a) > counts.value(b); });
    QStringList extra;
    for (const AgentSessions::Session &session : std::as_const(AgentSessions::sessions())) {
        if (const QString agent = session.agent.toLower(); isAssignable(agent))
            extra.append(agent);
    }
    extra.append(builtInAgents);
    for (const QString &name : std::as_const(extra)) {
        if (!order.contains(name))
            order.append(name);
    }
    // The extras stand after every name found in the notes, so beyond maxNames they are the first
    // to be cut.
    QStringList names = order.mid(0, maxNames);
    cache() = Cache{now, names};
    return names;
}

} // namespace AgentAssignees
