// The user's own gestures on agent views: moving and ticking cards, adding to-dos from a page,
// asking the view's agent. Each looks the note and the to-do up afresh (a view may be older than
// the note it shows) and saves one whole text through the note store, or nothing.
#include "agents/base/AgentContext.h"
#include "agents/base/AgentEdits.h"
#include "agents/base/AgentTasks.h"
#include "agents/boards/AgentViews.h"
#include "agents/records/AgentEvents.h"
#include "agents/records/AgentRecords.h"
#include "notes/MarkdownGrammar.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"
#include "store/NoteStore.h"
#include "store/NoteTextEdits.h"
#include "store/TextStep.h"

namespace {

using Card = PluginUI::Board::Card;

const QString noteGone = QStringLiteral("That note isn\u2019t here any more.");
const QString todoChanged = QStringLiteral("That to-do changed; the view will catch up.");
// A failed write is never reported as done.
const QString notSaved = QStringLiteral("That note couldn\u2019t be saved.");

struct Found
{
    QUuid note;
    QString text;
    NoteTask task;
};

std::variant<Found, QString> find(const Card &card)
{
    const QUuid id = card.note ? QUuid::fromString(*card.note) : QUuid();
    if (id.isNull())
        return noteGone;
    const std::optional<Note> note = AgentContext::current().store.note(id);
    if (!note)
        return noteGone;
    const std::optional<QString> text = note->loadText(true);
    if (!text)
        return noteGone;
    // A view's card names its to-do by the note's id, "|" and the to-do's text; a plug-in's card
    // has an id of the plug-in's own and names the to-do by its note and line.
    const qsizetype bar = card.id.indexOf(u'|');
    if (bar < 0 || QUuid::fromString(QStringView(card.id).left(bar)) != id) {
        if (!card.line)
            return todoChanged;
        for (const NoteTask &task : note->tasks())
            if (task.line == *card.line)
                return Found{id, *text, task};
        return todoChanged;
    }
    const auto task = AgentEdits::task(card.id.mid(bar + 1), note->tasks());
    if (!task)
        return todoChanged;
    return Found{id, *text, *task};
}

std::optional<QString> saveText(const QUuid &note, const QString &text, const QString &step, QUndoStack *undo)
{
    // The view shows why in its banner: the store's own alert would say it a second time.
    NoteStore &store = AgentContext::current().store;
    NoteStore::HeldFailures held(store, NoteStore::HeldFailures::Telling::byOwner);
    if (!TextStep::save(store, note, text, step, undo))
        return held.takeLatest().value_or(notSaved);
    return std::nullopt;
}

// The to-do's line rewritten with an agent state (none removes every state marker).
std::optional<QString> withState(const QString &text, int line, const std::optional<NoteTask::AgentState> &state)
{
    QStringList lines = text.split(u'\n');
    if (line < 0 || line >= lines.size())
        return std::nullopt;
    lines[line] = AgentTasks::setting(state, std::nullopt, lines[line], Clock::now());
    return lines.join(u'\n');
}

} // namespace

std::optional<QString> AgentViews::move(const Card &card, const QString &column, const QString &groupBy,
                                        QUndoStack *undo)
{
    if (groupBy != u"section" && groupBy != u"state")
        return std::nullopt;
    auto found = find(card);
    if (const QString *sentence = std::get_if<QString>(&found))
        return *sentence;
    const Found &f = std::get<Found>(found);
    if (f.task.line < 0 || f.task.line >= f.text.count(u'\n') + 1)
        return todoChanged;

    if (groupBy == u"section") {
        const std::optional<QString> moved = AgentEdits::move(f.task.line, column, f.text);
        if (!moved)
            return QStringLiteral("\u201C") + column
                + QStringLiteral("\u201D isn\u2019t a heading in that to-do\u2019s note.");
        return saveText(f.note, *moved, moveStep, undo);
    }

    if (column == u"done") {
        if (f.task.done)
            return std::nullopt;
        const auto ticked = NoteTextEdits::toggledTask(f.text, f.task.line);
        if (!ticked)
            return std::nullopt;
        const auto cleared = withState(ticked->first, f.task.line, std::nullopt);
        if (!cleared)
            return todoChanged;
        return saveText(f.note, *cleared, moveStep, undo);
    }

    QString text = f.text;
    if (f.task.done)
        if (const auto unticked = NoteTextEdits::toggledTask(text, f.task.line))
            text = unticked->first;
    const std::optional<NoteTask::AgentState> state
        = column == u"in_progress" ? std::optional(NoteTask::AgentState::working) : std::nullopt;
    const auto changed = withState(text, f.task.line, state);
    if (!changed)
        return todoChanged;
    return saveText(f.note, *changed, moveStep, undo);
}

std::optional<QString> AgentViews::toggle(const Card &card, QUndoStack *undo)
{
    auto found = find(card);
    if (const QString *sentence = std::get_if<QString>(&found))
        return *sentence;
    const Found &f = std::get<Found>(found);
    const auto toggled = NoteTextEdits::toggledTask(f.text, f.task.line);
    if (!toggled)
        return todoChanged;
    QString text = toggled->first;
    if (!f.task.done) {
        const auto cleared = withState(text, f.task.line, std::nullopt);
        if (!cleared)
            return todoChanged;
        text = *cleared;
    }
    return saveText(f.note, text, f.task.done ? untickStep : tickStep, undo);
}

std::optional<QString> AgentViews::add(const QString &typed, const QString &note, const std::optional<QString> &under,
                                       QUndoStack *undo)
{
    const QString entry = typed.trimmed().replace(u'\n', u' ');
    if (entry.isEmpty())
        return std::nullopt;
    const QString noNote = QStringLiteral("No note \u201C") + note + QStringLiteral("\u201D.");
    const auto found = AgentRecords::resolveNote(note);
    if (!found)
        return noNote;
    const std::optional<QString> text = found->loadText(true);
    if (!text)
        return noNote;
    const auto appended
        = AgentEdits::append(MarkdownGrammar::newTodoPrefix + TaskMarkers::parseQuickEntry(entry), under, *text);
    if (!appended)
        return appended.error();
    return saveText(found->id(), *appended, addStep, undo);
}

void AgentViews::ask(const ViewSpec &view, const ViewSpec::Item &item)
{
    const std::optional<QString> maker = view.createdBy ? std::optional(view.createdBy->agent) : std::nullopt;
    AgentEvents::viewAction(view.id, view.title, maker, item.message.value_or(item.label));
}

std::optional<QUuid> AgentViews::noteToOpen(const QString &reference)
{
    const auto found = AgentRecords::resolveNote(reference);
    if (!found)
        return std::nullopt;
    return found->id();
}
