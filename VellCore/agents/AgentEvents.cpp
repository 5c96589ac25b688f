/*
 * Keeps a numbered feed of events about notes, to-dos, sessions and views, and answers queries on
 * it. After start(), a change in the note store restarts a debounce timer, and diffNotes() then
 * compares the notes with a stored baseline and appends an event for each difference it reports.
 * Session and view events are appended directly. append() gives every event its number and time
 * and calls the listeners, and matching() and record() serve the readers. All of it shares one
 * Feed, whose baseline must be filled before events are wanted, which start() does.
 */
#include "AgentEvents.h"

#include <QTimer>

#include "agents/AgentAPI.h"
#include "agents/AgentAccess.h"
#include "agents/AgentChange.h"
#include "agents/AgentIdentity.h"
#include "agents/AgentStore.h"
#include "platform/Clock.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"

namespace AgentEvents {

namespace {

// A note as the last pass saw it. Its to-dos are the note's own list, shared rather than copied into
// a map: a library's to-dos would otherwise be held twice. The map is made only for a note that
// changed since.
struct Seen
{
    // An unchanged time means the note is skipped without looking at its to-dos.
    QDateTime modified;
    QList<NoteTask> tasks;
};

// The to-dos by key (a later one of the same key wins) and the keys in the order first written.
QHash<QString, TaskState> taskStates(const QList<NoteTask> &tasks, QStringList *order = nullptr)
{
    QHash<QString, TaskState> states;
    states.reserve(tasks.size());
    for (const NoteTask &task : tasks) {
        // The order takes a key at its first sight, while the state below is overwritten: keys A,
        // B, A give the order A, B with the state of the second A.
        if (order && !states.contains(task.key))
            order->append(task.key);
        states.insert(task.key, TaskState{task.done, task.line, task.text, task.assignee});
    }
    return states;
}

struct Feed
{
    // Number of the newest event. It isn't lowered when old events are dropped, so a reader's
    // position stays valid.
    int latest = 0;
    QList<Event> events;
    QHash<QUuid, Seen> baseline;
    // Who last wrote each note, used to fill in "by" and emptied at the end of each pass.
    QHash<QUuid, QString> lastWriter;
    QHash<QUuid, std::function<void(const Event &)>> listeners;
    // Looked up by the agent's name in lower case.
    QHash<QString, QDateTime> listening;
    QTimer *debounce = nullptr;
};

Feed &feed()
{
    static Feed f;
    return f;
}

Event todoEvent(const QString &type, const Note &note, const TaskState &state, const std::optional<QString> &by)
{
    Event e;
    e.type = type;
    e.noteID = note.id();
    e.note = AgentAPI::notePath(note);
    e.folder = note.folderPath();
    e.todo = state.text;
    e.line = state.line;
    e.assignee = state.assignee;
    e.by = by;
    return e;
}

void newTask(const Note &note, const TaskState &state, const std::optional<QString> &by)
{
    // A to-do that is already done when first seen makes no event of its own.
    if (!state.done)
        append(todoEvent(state.assignee ? QStringLiteral("todo_assigned") : QStringLiteral("todo_added"), note, state,
                         by));
}

} // namespace

QHash<QUuid, QString> &lastWriter()
{
    return feed().lastWriter;
}

QHash<QUuid, std::function<void(const Event &)>> &listeners()
{
    return feed().listeners;
}

int latest()
{
    return feed().latest;
}

const QList<Event> &events()
{
    return feed().events;
}

QHash<QString, QDateTime> &listening()
{
    return feed().listening;
}

void resetForTesting()
{
    // The timer is also the context of the store's connection, so deleting it ends that
    // connection. With the pointer back at null, start() can run again.
    delete feed().debounce;
    feed() = Feed();
}

void append(Event event)
{
    Feed &f = feed();
    // Counted up before use, so the first event is number 1 and a reader asking since 0 gets
    // everything still held.
    event.seq = ++f.latest;
    event.at = Clock::now();
    f.events.append(event);
    // The loop runs over a copy, so a listener may add or remove listeners while it is being
    // called. The event is already in the feed by then.
    const auto calls = f.listeners.values();
    for (const auto &listener : calls)
        listener(event);
}

void start()
{
    Feed &f = feed();
    if (f.debounce)
        return;
    // The first pass only fills the baseline; otherwise every open to-do in the library would be
    // reported as new.
    diffNotes(false);
    f.debounce = new QTimer();
    f.debounce->setSingleShot(true);
    f.debounce->setInterval(debounceMs);
    QObject::connect(f.debounce, &QTimer::timeout, [] { diffNotes(true); });
    // The store in use can change (tests, another library); the signal of the one in use counts.
    QObject::connect(&AgentStore::get(), &NoteStore::notesChanged, f.debounce, [] { feed().debounce->start(); });
}

void diffNotes(bool withEvents)
{
    Feed &f = feed();
    const QHash<QString, QString> &stored = AgentAccess::storedOverrides();
    // Notes left out by the test below don't get into this set, so they lose their baseline at the
    // end. One that comes back from the archive is then treated as new, with an event for each
    // open to-do.
    QSet<QUuid> seen;
    for (const Note &note : AgentStore::get().notes()) {
        if (note.archived() || note.trashed() || note.isLocked() || note.isPlaceholder())
            continue;
        seen.insert(note.id());
        const auto before = f.baseline.constFind(note.id());
        if (before != f.baseline.cend() && before->modified == note.modified())
            continue;
        // A changed note in a hidden folder makes no events, but its baseline still moves on, so
        // those changes aren't reported later if the folder is shown.
        const bool hidden
            = !stored.isEmpty() && AgentAccess::nearestLevel(note.folderPath(), stored) == AgentAccess::Level::hidden;
        if (withEvents && !hidden) {
            QStringList order;
            const QHash<QString, TaskState> now = taskStates(note.tasks(), &order);
            const QHash<QString, TaskState> previous
                = before == f.baseline.cend() ? QHash<QString, TaskState>() : taskStates(before->tasks);
            const auto by = f.lastWriter.contains(note.id()) ? std::optional<QString>(f.lastWriter.value(note.id()))
                                                             : std::nullopt;
            // Going through the keys in written order gives events in the order of the note, which
            // a hash wouldn't.
            for (const QString &key : std::as_const(order)) {
                const TaskState &state = now[key];
                const auto was = previous.constFind(key);
                if (was == previous.cend()) {
                    newTask(note, state, by);
                    continue;
                }
                // Only a change of the done state counts here. A to-do that was reworded under the
                // same key, or is gone, shows up just as the note_changed event below.
                if (was->done && !state.done)
                    append(todoEvent(QStringLiteral("todo_reopened"), note, state, by));
                else if (!was->done && state.done)
                    append(todoEvent(QStringLiteral("todo_completed"), note, state, by));
            }
            // Sent once per changed note, after the events of its to-dos.
            Event changed;
            changed.type = QStringLiteral("note_changed");
            changed.noteID = note.id();
            changed.note = AgentAPI::notePath(note);
            changed.folder = note.folderPath();
            changed.by = by;
            append(changed);
            // A library arriving makes an event for every open to-do in it, and only the newest
            // are kept after the pass: the older ones go as the pass runs, not all at its end.
            if (f.events.size() > 2 * kept)
                f.events.remove(0, f.events.size() - kept);
        }
        // Stored with or without events, so the next pass compares with what this one saw.
        f.baseline.insert(note.id(), Seen{note.modified(), note.tasks()});
    }
    f.baseline.removeIf([&seen](const auto &entry) { return !seen.contains(entry.key()); });
    // A writer is credited for one pass. Left in place, the name would also be put on later
    // changes made by someone else.
    f.lastWriter.clear();
    // Trimming happens in this pass and not in append(), so session and view events may take the
    // feed over the limit until the next one.
    if (f.events.size() > kept) {
        f.events.remove(0, f.events.size() - kept);
        f.events.squeeze();
    }
}

void sessionStatus(const AgentSessions::Session &session, AgentSessions::Status status)
{
    Event e;
    e.type = QStringLiteral("session_status");
    // No note belongs to this event. The fresh ID keeps it from matching a query for a particular
    // note.
    e.noteID = QUuid::createUuid();
    e.todo = AgentSessions::eventWord(status);
    e.assignee = session.agent;
    e.by = session.name;
    append(e);
}

void viewAction(const QString &viewID, const QString &viewTitle, const std::optional<QString> &maker,
                const QString &message)
{
    Event e;
    e.type = QStringLiteral("view_action");
    e.noteID = QUuid::createUuid();
    e.note = viewTitle;
    // The message travels in the to-do field, and the view's maker as assignee, so a query by
    // assignee finds actions on that agent's views.
    e.todo = message;
    e.assignee = maker;
    e.view = viewID;
    append(e);
}

namespace {

bool assigneeMatches(const std::optional<QString> &eventAssignee, const QString &asked)
{
    if (!eventAssignee)
        return false;
    const QString a = eventAssignee->toLower();
    const QString b = AgentIdentity::canonical(asked.toLower()).toLower();
    // Either name may be the start of the other, so a short form matches a longer one: "rev" and
    // "reviewer" match in both directions.
    return AgentIdentity::isSameAgent(a, asked) || a == b || b.startsWith(a) || a.startsWith(b);
}

} // namespace

// Each filter left unset lets everything through, and those given must all hold. The number is
// exclusive: since 5 starts with event 6. Results are in feed order, oldest first.
QList<Event> matching(int since, const std::optional<QSet<QString>> &types, const std::optional<QUuid> &noteID,
                      const std::optional<QString> &folder, const std::optional<QString> &assignee,
                      const std::optional<QString> &excludingSession)
{
    const std::optional<QString> folderKey = folder ? std::optional<QString>(folder->toLower()) : std::nullopt;
    QList<Event> out;
    for (const Event &e : feed().events) {
        if (e.seq <= since)
            continue;
        if (types && !types->contains(e.type))
            continue;
        if (noteID && e.noteID != *noteID)
            continue;
        if (folderKey && !LibraryPaths::isAtOrBelow(e.folder.toLower(), *folderKey))
            continue;
        if (assignee && !assigneeMatches(e.assignee, *assignee))
            continue;
        // Leaves out a session's own events. Those with no known writer stay in.
        if (excludingSession && e.by && *e.by == *excludingSession)
            continue;
        out.append(e);
    }
    return out;
}

bool isListening(const QString &agent, const QDateTime &now)
{
    const auto at = feed().listening.constFind(agent.toLower());
    // The window is in seconds and its end is excluded: with 60, a call 59.9 seconds ago counts
    // and one exactly 60 seconds ago doesn't.
    return at != feed().listening.cend() && at->msecsTo(now) < listeningWindow * 1000;
}

QJsonObject record(const Event &e)
{
    QJsonObject r{{QStringLiteral("seq"), e.seq},
                  {QStringLiteral("type"), e.type},
                  {QStringLiteral("at"), e.at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
                  {QStringLiteral("note"), e.note},
                  {QStringLiteral("noteID"), AgentChange::idText(e.noteID)}};
    if (e.todo)
        r.insert(QStringLiteral("todo"), *e.todo);
    if (e.line)
        r.insert(QStringLiteral("line"), *e.line);
    if (e.assignee)
        r.insert(QStringLiteral("assignee"), *e.assignee);
    if (e.view) {
        r.insert(QStringLiteral("view"), *e.view);
        r.insert(QStringLiteral("by"), QStringLiteral("the user"));
        if (e.todo)
            r.insert(QStringLiteral("message"), *e.todo);
    } else if (e.by) {
        r.insert(QStringLiteral("by"), *e.by);
    }
    return r;
}

} // namespace AgentEvents
