// The note methods: listing, reading, creating and the current note.
#include "AgentAPI.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "agents/api/NoteWordIndex.h"
#include "agents/base/AgentAccess.h"
#include "agents/base/AgentEdits.h"
#include "agents/log/AgentLog.h"
#include "agents/records/AgentEvents.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"
#include "store/NoteStore.h"

namespace {

std::optional<qint64> integerAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

} // namespace

QJsonArray AgentAPI::listNotes(const QJsonObject &params)
{
    return listNotes(AgentContext::current(), params);
}

QJsonArray AgentAPI::listNotes(const AgentContext &context, const QJsonObject &params)
{
    QList<const Note *> notes = visibleNoteRefs(context.store);
    if (params.value(QStringLiteral("archived")) != QJsonValue(true))
        notes.removeIf([](const Note *n) { return n->archived(); });

    const QJsonValue folderValue = params.value(QStringLiteral("folder"));
    if (folderValue.isString() && !folderValue.toString().isEmpty()) {
        const QString written = folderValue.toString();
        const QString f
            = canonicalLower(trimmedOf(resolveFolder(context.store, written).valueOr(written), u"/").toString());
        notes.removeIf([&f](const Note *n) {
            const QString &folder = n->folderPath();
            if (f.isEmpty())
                return !folder.isEmpty();
            return !(sameName(folder, f)
                     || (folder.size() > f.size() && folder[f.size()] == u'/'
                         && sameName(QStringView(folder).left(f.size()), f)));
        });
    }

    const QStringList words
        = params.value(QStringLiteral("query")).toString().toLower().split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty())
        notes = notesContaining(context.store, notes, words);

    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note *a, const Note *b) { return a->modified() > b->modified(); });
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
    static NoteWordIndex index;
    static const NoteStore *indexed = nullptr;
    if (indexed != &store) {
        index.clear();
        indexed = &store;
    }
    return index.filter(notes, words);
}

QJsonObject AgentAPI::currentNote(const AgentContext &agentContext)
{
    const QJsonObject closed{{QStringLiteral("open"), false}};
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
    if (!extra.isEmpty())
        text += trimmedOf(extra, u"\n").toString() + u'\n';

    const Result<QString> folder = makeFolder(store, resolved.value());
    if (!folder)
        return Result<QJsonObject>::failure(folder.error());
    const Note created = store.createNamed(title, folder.value(), text);
    AgentEvents::lastWriter().insert(created.id(), context.session.value_or(context.agent));

    if (store.library().isFolder() && !store.library().isSynced()) {
        const auto held = store.note(created.id());
        if (!held || !held->fileURL() || !QFileInfo::exists(*held->fileURL())) {
            const QString reason = heldReason();
            store.deletePermanently(created.id());
            return Result<QJsonObject>::failure(
                QStringLiteral("couldn't save \"%1\" in \"%2\"").arg(title, folder.value()) + reason
                + QStringLiteral("; nothing was created"));
        }
    }
    const Note note = store.note(created.id()).value_or(created);
    AgentLog::record(note, context.agent, context.session, QString(), text, Clock::now());
    QJsonObject record = noteRecord(note);
    record.insert(QStringLiteral("version"), AgentEdits::version(text));
    return record;
}
