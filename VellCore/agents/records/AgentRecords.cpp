// Note lookup, the note and to-do records, folder paths from agents, and every to-do the "todos"
// method lists in its every mode.
#include "AgentRecords.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

#include "agents/base/AgentAccess.h"
#include "agents/base/AgentChange.h"
#include "agents/base/AgentSessions.h"
#include "agents/log/AgentActivity.h"
#include "agents/log/AgentLog.h"
#include "platform/Canonical.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"
#include "store/NoteStore.h"

namespace {

// The file name without its last extension.
QStringView stemOf(const QString &path)
{
    // The result is a view into `path`, so it must not outlive that string. A dot at position 0 is
    // no extension: ".md" stays whole, while "Work/Plan.v2.md" gives "Plan.v2".
    QStringView name(path);
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// The caller passes the stored overrides in, so a loop over all notes fetches them once. Without
// overrides no folder lookup is made and the note counts as visible.
bool isHidden(const Note &note, const QHash<QString, QString> &stored)
{
    return !stored.isEmpty() && AgentAccess::nearestLevel(note.folderPath(), stored) == AgentAccess::Level::hidden;
}

// Parts of an agent's folder path, or none when one of them could lead out of the library or
// into a folder the library leaves out ("..", ".", ".hidden").
std::optional<QStringList> folderParts(const QString &path)
{
    // Empty parts vanish, so "/Work//Plans/" reads as "Work", "Plans". An empty path or "/" gives
    // an empty list, which is not a refusal: resolveFolder and makeFolder take it as the library's
    // root.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.startsWith(u'.'))
            return std::nullopt;
    }
    return parts;
}

// The message quotes the path as the agent wrote it, not the resolved one, and reads the same
// whether a part was refused or the result led outside the library.
Failure noFolder(const QString &path)
{
    return Failure{QStringLiteral("no folder \"%1\"").arg(path)};
}

// The path must stay inside the library after links are followed.
bool staysInside(NoteStore &store, const QString &folder)
{
    // The store is asked only about a named folder in a library that is a plain, unsynced folder;
    // the root and other libraries pass without a check.
    if (folder.isEmpty() || !store.library().isFolder() || store.library().isSynced())
        return true;
    return store.checkedFolderPath(folder).ok();
}

struct Longest
{
    int n = 0; // how many leading parts matched; 0 when none did
    QString folder;
};

// The longest run of leading parts that is the end of exactly one library folder.
Result<Longest> longestEnding(NoteStore &store, const QStringList &parts)
{
    // Takes the longest run first and drops a part from the end each round. With the folder
    // "Work/Plans" and the parts "plans", "2024", n = 2 looks for "/plans/2024" and finds nothing,
    // then n = 1 looks for "/plans" and answers {1, "Work/Plans"}; the caller adds "2024" itself.
    const QStringList &folders = store.sortedFolders();
    for (int n = int(parts.size()); n >= 1; --n) {
        const QString key = u'/' + AgentRecords::canonicalLower(parts.mid(0, n).join(u'/'));
        QStringList candidates;
        for (const QString &folder : folders) {
            // The slash put before both sides makes the match start at a whole folder name:
            // "plans" is the end of "Work/Plans" but not of "Work/Oldplans".
            if ((u'/' + AgentRecords::canonicalLower(folder)).endsWith(key))
                candidates.append(folder);
        }
        if (candidates.size() == 1)
            return Longest{n, candidates.first()};
        // Several matches at one length end the search with an error; a shorter run is not tried,
        // as dropping parts would only make the path vaguer. At most four of the folders are
        // named.
        if (candidates.size() > 1) {
            QStringList quoted;
            for (const QString &c : candidates.mid(0, 4))
                quoted.append(u'"' + c + u'"');
            return Result<Longest>::failure(QStringLiteral("\"%1\" could be %2; give the folder's full path")
                                                .arg(parts.mid(0, n).join(u'/'), quoted.join(QStringLiteral(" or "))));
        }
    }
    // No match is a success with n = 0, so callers can tell "start at the root" from an ambiguous
    // path.
    return Longest{};
}

// Answers a reference to the pointer itself, so holdMessages can swap it in place. The list
// belongs to whoever set it; null means no messages are held.
const QStringList *&heldMessages()
{
    static const QStringList *messages = nullptr;
    return messages;
}

// Who works on a to-do: the session of this computer that claimed it, else, for an open to-do,
// a session of another device that the activity snapshot shows at it.
struct Holder
{
    QString agent;
    QString name;
};

std::optional<Holder> holderOf(const Note &note, const NoteTask &task)
{
    // A claim on this computer is matched by note id and to-do key and counts for a done to-do as
    // well. The sessions of other devices are matched by the to-do's text and the note's title.
    if (const auto claim = AgentSessions::claimant(note.id(), task.key()))
        return Holder{claim->agent, claim->name};
    if (!task.done)
        if (const auto remote = AgentActivity::remoteSession(task.text(), note.title()))
            return Holder{remote->agent, remote->name};
    return std::nullopt;
}

// The agents at work on a to-do, at most four, each agent and session once: the session at it,
// then what other devices' agents did to it, then those whose edits here touched it.
QJsonArray agentsAt(const Note &note, const QString &idText, const NoteTask &task, const std::optional<Holder> &holder)
{
    QJsonArray agents;
    QSet<QString> listed; // agent + "|" + session (or "~" without one)
    const auto add = [&](const QString &agent, const std::optional<QString> &session, const QString &what) {
        // The first entry for an agent and session wins, so the order of the calls below decides
        // which `what` is shown: a session at work on the to-do is not listed again for an earlier
        // edit.
        const QString key = agent + u'|' + session.value_or(QStringLiteral("~"));
        if (listed.contains(key))
            return;
        listed.insert(key);
        QJsonObject entry{{QStringLiteral("agent"), agent}, {QStringLiteral("what"), what}};
        if (session)
            entry.insert(QStringLiteral("session"), *session);
        agents.append(entry);
    };
    if (holder)
        add(holder->agent, holder->name, QStringLiteral("is working on this"));
    for (const AgentActivity::RemoteChange &change : AgentActivity::remoteChanges(task.text(), note.title()))
        add(change.agent, change.session, change.what);
    // The log's table is looked up by note id and to-do text joined with a bar, so `idText` has to
    // be in the form AgentChange::idText gives.
    for (const auto &entry : AgentLog::involvement().value(idText + u'|' + task.text()))
        add(entry.agent, entry.session, entry.what);
    // Cut from the end, so the edits made here give way first and the session at work stays.
    while (agents.size() > 4)
        agents.removeLast();
    return agents;
}

// `modified` is the note's last change as its records give it: written once per note, as the time
// zone's conversion costs more than the rest of a record.
QJsonObject recordOf(const Note &note, const QString &idText, const QString &modified, const NoteTask &task,
                     const std::optional<QString> &section)
{
    QJsonObject record = AgentRecords::todoRecord(AgentRecords::notePath(note), idText, task);
    record.insert(QStringLiteral("noteModified"), modified);
    if (section)
        record.insert(QStringLiteral("section"), *section);
    // Looked up once and handed on to agentsAt, so the "session" entries and the first of the
    // "agents" come from the same answer.
    const std::optional<Holder> holder = holderOf(note, task);
    if (holder) {
        record.insert(QStringLiteral("session"), holder->name);
        record.insert(QStringLiteral("sessionAgent"), holder->agent);
    }
    const QJsonArray agents = agentsAt(note, idText, task, holder);
    if (!agents.isEmpty())
        record.insert(QStringLiteral("agents"), agents);
    return record;
}

} // namespace

// The form in which names are compared. Keys given to sameName must have been through this,
// because its second comparison is an exact one.
QString AgentRecords::canonicalLower(const QString &text)
{
    return canonicalText(text.toLower());
}

// Comparing without regard to case needs no copy of the name; names with combining marks are
// composed first.
bool AgentRecords::sameName(QStringView name, QStringView key)
{
    if (name.compare(key, Qt::CaseInsensitive) == 0)
        return true;
    // Combining marks start at U+0300, so a name with no character from there on cannot change by
    // being composed, and the failed comparison above is final. Only other names pay for a
    // converted copy.
    for (const QChar c : name) {
        if (c.unicode() >= 0x300)
            return canonicalLower(name.toString()) == key;
    }
    return false;
}

QString AgentRecords::notePath(const Note &note)
{
    return note.folderPath().isEmpty() ? note.title() : note.folderPath() + u'/' + note.title();
}

QList<const Note *> AgentRecords::visibleNoteRefs()
{
    return visibleNoteRefs(AgentContext::current().store);
}

QList<const Note *> AgentRecords::visibleNoteRefs(const NoteStore &store)
{
    // The pointers lead into the store's own list: use them before its notes change, and don't
    // keep them.
    const QHash<QString, QString> &stored = AgentAccess::storedOverrides();
    QList<const Note *> out;
    const QList<Note> &notes = store.notes();
    out.reserve(notes.size());
    for (const Note &note : notes) {
        // Archived notes stay in. resolveNote ranks them behind the others, and EveryTodos::takes
        // leaves them out.
        if (note.trashed() || note.isLocked() || note.isPlaceholder() || isHidden(note, stored))
            continue;
        out.append(&note);
    }
    return out;
}

Result<Note> AgentRecords::resolveNote(const QString &reference)
{
    return resolveNote(AgentContext::current().store, reference);
}

Result<Note> AgentRecords::resolveNote(const NoteStore &store, const QString &reference)
{
    const QList<const Note *> visible = visibleNoteRefs(store);
    // 36 characters is the length of a UUID without braces. A title of that length that is no
    // UUID, or an id no visible note has, goes on to the search by name.
    if (reference.size() == 36) {
        const QUuid id = QUuid::fromString(reference);
        if (!id.isNull()) {
            for (const Note *note : visible) {
                if (note->id() == id)
                    return *note;
            }
        }
    }
    // Lower case comes before the test for the ending, so "Plan.MD" loses it too.
    QString key = canonicalLower(trimmedOf(reference, u" \t").toString());
    if (key.endsWith(QLatin1String(".md")))
        key.chop(3);

    using Test = bool (*)(const Note &, const QString &);
    // Tried from the most exact to the loosest: full path, then file name, then title alone. A
    // later test runs only when the earlier ones matched no note at all.
    const Test tests[] = {
        [](const Note &n, const QString &k) {
            const QString &folder = n.folderPath();
            if (folder.isEmpty())
                return sameName(n.title(), k);
            // Splits the key at the length of the note's folder rather than at its last slash, so
            // a title with a slash in it can still match. For the folder "Work" and the key
            // "work/plan", the slash must be at index 4 and "plan" must be the title.
            return k.size() > folder.size() && k[folder.size()] == u'/'
                && sameName(folder, QStringView(k).left(folder.size()))
                && sameName(n.title(), QStringView(k).mid(folder.size() + 1));
        },
        [](const Note &n, const QString &k) { return n.fileURL() && sameName(stemOf(*n.fileURL()), k); },
        [](const Note &n, const QString &k) { return sameName(n.title(), k); },
    };
    for (const Test matches : tests) {
        QList<const Note *> found;
        int preferred = 0;
        const Note *firstPreferred = nullptr;
        for (const Note *note : visible) {
            if (!matches(*note, key))
                continue;
            found.append(note);
            // `preferred` counts the matches that are not archived, and the first of them is
            // remembered.
            if (!note->archived() && preferred++ == 0)
                firstPreferred = note;
        }
        // One live note wins over any number of archived ones of the same name; a single archived
        // note is taken when no live one matches. Two live ones, or two archived ones alone, are
        // ambiguous and fail below.
        if (preferred == 1)
            return *firstPreferred;
        if (preferred == 0 && found.size() == 1)
            return *found.first();
        if (found.size() >= 2) {
            // Names at most five paths, though the count in the message is of all matches,
            // archived ones included.
            QStringList paths;
            for (const Note *note : found.mid(0, 5))
                paths.append(notePath(*note));
            return Result<Note>::failure(QStringLiteral("%1 notes are called \"%2\": %3; use the folder too")
                                             .arg(found.size())
                                             .arg(reference, paths.join(QStringLiteral("; "))));
        }
    }
    return Result<Note>::failure(QStringLiteral("no note \"%1\"").arg(reference));
}

Result<QString> AgentRecords::noteText(const Note &note)
{
    // An empty note is a successful read; only a text that could not be loaded is a failure.
    if (auto text = note.loadText(true))
        return *text;
    return Result<QString>::failure(QStringLiteral("couldn't read \"%1\" (still downloading?)").arg(note.title()));
}

QString AgentRecords::isoDate(const QDateTime &moment)
{
    const QDateTime local = moment.toTimeZone(Clock::timeZone());
    QString out = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // The offset is that of this moment, not of today, so summer and winter dates of one zone can
    // differ.
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return out + u'Z';
    // The sign is taken off before dividing and written once in front: an offset of -12600 seconds
    // gives 210 minutes and so "-03:30".
    const int minutes = std::abs(offset) / 60;
    return out + (offset < 0 ? u'-' : u'+') + QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

QJsonObject AgentRecords::noteRecord(const Note &note)
{
    QJsonObject record{{QStringLiteral("id"), AgentChange::idText(note.id())},
                       {QStringLiteral("title"), note.title()},
                       {QStringLiteral("folder"), note.folderPath()},
                       {QStringLiteral("path"), notePath(note)},
                       {QStringLiteral("modified"), isoDate(note.modified())}};
    if (note.todoTotal() > 0)
        record.insert(QStringLiteral("todos"),
                      QJsonObject{{QStringLiteral("open"), note.todoTotal() - note.todoDone()},
                                  {QStringLiteral("total"), note.todoTotal()}});
    if (note.archived())
        record.insert(QStringLiteral("archived"), true);
    // No "access" entry means the note may be changed. Hidden is answered like read only.
    switch (AgentAccess::levelForFolder(note.folderPath())) {
    case AgentAccess::Level::change: break;
    case AgentAccess::Level::suggest:
        record.insert(QStringLiteral("access"), QStringLiteral("suggest only: your edits wait for the user's OK"));
        break;
    case AgentAccess::Level::read:
    case AgentAccess::Level::hidden: record.insert(QStringLiteral("access"), QStringLiteral("read only")); break;
    }
    return record;
}

QJsonObject AgentRecords::todoRecord(const Note &note, const NoteTask &task)
{
    return todoRecord(notePath(note), AgentChange::idText(note.id()), task);
}

// Takes the path and id ready made, so a caller with many to-dos of one note works them out once.
QJsonObject AgentRecords::todoRecord(const QString &notePath, const QString &noteID, const NoteTask &task)
{
    QJsonObject record{{QStringLiteral("note"), notePath},
                       {QStringLiteral("noteID"), noteID},
                       {QStringLiteral("line"), task.line},
                       {QStringLiteral("text"), task.text()},
                       {QStringLiteral("done"), task.done}};
    // Each test overrides the one before, so the most specific wins: a to-do marked both today and
    // evening reads "this evening", and a set day replaces any of the words.
    std::optional<QString> when;
    if (task.isToday)
        when = QStringLiteral("today");
    if (task.isEvening)
        when = QStringLiteral("this evening");
    if (task.isSomeday)
        when = QStringLiteral("someday");
    if (task.when)
        when = NoteTask::formatDay(*task.when);
    if (when)
        record.insert(QStringLiteral("when"), *when);
    if (task.remind)
        record.insert(QStringLiteral("remind"), isoDate(*task.remind));
    if (task.due)
        record.insert(QStringLiteral("due"), NoteTask::formatDay(*task.due));
    if (task.recurrence())
        record.insert(QStringLiteral("repeats"), task.recurrence()->text());
    // As with the other optional entries, absence carries the meaning: no "depth" is a to-do at
    // the top level.
    if (task.depth > 0)
        record.insert(QStringLiteral("depth"), task.depth);
    if (task.assignee())
        record.insert(QStringLiteral("assignee"), *task.assignee());
    if (task.agentState())
        record.insert(QStringLiteral("state"), NoteTask::rawValue(*task.agentState()));
    if (task.agentNote())
        record.insert(QStringLiteral("state_note"), *task.agentNote());
    return record;
}

std::optional<QString> AgentRecords::taskDetails(const NoteTask &task, const QString &text)
{
    // `text` must be the text the task was read from, since `task.line` is used as an index into
    // its lines. For a task with indent 0 followed by "  bring keys", "" and "Next", the answer is
    // "  bring keys", with its indent kept.
    const QStringList lines = text.split(u'\n');
    QStringList details;
    for (qsizetype i = task.line + 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t'))
            ++indent;
        // A blank line never ends the details, whatever its indent, so paragraphs parted by one
        // stay together. The first other line that is not indented deeper than the task does.
        const bool blank = indent == line.size();
        if (!blank && indent <= task.indent)
            break;
        details.append(line);
    }
    // Blank lines were taken in before it was known whether more details follow; those left at the
    // end only part the to-do from what comes next.
    while (!details.isEmpty() && trimmedBlanks(details.last()).isEmpty())
        details.removeLast();
    if (details.isEmpty())
        return std::nullopt;
    return details.join(u'\n');
}

std::optional<QString> AgentRecords::existingFolder(NoteStore &store, const QString &path)
{
    // Matches without regard to case and answers the library's own spelling, which callers should
    // use from then on.
    const QString key = canonicalLower(path);
    for (const QString &folder : store.sortedFolders()) {
        if (canonicalLower(folder) == key)
            return folder;
    }
    // A folder on disk may be missing from the store's list. It is looked for only in an unsynced
    // folder library, and only once the path's parts and its links have passed; it comes back as
    // written.
    const auto root = store.library().folderURL();
    if (root && !store.library().isSynced() && folderParts(path) && staysInside(store, path)
        && QFileInfo(*root + u'/' + path).isDir())
        return path;
    return std::nullopt;
}

Result<QString> AgentRecords::resolveFolder(const QString &path)
{
    return resolveFolder(AgentContext::current().store, path);
}

Result<QString> AgentRecords::resolveFolder(NoteStore &store, const QString &path)
{
    // Creates nothing and does not promise that the folder exists: the answer for a new folder is
    // the path it would have.
    const auto parts = folderParts(path);
    if (!parts)
        return noFolder(path);
    if (parts->isEmpty())
        return QString();
    QString resolved;
    // A first part that is a folder at the root settles that the path starts there, and endings
    // are not tried. A listed folder gets the library's spelling; otherwise the path is kept as
    // written.
    if (existingFolder(store, parts->first())) {
        const QString joined = parts->join(u'/');
        resolved = existingFolder(store, joined).value_or(joined);
    } else {
        const Result<Longest> longest = longestEnding(store, *parts);
        if (!longest)
            return Result<QString>::failure(longest.error());
        if (longest->n == 0) {
            resolved = parts->join(u'/');
        } else {
            // The matched parts are replaced by the full path of the folder they ended:
            // "plans/2024" becomes "Work/Plans/2024".
            QStringList rest = parts->mid(longest->n);
            rest.prepend(longest->folder);
            resolved = rest.join(u'/');
        }
    }
    // Checked on the resolved path, since that can start at another folder than the one the agent
    // wrote.
    if (!staysInside(store, resolved))
        return noFolder(path);
    return resolved;
}

Result<QString> AgentRecords::makeFolder(NoteStore &store, const QString &path)
{
    const auto parts = folderParts(path);
    if (!parts)
        return noFolder(path);
    if (parts->isEmpty())
        return QString();
    QString base;
    QStringList remaining = *parts;
    // Reads the start of the path as resolveFolder does, so both lead to the same place. With a
    // matched ending only the parts after it remain to be walked.
    if (!existingFolder(store, parts->first())) {
        const Result<Longest> longest = longestEnding(store, *parts);
        if (!longest)
            return Result<QString>::failure(longest.error());
        if (longest->n > 0) {
            base = longest->folder;
            remaining = parts->mid(longest->n);
        }
    }
    // Goes down one level at a time, so a level that exists is used in its own spelling and only
    // the missing ones are made. If one fails, those made before it stay.
    for (const QString &part : std::as_const(remaining)) {
        const QString candidate = base.isEmpty() ? part : base + u'/' + part;
        if (const auto existing = existingFolder(store, candidate)) {
            base = *existing;
            continue;
        }
        const auto made = store.createFolder(part, base);
        if (!made)
            return Result<QString>::failure(QStringLiteral("couldn't make the folder \"%1\"").arg(candidate)
                                            + heldReason());
        // Goes on from the path the store answered, not from the one asked for.
        base = *made;
    }
    if (!staysInside(store, base))
        return noFolder(path);
    return base;
}

std::optional<QString> AgentRecords::nonEmptyString(const QJsonObject &params, const QString &key)
{
    // A missing key, a value of another type and an empty string all count as not given.
    const QJsonValue v = params.value(key);
    return v.isString() && !v.toString().isEmpty() ? std::optional<QString>(v.toString()) : std::nullopt;
}

QString AgentRecords::heldReason()
{
    const QStringList *held = heldMessages();
    if (!held || held->isEmpty())
        return QString();
    // Starts with a space, so it can be appended to an error as it is; the newest message is
    // taken.
    return QStringLiteral(" (") + held->last() + u')';
}

const QStringList *AgentRecords::holdMessages(const QStringList *messages)
{
    // Answers the list held before, so a caller can put it back when done. The pointer is only
    // borrowed: the list must live until it is replaced.
    return std::exchange(heldMessages(), messages);
}

Result<AgentRecords::EveryTodos> AgentRecords::everyTodos(const AgentContext &context, const QJsonObject &params)
{
    EveryTodos every;
    if (const auto written = nonEmptyString(params, QStringLiteral("folder"))) {
        const Result<QString> resolved = resolveFolder(context.store, *written);
        if (!resolved)
            return Result<EveryTodos>::failure(resolved.error());
        // Lower case, as EveryTodos::takes compares it with the lower-cased folder of each note.
        every.folder = resolved->toLower();
    }
    // Only an explicit false leaves out done to-dos; a missing value keeps them. "sections" below
    // is the other way round and needs an explicit true.
    every.withDone = params.value(QStringLiteral("done")) != QJsonValue(false);
    if (const auto noteRef = nonEmptyString(params, QStringLiteral("note"))) {
        const Result<Note> note = resolveNote(context.store, *noteRef);
        if (!note)
            return Result<EveryTodos>::failure(note.error());
        AgentSessions::noteVisited(note->id(), context.connection, std::nullopt);
        every.note = note->id();
    }
    every.sections = params.value(QStringLiteral("sections")) == QJsonValue(true);
    every.state = nonEmptyString(params, QStringLiteral("state"));
    return every;
}

// What the records of one note have in common, held once for all its to-dos and copies of
// EveryTodo. It is filled by the first record(), so a caller that only counts to-dos loads no text
// and converts no date.
struct AgentRecords::EveryTodo::Shared
{
    bool sections = false;
    bool written = false;
    QString idText;
    QString modified;
    QList<AgentEdits::Section> headings;
};

// Reads through pointers into the store's notes, so call it before those change.
QJsonObject AgentRecords::EveryTodo::record() const
{
    Shared &s = *m_shared;
    if (!s.written) {
        s.idText = AgentChange::idText(m_note->id());
        s.modified = isoDate(m_note->modified());
        // The text is loaded only when sections were asked for. If it can't be read, the records
        // are still made, without a "section".
        if (s.sections)
            s.headings = AgentEdits::sections(m_note->loadText(true).value_or(QString()));
        s.written = true;
    }
    return recordOf(*m_note, s.idText, s.modified, *m_task, headingAbove(s.headings, m_task->line));
}

std::optional<QString> AgentRecords::forEveryTodo(const QJsonObject &params,
                                                  const std::function<void(const EveryTodo &)> &take)
{
    return forEveryTodo(AgentContext::current(), params, take);
}

std::optional<QString> AgentRecords::forEveryTodo(const AgentContext &context, const QJsonObject &params,
                                                  const std::function<void(const EveryTodo &)> &take)
{
    const Result<EveryTodos> every = everyTodos(context, params);
    if (!every)
        return every.error();
    // `take` is called in the order of the store's notes and, within a note, of its to-dos. It
    // must not change the store's notes, as the loop holds pointers into them. The answer is an
    // error, or none when all went well.
    for (const Note *note : visibleNoteRefs(context.store)) {
        if (!every->takes(*note))
            continue;
        EveryTodo todo;
        todo.m_note = note;
        for (const NoteTask &task : note->tasks()) {
            if (!every->takes(task))
                continue;
            // Made at the first to-do taken, so a note whose to-dos are all filtered out allocates
            // nothing.
            if (!todo.m_shared) {
                todo.m_shared = std::make_shared<EveryTodo::Shared>();
                todo.m_shared->sections = every->sections;
            }
            todo.m_task = &task;
            take(todo);
        }
    }
    return std::nullopt;
}

bool AgentRecords::EveryTodos::takes(const Note &n) const
{
    if (n.archived() || (note && n.id() != *note))
        return false;
    // The added slash keeps the match to whole names: "work" takes "work/plans" but not
    // "workshop". An empty folder, as "/" resolves to, takes only notes that are in no folder.
    if (folder) {
        const QString f = n.folderPath().toLower();
        if (f != *folder && !f.startsWith(*folder + u'/'))
            return false;
    }
    return true;
}

bool AgentRecords::EveryTodos::takes(const NoteTask &task) const
{
    if (!withDone && task.done)
        return false;
    // When a state is asked for, a to-do without one never matches.
    return !state || (task.agentState() && NoteTask::rawValue(*task.agentState()) == *state);
}

std::optional<QString> AgentRecords::headingAbove(const QList<AgentEdits::Section> &headings, int line)
{
    for (auto h = headings.crbegin(); h != headings.crend(); ++h) {
        if (h->line < line)
            return h->title;
    }
    return std::nullopt;
}

QJsonArray AgentRecords::agentsOn(const Note &note, const NoteTask &task)
{
    // The same list as the "agents" entry of a full record, for a caller that needs only that.
    return agentsAt(note, AgentChange::idText(note.id()), task, holderOf(note, task));
}
