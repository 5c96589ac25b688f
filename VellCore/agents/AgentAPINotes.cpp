// Note lookup, the note and to-do records, folder paths from agents, and the note methods.
#include "AgentAPI.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "agents/AgentAccess.h"
#include "agents/AgentChange.h"
#include "agents/AgentEdits.h"
#include "agents/AgentEvents.h"
#include "agents/AgentLog.h"
#include "agents/NoteWordIndex.h"
#include "platform/Canonical.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"
#include "store/NoteStore.h"

namespace {

// Names from both sides of an exact comparison go through here, so that "É" typed as one character
// and as E plus a combining accent give the same key.
QString canonicalLower(const QString &text)
{
    return canonicalText(text.toLower());
}

// A note's name against a key that is already lower-cased and composed. Comparing without
// regard to case needs no copy of the name; names with combining marks are composed first.
bool sameName(QStringView name, QStringView key)
{
    // Settles the common case without allocating; the slower path below runs only after this
    // comparison has failed.
    if (name.compare(key, Qt::CaseInsensitive) == 0)
        return true;
    // Combining marks start at U+0300. A name whose characters all lie below that is already
    // composed, so the failed comparison stands and no copy is made. Other scripts above the mark,
    // such as Cyrillic, just take the slower path too.
    for (const QChar c : name) {
        if (c.unicode() >= 0x300)
            return canonicalLower(name.toString()) == key;
    }
    return false;
}

// The file name without its last extension.
QStringView stemOf(const QString &path)
{
    // The result is a view into `path`, so it must not outlive that string. With no slash,
    // lastIndexOf gives -1 and the name starts at 0. "Work/a.b.md" gives "a.b"; a name whose only
    // dot comes first, such as ".md", stays whole because the dot must be past position 0.
    QStringView name(path);
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

bool isHidden(const Note &note, const QHash<QString, QString> &stored)
{
    // With no stored overrides no folder counts as hidden, so the lookup is skipped for the whole
    // library. The caller passes the overrides in, fetched once for its loop.
    return !stored.isEmpty() && AgentAccess::nearestLevel(note.folderPath(), stored) == AgentAccess::Level::hidden;
}

// JSON numbers arrive as doubles, so 3 and 3.0 both give 3, while 2.5, "3" and a missing key give
// none. Callers can't tell a wrong type from an absent key.
std::optional<qint64> integerAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The bounds sit just inside the range of qint64 (about 9.22e18), since converting a double
    // outside it is undefined behaviour.
    if (d != std::floor(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

// Parts of an agent's folder path, or none when one of them could lead out of the library or
// into a folder the library leaves out ("..", ".", ".hidden").
std::optional<QStringList> folderParts(const QString &path)
{
    // Empty parts are dropped, so "/Work//Plans/" gives Work and Plans. An empty path or "/" gives
    // an empty list, which callers read as the top level; that is different from none, which means
    // refused.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.startsWith(u'.'))
            return std::nullopt;
    }
    return parts;
}

// The sentence quotes the path as the agent wrote it, and serves both for a refused part and for a
// path that fails the check on links.
Failure noFolder(const QString &path)
{
    return Failure{QStringLiteral("no folder \"%1\"").arg(path)};
}

// The path must stay inside the library after links are followed.
bool staysInside(NoteStore &store, const QString &folder)
{
    // The top level, a library that isn't a folder and a synced one pass without a check; just a
    // plain folder library has its path checked by the store.
    if (folder.isEmpty() || !store.library().isFolder() || store.library().isSynced())
        return true;
    return store.checkedFolderPath(folder).ok();
}

// `folder` is the library's own path for those `n` parts, in the library's spelling, and may be
// longer than what the agent wrote.
struct Longest
{
    int n = 0; // how many leading parts matched; 0 when none did
    QString folder;
};

// The longest run of leading parts that is the end of exactly one library folder.
Result<Longest> longestEnding(NoteStore &store, const QStringList &parts)
{
    const QStringList &folders = store.sortedFolders();
    // Longest run first. With the folders "Home" and "Work/Plans", the parts Plans, 2024 are tried
    // as "/plans/2024", which ends no folder, then as "/plans", which ends "/work/plans": the
    // result is 1 and "Work/Plans", and 2024 is left for the caller.
    for (int n = int(parts.size()); n >= 1; --n) {
        const QString key = u'/' + canonicalLower(parts.mid(0, n).join(u'/'));
        QStringList candidates;
        for (const QString &folder : folders) {
            // The slash put before both sides keeps matches on whole parts: "ans" must not match
            // "Plans", while a top-level folder still matches its own name.
            if ((u'/' + canonicalLower(folder)).endsWith(key))
                candidates.append(folder);
        }
        if (candidates.size() == 1)
            return Longest{n, candidates.first()};
        // Several matches end the search with a failure; a shorter run would match at least as
        // many folders and could not settle it. The sentence names at most four of them.
        if (candidates.size() > 1) {
            QStringList quoted;
            for (const QString &c : candidates.mid(0, 4))
                quoted.append(u'"' + c + u'"');
            return Result<Longest>::failure(QStringLiteral("\"%1\" could be %2; give the folder's full path")
                                                .arg(parts.mid(0, n).join(u'/'), quoted.join(QStringLiteral(" or "))));
        }
    }
    // No match is a success with `n` at 0, not a failure, so callers must look at `n` before using
    // `folder`.
    return Longest{};
}

} // namespace

QString AgentAPI::notePath(const Note &note)
{
    return note.folderPath().isEmpty() ? note.title() : note.folderPath() + u'/' + note.title();
}

QList<const Note *> AgentAPI::visibleNoteRefs()
{
    return visibleNoteRefs(AgentContext::current().store);
}

QList<const Note *> AgentAPI::visibleNoteRefs(const NoteStore &store)
{
    const QHash<QString, QString> &stored = AgentAccess::storedOverrides();
    QList<const Note *> out;
    const QList<Note> &notes = store.notes();
    out.reserve(notes.size());
    for (const Note &note : notes) {
        // Archived notes stay in the list; callers that don't want them filter them out. The
        // folder lookup comes last because it costs more than the flags.
        if (note.trashed() || note.isLocked() || note.isPlaceholder() || isHidden(note, stored))
            continue;
        out.append(&note);
    }
    return out;
}

Result<Note> AgentAPI::resolveNote(const QString &reference)
{
    return resolveNote(AgentContext::current().store, reference);
}

Result<Note> AgentAPI::resolveNote(const NoteStore &store, const QString &reference)
{
    const QList<const Note *> visible = visibleNoteRefs(store);
    // 36 characters is the length of a UUID written without braces. A reference of that length
    // that isn't an id, or is the id of no visible note, goes on to be tried as a name.
    if (reference.size() == 36) {
        const QUuid id = QUuid::fromString(reference);
        if (!id.isNull()) {
            for (const Note *note : visible) {
                if (note->id() == id)
                    return *note;
            }
        }
    }
    // Lower-casing before the suffix test lets "Plan.MD" lose its ending as well. What remains is
    // the key that `sameName` expects.
    QString key = canonicalLower(trimmedOf(reference, u" \t").toString());
    if (key.endsWith(QLatin1String(".md")))
        key.chop(3);

    using Test = bool (*)(const Note &, const QString &);
    // From the most exact test to the loosest: full path, file name, title. A later test runs only
    // when the earlier ones matched nothing. A top-level note's path is its bare title, so "plan"
    // finds the top-level "Plan" before any "Work/Plan".
    const Test tests[] = {
        [](const Note &n, const QString &k) {
            const QString &folder = n.folderPath();
            if (folder.isEmpty())
                return sameName(n.title(), k);
            // The key is cut at the length of the note's folder, not at its last slash, so a title
            // may hold a slash itself. For the folder "Work" and the key "work/plans", character 4
            // must be the slash, "work" is compared with the folder and "plans" with the title.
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
            if (!note->archived() && preferred++ == 0)
                firstPreferred = note;
        }
        // A single unarchived match wins over any number of archived ones of the same name; an
        // archived note is taken when it is the only match.
        if (preferred == 1)
            return *firstPreferred;
        if (preferred == 0 && found.size() == 1)
            return *found.first();
        // Reached with two or more unarchived matches, or with several that are all archived. It
        // fails here instead of trying a looser test. The count covers all the matches, the list
        // at most five.
        if (found.size() >= 2) {
            QStringList paths;
            for (const Note *note : found.mid(0, 5))
                paths.append(notePath(*note));
            // The reference and the paths go in with one two-argument call, so a "%3" inside the
            // reference isn't taken for a placeholder.
            return Result<Note>::failure(QStringLiteral("%1 notes are called \"%2\": %3; use the folder too")
                                             .arg(found.size())
                                             .arg(reference, paths.join(QStringLiteral("; "))));
        }
    }
    return Result<Note>::failure(QStringLiteral("no note \"%1\"").arg(reference));
}

Result<QString> AgentAPI::noteText(const Note &note)
{
    if (auto text = note.loadText(true))
        return *text;
    return Result<QString>::failure(QStringLiteral("couldn't read \"%1\" (still downloading?)").arg(note.title()));
}

QString AgentAPI::isoDate(const QDateTime &moment)
{
    const QDateTime local = moment.toTimeZone(Clock::timeZone());
    QString out = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // The offset is the one in force at that moment, so a summer and a winter date can carry
    // different ones.
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return out + u'Z';
    // The sign is taken off first and written separately, otherwise both fields could come out
    // negative: -12600 seconds is 210 minutes, written "-03:30".
    const int minutes = std::abs(offset) / 60;
    return out + (offset < 0 ? u'-' : u'+') + QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

QJsonObject AgentAPI::noteRecord(const Note &note)
{
    QJsonObject record{{QStringLiteral("id"), AgentChange::idText(note.id())},
                       {QStringLiteral("title"), note.title()},
                       {QStringLiteral("folder"), note.folderPath()},
                       {QStringLiteral("path"), notePath(note)},
                       {QStringLiteral("modified"), isoDate(note.modified())}};
    // Optional keys are left out rather than sent as null or zero. With 5 to-dos of which 2 are
    // done, this gives open 3, total 5.
    if (note.todoTotal() > 0)
        record.insert(QStringLiteral("todos"),
                      QJsonObject{{QStringLiteral("open"), note.todoTotal() - note.todoDone()},
                                  {QStringLiteral("total"), note.todoTotal()}});
    if (note.archived())
        record.insert(QStringLiteral("archived"), true);
    // No "access" key means the agent may edit directly. Hidden shares the wording of read, so the
    // record itself never says that a folder is hidden.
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

QJsonObject AgentAPI::todoRecord(const Note &note, const NoteTask &task)
{
    return todoRecord(notePath(note), AgentChange::idText(note.id()), task);
}

QJsonObject AgentAPI::todoRecord(const QString &notePath, const QString &noteID, const NoteTask &task)
{
    QJsonObject record{{QStringLiteral("note"), notePath},
                       {QStringLiteral("noteID"), noteID},
                       {QStringLiteral("line"), task.line},
                       {QStringLiteral("text"), task.text()},
                       {QStringLiteral("done"), task.done}};
    // Later tests overwrite earlier ones, so their order is the precedence: a set day beats
    // someday, which beats this evening, which beats today.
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

std::optional<QString> AgentAPI::taskDetails(const NoteTask &task, const QString &text)
{
    const QStringList lines = text.split(u'\n');
    QStringList details;
    for (qsizetype i = task.line + 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t'))
            ++indent;
        const bool blank = indent == line.size();
        // A blank line doesn't end the details, since more indented text may follow. The first
        // written line at or left of the to-do's own indent does. A tab counts as one character,
        // like a space.
        if (!blank && indent <= task.indent)
            break;
        details.append(line);
    }
    // Blank lines kept by the loop are dropped at the end, where they merely separate the to-do
    // from what follows. Indentation is left as written.
    while (!details.isEmpty() && trimmedBlanks(details.last()).isEmpty())
        details.removeLast();
    if (details.isEmpty())
        return std::nullopt;
    return details.join(u'\n');
}

std::optional<QString> AgentAPI::existingFolder(NoteStore &store, const QString &path)
{
    const QString key = canonicalLower(path);
    // A match returns the library's spelling, not the agent's, so "work/plans" becomes
    // "Work/Plans".
    for (const QString &folder : store.sortedFolders()) {
        if (canonicalLower(folder) == key)
            return folder;
    }
    // A directory on disk counts even when the store's list doesn't hold it, and is returned as
    // written. The dot and link checks stand before isDir, so the disk is asked last.
    const auto root = store.library().folderURL();
    if (root && !store.library().isSynced() && folderParts(path) && staysInside(store, path)
        && QFileInfo(*root + u'/' + path).isDir())
        return path;
    return std::nullopt;
}

Result<QString> AgentAPI::resolveFolder(const QString &path)
{
    return resolveFolder(AgentContext::current().store, path);
}

// Creates nothing, and the path it returns may not exist yet; `makeFolder` does the creating.
Result<QString> AgentAPI::resolveFolder(NoteStore &store, const QString &path)
{
    const auto parts = folderParts(path);
    if (!parts)
        return noFolder(path);
    if (parts->isEmpty())
        return QString();
    QString resolved;
    // When the first part is a top-level folder the path is read from the top, and folder endings
    // aren't tried.
    if (existingFolder(store, parts->first())) {
        const QString joined = parts->join(u'/');
        resolved = existingFolder(store, joined).value_or(joined);
    } else {
        const Result<Longest> longest = longestEnding(store, *parts);
        if (!longest)
            return Result<QString>::failure(longest.error());
        // Nothing in the library fits, so the path is taken as a new one from the top level.
        if (longest->n == 0) {
            resolved = parts->join(u'/');
        } else {
            // The matched parts are replaced by the full folder and the rest kept: "Plans/2024"
            // becomes "Work/Plans/2024".
            QStringList rest = parts->mid(longest->n);
            rest.prepend(longest->folder);
            resolved = rest.join(u'/');
        }
    }
    if (!staysInside(store, resolved))
        return noFolder(path);
    return resolved;
}

Result<QString> AgentAPI::makeFolder(NoteStore &store, const QString &path)
{
    const auto parts = folderParts(path);
    if (!parts)
        return noFolder(path);
    if (parts->isEmpty())
        return QString();
    QString base;
    QStringList remaining = *parts;
    // The same choice as in `resolveFolder`, so that both settle on the same place for the same
    // path.
    if (!existingFolder(store, parts->first())) {
        const Result<Longest> longest = longestEnding(store, *parts);
        if (!longest)
            return Result<QString>::failure(longest.error());
        if (longest->n > 0) {
            base = longest->folder;
            remaining = parts->mid(longest->n);
        }
    }
    // One level at a time, as each new folder needs its parent's path. Levels that exist are
    // adopted in their existing spelling.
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
        // The path the store returns, not the candidate, is the parent of the next part.
        base = *made;
    }
    if (!staysInside(store, base))
        return noFolder(path);
    return base;
}

QJsonArray AgentAPI::listNotes(const QJsonObject &params)
{
    return listNotes(AgentContext::current(), params);
}

QJsonArray AgentAPI::listNotes(const AgentContext &context, const QJsonObject &params)
{
    QList<const Note *> notes = visibleNoteRefs(context.store);
    // Only a JSON true brings in archived notes; "true" or 1 doesn't.
    if (params.value(QStringLiteral("archived")) != QJsonValue(true))
        notes.removeIf([](const Note *n) { return n->archived(); });

    const QJsonValue folderValue = params.value(QStringLiteral("folder"));
    if (folderValue.isString() && !folderValue.toString().isEmpty()) {
        // This method has no way to report a failure, so a folder that can't be resolved is
        // compared as written.
        const QString written = folderValue.toString();
        const QString f
            = canonicalLower(trimmedOf(resolveFolder(context.store, written).valueOr(written), u"/").toString());
        notes.removeIf([&f](const Note *n) {
            const QString &folder = n->folderPath();
            // An empty key, as from "/", means the notes at the top level, not the whole library.
            if (f.isEmpty())
                return !folder.isEmpty();
            // Subfolders count, and the slash test keeps the match on a whole part: "work" takes
            // "Work" and "Work/Plans" but not "Workshop".
            return !(sameName(folder, f)
                     || (folder.size() > f.size() && folder[f.size()] == u'/'
                         && sameName(QStringView(folder).left(f.size()), f)));
        });
    }

    const QStringList words
        = params.value(QStringLiteral("query")).toString().toLower().split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty())
        notes = notesContaining(context.store, notes, words);

    // Newest first; the stable sort leaves notes with equal times in the store's order. It must
    // come before the limit, which would otherwise cut off recent notes.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note *a, const Note *b) { return a->modified() > b->modified(); });
    // A missing, fractional or non-numeric limit falls back to the default, while 0 is honoured
    // and gives an empty list.
    qint64 limit = integerAt(params, QStringLiteral("limit")).value_or(defaultLimit);
    // A negative limit is read as no limit given, not as an empty page.
    if (limit < 0)
        limit = defaultLimit;
    QJsonArray out;
    for (qsizetype i = 0; i < notes.size() && i < limit; ++i)
        out.append(noteRecord(*notes[i]));
    return out;
}

QList<const Note *> AgentAPI::notesContaining(const NoteStore &store, const QList<const Note *> &notes,
                                              const QStringList &words)
{
    // The index lives on between requests and serves one store at a time. Being shared without a
    // lock, it relies on the main-thread rule.
    static NoteWordIndex index;
    static const NoteStore *indexed = nullptr;
    // A different store empties the index first, so words kept for one library can't answer for
    // another.
    if (indexed != &store) {
        index.clear();
        indexed = &store;
    }
    return index.filter(notes, words);
}

QJsonObject AgentAPI::currentNote(const AgentContext &agentContext)
{
    const QJsonObject closed{{QStringLiteral("open"), false}};
    // `context()` is the static editor provider, not the request's context, which is why the
    // parameter has another name here. It may be unset, and is tested before being called.
    if (!context())
        return closed;
    const auto [id, selection] = context()();
    if (!id)
        return closed;
    const auto note = agentContext.store.note(*id);
    // A note of a hidden folder is as closed to agents as a locked one.
    if (!note || note->isLocked() || AgentAccess::levelForFolder(note->folderPath()) == AgentAccess::Level::hidden)
        return closed;
    QJsonObject record = noteRecord(*note);
    record.insert(QStringLiteral("open"), true);
    if (selection && !selection->isEmpty())
        record.insert(QStringLiteral("selection"), *selection);
    return record;
}

Result<QJsonObject> AgentAPI::createNote(const AgentContext &context, const QJsonObject &params)
{
    Result<QString> titleParam = requiredString(params, QStringLiteral("title"));
    if (!titleParam)
        return Result<QJsonObject>::failure(titleParam.error());
    // The title becomes the heading line of the text below, and a line break would push its
    // remainder into the body.
    const QString title = titleParam.value().replace(u'\n', u' ');
    const QString written
        = trimmedOf(params.value(QStringLiteral("folder")).toString(), u"/").toString(); // non-strings read as ""

    const QString titleKey = canonicalLower(title), folderKey = canonicalLower(written);
    NoteStore &store = context.store;
    for (const Note *note : visibleNoteRefs(store)) {
        if (note->isActive() && canonicalLower(note->title()) == titleKey
            && canonicalLower(note->folderPath()) == folderKey)
            return Result<QJsonObject>::failure(QStringLiteral("there's already a note \"%1\" there").arg(title));
    }
    const Result<QString> resolved = resolveFolder(store, written);
    if (!resolved)
        return Result<QJsonObject>::failure(resolved.error());
    // Access is judged on the resolved folder and before `makeFolder` runs, so a refused request
    // leaves no new folder behind.
    switch (AgentAccess::levelForFolder(resolved.value())) {
    case AgentAccess::Level::change: break;
    case AgentAccess::Level::suggest:
        return Result<QJsonObject>::failure(
            QStringLiteral("agents can only suggest changes in \"%1\", not create notes there").arg(resolved.value()));
    case AgentAccess::Level::read:
    case AgentAccess::Level::hidden:
        return Result<QJsonObject>::failure(
            QStringLiteral("agents can't create notes in \"%1\"").arg(resolved.value()));
    }

    QString text = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    const QString extra = params.value(QStringLiteral("text")).toString();
    // Outer line breaks are trimmed and one is put back: the title "Plan" with "\nBuy milk\n\n"
    // gives "# Plan\n\nBuy milk\n".
    if (!extra.isEmpty())
        text += trimmedOf(extra, u"\n").toString() + u'\n';

    const Result<QString> folder = makeFolder(store, resolved.value());
    if (!folder)
        return Result<QJsonObject>::failure(folder.error());
    const Note created = store.createNamed(title, folder.value(), text);
    // Credited to the session, or to the agent's name when the request has none.
    AgentEvents::lastWriter().insert(created.id(), context.session.value_or(context.agent));

    // In a plain folder library the note counts as created only once its file is on disk; other
    // libraries skip this test.
    if (store.library().isFolder() && !store.library().isSynced()) {
        const auto held = store.note(created.id());
        if (!held || !held->fileURL() || !QFileInfo::exists(*held->fileURL())) {
            // Read before the deletion, because `heldReason` gives the latest problem and deleting
            // could replace it.
            const QString reason = heldReason();
            store.deletePermanently(created.id());
            return Result<QJsonObject>::failure(
                QStringLiteral("couldn't save \"%1\" in \"%2\"").arg(title, folder.value()) + reason
                + QStringLiteral("; nothing was created"));
        }
    }
    // The store's copy is preferred to the one returned at creation, which serves when the store
    // no longer finds the id.
    const Note note = store.note(created.id()).value_or(created);
    AgentLog::record(note, context.agent, context.session, QString(), text, Clock::now());
    QJsonObject record = noteRecord(note);
    record.insert(QStringLiteral("version"), AgentEdits::version(text));
    return record;
}
