/*
 * Writes an agent's state into a to-do line as a text marker and decides whether a to-do is meant
 * for a given agent. A state change strips the old marker before adding the new one, so a line
 * carries one state at a time, and the blocked state brings a reminder with it.
 */
#include "AgentTasks.h"

#include "agents/base/AgentIdentity.h"
#include "notes/MarkdownGrammar.h"
#include "notes/TaskMarkers.h"

namespace AgentTasks {

QDateTime blockedReminder(const QDateTime &now)
{
    // A reminder marker keeps minutes only: a time cut down to its minute would ring up to a minute
    // early (once 42 s after the agent asked), so it goes up to the next whole minute.
    const QDateTime at = now.addSecs(blockedReminderSeconds);
    const qint64 ms = at.toMSecsSinceEpoch();
    const qint64 minute = 60'000;
    // The second modulo keeps the remainder positive for times before 1970. With 42,000 ms past
    // the minute, 18,000 are added.
    const qint64 rest = ((ms % minute) + minute) % minute;
    return rest == 0 ? at : at.addMSecs(minute - rest);
}

const QRegularExpression &stateMarkerRegex()
{
    static const QRegularExpression rx{QString(MarkdownGrammar::agentStateMarkers)};
    return rx;
}

QString setting(const std::optional<NoteTask::AgentState> &state, const std::optional<QString> &message,
                const QString &line, const QDateTime &now)
{
    // Parsed from the untouched line, because the old state can't be read once its marker is
    // removed.
    const NoteTask before(0, line, false, 0);
    QString out = line;
    out.remove(stateMarkerRegex());
    std::optional<QString> clean;
    if (message) {
        QString m = *message;
        // A closing parenthesis or line break in the message would end the marker early, so "wait
        // (2)" is written as "wait [2]".
        m.replace(u'(', u'[').replace(u')', u']').replace(u'\n', u' ');
        qsizetype a = 0, b = m.size();
        while (a < b && (m[a] == u' ' || m[a] == u'\t'))
            ++a;
        while (b > a && (m[b - 1] == u' ' || m[b - 1] == u'\t'))
            --b;
        clean = m.mid(a, b - a);
    }
    using TM = TaskMarkers;
    if (state == NoteTask::AgentState::blocked) {
        out = TM::apply(out, TM::When::keep(), TM::Stamp::date(blockedReminder(now)), TM::Stamp::keep(),
                        TM::Repeat::keep(), TM::Stamp::keep());
        return out + QStringLiteral(" @blocked(") + clean.value_or(QStringLiteral("needs you")) + u')';
    }
    // Leaving the blocked state takes its reminder along; a reminder on a line that wasn't blocked
    // stays.
    if (before.agentState() == NoteTask::AgentState::blocked && before.remind)
        out = TM::apply(out, TM::When::keep(), TM::Stamp::none(), TM::Stamp::keep(), TM::Repeat::keep(),
                        TM::Stamp::keep());
    if (state == NoteTask::AgentState::working)
        return out + QStringLiteral(" @working");
    if (state == NoteTask::AgentState::failed)
        return out + QStringLiteral(" @failed(") + clean.value_or(QStringLiteral("couldn't do it")) + u')';
    return out;
}

bool assigneeMatches(const QString &a, const QString &b)
{
    return a == b || b.startsWith(a) || a.startsWith(b);
}

bool isFor(const std::optional<QString> &assignee, const QString &agent)
{
    if (!assignee)
        return false;
    const QString a = assignee->toLower();
    if (AgentIdentity::isSameAgent(a, agent))
        return true;
    // Application names are compared as "Vell", so an assignee "vel" fits the agent "tobu" by
    // prefix.
    const QString name = AgentIdentity::isAppName(agent) ? AgentIdentity::appAgent : agent;
    return assigneeMatches(a, name.toLower());
}

} // namespace AgentTasks
