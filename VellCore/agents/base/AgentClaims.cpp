// To-do claims, note visits, what survives a restart, and the status derived from them.
#include <QJsonArray>

#include <algorithm>
#include <cmath>

#include "agents/base/AgentChange.h"
#include "agents/base/AgentContext.h"
#include "agents/base/AgentIdentity.h"
#include "agents/base/AgentSessions.h"
#include "notes/Note.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"

namespace AgentSessions {

namespace {

// Undoes claimKey: skipping the id's 36 characters and the bar leaves the task key, even when that
// key has bars of its own.
QString taskKeyOf(const QString &storeKey, const Claim &claim)
{
    return storeKey.mid(AgentChange::idText(claim.noteID).size() + 1);
}

// Null when the note has no to-do with this key. A claim can outlive its to-do, so callers must
// check.
const NoteTask *taskWithKey(const Note &note, const QString &key)
{
    for (const NoteTask &task : note.tasks()) {
        if (task.key() == key)
            return &task;
    }
    return nullptr;
}

// Seconds, with fractions; negative when `from` lies after `now`, and 0 when either time is
// invalid.
double elapsed(const QDateTime &from, const QDateTime &now)
{
    return double(from.msecsTo(now)) / 1000.0;
}

bool hasUnfinishedSubagent(const Session &session)
{
    return std::any_of(session.subagents.begin(), session.subagents.end(),
                       [](const Subagent &a) { return !a.finished; });
}

// Sorted by to-do text so the result doesn't hang on the map's order: claims on "Ship" and "Build"
// give "Build" first. Claims with equal texts keep the map's order.
QList<std::pair<QString, Claim>> claimsOf(int session)
{
    QList<std::pair<QString, Claim>> out;
    for (auto [key, claim] : claims().asKeyValueRange()) {
        if (claim.session == session)
            out.append({key, claim});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.second.task < b.second.task; });
    return out;
}

// Lets the saved snapshot be read once per process, however often restoreAfterRestart is called.
bool restored = false;

} // namespace

// The id is written in one fixed form, because taskKeyOf later cuts it off by its length.
QString claimKey(const QUuid &noteID, const QString &taskKey)
{
    return AgentChange::idText(noteID) + u'|' + taskKey;
}

// Without a connection this only checks whether the to-do is free. With one, it also records the
// claim for that connection's session.
Result<void> claim(const Note &note, const NoteTask &task, std::optional<int> connection, bool takeOver)
{
    // A plain number and a flag: GCC takes an optional's value here for possibly unset.
    const bool bySession = connection.has_value();
    // The 0 means nothing by itself; it is used only together with bySession.
    const int claiming = bySession ? sessionID(*connection) : 0;
    const QString key = claimKey(note.id(), task.key());
    // A session that claims its own to-do again passes here, while a caller without a session is
    // stopped by any live holder.
    if (const auto held = claims().constFind(key);
        held != claims().cend() && (!bySession || held->session != claiming)) {
        // A claim whose session is gone blocks nobody, so the new claim may replace it.
        const auto holder = sessions().constFind(held->session);
        if (holder != sessions().cend() && !takeOver)
            return Result<void>::failure(QStringLiteral("%1's session %2 is already working on this to-do; pick "
                                                        "another, or pass take_over to take it over")
                                             .arg(holder->agent, holder->name));
    }
    if (!bySession || !sessions().contains(claiming))
        return {};
    // The insert overwrites an earlier claim under the same key, so a to-do has one holder at a
    // time.
    claims().insert(key, Claim{claiming, note.id(), task.text(), note.title()});
    announce();
    return {};
}

// Removes the claim whoever holds it, and announces only if there was one.
void unclaim(const QUuid &noteID, const QString &taskKey)
{
    if (claims().remove(claimKey(noteID, taskKey)) > 0)
        announce();
}

// A claim left by a session that no longer exists reads as unclaimed.
std::optional<Session> claimant(const QUuid &noteID, const QString &taskKey)
{
    const auto held = claims().constFind(claimKey(noteID, taskKey));
    if (held == claims().cend())
        return std::nullopt;
    const auto session = sessions().constFind(held->session);
    return session == sessions().cend() ? std::nullopt : std::optional<Session>(*session);
}

// With several claims held, the first by to-do text counts as the current one; the string beside
// it is its task key.
std::optional<std::pair<Claim, QString>> current(const Session &session)
{
    const auto held = claimsOf(session.id);
    if (held.isEmpty())
        return std::nullopt;
    return std::pair{held.first().second, taskKeyOf(held.first().first, held.first().second)};
}

// Records that a session looked at a note. Calls without a connection or from an unknown session
// leave no trace.
void noteVisited(const QUuid &noteID, std::optional<int> connection, std::optional<int> line)
{
    if (!connection)
        return;
    const int session = sessionID(*connection);
    if (!sessions().contains(session))
        return;
    // Stored before the time check below, so the last line stays up to date even on visits that
    // aren't announced.
    if (line)
        visitLines()[session].insert(noteID, *line);
    const QDateTime now = Clock::now();
    QHash<QUuid, QDateTime> &seen = visits()[session];
    const auto before = seen.constFind(noteID);
    // Must be settled before the insert, which overwrites the time it reads. Repeat visits within
    // visitorWindow refresh that time without announcing.
    const bool isNew = before == seen.cend() || elapsed(*before, now) > visitorWindow;
    seen.insert(noteID, now);
    if (isNew)
        announce();
}

std::optional<QUuid> lastNote(const Session &session)
{
    std::optional<QUuid> best;
    QDateTime at;
    // value() hands back a copy, so asking about a session without visits gives an empty map and
    // adds no entry.
    for (auto [note, when] : visits().value(session.id).asKeyValueRange()) {
        if (!best || when > at) {
            best = note;
            at = when;
        }
    }
    return best;
}

// None when the session has visited the note only without giving a line.
std::optional<int> lastLine(const Session &session, const QUuid &noteID)
{
    const QHash<QUuid, int> lines = visitLines().value(session.id);
    const auto it = lines.constFind(noteID);
    return it == lines.cend() ? std::nullopt : std::optional<int>(*it);
}

// Counts lines from 0: "a\nb" against "a\nc" gives 1. If one text merely continues the other, the
// result is the shorter one's line count, so "a\nb" against "a\nb\nc" gives 2. Equal texts give a
// line past the end.
int firstChangedLine(const QString &oldText, const QString &newText)
{
    const QStringList a = oldText.split(u'\n');
    const QStringList b = newText.split(u'\n');
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return int(i);
    }
    return int(n);
}

// Latest visit first, with no limit on age; sessionsIn is where the visitor window applies.
QList<std::pair<QUuid, QDateTime>> notes(const Session &session)
{
    QList<std::pair<QUuid, QDateTime>> out;
    for (auto [note, at] : visits().value(session.id).asKeyValueRange())
        out.append({note, at});
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return out;
}

// Clears the flag that makes status() say done instead of idle once the agent has handed over the
// turn.
void seen(int id)
{
    auto it = sessions().find(id);
    if (it != sessions().end() && it->unseenDone) {
        it->unseenDone = false;
        announce();
    }
}

// Moves a session's claims aside under "agent|name" rather than its id, since a returning session
// gets its claims by that label in takeBack. Neither of the two announces the change.
void park(const Session &session)
{
    QHash<QString, Claim> held;
    for (auto it = claims().begin(); it != claims().end();) {
        if (it->session == session.id) {
            // The copy has to be taken before erase, which ends the entry's life and returns the
            // next one.
            held.insert(it.key(), *it);
            it = claims().erase(it);
        } else {
            ++it;
        }
    }
    // A session without claims leaves an earlier parking under the same label untouched.
    if (!held.isEmpty())
        parkedClaims().insert(session.agent + u'|' + session.name, Parked{held, Clock::now()});
}

// Gives a session the claims parked under its name, trying the agent's spellings in turn and
// stopping at the first that has any parked.
void takeBack(const Session &session)
{
    for (const QString &spelling : AgentIdentity::spellings(session.agent)) {
        const QString key = spelling + u'|' + session.name;
        if (!parkedClaims().contains(key))
            continue;
        // Taken out before the age check, so claims that waited too long are dropped here as well.
        const Parked parked = parkedClaims().take(key);
        if (elapsed(parked.at, Clock::now()) < parkedWindow) {
            for (auto [claimKeyText, c] : parked.claims.asKeyValueRange()) {
                // Whoever claimed the to-do in the meantime keeps it.
                if (claims().contains(claimKeyText))
                    continue;
                Claim back = c;
                // The parked copy still carries the old session's id, or -1 after a restart, so it
                // must be rewritten.
                back.session = session.id;
                claims().insert(claimKeyText, back);
            }
        }
        return;
    }
}

// Writes live and parked claims in one shape, each with an "agent|name" label, because session ids
// mean nothing to the next process.
void saveForRestart()
{
    QJsonArray saved;
    const auto entry = [](const QString &key, const QString &id, const Claim &c) {
        return QJsonObject{{QStringLiteral("key"), key},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("note"), AgentChange::idText(c.noteID)},
                           {QStringLiteral("task"), c.task},
                           {QStringLiteral("title"), c.noteTitle}};
    };
    for (auto [key, c] : claims().asKeyValueRange()) {
        // Claims whose session is gone have no label to be found by and are left out.
        const auto holder = sessions().constFind(c.session);
        if (holder != sessions().cend())
            saved.append(entry(key, holder->agent + u'|' + holder->name, c));
    }
    // The parking time isn't saved; after the restart these claims count as parked at the moment
    // of quitting.
    for (auto [parkingKey, parked] : parkedClaims().asKeyValueRange()) {
        for (auto [key, c] : parked.claims.asKeyValueRange())
            saved.append(entry(key, parkingKey, c));
    }
    QJsonObject names;
    for (const Session &session : std::as_const(sessions())) {
        // Names are kept by process id, so an agent process that outlives the restart can be
        // recognised by applySavedName.
        if (!session.chat && session.pid)
            names.insert(QString::number(*session.pid),
                         QJsonObject{{QStringLiteral("name"), session.name},
                                     {QStringLiteral("source"), int(session.nameSource)}});
    }
    Defaults::standard().setValue(atQuitKey,
                                  QJsonObject{{QStringLiteral("at"), double(Clock::now().toMSecsSinceEpoch()) / 1000.0},
                                              {QStringLiteral("claims"), saved},
                                              {QStringLiteral("names"), names}});
}

// Turns the snapshot into parked claims and saved names. Sessions that connect later pick theirs
// up through takeBack and applySavedName.
void restoreAfterRestart()
{
    if (restored)
        return;
    restored = true;
    const auto snapshot = Defaults::standard().object(atQuitKey);
    if (!snapshot)
        return;
    const QJsonValue at = snapshot->value(QStringLiteral("at"));
    const QJsonValue list = snapshot->value(QStringLiteral("claims"));
    if (!at.isDouble() || !list.isArray())
        return;
    // Removed once read, so that a later start can't bring the same claims back.
    Defaults::standard().remove(atQuitKey);
    const QDateTime quit = QDateTime::fromMSecsSinceEpoch(qint64(at.toDouble() * 1000.0));
    // Process ids get reused by the system, so names are kept only if the quit was less than
    // parkedWindow ago. Claims are parked whatever their age, as takeBack checks that itself.
    if (elapsed(quit, Clock::now()) < parkedWindow) {
        const QJsonObject names = snapshot->value(QStringLiteral("names")).toObject();
        for (auto it = names.begin(); it != names.end(); ++it) {
            if (it->isObject())
                namesAtQuit().insert(it.key(), it->toObject());
        }
    }
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject e = value.toObject();
        const QString key = e.value(QStringLiteral("key")).toString();
        const QString id = e.value(QStringLiteral("id")).toString();
        const QUuid note = QUuid::fromString(e.value(QStringLiteral("note")).toString());
        if (key.isEmpty() || id.isEmpty() || note.isNull())
            continue;
        Parked &parked = parkedClaims()[id];
        // Only an entry just created gets the quit time; one parked earlier in this run keeps its
        // own.
        if (parked.claims.isEmpty() && !parked.at.isValid())
            parked.at = quit;
        // No session has the id -1; takeBack puts in the real one.
        parked.claims.insert(
            key,
            Claim{-1, note, e.value(QStringLiteral("task")).toString(), e.value(QStringLiteral("title")).toString()});
    }
}

// The entry is taken out, so a saved name is offered to one session only. JSON numbers are
// doubles, hence the check for a whole number before it is read as a name source.
void applySavedName(Session &session, int pid)
{
    const auto entry = namesAtQuit().take(QString::number(pid));
    const QJsonValue name = entry.value(QStringLiteral("name"));
    const QJsonValue source = entry.value(QStringLiteral("source"));
    if (!name.isString() || !source.isDouble() || source.toDouble() != std::floor(source.toDouble()))
        return;
    const auto rank = nameSourceFromRaw(qint64(source.toDouble()));
    // A saved name wins only if its source ranks above the present one; on equal rank the session
    // keeps its name.
    if (rank && session.nameSource < *rank) {
        session.name = name.toString();
        session.nameSource = *rank;
    }
}

// Restart state is per process; tests start over.
void resetRestoreForTesting()
{
    restored = false;
}

// Looks at the notes as they are now: a question is a claimed to-do in the blocked state. Claims
// on a missing note or to-do are passed over.
bool hasQuestion(const Session &session)
{
    NoteStore &store = AgentContext::current().store;
    for (auto [key, c] : claims().asKeyValueRange()) {
        if (c.session != session.id)
            continue;
        const auto note = store.note(c.noteID);
        if (!note)
            continue;
        const NoteTask *task = taskWithKey(*note, taskKeyOf(key, c));
        if (task && task->agentState() == NoteTask::AgentState::blocked)
            return true;
    }
    return false;
}

// The order of the checks is the rule: an earlier one wins. A session whose turn is over but which
// holds a blocked to-do, for instance, falls through to needsYou instead of done or idle.
Status status(const Session &session, const QDateTime &now)
{
    // An unfinished subagent outweighs what the harness says, except a request for permission,
    // which needs the user first.
    if (session.harness != HarnessState::asking && hasUnfinishedSubagent(session))
        return Status::working;
    if (session.harness && session.harnessAt) {
        switch (*session.harness) {
        case HarnessState::busy:
            // A busy report counts for workingWindow seconds; after that the general rules below
            // decide.
            if (elapsed(*session.harnessAt, now) < workingWindow)
                return Status::working;
            break;
        case HarnessState::yourTurn:
            if (!hasQuestion(session))
                return session.unseenDone ? Status::done : Status::idle;
            break;
        case HarnessState::asking: return Status::needsYou;
        }
    }
    if (hasQuestion(session))
        return Status::needsYou;
    // Holding a claim is enough to count as working, however long the session has been quiet.
    for (const Claim &c : std::as_const(claims())) {
        if (c.session == session.id)
            return Status::working;
    }
    if (elapsed(session.lastActive, now) < workingWindow)
        return Status::working;
    // Matters only when the harness is asking but has no time recorded; the first check has dealt
    // with the other cases.
    if (hasUnfinishedSubagent(session))
        return Status::working;
    return Status::idle;
}

// A question is named first when the session also asks for permission.
std::optional<QString> needReason(const Session &session)
{
    if (hasQuestion(session))
        return QStringLiteral("has a question");
    if (session.harness == HarnessState::asking)
        return QStringLiteral("asks permission");
    return std::nullopt;
}

// Full until workingWindow has passed, then falling in a straight line to lowestFreshness over
// fadeLength seconds. Halfway through the fade it is midway between 1 and lowestFreshness.
double freshness(const Session &session, const QDateTime &now)
{
    const double t = elapsed(session.lastActive, now) - workingWindow;
    if (t <= 0)
        return 1.0;
    return std::max(lowestFreshness, 1.0 - (1.0 - lowestFreshness) * t / fadeLength);
}

// Finished subagents stay in the list for subagentShown seconds, the last moment included.
QList<Subagent> visibleSubagents(const Session &session, const QDateTime &now)
{
    QList<Subagent> out;
    for (const Subagent &a : session.subagents) {
        if (!a.finished || elapsed(*a.finished, now) <= subagentShown)
            out.append(a);
    }
    return out;
}

// Oldest session first; those without claims are listed too, with an empty claim list.
QList<Overview> overview()
{
    QList<Session> all = sessions().values();
    std::stable_sort(all.begin(), all.end(), [](const Session &a, const Session &b) { return a.started < b.started; });
    QList<Overview> out;
    for (const Session &session : all) {
        Overview entry{session, {}};
        for (const auto &[key, c] : claimsOf(session.id))
            entry.claims.append(c);
        out.append(entry);
    }
    return out;
}

// Claim holders come from the claims and visitors from recent visits; a session that is both
// appears once.
QList<Session> sessionsIn(const QUuid &noteID, const QDateTime &now)
{
    QList<int> ids;
    for (const Claim &c : std::as_const(claims())) {
        if (c.noteID == noteID && !ids.contains(c.session))
            ids.append(c.session);
    }
    for (auto [session, seenNotes] : visits().asKeyValueRange()) {
        const auto at = seenNotes.constFind(noteID);
        if (at != seenNotes.cend() && elapsed(*at, now) < visitorWindow && !ids.contains(session))
            ids.append(session);
    }
    // Each status is worked out once before sorting, since it may read notes from the store.
    QList<std::pair<Status, Session>> present;
    for (const int id : ids) {
        const auto session = sessions().constFind(id);
        if (session != sessions().cend())
            present.append({status(*session, now), *session});
    }
    // Sorted by the order of the Status values, then by name.
    std::stable_sort(present.begin(), present.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.name < b.second.name;
    });
    QList<Session> out;
    for (const auto &[s, session] : present)
        out.append(session);
    return out;
}

// Claims left by sessions that are gone don't count.
bool hasWorkingClaims(const QUuid &noteID)
{
    for (const Claim &c : claims())
        if (c.noteID == noteID && sessions().contains(c.session))
            return true;
    return false;
}

// In the map's order, not by line. Claims whose to-do is no longer in this note text are left out.
QList<std::pair<int, Session>> workingLines(const Note &note)
{
    QList<std::pair<int, Session>> out;
    for (auto [key, c] : claims().asKeyValueRange()) {
        if (c.noteID != note.id())
            continue;
        const auto session = sessions().constFind(c.session);
        if (session == sessions().cend())
            continue;
        if (const NoteTask *task = taskWithKey(note, taskKeyOf(key, c)))
            out.append({task->line, *session});
    }
    return out;
}

// Idle leaves the switch and takes the last return.
QString eventWord(Status status)
{
    switch (status) {
    case Status::needsYou: return QStringLiteral("needs_you");
    case Status::working: return QStringLiteral("working");
    case Status::done: return QStringLiteral("done");
    case Status::idle: break;
    }
    return QStringLiteral("idle");
}

// Differs from eventWord only for needsYou, written here with a space and in snapshotWord without
// a break; readers of the three outputs must not mix them up.
QString listingWord(Status status)
{
    return status == Status::needsYou ? QStringLiteral("needs you") : eventWord(status);
}

QString snapshotWord(Status status)
{
    return status == Status::needsYou ? QStringLiteral("needsYou") : eventWord(status);
}

} // namespace AgentSessions
