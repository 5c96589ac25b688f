#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// `tobu hook <event>`: what a coding agent's harness reports (a new prompt, a tool call, the end
// of a turn) goes to the application as one "hook" request. Never fails the harness: whatever
// happens, the hook exits quietly.
namespace HookForwarder {

// The "hook" parameters from the event name and the JSON the harness gives on standard input.
QJsonObject params(const QString &event, const QByteArray &input, qint64 harnessPID);
int run(const QString &event);

} // namespace HookForwarder
