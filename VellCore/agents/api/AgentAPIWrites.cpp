// The write gate every change of an existing note's text passes, and the two text methods.
#include "AgentAPI.h"

#include "agents/base/AgentAccess.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentSessions.h"
#include "agents/log/AgentLog.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"
#include "store/NoteStore.h"

namespace {

using Edit = std::function<Result<QString>(const QJsonObject &params, const QString &text)>;

// The order of the checks decides which failure an agent sees first: the note, its text, the
// version, the edit's own parameters, the text operation, then the folder's access level.
Result<QJsonObject> editNote(const AgentContext &context, const QJsonObject &params, const Edit &edit)
{
    const Result<QString> reference = AgentAPI::requiredString(params, QStringLiteral("note"));
    if (!reference)
        return Result<QJsonObject>::failure(reference.error());
    const Result<Note> note = AgentAPI::resolveNote(context.store, reference.value());
    if (!note)
        return Result<QJsonObject>::failure(note.error());
    AgentSessions::noteVisited(note->id(), context.connection, std::nullopt);
    const Result<QString> text = AgentAPI::noteText(note.value());
    if (!text)
        return Result<QJsonObject>::failure(text.error());
    if (const Result<void> fresh = AgentAPI::checkVersion(params, text.value(), note.value()); !fresh)
        return Result<QJsonObject>::failure(fresh.error());
    const Result<QString> changed = edit(params, text.value());
    if (!changed)
        return Result<QJsonObject>::failure(changed.error());
    return AgentAPI::writeGate(context, note.value(), text.value(), changed.value());
}

} // namespace

Result<void> AgentAPI::checkVersion(const QJsonObject &params, const QString &text, const Note &note)
{
    const QString given = params.value(QStringLiteral("version")).toString();
    if (given.isEmpty() || given == AgentEdits::version(text))
        return {};
    return Result<void>::failure(QStringLiteral("\"%1\" changed since you read it; read it again").arg(note.title()));
}

int AgentAPI::editedLine(const QString &text, const QString &newText)
{
    const QStringList a = text.split(u'\n');
    const QStringList b = newText.split(u'\n');
    int i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i < b.size() && trimmedBlanks(b[i]).isEmpty() && i + 1 < b.size())
        ++i;
    return std::min(i, int(b.size()) - 1);
}

Result<QString> AgentAPI::appendEdit(const QJsonObject &params, const QString &text)
{
    const Result<QString> added = requiredString(params, QStringLiteral("text"));
    if (!added)
        return added;
    const QJsonValue under = params.value(QStringLiteral("under"));
    return AgentEdits::append(added.value(), under.isString() ? std::optional<QString>(under.toString()) : std::nullopt,
                              text);
}

Result<QString> AgentAPI::replaceEdit(const QJsonObject &params, const QString &text)
{
    const Result<QString> old = requiredString(params, QStringLiteral("old"));
    if (!old)
        return old;
    return AgentEdits::replace(old.value(), params.value(QStringLiteral("new")).toString(), text);
}

Result<QJsonObject> AgentAPI::appendText(const AgentContext &context, const QJsonObject &params)
{
    return editNote(context, params, appendEdit);
}

Result<QJsonObject> AgentAPI::replaceText(const AgentContext &context, const QJsonObject &params)
{
    return editNote(context, params, replaceEdit);
}

Result<QJsonObject> AgentAPI::writeGate(const Note &note, const QString &text, const QString &newText)
{
    return writeGate(AgentContext::current(), note, text, newText);
}

Result<QJsonObject> AgentAPI::writeGate(const AgentContext &context, const Note &note, const QString &text,
                                        const QString &newText)
{
    const auto level = AgentAccess::levelForFolder(note.folderPath());
    if (level == AgentAccess::Level::read || level == AgentAccess::Level::hidden)
        return Result<QJsonObject>::failure(QStringLiteral("\"%1\" is read only for agents").arg(note.title()));

    if (level == AgentAccess::Level::suggest) {
        // A suggestion the log could not keep must not be reported as waiting for the user.
        if (newText != text && !AgentLog::suggest(note, context.agent, context.session, text, newText, Clock::now()))
            return Result<QJsonObject>::failure(
                QStringLiteral("couldn't store the suggestion for \"%1\"; nothing was changed").arg(note.title()));
        QJsonObject reply = noteRecord(note);
        reply.insert(QStringLiteral("suggested"), true);
        reply.insert(QStringLiteral("message"), suggestedMessage);
        reply.insert(QStringLiteral("version"), AgentEdits::version(text));
        return reply;
    }

    NoteStore &store = context.store;
    // A text the store could not take is no applied edit: nothing is recorded and the agent hears
    // why. A note the store refuses to change (a file linked from outside the library, say) is
    // told by the store's own reason; only a text that can't be had at all is "still downloading".
    {
        const NoteStore::HeldFailures refused(store);
        if (!store.updateText(note.id(), newText, true)) {
            if (refused.messages().isEmpty())
                return Result<QJsonObject>::failure(
                    QStringLiteral("couldn't read \"%1\" (still downloading?)").arg(note.title()));
            return Result<QJsonObject>::failure(
                QStringLiteral("couldn't change \"%1\" (%2)").arg(note.title(), refused.messages().last()));
        }
    }
    AgentEvents::lastWriter().insert(note.id(), context.session.value_or(context.agent));
    AgentSessions::noteVisited(note.id(), context.connection, editedLine(text, newText));
    if (newText != text)
        AgentLog::record(note, context.agent, context.session, text, newText, Clock::now());
    // An agent's call is one action, not typing: what it is told was made is on disk. A failed
    // write leaves the edit in the note, unsaved and retried as after any failed save, and the
    // agent hears why, and not to send it again.
    if (const Result<void> saved = store.saveNote(note.id()); !saved)
        return Result<QJsonObject>::failure(
            QStringLiteral("couldn't save \"%1\" (%2); the change is in the note in Tobu but not on disk, so "
                           "don't send it again")
                .arg(note.title(), saved.error()));
    QJsonObject reply = noteRecord(store.note(note.id()).value_or(note));
    reply.insert(QStringLiteral("version"), AgentEdits::version(newText));
    return reply;
}
