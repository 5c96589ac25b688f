/*
 * Turns a logged agent change into a change row and carries out its buttons. Each click goes
 * through run(), which calls the log and then hands the outcome to the callback; the row doesn't
 * update its own state here.
 */
#include "changes/AgentChangeRow.h"

AgentChangeRow::AgentChangeRow(const AgentChange &change, const WindowTheme &theme,
                               std::function<void(AgentLog::Outcome)> done, QWidget *parent)
    : ChangeRow(change.asNoteChange(), theme, stateOf(change), change.session, parent)
    , m_agentChange(change)
    , m_done(std::move(done))
{
    connect(this, &ChangeRow::acceptClicked, this, [this] { run(Action::accept); });
    connect(this, &ChangeRow::rejectClicked, this, [this] { run(Action::reject); });
    connect(this, &ChangeRow::undoClicked, this, [this] { run(Action::undo); });
}

ChangeRow::State AgentChangeRow::stateOf(const AgentChange &change)
{
    // The order decides when several flags are set: a pending change shows as suggested whatever
    // else it carries, and rejected comes before undone.
    if (change.pending)
        return State::suggested;
    if (change.rejected)
        return State::rejected;
    if (change.undone)
        return State::undone;
    return State::applied;
}

void AgentChangeRow::run(Action action)
{
    // A change without an id finds nothing in the log, which says so.
    const qint64 id = m_agentChange.id.value_or(-1);
    // Recorded before the callback runs, so it already names the action being reported.
    m_lastAction = action;
    // Rejecting takes no outcome from the log, so it is reported as done.
    AgentLog::Outcome outcome = AgentLog::Outcome::done;
    switch (action) {
    case Action::accept: outcome = AgentLog::accept(id); break;
    case Action::reject: AgentLog::reject(id); break;
    case Action::undo: outcome = AgentLog::undo(id); break;
    }
    if (m_done)
        m_done(outcome);
}
