/*
 * Maps each answer to a reminder to its identifier and button title, and an identifier back to its
 * answer, through one table. Going out, the enum value is the index; coming back, the rows are
 * searched and an unknown text gives nothing.
 */
#include "ReminderAction.h"

namespace ReminderActions {

namespace {
struct Row
{
    ReminderAction action;
    const char *raw;
    const char *title;
};

// Rows stand in the enum's order because row() uses the value as index: tomorrow is 4, so it is
// the fifth row. A new answer needs its row at the matching place and an entry in allCases().
constexpr Row kRows[] = {
    {ReminderAction::complete, "complete", "Complete"},         {ReminderAction::snooze10, "snooze10", "In 10 Minutes"},
    {ReminderAction::snooze15, "snooze15", "In 15 Minutes"},    {ReminderAction::snooze60, "snooze60", "In 1 Hour"},
    {ReminderAction::tomorrow, "tomorrow", "Tomorrow Morning"}, {ReminderAction::open, "open", "Open"},
};

const Row &row(ReminderAction action)
{
    return kRows[int(action)];
}
} // namespace

QString rawValue(ReminderAction action)
{
    return QString::fromLatin1(row(action).raw);
}

std::optional<ReminderAction> fromRawValue(const QString &raw)
{
    for (const Row &r : kRows) {
        if (raw == QLatin1String(r.raw))
            return r.action;
    }
    return std::nullopt;
}

QString title(ReminderAction action)
{
    return QString::fromLatin1(row(action).title);
}

const QList<ReminderAction> &allCases()
{
    static const QList<ReminderAction> all{ReminderAction::complete, ReminderAction::snooze10, ReminderAction::snooze15,
                                           ReminderAction::snooze60, ReminderAction::tomorrow, ReminderAction::open};
    return all;
}

} // namespace ReminderActions
