#include "AgentEvents.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <utility>

#include "agents/base/AgentAccess.h"
#include "agents/base/AgentChange.h"
#include "agents/base/AgentContext.h"
#include "agents/base/AgentIdentity.h"
#include "agents/records/AgentRecords.h"
#include "platform/Clock.h"
#include "platform/TimingFile.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"

namespace AgentEvents {

namespace {

// A note as the last pass saw it. Its to-dos are the note's own list, shared rather than copied into
// a map: a library's to-dos would otherwise be held twice. The map is made only for a note that
// changed since.
struct Seen
{
    QDateTime modified;
    QList<NoteTask> tasks;
};

// The to-dos by key, as the index of the one that counts (a later one of the same key wins), and
// the keys in the order first written.
QHash<QString, qsizetype> winners(const QList<NoteTask> &tasks, QStringList *order = nullptr)
{
    QHash<QString, qsizetype> at;
    at.reserve(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (order && !at.contains(tasks[i].key()))
            order->append(tasks[i].key());
        at.insert(tasks[i].key(), i);
    }
    return at;
}

// A note's few to-dos are matched by key directly: tables cost more than they save below this.
constexpr qsizetype smallList = 32;

enum class Kind : quint8 { added, assigned, completed, reopened, changed };

const QString &typeName(Kind kind)
{
    static const QString names[]
        = {QStringLiteral("todo_added"), QStringLiteral("todo_assigned"), QStringLiteral("todo_completed"),
           QStringLiteral("todo_reopened"), QStringLiteral("note_changed")};
    return names[int(kind)];
}

// An event of a pass not made yet. While no listener waits for them, a slice makes only the events
// that outlive it (the newest the feed keeps): nobody can read the others before they are cut.
struct Pending
{
    const Note *note = nullptr; // in the pass's own list
    qsizetype task = -1; // in the note's to-dos; -1 for "note_changed"
    Kind kind = Kind::changed;
    int seq = 0;
    QDateTime at;
};

// One comparison pass. It works on the notes as they were when it began (the list is shared, not
// copied) and on the writers known then: a write made while a pass runs is seen by the next one.
struct Pass
{
    QList<Note> notes;
    QHash<QString, QString> stored;
    QHash<QUuid, QString> writers;
    bool withEvents = false;
    qsizetype next = 0;
    QSet<QUuid> seen;
    QList<Pending> pending;
    // For the timing log.
    double mainMs = 0;
    double longestSliceMs = 0;
    int slices = 0;
    int made = 0;
};

struct Feed
{
    int latest = 0;
    QList<Event> events;
    QHash<QUuid, Seen> baseline;
    QHash<QUuid, QString> lastWriter;
    QHash<QUuid, std::function<void(const Event &)>> listeners;
    QHash<QString, QDateTime> listening;
    QTimer *debounce = nullptr;
    // The debounced pass runs in slices between the main thread's other work: a library arriving
    // makes an event for each of its open to-dos, and one long pass would hold up the user's clicks.
    std::unique_ptr<Pass> pass;
    QTimer *slice = nullptr;
    bool again = false;
};

Feed &feed()
{
    static Feed f;
    return f;
}

Event made(const Pass &pass, const Pending &p)
{
    Event e;
    e.seq = p.seq;
    e.type = typeName(p.kind);
    e.at = p.at;
    e.noteID = p.note->id();
    e.note = AgentRecords::notePath(*p.note);
    e.folder = p.note->folderPath();
    const auto writer = pass.writers.constFind(p.note->id());
    if (writer != pass.writers.cend())
        e.by = *writer;
    if (p.task >= 0) {
        const NoteTask &task = p.note->tasks()[p.task];
        e.todo = task.text();
        e.line = task.line;
        e.assignee = task.assignee();
    }
    return e;
}

void callListeners(const Event &event)
{
    Feed &f = feed();
    if (f.listeners.isEmpty())
        return;
    const auto calls = f.listeners.values();
    for (const auto &listener : calls)
        listener(event);
}

void cut(qsizetype atMost)
{
    Feed &f = feed();
    if (f.events.size() > atMost)
        f.events.remove(0, f.events.size() - kept);
}

// Makes the events held back in this slice: only the newest the feed keeps when there are more.
void flush(Pass &pass)
{
    Feed &f = feed();
    if (pass.pending.size() >= kept) {
        f.events.clear();
        pass.pending.remove(0, pass.pending.size() - kept);
    }
    for (const Pending &p : std::as_const(pass.pending))
        f.events.append(made(pass, p));
    pass.pending.clear();
    cut(2 * kept);
}

void make(Pass &pass, const Note &note, qsizetype task, Kind kind, const QDateTime &at)
{
    Feed &f = feed();
    Pending p{&note, task, kind, ++f.latest, at};
    ++pass.made;
    if (f.listeners.isEmpty()) {
        pass.pending.append(p);
        if (pass.pending.size() > 2 * kept)
            pass.pending.remove(0, pass.pending.size() - kept);
        return;
    }
    // Listeners hear of each event as it is made, so it is made now.
    flush(pass);
    const Event event = made(pass, p);
    f.events.append(event);
    callListeners(event);
    // Only the newest are kept after the pass: the older ones go as it runs, not all at its end.
    cut(2 * kept);
}

// Whether the to-dos differ in what makes to-do events: a key that is new or a done state that
// changed. Lists with the same keys and done states in the same order make none, whatever else
// changed; this spares building both tables for most edits.
bool sameKeysAndStates(const QList<NoteTask> &before, const QList<NoteTask> &now)
{
    if (before.constData() == now.constData() && before.size() == now.size())
        return true;
    if (before.size() != now.size())
        return false;
    for (qsizetype i = 0; i < now.size(); ++i)
        if (before[i].done != now[i].done || before[i].key() != now[i].key())
            return false;
    return true;
}

void compare(Pass &pass, const Note &note, const Seen *before)
{
    // One moment for all of a note's events: they are made within microseconds.
    const QDateTime at = Clock::now();
    const QList<NoteTask> &tasks = note.tasks();
    const auto added = [&](qsizetype i) {
        if (!tasks[i].done)
            make(pass, note, i, tasks[i].assignee() ? Kind::assigned : Kind::added, at);
    };
    if (!before && tasks.size() <= smallList) {
        // Every open to-do is new: in the order its key first appears, in the state of its last line.
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            bool earlier = false;
            for (qsizetype j = 0; j < i && !earlier; ++j)
                earlier = tasks[j].key() == tasks[i].key();
            if (earlier)
                continue;
            qsizetype last = i;
            for (qsizetype j = i + 1; j < tasks.size(); ++j)
                if (tasks[j].key() == tasks[i].key())
                    last = j;
            added(last);
        }
    } else if (!before || !sameKeysAndStates(before->tasks, tasks)) {
        QStringList order;
        const QHash<QString, qsizetype> now = winners(tasks, &order);
        const QHash<QString, qsizetype> previous = before ? winners(before->tasks) : QHash<QString, qsizetype>();
        for (const QString &key : std::as_const(order)) {
            const qsizetype i = now.value(key);
            const auto was = previous.constFind(key);
            if (was == previous.cend())
                added(i);
            else if (before->tasks[*was].done && !tasks[i].done)
                make(pass, note, i, Kind::reopened, at);
            else if (!before->tasks[*was].done && tasks[i].done)
                make(pass, note, i, Kind::completed, at);
        }
    }
    make(pass, note, -1, Kind::changed, at);
}

// Runs the pass on until its notes are done or the deadline (in the monotonic clock's ms) passed.
// Answers whether it is done.
bool advance(Pass &pass, const QElapsedTimer &clock, qint64 deadline)
{
    Feed &f = feed();
    while (pass.next < pass.notes.size()) {
        if (deadline >= 0 && clock.elapsed() >= deadline)
            return false;
        const Note &note = pass.notes[pass.next++];
        if (note.archived() || note.trashed() || note.isLocked() || note.isPlaceholder())
            continue;
        pass.seen.insert(note.id());
        const auto before = f.baseline.constFind(note.id());
        if (before != f.baseline.cend() && before->modified == note.modified())
            continue;
        const bool hidden = !pass.stored.isEmpty()
            && AgentAccess::nearestLevel(note.folderPath(), pass.stored) == AgentAccess::Level::hidden;
        if (pass.withEvents && !hidden)
            compare(pass, note, before == f.baseline.cend() ? nullptr : &*before);
        f.baseline.insert(note.id(), Seen{note.modified(), note.tasks()});
    }
    return true;
}

void finish(Pass &pass)
{
    Feed &f = feed();
    flush(pass);
    f.baseline.removeIf([&pass](const auto &entry) { return !pass.seen.contains(entry.key()); });
    if (f.events.size() > kept) {
        f.events.remove(0, f.events.size() - kept);
        f.events.squeeze();
    }
    if (TimingFile::isEnabled() && pass.withEvents)
        TimingFile::append(QStringLiteral("agent events pass: %1 notes, %2 events, main thread %3 ms in %4 "
                                          "slices, longest %5 ms")
                               .arg(pass.notes.size())
                               .arg(pass.made)
                               .arg(pass.mainMs, 0, 'f', 1)
                               .arg(pass.slices)
                               .arg(pass.longestSliceMs, 0, 'f', 1));
}

std::unique_ptr<Pass> begin(bool withEvents)
{
    Feed &f = feed();
    auto pass = std::make_unique<Pass>();
    pass->notes = AgentContext::current().store.notes();
    pass->stored = AgentAccess::storedOverrides();
    pass->writers = std::exchange(f.lastWriter, {});
    pass->withEvents = withEvents;
    pass->seen.reserve(pass->notes.size());
    return pass;
}

void runSlice()
{
    Feed &f = feed();
    if (!f.pass)
        return;
    QElapsedTimer clock;
    clock.start();
    const bool done = advance(*f.pass, clock, sliceMs);
    flush(*f.pass);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    f.pass->mainMs += ms;
    f.pass->longestSliceMs = std::max(f.pass->longestSliceMs, ms);
    ++f.pass->slices;
    if (!done) {
        f.slice->start();
        return;
    }
    const std::unique_ptr<Pass> ended = std::move(f.pass);
    finish(*ended);
    if (std::exchange(f.again, false)) {
        f.pass = begin(true);
        f.slice->start();
    }
}

// The debounced pass: begun now and run in slices; a change while one runs makes another after it.
void schedulePass()
{
    Feed &f = feed();
    if (f.pass) {
        f.again = true;
        return;
    }
    f.pass = begin(true);
    runSlice();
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
    delete feed().debounce;
    delete feed().slice;
    feed() = Feed();
}

void append(Event event)
{
    Feed &f = feed();
    event.seq = ++f.latest;
    event.at = Clock::now();
    f.events.append(event);
    callListeners(event);
}

void start()
{
    Feed &f = feed();
    if (f.debounce)
        return;
    diffNotes(false);
    f.debounce = new QTimer();
    f.debounce->setSingleShot(true);
    f.debounce->setInterval(debounceMs);
    f.slice = new QTimer();
    f.slice->setSingleShot(true);
    f.slice->setInterval(0);
    QObject::connect(f.slice, &QTimer::timeout, [] { runSlice(); });
    QObject::connect(f.debounce, &QTimer::timeout, [] { schedulePass(); });
    // The store in use can change (tests, another library); the signal of the one in use counts.
    QObject::connect(&AgentContext::current().store, &NoteStore::notesChanged, f.debounce,
                     [] { feed().debounce->start(); });
}

bool passRunning()
{
    return feed().pass != nullptr;
}

void diffNotes(bool withEvents)
{
    Feed &f = feed();
    // A pass in slices is finished first: its events come before this one's.
    if (f.pass) {
        const std::unique_ptr<Pass> running = std::move(f.pass);
        QElapsedTimer clock;
        clock.start();
        advance(*running, clock, -1);
        running->mainMs += double(clock.nsecsElapsed()) / 1e6;
        finish(*running);
    }
    const std::unique_ptr<Pass> pass = begin(withEvents);
    QElapsedTimer clock;
    clock.start();
    advance(*pass, clock, -1);
    pass->mainMs = double(clock.nsecsElapsed()) / 1e6;
    pass->slices = 1;
    pass->longestSliceMs = pass->mainMs;
    finish(*pass);
}

void sessionStatus(const AgentSessions::Session &session, AgentSessions::Status status)
{
    Event e;
    e.type = QStringLiteral("session_status");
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
    return AgentIdentity::isSameAgent(a, asked) || a == b || b.startsWith(a) || a.startsWith(b);
}

} // namespace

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
        if (excludingSession && e.by && *e.by == *excludingSession)
            continue;
        out.append(e);
    }
    return out;
}

bool isListening(const QString &agent, const QDateTime &now)
{
    const auto at = feed().listening.constFind(agent.toLower());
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
