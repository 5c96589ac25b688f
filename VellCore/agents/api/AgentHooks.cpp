// What the harnesses report through `tobu hook`: busy, your turn, asking, subagents, titles, ends.
#include <QUuid>

#include "agents/base/AgentIdentity.h"
#include "agents/base/AgentSessions.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"

namespace AgentSessions {

namespace {

// The pointer leads into the container `sessions()` hands out, so what `handleHook` writes through
// it changes the listed session itself.
Session *findChat(const QString &chat)
{
    for (Session &session : sessions()) {
        if (session.chat == chat)
            return &session;
    }
    return nullptr;
}

// A session that has a chat is passed over even when its process id matches, so a hook that names
// no chat can't alter a chat's session.
Session *findPlain(int pid)
{
    for (Session &session : sessions()) {
        if (session.pid == pid && !session.chat)
            return &session;
    }
    return nullptr;
}

// Nothing means the event says nothing about the state; `handleHook` then stops after the title
// and leaves state and times as they were. Names are compared exactly, case included.
std::optional<HarnessState> stateFor(const Hook &hook)
{
    const QString &e = hook.event;
    if (e == QLatin1String("PreToolUse") || e == QLatin1String("PostToolUse") || e == QLatin1String("UserPromptSubmit"))
        return HarnessState::busy;
    // "SessionEnd" gets this far only for a session without a chat: for a chat, `handleHook` has
    // already ended the session and returned.
    if (e == QLatin1String("Stop") || e == QLatin1String("SessionEnd"))
        return HarnessState::yourTurn;
    if (e == QLatin1String("PermissionRequest"))
        return HarnessState::asking;
    if (e == QLatin1String("Notification"))
        return hook.message.toLower().contains(QLatin1String("permission")) ? HarnessState::asking
                                                                            : HarnessState::yourTurn;
    return std::nullopt;
}

} // namespace

// Keeps whole words while they fit in 32 characters; a word that doesn't fit is passed over and a
// shorter one after it may still be taken. When no single word fits, the title is cut at 32
// characters instead.
QString shortTitle(const QString &title)
{
    QStringList kept;
    qsizetype length = 0;
    for (const QString &word : title.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the joining space: words of 10 and 21 characters come to exactly 32 and are
        // both kept.
        const qsizetype with = kept.isEmpty() ? word.size() : length + 1 + word.size();
        if (with <= 32) {
            kept.append(word);
            length = with;
        }
    }
    return kept.isEmpty() ? title.left(32) : kept.join(u' ');
}

// False means no session could be found or opened for the hook; true means one was, even when
// nothing about it changed. A subagent event returns early, so it never touches the title or the
// state.
bool handleHook(const Hook &hook)
{
    const QString agent = AgentIdentity::canonical(hook.agent);
    // A hook without a usable process id names no process: it is never probed and opens nothing.
    const std::optional<int> pid = processID(hook.pid);
    Session *session = nullptr;
    if (hook.chat && !hook.chat->isEmpty()) {
        pruneDeadProcesses();
        session = findChat(*hook.chat);
        if (session && pid && session->pid != pid) {
            // Connections still mapped to the old process follow the chat to its new one. This has
            // to come before the session's own id is overwritten, as the old id is what they are
            // matched by.
            if (session->pid) {
                for (int &mapped : connectionPIDs()) {
                    if (mapped == *session->pid)
                        mapped = *pid;
                }
            }
            session->pid = pid;
        }
        // Handled before a session is opened, so the end of an unknown chat doesn't open one just
        // to close it.
        if (hook.event == QLatin1String("SessionEnd")) {
            if (!session)
                return false;
            end(session->id);
            return true;
        }
        if (!session) {
            if (!pid)
                return false;
            session = &sessions()[openChatSession(*pid, *hook.chat, agent, hook.project)];
        }
        if (hook.event == QLatin1String("PreToolUse") && pid)
            pidSessions().insert(*pid, session->id);
    } else {
        if (!pid)
            return false;
        session = findPlain(*pid);
        if (!session)
            return false;
    }

    const QDateTime now = Clock::now();
    // A finished subagent stays listed for `subagentShown` seconds and goes at the first hook
    // after that; one still running stays whatever its age.
    session->subagents.removeIf(
        [&now](const Subagent &a) { return a.finished && a.finished->msecsTo(now) > qint64(subagentShown) * 1000; });

    if (hook.event == QLatin1String("SubagentStart")) {
        // A start without an id gets a fresh one, so two such starts make two entries, while a
        // repeated id adds none.
        const QString id = hook.subagentID.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const bool listed = std::any_of(session->subagents.begin(), session->subagents.end(),
                                        [&id](const Subagent &a) { return a.id == id; });
        if (!listed)
            session->subagents.append(
                Subagent{id, now, hook.subagentType.value_or(QStringLiteral("subagent")), hook.subagentTask, {}});
        announce();
        return true;
    }
    if (hook.event == QLatin1String("SubagentStop")) {
        Subagent *picked = nullptr;
        for (Subagent &a : session->subagents) {
            if (!a.finished && hook.subagentID && a.id == *hook.subagentID) {
                picked = &a;
                break;
            }
        }
        // With no running subagent of that id, the first unfinished one in the list is taken,
        // which is the one started earliest because starts are appended.
        for (Subagent &a : session->subagents) {
            if (!picked && !a.finished)
                picked = &a;
        }
        if (picked)
            picked->finished = now;
        announce();
        return true;
    }

    if (hook.title) {
        if (const auto key = sessionKey(shortTitle(*hook.title))) {
            const NameSource source = hook.customTitle ? NameSource::yours : NameSource::harnessTitle;
            // A name gives way only to a source that `NameSource` orders at least as high as its
            // own.
            if (source >= session->nameSource && *key != session->name) {
                session->name = *key;
                session->nameSource = source;
                announce();
            }
        }
    }

    const std::optional<HarnessState> state = stateFor(hook);
    if (!state)
        return true;
    // Taken before anything is changed and with the same `now` as the later one, so a difference
    // comes from this hook and not from time passing.
    const Status before = status(*session, now);
    if (*state == HarnessState::busy) {
        if (hook.activity && !hook.activity->isEmpty())
            session->activity = hook.activity;
        session->unseenDone = false;
    } else if (*state == HarnessState::yourTurn && session->harness == HarnessState::busy) {
        // Only the step from busy to your turn counts as newly done; a second "Stop" in a row
        // doesn't raise it again. The old state is read here, so `harness` must be set afterwards.
        session->unseenDone = true;
    }
    session->harness = state;
    session->harnessAt = now;
    session->lastActive = now;
    const Status after = status(*session, now);
    if (after != before) {
        AgentEvents::sessionStatus(*session, after);
        // Repeated busy hooks, as each tool call sends, stay silent while the status is the same;
        // the other states are announced even when repeated.
        announce();
    } else if (*state != HarnessState::busy) {
        announce();
    }
    return true;
}

} // namespace AgentSessions
