// The session registry: which session every request counts for, its name, and its end.
#include "AgentSessions.h"

#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <csignal>

#include "agents/base/AgentIdentity.h"
#include "platform/Clock.h"

namespace AgentSessions {

namespace {

// The registry's whole state in one object, so that a reset is a single assignment. A connection
// reaches a shared session in one of two ways: through `attached`, straight to a session's id, or
// through `connectionPIDs`, to a process whose chat session is then looked up.
struct Stores
{
    QHash<int, Session> sessions;
    QHash<int, int> attached;
    QHash<int, int> connectionPIDs;
    // Process id to the session chatSession prefers for it, ahead of the most recently active one.
    QHash<int, int> pidSessions;
    int nextChatSessionID = -1;
    std::optional<RequestChat> requestChat;
    QHash<QString, Claim> claims;
    QHash<QString, Parked> parked;
    QHash<int, QHash<QUuid, QDateTime>> visits;
    QHash<int, QHash<QUuid, int>> visitLines;
    QHash<QString, QJsonObject> namesAtQuit;
};

Stores &stores()
{
    static Stores s;
    return s;
}

// The process is gone only when the system says so; a process we may not signal still lives.
bool processGone(int pid)
{
    // Signal 0 delivers nothing; the call only reports whether the process can be found.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QString hex4(quint64 value)
{
    // Keeps the low 16 bits, padded to four digits: 65537 gives "0001".
    return QString::asprintf("%04llx", static_cast<unsigned long long>(value % 65536));
}

QString baseName(const QString &project, const QString &agent)
{
    return project.isEmpty() ? agent.toLower() : project;
}

void rename(Session &session, const std::optional<QString> &slug)
{
    // A name set as `yours` is locked against agents. Without a slug nothing changes, so a
    // greeting that carries no name keeps the present one.
    if (slug && session.nameSource != NameSource::yours) {
        session.name = *slug;
        session.nameSource = NameSource::agent;
    }
}

} // namespace

// This and the accessors below hand out the live store, not a copy. Whoever changes it must call
// announce() where others should see the change.
QHash<int, Session> &sessions()
{
    return stores().sessions;
}
QHash<int, int> &connectionPIDs()
{
    return stores().connectionPIDs;
}
QHash<int, int> &pidSessions()
{
    return stores().pidSessions;
}
std::optional<RequestChat> &requestChat()
{
    return stores().requestChat;
}
QHash<QString, Claim> &claims()
{
    return stores().claims;
}
QHash<QString, Parked> &parkedClaims()
{
    return stores().parked;
}
QHash<int, QHash<QUuid, QDateTime>> &visits()
{
    return stores().visits;
}
QHash<int, QHash<QUuid, int>> &visitLines()
{
    return stores().visitLines;
}
QHash<QString, QJsonObject> &namesAtQuit()
{
    return stores().namesAtQuit;
}

Notifier &notifier()
{
    static Notifier n;
    return n;
}

void announce()
{
    emit notifier().didChange();
}

std::optional<NameSource> nameSourceFromRaw(qint64 raw)
{
    // The bounds mirror the first and last values of NameSource; a new source needs the upper one
    // raised, or its stored number is refused.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return NameSource(raw);
}

// Reduces a name to lower-case ASCII letters and digits, with one dash for each run of anything
// else: " Fix: Login bug!" becomes "fix-login-bug". A name that leaves nothing counts as no name.
std::optional<QString> sessionKey(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    QString slug;
    bool gap = false;
    for (const QChar c : name->toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            // The dash waits for the next kept character, so blanks or signs at either end of the
            // name add none.
            if (gap && !slug.isEmpty())
                slug += u'-';
            gap = false;
            slug += c;
        } else {
            gap = true;
        }
    }
    if (slug.isEmpty())
        return std::nullopt;
    return slug.left(48);
}

std::optional<int> processID(std::optional<qint64> pid)
{
    if (!pid || *pid <= 0 || *pid > INT_MAX)
        return std::nullopt;
    return int(*pid);
}

QString placeholderName(const QString &project, const QString &agent, int connection)
{
    // The multiplier is odd, so connections that differ in their low 16 bits get different
    // endings. Connection 1 gives "79b1" and connection 2 "f362".
    return baseName(project, agent) + u'-' + hex4(quint64(quint32(connection)) * 2654435761ULL);
}

// Takes the first four hex digits found in the chat id, skipping other characters: "Chat-7F3a"
// gives "ca7f". An id with fewer gives a shorter ending, and one with none falls back to the
// session number, so session -18 gives "0012".
QString chatPlaceholderName(const QString &project, const QString &agent, const QString &chat, int session)
{
    QString digits;
    for (const QChar c : chat.toLower()) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))
            digits += c;
        if (digits.size() == 4)
            break;
    }
    if (digits.isEmpty())
        digits = hex4(quint64(-qint64(session)));
    return baseName(project, agent) + u'-' + digits;
}

void resetForTesting()
{
    // The notifier lives outside the stores, so signal connections made to it survive the reset.
    stores() = Stores();
    resetRestoreForTesting();
}

// Resolves the session a connection's requests count for. The chat named for the current request
// wins, then the chat of the connection's process, then the session it is attached to. Failing
// these it is the connection's own number, which need not have a session yet.
int sessionID(int connection)
{
    const Stores &s = stores();
    // The session must still exist; a request chat that has ended falls through to the other
    // rules.
    if (s.requestChat && s.requestChat->connection == connection && s.sessions.contains(s.requestChat->session))
        return s.requestChat->session;
    if (const auto pid = s.connectionPIDs.constFind(connection); pid != s.connectionPIDs.cend())
        return chatSession(*pid).value_or(connection);
    return s.attached.value(connection, connection);
}

std::optional<int> chatSession(int pid)
{
    const Stores &s = stores();
    // The explicit mapping counts only while its session lives. After that the most recently
    // active chat of the process stands in.
    if (const auto mapped = s.pidSessions.constFind(pid);
        mapped != s.pidSessions.cend() && s.sessions.contains(*mapped))
        return *mapped;
    const Session *best = nullptr;
    for (const Session &session : s.sessions) {
        if (session.pid == pid && session.chat && (!best || session.lastActive > best->lastActive))
            best = &session;
    }
    return best ? std::optional<int>(best->id) : std::nullopt;
}

bool hasChatSession(int pid)
{
    for (const Session &session : std::as_const(stores().sessions)) {
        if (session.pid == pid && session.chat)
            return true;
    }
    return false;
}

// Registers a connection or finds the session it already belongs to. The cases run from most to
// least specific: the request's chat, a chat of the same process, a plain session of the same
// process and agent, an earlier attachment, and last a session of its own. The first that fits
// returns, so their order decides which session is shared.
Session hello(int connection, const QString &agentName, const QString &project, const std::optional<QString> &name,
              std::optional<qint64> reportedPID)
{
    // Runs before the lookups so that a chat whose process has ended can't be picked up by its
    // process id.
    pruneDeadProcesses();
    Stores &s = stores();
    const QString agent = AgentIdentity::canonical(agentName);
    const std::optional<QString> slug = sessionKey(name);
    const std::optional<int> pid = processID(reportedPID);

    if (s.requestChat && s.requestChat->connection == connection && s.sessions.contains(s.requestChat->session)) {
        Session &chat = s.sessions[s.requestChat->session];
        const QString before = chat.name;
        rename(chat, slug);
        if (chat.name != before)
            announce();
        return chat;
    }

    if (pid) {
        if (hasChatSession(*pid) || s.connectionPIDs.contains(connection)) {
            std::optional<int> found = chatSession(*pid);
            if (!found && s.connectionPIDs.contains(connection))
                found = chatSession(s.connectionPIDs.value(connection));
            if (found) {
                // Records the process rather than the chat, so later requests follow whichever
                // chat chatSession then picks for that process.
                s.connectionPIDs.insert(connection, *pid);
                Session &chat = s.sessions[*found];
                const QString before = chat.name;
                rename(chat, slug);
                if (chat.name != before)
                    announce();
                return chat;
            }
        }
        // A second connection from the same process and agent joins the first one's session
        // instead of opening another. Chats of this process were dealt with above, so a match here
        // is a plain session.
        for (auto it = s.sessions.begin(); it != s.sessions.end(); ++it) {
            if (it->id != connection && it->pid == pid && it->agent == agent) {
                s.attached.insert(connection, it->id);
                if (slug && it->nameSource != NameSource::yours) {
                    rename(*it, slug);
                    announce();
                }
                return *it;
            }
        }
    }

    if (const auto attached = s.attached.constFind(connection); attached != s.attached.cend()) {
        const int t = *attached;
        if (s.sessions.contains(t))
            return s.sessions.value(t);
        // The attachment outlived its session, so the session is opened again under the number it
        // had, and this connection stays attached to it.
        return hello(t, agentName, project, name, reportedPID);
    }

    const QDateTime now = Clock::now();
    const std::optional<Session> existing
        = s.sessions.contains(connection) ? std::optional<Session>(s.sessions.value(connection)) : std::nullopt;
    Session session;
    session.id = connection;
    session.agent = agent;
    session.project = project;
    session.started = existing ? existing->started : now;
    // A new session starts with its last activity 180 seconds back, so that greeting alone doesn't
    // pass for recent work; touch() brings it up to now. A repeated hello keeps the real time.
    session.lastActive = existing ? existing->lastActive : now.addSecs(-workingWindow);
    session.pid = pid ? pid : existing ? existing->pid : std::nullopt;
    // The session is built afresh and replaces the stored one, so harness state and subagents have
    // to be carried over by hand. A new field of Session that should survive a repeated hello
    // needs the same.
    if (existing) {
        session.harness = existing->harness;
        session.harnessAt = existing->harnessAt;
        session.subagents = existing->subagents;
    }
    // A name that is `yours` beats the one sent, the sent one beats the existing one, and a
    // placeholder is made only when there is neither.
    if (existing && existing->nameSource == NameSource::yours) {
        session.name = existing->name;
        session.nameSource = NameSource::yours;
    } else if (slug) {
        session.name = *slug;
        session.nameSource = NameSource::agent;
    } else if (existing) {
        session.name = existing->name;
        session.nameSource = existing->nameSource;
    } else {
        session.name = placeholderName(project, agent, connection);
        session.nameSource = NameSource::placeholder;
    }
    restoreAfterRestart();
    if (pid)
        applySavedName(session, *pid);
    // The store keeps a copy, so whatever applySavedName changes in the local session has to be
    // done before this line.
    s.sessions.insert(connection, session);
    takeBack(session);
    announce();
    return session;
}

// Opens a session for one conversation of a process and folds that process's plain sessions into
// it, so work done before the chat was known isn't listed apart.
int openChatSession(int pid, const QString &chat, const QString &agentName, const QString &project)
{
    Stores &s = stores();
    QString agent = AgentIdentity::canonical(agentName);
    const int id = s.nextChatSessionID--;
    Session session;
    session.id = id;
    session.name = chatPlaceholderName(project, agent, chat, id);
    if (agent.isEmpty())
        agent = QStringLiteral("Agent");
    session.agent = agent;
    session.project = project;
    const QDateTime now = Clock::now();
    session.started = now;
    session.lastActive = now.addSecs(-workingWindow);
    session.pid = pid;
    session.chat = chat;
    s.sessions.insert(id, session);
    // The ids are gathered first because merge() removes sessions from the hash being walked here.
    QList<int> plain;
    for (const Session &other : std::as_const(s.sessions)) {
        if (other.pid == pid && !other.chat)
            plain.append(other.id);
    }
    for (const int other : plain)
        merge(other, id);
    announce();
    return id;
}

// Ties a connection to the conversation with this chat id, opening it if needed. Returns none when
// the chat is new and no process id can be found for it.
std::optional<int> registerChat(int connection, const QString &chatID, const QString &agentName,
                                const std::optional<QString> &project, std::optional<qint64> reportedPID)
{
    pruneDeadProcesses();
    Stores &s = stores();
    const QString agent = AgentIdentity::canonical(agentName);
    const int ownID = s.attached.value(connection, connection);
    const bool ownRegistered = s.sessions.contains(ownID);

    std::optional<int> chat;
    for (const Session &session : std::as_const(s.sessions)) {
        if (session.chat == chatID) {
            chat = session.id;
            break;
        }
    }
    if (!chat) {
        // The reported process id comes first, then the one recorded for the connection, then that
        // of its own session.
        std::optional<int> pid = processID(reportedPID);
        if (!pid && s.connectionPIDs.contains(connection))
            pid = s.connectionPIDs.value(connection);
        if (!pid && ownRegistered)
            pid = s.sessions.value(ownID).pid;
        if (!pid)
            return std::nullopt;
        chat = openChatSession(*pid, chatID, agent, project.value_or(QString()));
    }
    // openChatSession may already have folded this session in, hence the check. It is still here
    // when the chat existed before or belongs to another process. Sessions that are chats
    // themselves are never folded.
    if (s.sessions.contains(ownID) && !s.sessions.value(ownID).chat)
        merge(ownID, *chat);
    const Session &conversation = s.sessions[*chat];
    if (conversation.pid)
        s.connectionPIDs.insert(connection, *conversation.pid);
    else
        s.connectionPIDs.remove(connection);
    // From now on the connection is resolved through its process, so the direct attachment goes.
    s.attached.remove(connection);
    if (conversation.project.isEmpty() && project && !project->isEmpty())
        s.sessions[*chat].project = *project;
    return chat;
}

// Folds session `old` into `target`: its connections, claims and visits move over, and `old`
// disappears. Merging a session with itself or one that is gone does nothing.
void merge(int old, int target)
{
    Stores &s = stores();
    if (old == target || !s.sessions.contains(old))
        return;
    const Session folded = s.sessions.take(old);
    Session &kept = s.sessions[target];
    const std::optional<int> pid = kept.pid ? kept.pid : folded.pid;
    // The old number may still be a live connection, so it is pointed at the process to keep its
    // requests reaching the kept session.
    if (pid)
        s.connectionPIDs.insert(old, *pid);
    for (auto it = s.attached.begin(); it != s.attached.end();) {
        if (it.value() == old) {
            if (pid)
                s.connectionPIDs.insert(it.key(), *pid);
            it = s.attached.erase(it);
        } else {
            ++it;
        }
    }
    for (Claim &c : s.claims) {
        if (c.session == old)
            c.session = target;
    }
    QHash<QUuid, QDateTime> &keptVisits = s.visits[target];
    for (auto [note, at] : s.visits.take(old).asKeyValueRange()) {
        if (!keptVisits.contains(note) || keptVisits.value(note) < at)
            keptVisits.insert(note, at);
    }
    QHash<QUuid, int> &keptLines = s.visitLines[target];
    for (auto [note, line] : s.visitLines.take(old).asKeyValueRange()) {
        if (!keptLines.contains(note))
            keptLines.insert(note, line);
    }
    // The better ranked name wins and a tie keeps the target's: a name from an agent replaces a
    // placeholder, but not one that is `yours`.
    if (kept.nameSource < folded.nameSource) {
        kept.name = folded.name;
        kept.nameSource = folded.nameSource;
    }
    announce();
}

void touch(std::optional<int> connection)
{
    if (!connection)
        return;
    const int id = sessionID(*connection);
    auto it = sessions().find(id);
    if (it == sessions().end())
        return;
    const QDateTime now = Clock::now();
    // The status has to be read before lastActive changes, since the new time can alter it. Only
    // waking from idle is announced, so a steady run of requests stays quiet.
    const Status was = status(*it, now);
    it->lastActive = now;
    if (was == Status::idle)
        announce();
}

// Ends a connection or a session by number. A connection that merely shares a session is detached
// and the session lives on; one that owns a session others share hands it over; otherwise the
// session ends and its claims are parked.
void end(int n)
{
    Stores &s = stores();
    if (s.attached.remove(n) > 0)
        return;
    if (s.connectionPIDs.remove(n) > 0)
        return;
    int heir = 0;
    bool hasHeir = false;
    for (auto [connection, session] : s.attached.asKeyValueRange()) {
        if (session == n) {
            heir = connection;
            hasHeir = true;
            break;
        }
    }
    // Say 7 and 9 are attached to 5, and 5 ends with 7 found first. The session moves to number 7,
    // 9 is attached to 7, and the claims and visits follow. QHash has no fixed order, so either
    // could become the heir.
    if (hasHeir) {
        if (!s.sessions.contains(n))
            return;
        Session moved = s.sessions.take(n);
        s.attached.remove(heir);
        for (int &session : s.attached) {
            if (session == n)
                session = heir;
        }
        moved.id = heir;
        moved.chat.reset();
        s.sessions.insert(heir, moved);
        for (Claim &c : s.claims) {
            if (c.session == n)
                c.session = heir;
        }
        s.visits.insert(heir, s.visits.take(n));
        s.visitLines.insert(heir, s.visitLines.take(n));
        announce();
        return;
    }
    if (!s.sessions.contains(n))
        return;
    const Session ended = s.sessions.take(n);
    // Parked claims wait under agent and name, so a session that returns under both can take them
    // back. Visits are not kept.
    park(ended);
    s.visits.remove(n);
    s.visitLines.remove(n);
    for (auto it = s.pidSessions.begin(); it != s.pidSessions.end();)
        it = it.value() == n ? s.pidSessions.erase(it) : std::next(it);
    announce();
}

// Ends chat sessions whose process is gone, then forgets the connections recorded for such
// processes. Plain sessions are left alone here, even with a dead process.
void pruneDeadProcesses()
{
    Stores &s = stores();
    // Works on a copy because end() removes entries from the store.
    const QList<Session> copy = s.sessions.values();
    for (const Session &session : copy) {
        if (session.chat && session.pid && processGone(*session.pid))
            end(session.id);
    }
    for (auto it = s.connectionPIDs.begin(); it != s.connectionPIDs.end();)
        it = processGone(it.value()) ? s.connectionPIDs.erase(it) : std::next(it);
}

} // namespace AgentSessions
