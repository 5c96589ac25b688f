#pragma once

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <optional>

#include "notes/NoteTask.h"

// The agent state markers on a to-do's own line (" @working", " @blocked(question)",
// " @failed(reason)") and whether a to-do's assignee names an agent. Pure text operations.
namespace AgentTasks {

const QRegularExpression &stateMarkerRegex();
// The line rewritten to carry the state (none: no agent marker). A blocked to-do gets a reminder a
// minute after `now`; leaving the blocked state takes that reminder away again.
QString setting(const std::optional<NoteTask::AgentState> &state, const std::optional<QString> &message,
                const QString &line, const QDateTime &now);
bool isFor(const std::optional<QString> &assignee, const QString &agent);
// Short forms match both ways: "claude" is for "Claude Code", "claude-code" for "claude".
bool assigneeMatches(const QString &lowerAssignee, const QString &lowerAgent);

constexpr int blockedReminderSeconds = 60;
// When a to-do blocked at `now` rings: a minute on, at the start of a whole minute.
QDateTime blockedReminder(const QDateTime &now);

} // namespace AgentTasks
