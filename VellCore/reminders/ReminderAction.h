#pragma once

#include <QList>
#include <QString>
#include <optional>

// An answer to a due reminder, from a notification's button or the alarm panel. The raw values
// are the notification action identifiers, the titles their button titles.
enum class ReminderAction { complete, snooze10, snooze15, snooze60, tomorrow, open };

namespace ReminderActions {

QString rawValue(ReminderAction action);
// Exactly one of the six raw values, case included.
std::optional<ReminderAction> fromRawValue(const QString &raw);
QString title(ReminderAction action);
const QList<ReminderAction> &allCases();

} // namespace ReminderActions
