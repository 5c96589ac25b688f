#pragma once

#include <functional>
#include <optional>

#include "agents/base/AgentChange.h"
#include "agents/log/AgentLog.h"
#include "changes/ChangeRow.h"

// One agent's change by itself: the change row of its log entry, whose buttons act on the change
// log at once (accept or reject a suggestion, undo an applied change) and hand the outcome to
// `done` before they return. A reject always reports `done`; the wording of a conflict or of a
// change gone is the owner's.
class AgentChangeRow : public ChangeRow
{
    Q_OBJECT
public:
    enum class Action { accept, reject, undo };

    AgentChangeRow(const AgentChange &change, const WindowTheme &theme, std::function<void(AgentLog::Outcome)> done,
                   QWidget *parent = nullptr);

    // What the row offers for the change's flags: a suggestion, rejected, undone, else applied.
    static State stateOf(const AgentChange &change);
    const AgentChange &agentChange() const { return m_agentChange; }
    // The action the last click ran, for an owner whose wording depends on it.
    std::optional<Action> lastAction() const { return m_lastAction; }

private:
    void run(Action action);

    AgentChange m_agentChange;
    std::function<void(AgentLog::Outcome)> m_done;
    std::optional<Action> m_lastAction;
};
