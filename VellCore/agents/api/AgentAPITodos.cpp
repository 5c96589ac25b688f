// The to-do methods: listing, adding, ticking, states and an agent's own to-dos.
#include "AgentAPI.h"

#include <QJsonDocument>

#include "agents/api/AgentRelay.h"
#include "agents/api/TodoRecordTexts.h"
#include "agents/base/AgentAccess.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentIdentity.h"
#include "agents/base/AgentSessions.h"
#include "agents/base/AgentTasks.h"
#include "notes/MarkdownGrammar.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"
#include "store/NoteTextEdits.h"
#include "todos/TodoGroups.h"
#include "todos/TodoNoteRecord.h"

namespace {

template<class T>
Result<T> fail(const QString &message)
{
    return Result<T>::failure(message);
}

const QStringList &listNames()
{
    static const QStringList names
        = {QStringLiteral("today"),   QStringLiteral("evening"), QStringLiteral("upcoming"), QStringLiteral("someday"),
           QStringLiteral("anytime"), QStringLiteral("all"),     QStringLiteral("logbook")};
    return names;
}

using Parts = QList<QList<TodoItem>>;

// The collection of the visible, unarchived notes, built on the previous one so that unchanged
// notes cost nothing (not even a copy), and the lists already made from it: while the collection
// and the day stay the same, so do they (the list of all open to-dos of a large library is over
// a hundred thousand items to make again).
struct Collection
{
    TodoGroups groups;
    TodoNoteRecord::Day day;
    QHash<QString, Parts> lists;
};

Collection &collectionOf(const NoteStore &store, const QList<const Note *> &visible)
{
    static Collection kept;
    static const NoteStore *builtFor = nullptr;
    std::vector<const Note *> notes;
    notes.reserve(size_t(visible.size()));
    for (const Note *note : visible) {
        if (!note->archived())
            notes.push_back(note);
    }
    if (builtFor != &store) {
        kept = Collection();
        builtFor = &store;
    }
    TodoGroups groups(notes, kept.groups);
    const TodoNoteRecord::Day day = TodoNoteRecord::Day::current();
    // A logbook of any length may be asked for: the kept lists stay few.
    constexpr qsizetype keptLists = 16;
    if (!groups.sameAs(kept.groups) || !(day == kept.day) || kept.lists.size() >= keptLists)
        kept.lists.clear();
    kept.groups = std::move(groups);
    kept.day = day;
    return kept;
}

QJsonArray records(const QList<QList<TodoItem>> &parts)
{
    QJsonArray out;
    for (const QList<TodoItem> &items : parts)
        for (const TodoItem &item : items)
            out.append(AgentAPI::todoRecord(item.note(), item.task()));
    return out;
}

// The list "list" names, lowercased.
QString listName(const QJsonObject &params)
{
    const QJsonValue listValue = params.value(QStringLiteral("list"));
    return (listValue.isString() ? listValue.toString() : QStringLiteral("today")).toLower();
}

// List mode without a note: the items of the group "list" names, in the group's order, in the
// parts the collection keeps them in (joining them would copy a large library's every item).
Result<Parts> groupItems(const NoteStore &store, const QJsonObject &params, const QList<const Note *> &visible)
{
    const QString list = listName(params);
    if (!listNames().contains(list) && list != QLatin1String("open") && list != QLatin1String("done"))
        return fail<Parts>(QStringLiteral("no list \"%1\"; one of: %2").arg(list, listNames().join(", ")));
    qint64 limit = AgentAPI::defaultLimit;
    const bool logbook = list == QLatin1String("logbook") || list == QLatin1String("done");
    if (logbook) {
        const QJsonValue limitValue = params.value(QStringLiteral("limit"));
        if (limitValue.isDouble())
            limit = qint64(limitValue.toDouble());
        // A negative limit is read as none given, as "notes" does.
        if (limit < 0)
            limit = AgentAPI::defaultLimit;
    }
    Collection &collection = collectionOf(store, visible);
    const QString key = logbook ? QStringLiteral("logbook %1").arg(limit) : list;
    if (const auto made = collection.lists.constFind(key); made != collection.lists.constEnd())
        return *made;
    const TodoGroups &groups = collection.groups;
    Parts parts;
    if (list == QLatin1String("today")) {
        parts = {groups.today(), groups.evening()};
    } else if (list == QLatin1String("evening")) {
        parts = {groups.evening()};
    } else if (list == QLatin1String("someday")) {
        parts = {groups.someday()};
    } else if (list == QLatin1String("upcoming")) {
        for (const TodoGroups::UpcomingDay &day : groups.upcoming())
            parts.append(day.items);
    } else if (list == QLatin1String("anytime")) {
        for (const TodoGroups::NoteGroup &group : groups.anytime())
            parts.append(group.items);
    } else if (list == QLatin1String("all") || list == QLatin1String("open")) {
        parts = {groups.open()};
    } else {
        const QList<TodoItem> all = groups.logbook();
        parts = {all.size() > limit ? all.first(qsizetype(limit)) : all};
    }
    collection.lists.insert(key, parts);
    return parts;
}

// List mode over a group, as opposed to one note's to-dos or the every mode.
bool listsGroup(const QJsonObject &params)
{
    return params.value(QStringLiteral("every")) != QJsonValue(true)
        && !AgentAPI::nonEmptyString(params, QStringLiteral("note"));
}

const NoteTask *taskOnLine(const Note &note, int line)
{
    for (const NoteTask &task : note.tasks()) {
        if (task.line == line)
            return &task;
    }
    return nullptr;
}

// The to-do on the same line of the note as the store holds it now.
QJsonObject currentRecord(const NoteStore &store, const Note &resolved, const NoteTask &task)
{
    const Note now = store.note(resolved.id()).value_or(resolved);
    const NoteTask *there = taskOnLine(now, task.line);
    return AgentAPI::todoRecord(now, there ? *there : task);
}

struct Target
{
    Note note;
    QString text;
};

// Shared steps: the note, its visit, its text, and for writing methods the version.
Result<Target> target(const AgentContext &context, const QJsonObject &params, bool checkVersion)
{
    const Result<QString> reference = AgentAPI::requiredString(params, QStringLiteral("note"));
    if (!reference)
        return fail<Target>(reference.error());
    const Result<Note> note = AgentAPI::resolveNote(context.store, reference.value());
    if (!note)
        return fail<Target>(note.error());
    AgentSessions::noteVisited(note->id(), context.connection, std::nullopt);
    const Result<QString> text = AgentAPI::noteText(note.value());
    if (!text)
        return fail<Target>(text.error());
    if (checkVersion) {
        if (const Result<void> fresh = AgentAPI::checkVersion(params, text.value(), note.value()); !fresh)
            return fail<Target>(fresh.error());
    }
    return Target{note.value(), text.value()};
}

// The note and the to-do its "todo" parameter names, for the methods that act on one to-do.
Result<std::pair<Target, NoteTask>> targetTodo(const AgentContext &context, const QJsonObject &params,
                                               bool checkVersion)
{
    Result<Target> t = target(context, params, checkVersion);
    if (!t)
        return fail<std::pair<Target, NoteTask>>(t.error());
    const Result<QString> designation = AgentAPI::requiredString(params, QStringLiteral("todo"));
    if (!designation)
        return fail<std::pair<Target, NoteTask>>(designation.error());
    const Result<NoteTask> task = AgentEdits::task(designation.value(), t->note.tasks());
    if (!task)
        return fail<std::pair<Target, NoteTask>>(task.error());
    return std::pair(std::move(t.value()), task.value());
}

bool applied(const QJsonObject &reply)
{
    return !reply.contains(QStringLiteral("suggested"));
}

QString replaceLine(const QString &text, int line, const QString &with)
{
    QStringList lines = text.split(u'\n');
    if (line >= 0 && line < lines.size())
        lines[line] = with;
    return lines.join(u'\n');
}

// The Inbox "add_todo" writes to when no note is named. The top level's access decides first:
// agents that may only read there get the write gate's answer, and one that may only suggest
// gets no new note made for it; a locked or undownloaded Inbox is no Inbox to write in.
Result<Note> inbox(NoteStore &store)
{
    const AgentAccess::Level level = AgentAccess::levelForFolder(QString());
    if (level == AgentAccess::Level::read || level == AgentAccess::Level::hidden)
        return fail<Note>(QStringLiteral("\"Inbox\" is read only for agents"));
    for (const Note &note : store.notes()) {
        if (note.isActive() && note.folderPath().isEmpty() && note.title() == QLatin1String("Inbox")) {
            if (note.isLocked() || note.isPlaceholder())
                return fail<Note>(QStringLiteral("no Inbox"));
            return note;
        }
    }
    if (level == AgentAccess::Level::suggest)
        return fail<Note>(QStringLiteral("agents can only suggest changes in \"\", not create notes there"));
    const auto made = store.note(store.inboxNote());
    if (!made || made->isLocked() || made->isPlaceholder())
        return fail<Note>(QStringLiteral("no Inbox"));
    return *made;
}

} // namespace

QString AgentAPI::claimedBy(const AgentSessions::Session &holder)
{
    const auto connection = requestConnection();
    if (connection && AgentSessions::sessionID(*connection) == holder.id)
        return QStringLiteral("you (this session)");
    return holder.name;
}

Result<QByteArrayList> AgentAPI::todosText(const AgentContext &context, const QJsonObject &params)
{
    if (!listsGroup(params)) {
        const Result<QJsonArray> records = listTodos(context, params);
        if (!records)
            return Result<QByteArrayList>::failure(records.error());
        return QByteArrayList{QJsonDocument(records.value()).toJson(QJsonDocument::Compact)};
    }
    const Result<Parts> items = groupItems(context.store, params, visibleNoteRefs(context.store));
    if (!items)
        return Result<QByteArrayList>::failure(items.error());
    return QByteArrayList{TodoRecordTexts::shared().array(listName(params), items.value())};
}

Result<QJsonArray> AgentAPI::listTodos(const AgentContext &context, const QJsonObject &params)
{
    const QList<const Note *> visible = visibleNoteRefs(context.store);
    const std::optional<QString> noteRef = nonEmptyString(params, QStringLiteral("note"));

    if (params.value(QStringLiteral("every")) != QJsonValue(true)) {
        if (noteRef) {
            const Result<Note> note = resolveNote(context.store, *noteRef);
            if (!note)
                return fail<QJsonArray>(note.error());
            AgentSessions::noteVisited(note->id(), context.connection, std::nullopt);
            const bool withDone = params.value(QStringLiteral("done")) == QJsonValue(true);
            QJsonArray out;
            for (const NoteTask &task : note->tasks()) {
                if (withDone || !task.done)
                    out.append(todoRecord(note.value(), task));
            }
            return out;
        }
        const Result<QList<QList<TodoItem>>> items = groupItems(context.store, params, visible);
        if (!items)
            return fail<QJsonArray>(items.error());
        return records(items.value());
    }
    // Every mode.
    QJsonArray out;
    if (const std::optional<QString> failed
        = forEveryTodo(context, params, [&](const EveryTodo &t) { out.append(t.record()); }))
        return fail<QJsonArray>(*failed);
    return out;
}

Result<QJsonObject> AgentAPI::addTodo(const AgentContext &context, const QJsonObject &params)
{
    const Result<QString> text = requiredString(params, QStringLiteral("text"));
    if (!text)
        return fail<QJsonObject>(text.error());
    Result<Target> t = fail<Target>(QString());
    if (nonEmptyString(params, QStringLiteral("note"))) {
        t = target(context, params, true);
    } else {
        const Result<Note> note = inbox(context.store);
        if (!note)
            return fail<QJsonObject>(note.error());
        const Result<QString> body = noteText(note.value());
        if (!body)
            return fail<QJsonObject>(body.error());
        if (const Result<void> fresh = checkVersion(params, body.value(), note.value()); !fresh)
            return fail<QJsonObject>(fresh.error());
        t = Target{note.value(), body.value()};
    }
    if (!t)
        return fail<QJsonObject>(t.error());

    QString words = text.value();
    words.replace(u'\n', u' ');
    if (words.startsWith(MarkdownGrammar::newTodoPrefix))
        words.remove(0, MarkdownGrammar::newTodoPrefix.size());
    const QString line = MarkdownGrammar::newTodoPrefix + TaskMarkers::parseQuickEntry(words);
    const QJsonValue under = params.value(QStringLiteral("under"));
    const Result<QString> changed
        = AgentEdits::append(line, under.isString() ? std::optional<QString>(under.toString()) : std::nullopt, t->text);
    if (!changed)
        return fail<QJsonObject>(changed.error());
    const QStringList lines = changed->split(u'\n');
    const int number = std::max(0, int(lines.lastIndexOf(line)));

    Result<QJsonObject> reply = writeGate(context, t->note, t->text, changed.value());
    if (!reply)
        return reply;
    const Note now = context.store.note(t->note.id()).value_or(t->note);
    const NoteTask *there = taskOnLine(now, number);
    const NoteTask made(number, line.mid(6), false, 0);
    reply.value().insert(QStringLiteral("added"), todoRecord(t->note, there ? *there : made));
    return reply;
}

Result<QJsonObject> AgentAPI::setTodoDone(const AgentContext &context, const QJsonObject &params, bool done)
{
    const Result<Target> t = target(context, params, true);
    if (!t)
        return fail<QJsonObject>(t.error());
    QString designation;
    const QJsonValue todo = params.value(QStringLiteral("todo"));
    const QJsonValue line = params.value(QStringLiteral("line"));
    if (todo.isString())
        designation = todo.toString();
    else if (line.isDouble() && line.toDouble() == double(qint64(line.toDouble())))
        designation = QString::number(qint64(line.toDouble()));
    if (designation.isEmpty())
        return fail<QJsonObject>(QStringLiteral("missing \"todo\" (its text or line)"));
    const Result<NoteTask> task = AgentEdits::task(designation, t->note.tasks());
    if (!task)
        return fail<QJsonObject>(task.error());

    QJsonObject reply;
    std::optional<QString> toggled;
    if (task->done != done) {
        if (const auto result = NoteTextEdits::toggledTask(t->text, task->line))
            toggled = result->first;
    }
    if (toggled) {
        QString newText = *toggled;
        if (done && task->agentState()) {
            const QStringList lines = newText.split(u'\n');
            newText
                = replaceLine(newText, task->line,
                              AgentTasks::setting(std::nullopt, std::nullopt, lines.value(task->line), Clock::now()));
        }
        Result<QJsonObject> written = writeGate(context, t->note, t->text, newText);
        if (!written)
            return written;
        reply = written.value();
        if (done && applied(reply)) {
            AgentSessions::unclaim(t->note.id(), task->key());
            AgentRelay::withdraw(t->note.id(), task->key());
        }
    } else {
        reply = noteRecord(t->note);
        reply.insert(QStringLiteral("version"), AgentEdits::version(t->text));
    }
    reply.insert(QStringLiteral("todo"), currentRecord(context.store, t->note, task.value()));
    return reply;
}

Result<QJsonObject> AgentAPI::todoDetail(const AgentContext &context, const QJsonObject &params)
{
    const Result<std::pair<Target, NoteTask>> found = targetTodo(context, params, false);
    if (!found)
        return fail<QJsonObject>(found.error());
    const Target &t = found->first;
    const NoteTask &task = found->second;
    QJsonObject record = todoRecord(t.note, task);
    record.insert(QStringLiteral("details"), taskDetails(task, t.text).value_or(QString()));
    if (const auto holder = AgentSessions::claimant(t.note.id(), task.key()))
        record.insert(QStringLiteral("claimed_by"), claimedBy(*holder));
    return record;
}

Result<QJsonObject> AgentAPI::setTodoState(const AgentContext &context, const QJsonObject &params)
{
    const Result<std::pair<Target, NoteTask>> found = targetTodo(context, params, true);
    if (!found)
        return fail<QJsonObject>(found.error());
    const Target &t = found->first;
    const NoteTask &task = found->second;
    const Result<QString> stateParam = requiredString(params, QStringLiteral("state"));
    if (!stateParam)
        return fail<QJsonObject>(stateParam.error());
    const QString word = stateParam->toLower();
    const QJsonValue messageValue = params.value(QStringLiteral("message"));
    const std::optional<QString> message
        = messageValue.isString() ? std::optional<QString>(messageValue.toString()) : std::nullopt;
    const bool takeOver = params.value(QStringLiteral("take_over")) == QJsonValue(true);

    std::optional<NoteTask::AgentState> state;
    if (word == QLatin1String("none") || word == QLatin1String("open") || word == QLatin1String("clear")) {
        state = std::nullopt;
    } else if (word == QLatin1String("working") || word == QLatin1String("blocked")) {
        if (word == QLatin1String("blocked") && (!message || message->isEmpty()))
            return fail<QJsonObject>(QStringLiteral("blocked needs a message: the question for the user"));
        state = word == QLatin1String("working") ? NoteTask::AgentState::working : NoteTask::AgentState::blocked;
        if (const Result<void> claimed = AgentSessions::claim(t.note, task, context.connection, takeOver); !claimed)
            return fail<QJsonObject>(claimed.error());
    } else if (word == QLatin1String("failed")) {
        state = NoteTask::AgentState::failed;
    } else {
        return fail<QJsonObject>(QStringLiteral("state is working, blocked, failed or none"));
    }

    const QStringList lines = t.text.split(u'\n');
    const QString newText
        = replaceLine(t.text, task.line, AgentTasks::setting(state, message, lines.value(task.line), Clock::now()));
    Result<QJsonObject> reply = writeGate(context, t.note, t.text, newText);
    if (!reply)
        return reply;
    // The question goes to the user's other devices; any other state takes it back.
    if (applied(reply.value())) {
        if (state == NoteTask::AgentState::blocked)
            AgentRelay::ask(t.note, task, context.agent, message.value_or(QString()));
        else
            AgentRelay::withdraw(t.note.id(), task.key());
        if (state != NoteTask::AgentState::working && state != NoteTask::AgentState::blocked)
            AgentSessions::unclaim(t.note.id(), task.key());
    }
    reply.value().insert(QStringLiteral("todo"), currentRecord(context.store, t.note, task));
    return reply;
}

QJsonArray AgentAPI::myTodos(const AgentContext &context, const QJsonObject &params)
{
    const QString asked = nonEmptyString(params, QStringLiteral("agent")).value_or(context.agent);
    const QString a = AgentIdentity::canonical(asked).toLower();
    const bool includeClaimed = params.value(QStringLiteral("include_claimed")) == QJsonValue(true);
    const auto connection = context.connection;
    // No connection: every claim is another session's.
    const int own = connection ? AgentSessions::sessionID(*connection) : 0;

    QJsonArray out;
    for (const Note *note : visibleNoteRefs(context.store)) {
        if (note->archived() || note->trashed())
            continue;
        QList<const NoteTask *> selected;
        for (const NoteTask &task : note->tasks()) {
            if (task.done || !task.assignee())
                continue;
            const QString assignee = task.assignee()->toLower();
            bool mine = false;
            for (const QString &spelling : AgentIdentity::spellings(assignee)) {
                if (spelling.toLower() == a)
                    mine = true;
            }
            if (mine || AgentTasks::assigneeMatches(assignee, a))
                selected.append(&task);
        }
        if (selected.isEmpty())
            continue;
        const auto text = note->loadText(true);
        if (!text)
            continue;
        const QString access = AgentAccess::rawValue(AgentAccess::levelForFolder(note->folderPath()));
        for (const NoteTask *task : std::as_const(selected)) {
            QJsonObject record = todoRecord(*note, *task);
            if (const auto holder = AgentSessions::claimant(note->id(), task->key())) {
                if (connection && holder->id == own)
                    record.insert(QStringLiteral("claimed_by"), QStringLiteral("you (this session)"));
                else if (includeClaimed)
                    record.insert(QStringLiteral("claimed_by"), holder->name);
                else
                    continue;
            }
            if (const auto details = taskDetails(*task, *text))
                record.insert(QStringLiteral("details"), *details);
            record.insert(QStringLiteral("access"), access);
            out.append(record);
        }
    }
    return out;
}
