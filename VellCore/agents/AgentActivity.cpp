/*
 * Publishes the live state of agent sessions and recent changes as JSON through a sink. Signals
 * from the sessions and the change log reach schedule(), which starts a one-shot timer; when it
 * fires, publish() has snapshot() gather the data and toJson() turn it into text. The sink is
 * called when the content differs from the last text it accepted, the time stamp aside. Call
 * start() to connect the signals; without a sink publish() returns at once. The diff cache and the
 * last accepted text live on from one publish to the next.
 */
#include "agents/AgentActivity.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "agents/AgentBridge.h"
#include "agents/AgentLog.h"
#include "agents/AgentSessions.h"
#include "agents/AgentStore.h"
#include "agents/NoteActivity.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"

namespace {

// Seconds since the epoch with the milliseconds kept as a fraction: 1500 ms becomes 1.5.
double activitySeconds(const QDateTime &at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

QJsonArray activityStrings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// An empty optional leaves its key out of the object instead of writing null, so a reader has to
// test for the key.
template<class T>
void activityPutOptional(QJsonObject &o, const char *key, const std::optional<T> &value)
{
    if (value)
        o.insert(QLatin1String(key), *value);
}

} // namespace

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

AgentActivityPublisher &AgentActivityPublisher::shared()
{
    // Created at the first call and not deleted, so it isn't destroyed with the other statics at
    // exit.
    static auto *publisher = new AgentActivityPublisher();
    return *publisher;
}

AgentActivityPublisher::AgentActivityPublisher(int delay, QObject *parent)
    : QObject(parent)
    , m_serving(&AgentBridge::isServing)
{
    // Single shot, so each publish needs a new change to set it off.
    m_pending.setSingleShot(true);
    m_pending.setInterval(delay);
    connect(&m_pending, &QTimer::timeout, this, &AgentActivityPublisher::publish);
}

void AgentActivityPublisher::start()
{
    // A second call returns here, so each signal stays connected once.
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
    // An empty m_serving counts as not serving. The test is made when a change comes in, not when
    // the timer fires.
    if (!m_serving || !m_serving())
        return;
    // One publish per burst, counted from its first change.
    if (m_pending.isActive())
        return;
    // A running timer isn't restarted, so steady changes can't put the publish off. With a delay
    // of 1000 ms, changes at 0, 400 and 900 ms give one publish at about 1000 ms.
    m_pending.start();
}

AgentActivity AgentActivityPublisher::snapshot(const QDateTime &now)
{
    AgentActivity out;
    out.updated = now;
    NoteStore &notes = AgentStore::get();
    for (const AgentSessions::Overview &entry : AgentSessions::overview()) {
        const AgentSessions::Session &s = entry.session;
        AgentActivity::SessionInfo info;
        info.name = s.name;
        info.agent = s.agent;
        info.project = s.project;
        // The status is worked out for the moment passed in, so all sessions in one snapshot are
        // judged against the same time.
        info.status = AgentSessions::snapshotWord(AgentSessions::status(s, now));
        info.lastActive = s.lastActive;
        const auto claim = AgentSessions::current(s);
        const auto target = AgentSessions::target(s);
        // A claim gives both task and note title. Without one the title comes from the target note
        // if the store has it, and the task stays unset.
        if (claim) {
            info.task = claim->first.task;
            info.note = claim->first.noteTitle;
        } else if (target) {
            if (const auto note = notes.note(target->first))
                info.note = note->title();
        }
        // The ID and line come from the target in either case, so a session with a claim but no
        // target has a title and no place to open.
        if (target) {
            info.noteID = AgentChange::idText(target->first);
            info.line = target->second;
        }
        out.sessions.append(info);
    }
    if (AgentLog::isAvailable()) {
        for (const AgentChange &row : AgentLog::recentChanges(changeLimit))
            out.changes.append(change(row));
    }
    return out;
}

AgentActivity::Change AgentActivityPublisher::change(const AgentChange &row)
{
    AgentActivity::Change c;
    c.id = row.id.value_or(0);
    c.agent = row.agent;
    c.session = row.session;
    c.at = row.at;
    // A note the store doesn't return is named after its file, without the last suffix:
    // "Plan.v2.md" gives "Plan.v2".
    if (const auto note = AgentStore::get().note(row.noteID))
        c.note = note->title();
    else
        c.note = QFileInfo(row.path).completeBaseName();
    LineChanges lines;
    // A cached diff counts while the row's after text is the same; a row whose text has moved on
    // is compared again and its entry replaced. A row without an ID has no cache key and is
    // compared each time.
    const auto cached = row.id ? m_diffCache.constFind(*row.id) : m_diffCache.constEnd();
    if (cached != m_diffCache.constEnd() && cached->first == row.after) {
        lines = cached->second;
    } else {
        lines = LineChanges(row.before, row.after);
        if (row.id)
            m_diffCache.insert(*row.id, {row.after, lines});
    }
    // The lists are cut after the cache is filled, so the cache holds them in full.
    c.added = lines.added.mid(0, linesPerList);
    c.completed = lines.completed.mid(0, linesPerList);
    c.edited = lines.edited.mid(0, linesPerList);
    c.removed = lines.removed.mid(0, linesPerList);
    // The first flag that is set wins: a row both pending and undone is reported as "suggested".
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
    // The time stamp is fixed at the epoch for the comparison, since a real one would make each
    // text differ from the last. The sessions' lastActive times stay in, so activity in a session
    // alone is enough for a new write.
    activity.updated = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const QString timeless = QString::fromUtf8(QJsonDocument(activity.toJson()).toJson(QJsonDocument::Compact));
    if (m_lastJSON == timeless)
        return;
    activity.updated = Clock::now();
    // Without the database nothing was written, so the same content is tried again next time; a
    // write that failed is not.
    if (m_sink(QString::fromUtf8(QJsonDocument(activity.toJson()).toJson(QJsonDocument::Compact))))
        m_lastJSON = timeless;
}
