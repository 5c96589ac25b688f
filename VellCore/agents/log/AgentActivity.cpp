/*
 * Builds a snapshot of the agent sessions and the newest logged changes, sends it out as JSON, and
 * reads such a snapshot back. On the sending side a change signal starts a timer; when that fires,
 * the snapshot is gathered from the sessions, the note store and the log, compared with the last
 * text written, and handed to the sink. On the reading side a text becomes a whole AgentActivity
 * or nothing, and the one kept in g_remote answers questions about a single to-do. Writer and
 * reader share key names and units, so a field changed in one must change in the other.
 */
#include "agents/log/AgentActivity.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

#include "agents/base/AgentContext.h"
#include "agents/base/AgentSessions.h"
#include "agents/log/AgentLog.h"
#include "agents/log/NoteActivity.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"

namespace {

// Finds a to-do by its key, or gives null when the note no longer holds it. The caller keeps the
// note in scope for as long as it reads the pointer.
const NoteTask *taskWithKey(const Note &note, const QString &key)
{
    for (const NoteTask &task : note.tasks()) {
        if (task.key() == key)
            return &task;
    }
    return nullptr;
}

// Where a session is at: the to-do it works on, else the note it last visited, else where its
// last change in the log begins.
std::optional<std::pair<QUuid, int>> placeOf(const AgentSessions::Session &session)
{
    NoteStore &store = AgentContext::current().store;
    // A claim counts only while its note is still in the store; otherwise the search goes on to
    // the last visit.
    if (const auto working = AgentSessions::current(session)) {
        if (const auto note = store.note(working->first.noteID)) {
            const NoteTask *task = taskWithKey(*note, working->second);
            return std::pair{note->id(), task ? task->line : 0};
        }
    }
    if (const auto visited = AgentSessions::lastNote(session); visited && store.note(*visited))
        return std::pair{*visited, AgentSessions::lastLine(session, *visited).value_or(0)};
    // One row is enough, because the log answers newest first. The line is worked out from that
    // row's two texts, not from the note as it reads now.
    const QList<AgentChange> changes = AgentLog::changes(session.name, session.agent, 1);
    if (!changes.isEmpty() && store.note(changes.first().noteID))
        return std::pair{changes.first().noteID,
                         AgentSessions::firstChangedLine(changes.first().before, changes.first().after)};
    return std::nullopt;
}

// Seconds with the milliseconds as a fraction: 1500 ms becomes 1.5. Fields::asDate turns it back
// by multiplying and rounding, so the two must keep the same unit.
double activitySeconds(const QDateTime &at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

QJsonArray activityStrings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// Leaves the key out when there is no value, rather than writing null. The reader takes both as
// absent, but publish compares texts, so one form has to be kept.
template<class T>
void activityPutOptional(QJsonObject &o, const char *key, const std::optional<T> &value)
{
    if (value)
        o.insert(QLatin1String(key), *value);
}

} // namespace

// QJsonObject keeps its keys sorted, so equal snapshots give equal text whatever the order of the
// inserts. The duplicate check in publish rests on that.
QJsonObject AgentActivity::toJson() const
{
    QJsonArray sessionList;
    for (const SessionInfo &s : sessions) {
        QJsonObject o{{QStringLiteral("name"), s.name},
                      {QStringLiteral("agent"), s.agent},
                      {QStringLiteral("project"), s.project},
                      {QStringLiteral("status"), s.status},
                      {QStringLiteral("lastActive"), activitySeconds(s.lastActive)}};
        activityPutOptional(o, "task", s.task);
        activityPutOptional(o, "note", s.note);
        activityPutOptional(o, "noteID", s.noteID);
        activityPutOptional(o, "line", s.line);
        sessionList.append(o);
    }
    QJsonArray changeList;
    for (const Change &c : changes) {
        QJsonObject o{{QStringLiteral("id"), c.id},
                      {QStringLiteral("agent"), c.agent},
                      {QStringLiteral("note"), c.note},
                      {QStringLiteral("at"), activitySeconds(c.at)},
                      {QStringLiteral("added"), activityStrings(c.added)},
                      {QStringLiteral("completed"), activityStrings(c.completed)},
                      {QStringLiteral("edited"), activityStrings(c.edited)},
                      {QStringLiteral("removed"), activityStrings(c.removed)},
                      {QStringLiteral("state"), c.state}};
        activityPutOptional(o, "session", c.session);
        activityPutOptional(o, "noteID", c.noteID);
        activityPutOptional(o, "line", c.line);
        changeList.append(o);
    }
    return {{QStringLiteral("updated"), activitySeconds(updated)},
            {QStringLiteral("sessions"), sessionList},
            {QStringLiteral("changes"), changeList}};
}

// ---- Reading a snapshot ----

namespace {

// One object's fields as the snapshot's rules read them: a required key missing or of the wrong
// type fails the reader, an optional one may be missing or null.
class Fields
{
public:
    // Keeps its own copy of the object, so it can be built from a temporary such as v.toObject().
    explicit Fields(const QJsonObject &object) : m_object(object) { }
    bool ok() const { return m_ok; }

    // After a failure the getters still return a plain default and reading goes on. A default may
    // therefore stand for a missing key, and the caller must ask ok() before it uses the result.
    QString text(const char *key) { return required(key, &Fields::asText).value_or(QString()); }
    QDateTime date(const char *key) { return required(key, &Fields::asDate).value_or(QDateTime()); }
    qint64 integer(const char *key) { return required(key, &Fields::asInteger).value_or(0); }
    QStringList texts(const char *key) { return required(key, &Fields::asTexts).value_or(QStringList()); }
    std::optional<QString> optionalText(const char *key) { return optional(key, &Fields::asText); }
    std::optional<int> optionalLine(const char *key)
    {
        const std::optional<qint64> n = optional(key, &Fields::asInteger);
        // A line beyond the range of int fails the reader instead of being cut down: 4294967296
        // would otherwise turn into 0, which looks like a real line.
        if (n && (*n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())) {
            m_ok = false;
            return std::nullopt;
        }
        return n ? std::optional<int>(int(*n)) : std::nullopt;
    }

private:
    template<class T>
    std::optional<T> required(const char *key, std::optional<T> (*as)(const QJsonValue &))
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        // A missing key never reaches the converter. A null does, and fails there, since it is no
        // string, number or array.
        std::optional<T> out = v.isUndefined() ? std::nullopt : as(v);
        // Once false, m_ok stays false, so a later good field can't hide an earlier bad one.
        m_ok = m_ok && out.has_value();
        return out;
    }
    template<class T>
    std::optional<T> optional(const char *key, std::optional<T> (*as)(const QJsonValue &))
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // A value that is present must still have the right type: a number where an optional text
        // belongs fails the reader and is not taken as absent.
        std::optional<T> out = as(v);
        m_ok = m_ok && out.has_value();
        return out;
    }
    static std::optional<QString> asText(const QJsonValue &v)
    {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    static std::optional<QDateTime> asDate(const QJsonValue &v)
    {
        // The bound keeps the multiplication below within a qint64: 1e13 seconds is 1e16
        // milliseconds, while the type holds about 9.2e18.
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 1e13)
            return std::nullopt;
        // Rounds rather than truncates, because a fraction of a second times 1000 can land just
        // below the whole millisecond it came from.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(v.toDouble() * 1000.0)), Qt::UTC);
    }
    static std::optional<qint64> asInteger(const QJsonValue &v)
    {
        // A whole number within what a double holds exactly; 1.5 is no integer.
        const double d = v.toDouble();
        if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9007199254740992.0)
            return std::nullopt;
        return qint64(d);
    }
    // An empty array is a valid empty list, but one item that is not a string rejects the whole
    // list, so no entry is dropped unnoticed.
    static std::optional<QStringList> asTexts(const QJsonValue &v)
    {
        if (!v.isArray())
            return std::nullopt;
        QStringList out;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isString())
                return std::nullopt;
            out << item.toString();
        }
        return out;
    }

    QJsonObject m_object;
    bool m_ok = true;
};

// The last snapshot handed to setRemote. It is replaced as a whole, so pointers into its lists
// don't outlive the next call.
std::optional<AgentActivity> g_remote;

} // namespace

// Works from the outside in and stops at the first object that fails. Words such as the status or
// state are only checked to be strings, so an unfamiliar one gets through.
std::optional<AgentActivity> AgentActivity::fromJson(const QByteArray &json)
{
    // Text that can't be parsed gives a null document, which the object check turns away together
    // with arrays.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    const QJsonValue sessionList = top.value(QStringLiteral("sessions"));
    const QJsonValue changeList = top.value(QStringLiteral("changes"));
    if (!sessionList.isArray() || !changeList.isArray())
        return std::nullopt;
    Fields head(top);
    AgentActivity out;
    out.updated = head.date("updated");
    if (!head.ok())
        return std::nullopt;
    for (const QJsonValue &v : sessionList.toArray()) {
        if (!v.isObject())
            return std::nullopt;
        Fields f(v.toObject());
        SessionInfo s;
        s.name = f.text("name");
        s.agent = f.text("agent");
        s.project = f.text("project");
        s.status = f.text("status");
        s.task = f.optionalText("task");
        s.note = f.optionalText("note");
        s.lastActive = f.date("lastActive");
        s.noteID = f.optionalText("noteID");
        s.line = f.optionalLine("line");
        // One check after all the fields is enough, as the reader remembers any failure. A single
        // bad session rejects the snapshot, including the sessions already appended.
        if (!f.ok())
            return std::nullopt;
        out.sessions.append(s);
    }
    for (const QJsonValue &v : changeList.toArray()) {
        if (!v.isObject())
            return std::nullopt;
        Fields f(v.toObject());
        Change c;
        c.id = f.integer("id");
        c.agent = f.text("agent");
        c.session = f.optionalText("session");
        c.note = f.text("note");
        c.at = f.date("at");
        c.added = f.texts("added");
        c.completed = f.texts("completed");
        c.edited = f.texts("edited");
        c.removed = f.texts("removed");
        c.state = f.text("state");
        c.noteID = f.optionalText("noteID");
        c.line = f.optionalLine("line");
        if (!f.ok())
            return std::nullopt;
        out.changes.append(c);
    }
    return out;
}

// Returns a reference to the stored optional, so a caller that holds on to it sees what a later
// setRemote puts there.
const std::optional<AgentActivity> &AgentActivity::remote()
{
    return g_remote;
}

void AgentActivity::setRemote(std::optional<AgentActivity> activity)
{
    g_remote = std::move(activity);
}

std::optional<AgentActivity::SessionInfo> AgentActivity::remoteSession(const QString &task, const QString &note)
{
    if (!g_remote)
        return std::nullopt;
    for (const SessionInfo &s : g_remote->sessions) {
        // A session without a note differs from every title, so it drops out here as well. The
        // task must be present before it is dereferenced below.
        if (s.status == QLatin1String("idle") || s.note != note || !s.task)
            continue;
        // Matching prefixes in both directions allows for a text that was shortened or extended on
        // one side: "Call Ann" matches "Call Ann today", but "Ann today" does not.
        if (*s.task == task || s.task->startsWith(task) || task.startsWith(*s.task))
            return s;
    }
    return std::nullopt;
}

QList<AgentActivity::RemoteChange> AgentActivity::remoteChanges(const QString &task, const QString &note)
{
    QList<RemoteChange> out;
    if (!g_remote)
        return out;
    // Looks for the text anywhere in the line, unlike remoteSession, which compares beginnings.
    // List marks or other text around the to-do don't prevent a match.
    const auto holds = [&task](const QStringList &lines) {
        return std::any_of(lines.cbegin(), lines.cend(), [&task](const QString &line) { return line.contains(task); });
    };
    for (const Change &c : g_remote->changes) {
        if (c.note != note || c.state != QLatin1String("applied"))
            continue;
        QString what;
        // A change gets one label, and the order decides which. With "Buy milk" in completed and
        // "Buy milk and eggs" in added, the answer for "Buy milk" is "ticked this off". Removed
        // lines are not looked at.
        if (holds(c.completed))
            what = QStringLiteral("ticked this off");
        else if (holds(c.added))
            what = QStringLiteral("added this");
        else if (holds(c.edited))
            what = QStringLiteral("edited this");
        else
            continue;
        // The snapshot lists its changes newest first, so the entry kept for an agent and session
        // is its latest one. Two sessions of the same agent are listed separately.
        const bool listed = std::any_of(out.cbegin(), out.cend(), [&c](const RemoteChange &r) {
            return r.agent == c.agent && r.session == c.session;
        });
        if (!listed)
            out.append({c.agent, c.session, what});
    }
    return out;
}

// ---- Publishing ----

AgentActivityPublisher &AgentActivityPublisher::shared()
{
    // Created on first use and never deleted, so its timer isn't torn down among the static
    // objects when the program exits.
    static auto *publisher = new AgentActivityPublisher();
    return *publisher;
}

AgentActivityPublisher::AgentActivityPublisher(int delay, QObject *parent) : QObject(parent)
{
    // A single-shot timer is inactive again once it has fired, which is what lets schedule() begin
    // the next burst.
    m_pending.setSingleShot(true);
    m_pending.setInterval(delay);
    connect(&m_pending, &QTimer::timeout, this, &AgentActivityPublisher::publish);
}

void AgentActivityPublisher::start()
{
    // A second call would connect both signals again and run schedule() twice for each change.
    if (m_started)
        return;
    m_started = true;
    // The change log posts after each of its writes; sessions after hello, touch, names, claims,
    // visits and ends.
    connect(&NoteActivity::shared(), &NoteActivity::didChange, this, &AgentActivityPublisher::schedule);
    connect(&AgentSessions::notifier(), &AgentSessions::Notifier::didChange, this, &AgentActivityPublisher::schedule);
}

void AgentActivityPublisher::schedule()
{
    // Asked at each signal, so a copy that starts or stops serving later is handled without
    // another start().
    if (!m_serving || !m_serving())
        return;
    // One publish per burst, counted from its first change.
    if (m_pending.isActive())
        return;
    // The running timer is not restarted. With the 4 s delay, changes at 0, 1 and 3 s give one
    // publish at 4 s, and steady activity can't put it off forever.
    m_pending.start();
}

// Reads the sessions and the log afresh and changes nothing but the diff cache. The same now is
// used for each status, so the sessions are judged at one moment.
AgentActivity AgentActivityPublisher::snapshot(const QDateTime &now)
{
    AgentActivity out;
    out.updated = now;
    NoteStore &notes = AgentContext::current().store;
    for (const AgentSessions::Overview &entry : AgentSessions::overview()) {
        const AgentSessions::Session &s = entry.session;
        AgentActivity::SessionInfo info;
        info.name = s.name;
        info.agent = s.agent;
        info.project = s.project;
        info.status = AgentSessions::snapshotWord(AgentSessions::status(s, now));
        info.lastActive = s.lastActive;
        const auto claim = AgentSessions::current(s);
        const auto target = placeOf(s);
        // A claim supplies the task and the title recorded with it. Without one, only the title of
        // the place found is given and the task stays absent.
        if (claim) {
            info.task = claim->first.task;
            info.note = claim->first.noteTitle;
        } else if (target) {
            if (const auto note = notes.note(target->first))
                info.note = note->title();
        }
        if (target) {
            info.noteID = AgentChange::idText(target->first);
            info.line = target->second;
        }
        out.sessions.append(info);
    }
    // With no log database the snapshot still goes out, with its sessions and an empty list of
    // changes.
    if (AgentLog::isAvailable()) {
        for (const AgentChange &row : AgentLog::recentChanges(changeLimit))
            out.changes.append(change(row));
    }
    return out;
}

// Turns a log row into its short published form. The full texts before and after stay here; only
// the lists of changed lines are passed on.
AgentActivity::Change AgentActivityPublisher::change(const AgentChange &row)
{
    AgentActivity::Change c;
    c.id = row.id.value_or(0);
    c.agent = row.agent;
    c.session = row.session;
    c.at = row.at;
    // Prefers the note's present title. For a note that is gone, the file name without its last
    // suffix stands in: "Plan.v2.md" gives "Plan.v2".
    if (const auto note = AgentContext::current().store.note(row.noteID))
        c.note = note->title();
    else
        c.note = QFileInfo(row.path).completeBaseName();
    LineChanges lines;
    const auto cached = row.id ? m_diffCache.constFind(*row.id) : m_diffCache.constEnd();
    // The log can fold a further edit into a row and keep its id, so an id alone doesn't prove
    // that the diff still fits. The text after the change must match too.
    if (cached != m_diffCache.constEnd() && cached->first == row.after) {
        lines = cached->second;
    } else {
        lines = LineChanges(row.before, row.after);
        if (row.id)
            m_diffCache.insert(*row.id, {row.after, lines});
    }
    // The cut is made on the copy that is sent, so the cache keeps the full lists. Of nine added
    // lines the first six are published.
    c.added = lines.added.mid(0, linesPerList);
    c.completed = lines.completed.mid(0, linesPerList);
    c.edited = lines.edited.mid(0, linesPerList);
    c.removed = lines.removed.mid(0, linesPerList);
    // The first flag that is set wins, so a pending row reads "suggested" whatever else it
    // carries. "applied" is what remains when no flag is set.
    c.state = row.pending ? QStringLiteral("suggested")
        : row.rejected    ? QStringLiteral("rejected")
        : row.undone      ? QStringLiteral("undone")
                          : QStringLiteral("applied");
    c.noteID = AgentChange::idText(row.noteID);
    c.line = AgentSessions::firstChangedLine(row.before, row.after);
    return c;
}

void AgentActivityPublisher::publish()
{
    if (!m_sink)
        return;
    const QDateTime now = Clock::now();
    AgentActivity activity = snapshot(now);
    // The time is set to a fixed value for the comparison; with the real one, no two texts would
    // be equal and every publish would write.
    activity.updated = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const QString timeless = QString::fromUtf8(QJsonDocument(activity.toJson()).toJson(QJsonDocument::Compact));
    // Before the first successful write m_lastJSON is empty and equals no text, so the first
    // snapshot goes to the sink.
    if (m_lastJSON == timeless)
        return;
    activity.updated = Clock::now();
    // Without the database nothing was written, so the same content is tried again next time; a
    // write that failed is not.
    if (m_sink(QString::fromUtf8(QJsonDocument(activity.toJson()).toJson(QJsonDocument::Compact))))
        m_lastJSON = timeless;
}
