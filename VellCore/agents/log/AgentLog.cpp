/*
 * Keeps a log in SQLite of what agents changed in notes, and carries suggestions, rejections and
 * undos between that log and the notes. Direct edits are recorded after the fact, while a
 * suggestion waits as a pending row until accept writes it into the note or reject closes it.
 * Accept and undo share one route: read the row, find its note, carry the difference onto the
 * present text, then update the row. The writes clear the count and involvement caches and then
 * signal, so the next question is answered from the database. All functions share one lazily built
 * State.
 */
#include "AgentLog.h"

#include <sqlite3.h>

#include "agents/base/AgentContext.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentIdentity.h"
#include "agents/log/AgentLogDatabase.h"
#include "agents/log/NoteActivity.h"
#include "notes/LineChanges.h"
#include "notes/NoteChange.h"
#include "notes/TextMerge.h"
#include "platform/AppSupport.h"
#include "platform/Canonical.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"

namespace {

using Statement = AgentLogDatabase::Statement;

// What the functions below share. The maps keyed by note and the involvement map are dropped at
// each change of the log; the two keyed by row id survive it, because their entries are checked
// against the row's text before use.
struct State
{
    // Says that opening was tried, not that it worked. A failed open is therefore not repeated at
    // each call, and the log stays unavailable until useDatabase sets another.
    bool opened = false;
    std::shared_ptr<AgentLogDatabase> database;
    bool observing = false;
    QHash<QUuid, int> pending;
    QHash<QUuid, bool> hasChanges;
    std::optional<AgentLog::InvolvementMap> involvement;
    QHash<qint64, std::pair<QString, LineChanges>> lineChanges;
    // A finished comparison with the two texts it was made from, so that a row whose texts have
    // changed since can be told apart.
    struct Shown
    {
        QString before;
        QString after;
        NoteChange change;
    };
    QHash<qint64, Shown> shown;
};

State &state()
{
    static State s;
    return s;
}

// Opens the file on first use and returns null if that fails. State keeps ownership, so the
// pointer is good only until useDatabase replaces the database.
AgentLogDatabase *database()
{
    State &s = state();
    if (!s.opened) {
        s.opened = true;
        AppSupport::migrateIfNeeded();
        auto db = std::make_shared<AgentLogDatabase>(AgentLog::filePath());
        if (db->isOpen())
            s.database = std::move(db);
    }
    return s.database.get();
}

void clearCaches()
{
    State &s = state();
    s.pending.clear();
    s.hasChanges.clear();
    s.involvement.reset();
}

void observe()
{
    State &s = state();
    // Connects once. Without this check each count or involvement query would add one more
    // listener to the same signal.
    if (s.observing)
        return;
    s.observing = true;
    QObject::connect(&NoteActivity::shared(), &NoteActivity::didChange, &NoteActivity::shared(), clearCaches);
}

// What follows every write of the log. The caches go first: a view that redraws on the signal
// may be told before the log's own listener, and must not be answered from them.
void signalChange()
{
    clearCaches();
    NoteActivity::post();
}

bool sameText(const QString &a, const QString &b)
{
    // The exact comparison comes first and spares equal texts the canonical form.
    return a == b || canonicalText(a) == canonicalText(b);
}

// Two missing sessions count as the same one, but a missing session never equals a named one.
// Edits made without a session can thus be merged with each other.
bool sameSession(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return !a && !b;
    return sameText(*a, *b);
}

// Fills in a row that is not stored yet: it has no id until it has been inserted. The path key is
// saved beside the note's id, so that findNote has a second way to the note.
AgentChange newChange(const Note &note, const QString &agent, const std::optional<QString> &session,
                      const QString &before, const QString &after, const QDateTime &at)
{
    AgentChange c;
    c.noteID = note.id();
    c.path = AgentLog::pathKey(note);
    c.agent = agent;
    c.session = session;
    c.at = at;
    c.before = before;
    c.after = after;
    return c;
}

// Gives nothing when there is no database, no such row, or the read fails. Callers treat the three
// alike, as a change that is gone.
std::optional<AgentChange> readChange(qint64 id)
{
    AgentLogDatabase *db = database();
    if (!db)
        return std::nullopt;
    std::optional<AgentChange> found;
    db->read([&](sqlite3 *conn) {
        Statement s(
            conn,
            (QByteArray("SELECT ") + AgentLogDatabase::rowColumns + " FROM agentChange WHERE id = ?").constData());
        s.bind(1, id);
        if (s.step())
            found = s.change();
        return !s.failed();
    });
    return found;
}

std::optional<Note> findNote(const AgentChange &change)
{
    NoteStore &store = AgentContext::current().store;
    if (auto note = store.note(change.noteID))
        return note;
    // The stored path still leads to the note if it is now known under another id. The id is tried
    // first, since the path may have changed instead.
    for (const Note &note : store.notes()) {
        if (AgentLog::pathKey(note) == change.path)
            return note;
    }
    return std::nullopt;
}

// Carries the difference from `base` to `target` over onto `current`.
std::optional<QString> carry(const QString &base, const QString &target, const QString &current)
{
    // The merge takes the current text second, while reapply takes it last. Reapply is tried only
    // when the merge finds no result, and if both fail the caller reports a conflict.
    if (auto merged = TextMerge::merge(base, current, target))
        return merged;
    return AgentEdits::reapply(base, target, current);
}

// The texts are filled in only when the outcome is done: the note as it was just before the write,
// and as it was written.
struct Carried
{
    AgentLog::Outcome outcome;
    QString before;
    QString after;
};

// Finds the change's note and writes `target`'s difference from `base` into it.
Carried rewriteNote(const AgentChange &change, const QString &base, const QString &target)
{
    // Accept passes the row's before and after, undo passes them the other way round. A missing
    // note and a text that can't be loaded both end as gone, and nothing has been written by then.
    const auto note = findNote(change);
    if (!note)
        return {AgentLog::Outcome::gone, {}, {}};
    const auto current = note->loadText(true);
    if (!current)
        return {AgentLog::Outcome::gone, {}, {}};
    const auto next = carry(base, target, *current);
    if (!next)
        return {AgentLog::Outcome::conflict, {}, {}};
    // A text the store could not take is no applied change: the row keeps its state.
    if (!AgentContext::current().store.updateText(note->id(), *next, true))
        return {AgentLog::Outcome::gone, {}, {}};
    return {AgentLog::Outcome::done, *current, *next};
}

// Runs a query whose tail the caller supplies. That tail goes into the SQL as it stands, so values
// belong in bind and not in the text.
QList<AgentChange> selectChanges(const QByteArray &where, const std::function<void(Statement &)> &bind)
{
    QList<AgentChange> out;
    AgentLogDatabase *db = database();
    if (!db)
        return out;
    db->read([&](sqlite3 *conn) {
        Statement s(conn,
                    (QByteArray("SELECT ") + AgentLogDatabase::rowColumns + " FROM agentChange " + where).constData());
        bind(s);
        while (s.step())
            out.append(s.change());
        // A failure halfway empties the list, so callers get the complete result or none and never
        // mistake a part for the whole.
        if (s.failed())
            out.clear();
        return !s.failed();
    });
    return out;
}

int countRows(const Note &note, bool pendingOnly)
{
    AgentLogDatabase *db = database();
    if (!db)
        return 0;
    int count = 0;
    db->read([&](sqlite3 *conn) {
        // Matches by id or by path, as changes(note) does, so a count agrees with the list shown
        // for the note. A row that matches both ways is counted once.
        Statement s(conn,
                    pendingOnly ? "SELECT COUNT(*) FROM agentChange WHERE (noteID = ? OR path = ?) AND pending = 1"
                                : "SELECT COUNT(*) FROM agentChange WHERE noteID = ? OR path = ?");
        s.bind(1, AgentChange::idText(note.id()));
        s.bind(2, AgentLog::pathKey(note));
        if (s.step())
            count = int(s.integer(0));
        return !s.failed();
    });
    return count;
}

} // namespace

QString AgentLog::filePath()
{
    return AppSupport::directory() + QStringLiteral("/agent-changes.sqlite");
}

// The first call may open the database, as it asks for it in the same way as a read or write does.
bool AgentLog::isAvailable()
{
    return database() != nullptr;
}

// A null or unopened database switches the log off. Marking it as opened keeps database() from
// falling back to the default file.
void AgentLog::useDatabase(std::shared_ptr<AgentLogDatabase> db)
{
    State &s = state();
    s.opened = true;
    s.database = db && db->isOpen() ? std::move(db) : nullptr;
    clearCaches();
    // Row ids start over in another database, so comparisons kept under the old ids must go as
    // well.
    s.lineChanges.clear();
    s.shown.clear();
}

// A note without a file is keyed by its id text, so the path column is filled for such notes too.
QString AgentLog::pathKey(const Note &note)
{
    return note.fileURL() ? *note.fileURL() : AgentChange::idText(note.id());
}

// Logs an edit that is already in the note, either as a new row or by extending the latest one. An
// edit that leaves the text the same is not logged.
void AgentLog::record(const Note &note, const QString &agent, const std::optional<QString> &session,
                      const QString &before, const QString &after, const QDateTime &at)
{
    if (sameText(before, after))
        return;
    AgentLogDatabase *db = database();
    if (!db)
        return;
    const double seconds = double(at.toMSecsSinceEpoch()) / 1000.0;
    db->write([&](sqlite3 *conn) {
        // Old rows are cleared out as part of each recorded edit, measured from the edit's own
        // time. This comes before the lookup, so an expired row can't be extended.
        Statement expire(conn, "DELETE FROM agentChange WHERE at < ?");
        expire.bind(1, seconds - retentionSeconds);
        expire.step();
        if (expire.failed())
            return false;

        std::optional<AgentChange> latest;
        {
            // The inner scope ends this query before the same connection updates or removes the
            // row it has read.
            Statement s(conn,
                        (QByteArray("SELECT ") + AgentLogDatabase::rowColumns
                         + " FROM agentChange WHERE noteID = ? ORDER BY at DESC LIMIT 1")
                            .constData());
            s.bind(1, AgentChange::idText(note.id()));
            if (s.step())
                latest = s.change();
            if (s.failed())
                return false;
        }
        // Only an unbroken run is merged: the same agent and session, an applied row, and a text
        // that starts where the last one ended. If something else changed the note in between, the
        // texts differ and a new row begins.
        if (latest && sameText(latest->agent, agent) && sameSession(latest->session, session) && latest->isApplied()
            && sameText(latest->after, before) && latest->at.msecsTo(at) < qint64(mergeWindowSeconds * 1000)) {
            latest->after = after;
            // Moving the time along lets the window slide, so a series of quick edits stays one
            // row even when it lasts longer than the window as a whole.
            latest->at = at;
            // Edits from A to B and B to C become one row from A to C. If the next goes from C
            // back to A, nothing is left to show and the row is removed.
            if (sameText(latest->before, latest->after))
                return AgentLogDatabase::remove(conn, *latest->id);
            return AgentLogDatabase::update(conn, *latest);
        }
        AgentChange change = newChange(note, agent, session, before, after, at);
        return AgentLogDatabase::insert(conn, change);
    });
    signalChange();
}

// Stores a proposed edit without touching the note. Suggestions are never merged, so each can be
// accepted or rejected by its own id.
std::optional<qint64> AgentLog::suggest(const Note &note, const QString &agent, const std::optional<QString> &session,
                                        const QString &before, const QString &after, const QDateTime &at)
{
    if (sameText(before, after))
        return std::nullopt;
    AgentLogDatabase *db = database();
    if (!db)
        return std::nullopt;
    AgentChange change = newChange(note, agent, session, before, after, at);
    change.pending = true;
    const bool stored = db->write([&](sqlite3 *conn) { return AgentLogDatabase::insert(conn, change); });
    signalChange();
    // The id is read after the insert, which receives the change to complete it. Nothing is
    // returned when the row could not be stored.
    return stored ? change.id : std::nullopt;
}

AgentLog::Outcome AgentLog::accept(qint64 id)
{
    auto change = readChange(id);
    if (!change || !change->pending)
        return Outcome::gone;
    // The note is rewritten before the row is touched, so after a conflict the row is still
    // pending and can be tried again.
    const Carried carried = rewriteNote(*change, change->before, change->after);
    if (carried.outcome != Outcome::done)
        return carried.outcome;
    change->pending = false;
    // The row takes over the texts actually replaced and written, which may differ from those
    // suggested if the note had moved on. A later undo then starts from what really happened.
    change->before = carried.before;
    change->after = carried.after;
    // An accepted change counts from its acceptance, so it moves to the front of the lists sorted
    // by time.
    change->at = Clock::now();
    // The database pointer needs no check here: the row was read through it a moment ago.
    database()->write([&](sqlite3 *conn) { return AgentLogDatabase::update(conn, *change); });
    signalChange();
    return Outcome::done;
}

void AgentLog::reject(qint64 id)
{
    auto change = readChange(id);
    if (!change || !change->pending)
        return;
    // Pending must be cleared along with setting rejected, or the row would still be counted as
    // waiting. The suggested texts stay in it.
    change->pending = false;
    change->rejected = true;
    database()->write([&](sqlite3 *conn) { return AgentLogDatabase::update(conn, *change); });
    signalChange();
}

AgentLog::Outcome AgentLog::undo(qint64 id)
{
    auto change = readChange(id);
    if (!change || !change->isApplied())
        return Outcome::gone;
    // Carries the reverse difference onto the note as it is now, so edits made elsewhere in it
    // since then are kept where both can stand.
    const Carried carried = rewriteNote(*change, change->after, change->before);
    if (carried.outcome != Outcome::done)
        return carried.outcome;
    // Only the flag changes. The row keeps its texts and its time, and so its place in the list,
    // and a second undo finds it no longer applied.
    change->undone = true;
    database()->write([&](sqlite3 *conn) { return AgentLogDatabase::update(conn, *change); });
    signalChange();
    return Outcome::done;
}

int AgentLog::pendingCount(const Note &note)
{
    // The listener has to be in place before a count is cached, or a change announced elsewhere
    // would leave the old number standing.
    observe();
    State &s = state();
    const auto it = s.pending.constFind(note.id());
    if (it != s.pending.constEnd())
        return it.value();
    const int count = countRows(note, true);
    // Zero is stored as well, so notes without suggestions don't query the database at each
    // redraw.
    s.pending.insert(note.id(), count);
    return count;
}

bool AgentLog::hasChanges(const Note &note)
{
    observe();
    State &s = state();
    const auto it = s.hasChanges.constFind(note.id());
    if (it != s.hasChanges.constEnd())
        return it.value();
    const bool any = countRows(note, false) > 0;
    s.hasChanges.insert(note.id(), any);
    return any;
}

QList<AgentChange> AgentLog::changes(const Note &note)
{
    return selectChanges("WHERE noteID = ? OR path = ? ORDER BY at DESC", [&note](Statement &s) {
        s.bind(1, AgentChange::idText(note.id()));
        s.bind(2, pathKey(note));
    });
}

QList<AgentChange> AgentLog::changes(const QString &session, const QString &agent, int limit)
{
    // One agent can appear in the log under several spellings, and each gets its own placeholder.
    const QStringList names = AgentIdentity::spellings(agent);
    QByteArray where = "WHERE session = ? AND agent IN (";
    for (qsizetype i = 0; i < names.size(); ++i)
        where += i ? ", ?" : "?";
    where += ") ORDER BY at DESC LIMIT ?";
    return selectChanges(where, [&](Statement &s) {
        s.bind(1, session);
        // With two spellings the session is parameter 1, the names are 2 and 3, and the limit is
        // 4. The binding order must follow the order of the question marks above.
        int index = 2;
        for (const QString &name : names)
            s.bind(index++, name);
        s.bind(index, qint64(limit));
    });
}

QList<AgentChange> AgentLog::recentChanges(int limit)
{
    return selectChanges("ORDER BY at DESC LIMIT ?", [limit](Statement &s) { s.bind(1, qint64(limit)); });
}

// Maps a note id and line text, joined by a bar, to the agents that touched that line. The
// reference is valid only until the next change clears the cache, so callers shouldn't keep it.
const AgentLog::InvolvementMap &AgentLog::involvement()
{
    observe();
    State &s = state();
    if (s.involvement)
        return *s.involvement;
    InvolvementMap map;
    // Only the rows read now stay cached: rows that expired or fell out of the window leave it.
    QHash<qint64, std::pair<QString, LineChanges>> cache;
    const QList<AgentChange> rows = recentChanges(involvementRows);
    for (const AgentChange &row : rows) {
        // Suggested, rejected and undone changes are not part of the note's text, so they give
        // nobody a share in its lines.
        if (!row.isApplied())
            continue;
        LineChanges lines;
        const auto cached = row.id ? s.lineChanges.constFind(*row.id) : s.lineChanges.constEnd();
        if (cached != s.lineChanges.constEnd() && cached->first == row.after)
            lines = cached->second;
        else
            lines = LineChanges(row.before, row.after);
        if (row.id)
            cache.insert(*row.id, {row.after, lines});
        // The order matters when a line is in more than one list: the first label is kept for that
        // agent and session, so "ticked this off" wins over "added this".
        const std::pair<const QStringList *, const char *> lists[] = {{&lines.completed, "ticked this off"},
                                                                      {&lines.added, "added this"},
                                                                      {&lines.edited, "changed this"},
                                                                      {&lines.reopened, "unticked this"}};
        for (const auto &[list, label] : lists) {
            for (const QString &line : *list) {
                QList<Involvement> &entries = map[AgentChange::idText(row.noteID) + u'|' + line];
                // Rows come newest first, so an entry already there is the more recent one. If a
                // session adds a line and ticks it off in a later row, only the tick is shown.
                const bool known = std::any_of(entries.cbegin(), entries.cend(), [&row](const Involvement &e) {
                    return e.agent == row.agent && e.session == row.session;
                });
                if (!known)
                    entries.append({row.agent, row.session, QString::fromLatin1(label)});
            }
        }
    }
    s.lineChanges = std::move(cache);
    s.involvement = std::move(map);
    return *s.involvement;
}

NoteChange AgentLog::noteChange(const AgentChange &change)
{
    // A change that isn't stored has no id to keep a comparison under, so it is worked out each
    // time.
    if (!change.id)
        return change.asNoteChange();
    QHash<qint64, State::Shown> &shown = state().shown;
    const auto found = shown.constFind(*change.id);
    // Both texts are checked, since merging an edit changes a row's after and accepting a
    // suggestion can change both under the same id.
    if (found != shown.constEnd() && found->before == change.before && found->after == change.after) {
        // The comparison is the same; what may have moved is the row's time.
        NoteChange out = found->change;
        out.at = change.at;
        out.author = change.agent;
        out.relPath = change.path;
        out.noteID = change.noteID;
        return out;
    }
    // When full, the cache is emptied as a whole, which limits its size without tracking which
    // entries were used last.
    if (shown.size() >= keptComparisons)
        shown.clear();
    NoteChange out = change.asNoteChange();
    shown.insert(*change.id, {change.before, change.after, out});
    return out;
}
