// The view methods (the catalogue, listing, making, changing, pinning and deleting views) and
// the post-it methods.
#include "AgentAPI.h"

#include <QFileInfo>

#include "agents/base/AgentAccess.h"
#include "agents/boards/AgentViews.h"
#include "agents/log/AgentLog.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"
#include "platform/TextCase.h"
#include "postits/PostItBoard.h"
#include "store/NoteStore.h"

namespace {

// The caller has to name T, as in `refused<QJsonObject>(...)`: a failure holds only its message,
// so the type can't be deduced from the argument.
template<class T>
Result<T> refused(const QString &message)
{
    return Result<T>::failure(message);
}

// The keys an update takes from the stored view when it leaves them out.
const QStringList &carriedKeys(const QString &kind)
{
    // Built once and returned by reference, so callers may keep the reference. A page carries
    // `blocks` where other kinds carry `groupBy` and `source`, so an update that changes the kind
    // leaves the old kind's own keys behind.
    static const QStringList page = {QStringLiteral("title"), QStringLiteral("blocks"), QStringLiteral("description")};
    static const QStringList other
        = {QStringLiteral("title"), QStringLiteral("groupBy"), QStringLiteral("source"), QStringLiteral("description")};
    return kind == QLatin1String("page") ? page : other;
}

// A new post-it's note goes where the board puts it; agents may make notes there only as they may
// make any note there.
Result<void> mayCreateIn(const QString &folder)
{
    // Only the `change` level passes. `suggest` is refused too, with its own message, since it
    // covers edits of existing notes and a new note has no text to suggest against.
    switch (AgentAccess::levelForFolder(folder)) {
    case AgentAccess::Level::change: return {};
    case AgentAccess::Level::suggest:
        return Result<void>::failure(
            QStringLiteral("agents can only suggest changes in \"%1\", not create notes there").arg(folder));
    case AgentAccess::Level::read:
    case AgentAccess::Level::hidden:
        return Result<void>::failure(QStringLiteral("agents can't create notes in \"%1\"").arg(folder));
    }
    return {};
}

} // namespace

QJsonArray AgentAPI::listViews(const AgentContext &)
{
    QJsonArray out;
    for (const ViewSpec &view : AgentViews::all())
        out.append(AgentViews::describe(view));
    return out;
}

// Making and changing share one path: an update first fills its gaps from the stored view, then
// both are validated, given their final id and pins, tested and saved. Every refusal before the
// save leaves the stored views as they were.
Result<QJsonObject> AgentAPI::saveView(const AgentContext &context, const QJsonObject &params, bool update)
{
    std::optional<QString> id;
    std::optional<ViewSpec> stored;
    if (update) {
        const Result<QString> given = requiredString(params, QStringLiteral("id"));
        if (!given)
            return refused<QJsonObject>(given.error());
        stored = AgentViews::view(given.value());
        if (!stored)
            return refused<QJsonObject>(QStringLiteral("no view \"%1\" (list_views)").arg(given.value()));
        id = given.value();
    }
    // An agent doesn't choose a new view's id, and a version isn't part of a view.
    const QJsonValue wrapped = params.value(QStringLiteral("view"));
    // The view may come nested under `view` or as the parameters themselves. When it is nested,
    // fields beside it are ignored, apart from the `id` already read above.
    QJsonObject asked = wrapped.isObject() ? wrapped.toObject() : params;
    asked.remove(QStringLiteral("id"));
    asked.remove(QStringLiteral("version"));
    if (stored) {
        const QJsonObject before = stored->toJson();
        const QJsonValue kindValue = asked.value(QStringLiteral("kind"));
        // A `kind` given as a string wins, then the presence of `blocks` means a page, else the
        // stored kind stays. So a stored view of another kind, updated with only `blocks`, becomes
        // a page that keeps its title and description. A `kind` that isn't a string is overwritten
        // by this choice.
        const QString kind = kindValue.isString()      ? kindValue.toString()
            : asked.contains(QStringLiteral("blocks")) ? QStringLiteral("page")
                                                       : stored->kind;
        asked.insert(QStringLiteral("kind"), kind);
        for (const QString &key : carriedKeys(kind)) {
            // The test is for the key, not its value: an explicit null counts as given and isn't
            // filled from the stored view.
            if (!asked.contains(key) && before.contains(key))
                asked.insert(key, before.value(key));
        }
    }

    // Validation sees the merged object, so an update that sends one field is still judged as a
    // whole view. The id is empty for a new view.
    Result<ViewSpec> made = AgentViews::validate(asked, id, ViewSpec::Maker{context.agent, context.session});
    if (!made)
        return refused<QJsonObject>(made.error());
    ViewSpec view = std::move(made).value();
    if (update) {
        // An update never moves a view's pins.
        const auto now = AgentViews::view(view.id);
        // The pins come from a fresh lookup, replacing whatever the validated view holds; a view
        // no longer found gets none.
        view.pinnedTo = now ? now->pinnedTo : std::nullopt;
    } else {
        // The suffix is added again until the id is free: with "plan" and "plan-2" taken, the new
        // view becomes "plan-2-2", not "plan-3".
        while (AgentViews::view(view.id))
            view.id += QStringLiteral("-2");
    }
    // Tested after the id and pins are settled and before the save, so a view that can't work is
    // never stored.
    if (const auto problem = AgentViews::problem(view))
        return refused<QJsonObject>(QStringLiteral("the view doesn't work: ") + *problem);
    if (const Result<void> saved = AgentViews::save(view); !saved)
        return refused<QJsonObject>(saved.error());
    QJsonObject answer = AgentViews::describe(view);
    answer.insert(QStringLiteral("message"), QStringLiteral("Saved. It's in Tobu's sidebar under Views."));
    return answer;
}

// Pinning and unpinning differ only in the flag handed on. Whether the view exists isn't looked up
// here; a failure from `AgentViews::pin` goes back to the agent as it is.
Result<QJsonObject> AgentAPI::pinView(const AgentContext &context, const QJsonObject &params, bool pin)
{
    const Result<QString> id = requiredString(params, QStringLiteral("id"));
    if (!id)
        return refused<QJsonObject>(id.error());
    const Result<QString> reference = requiredString(params, QStringLiteral("note"));
    if (!reference)
        return refused<QJsonObject>(reference.error());
    // Compared in lower case and before any note is looked up, so this word always means the Today
    // target, even if a note could be found by it.
    if (TextCase::lower(reference.value()) == AgentViews::today) {
        if (const Result<void> pinned = AgentViews::pin(id.value(), AgentViews::today, pin); !pinned)
            return refused<QJsonObject>(pinned.error());
        return QJsonObject{{QStringLiteral("view"), id.value()},
                           {QStringLiteral("pinnedTo"), QStringLiteral("Today")},
                           {QStringLiteral("pinned"), pin}};
    }
    const Result<Note> note = resolveNote(context.store, reference.value());
    if (!note)
        return refused<QJsonObject>(note.error());
    // The visit is noted before the pin is tried, so it stands even if pinning fails. No line is
    // given, as no text is edited.
    AgentSessions::noteVisited(note->id(), context.connection, std::nullopt);
    if (const Result<void> pinned = AgentViews::pin(id.value(), note->id(), pin); !pinned)
        return refused<QJsonObject>(pinned.error());
    return QJsonObject{{QStringLiteral("view"), id.value()},
                       {QStringLiteral("note"), notePath(note.value())},
                       {QStringLiteral("pinned"), pin}};
}

Result<QJsonObject> AgentAPI::deleteView(const AgentContext &, const QJsonObject &params)
{
    const Result<QString> id = requiredString(params, QStringLiteral("id"));
    if (!id)
        return refused<QJsonObject>(id.error());
    // Looked up first because the delete call's outcome isn't read: without this, an unknown id
    // would be answered as deleted.
    if (!AgentViews::view(id.value()))
        return refused<QJsonObject>(QStringLiteral("no view \"%1\"").arg(id.value()));
    AgentViews::deleteView(id.value());
    return QJsonObject{{QStringLiteral("deleted"), id.value()}};
}

// Shows an existing note as a post-it, or makes a new one from `text`. If both are given, the note
// wins and the text is ignored.
Result<QJsonObject> AgentAPI::showPostIt(const AgentContext &context, const QJsonObject &params)
{
    NoteStore &store = context.store;
    PostItBoard &board = PostItBoard::shared();
    const QJsonValue noteValue = params.value(QStringLiteral("note"));
    const QJsonValue textValue = params.value(QStringLiteral("text"));
    std::optional<Note> note;
    // An empty or non-string `note` counts as left out, so `note` "" with `text` "Milk" makes a
    // new post-it. A note that is named but not found is an error and doesn't fall back to the
    // text.
    if (noteValue.isString() && !noteValue.toString().isEmpty()) {
        const Result<Note> found = resolveNote(store, noteValue.toString());
        if (!found)
            return refused<QJsonObject>(found.error());
        AgentSessions::noteVisited(found->id(), context.connection, std::nullopt);
        note = found.value();
    } else if (textValue.isString() && !textValue.toString().isEmpty()) {
        const QString folder = store.library().isFolder() ? PostItBoard::folder : QString();
        // Asked before anything is made, so a refusal leaves nothing to undo.
        if (const Result<void> allowed = mayCreateIn(folder); !allowed)
            return refused<QJsonObject>(allowed.error());
        const QString text = textValue.toString();
        const Note made = board.newPostIt(text, std::nullopt, std::nullopt, store);
        // Answered as shown only once its note is on disk.
        if (store.library().isFolder() && !store.library().isSynced()) {
            // Read again from the store, since the file's place may not be in the copy `newPostIt`
            // returned.
            const auto held = store.note(made.id());
            if (!held || !held->fileURL() || !QFileInfo::exists(*held->fileURL())) {
                // The reason is taken before the clean-up, and the post-it is closed while its
                // note is still in the store, because its key is worked out from both.
                const QString reason = heldReason();
                board.close(board.key(made, store), store);
                store.deletePermanently(made.id());
                return refused<QJsonObject>(QStringLiteral("couldn't save the post-it's note") + reason
                                            + QStringLiteral("; nothing was created"));
            }
        }
        note = store.note(made.id()).value_or(made);
        // Reached only once the new note has passed the disk check, so an undone one leaves no
        // writer and no log entry. The writer is the session, or the agent when there is none; the
        // log's old text is empty because the note is new.
        AgentEvents::lastWriter().insert(note->id(), context.session.value_or(context.agent));
        AgentLog::record(*note, context.agent, context.session, QString(), text, Clock::now());
    } else {
        return refused<QJsonObject>(QStringLiteral("give a note, or text for a new post-it"));
    }
    const QJsonValue colorValue = params.value(QStringLiteral("color"));
    // A missing or non-string colour is passed on as no colour rather than refused.
    const auto color = colorValue.isString() ? PostItColor::fromRawValue(colorValue.toString()) : std::nullopt;
    // Both branches that get here have set `note`; the third has already returned.
    board.show(*note, color, std::nullopt, store);
    return QJsonObject{{QStringLiteral("note"), notePath(*note)}, {QStringLiteral("shown"), true}};
}

Result<QJsonObject> AgentAPI::hidePostIt(const AgentContext &context, const QJsonObject &params)
{
    const Result<QString> reference = requiredString(params, QStringLiteral("note"));
    if (!reference)
        return refused<QJsonObject>(reference.error());
    const Result<Note> note = resolveNote(context.store, reference.value());
    if (!note)
        return refused<QJsonObject>(note.error());
    AgentSessions::noteVisited(note->id(), context.connection, std::nullopt);
    NoteStore &store = context.store;
    PostItBoard &board = PostItBoard::shared();
    // Only the post-it is closed; the note stays in the store. Whether one was open isn't asked,
    // so the answer is the same either way.
    board.close(board.key(note.value(), store), store);
    return QJsonObject{{QStringLiteral("note"), notePath(note.value())}, {QStringLiteral("shown"), false}};
}
