/*
 * Counts what the given lists hold once, on construction, then words those counts as sentences for
 * the user.
 */
#include "reminderimport/ReminderImportSummary.h"

#include <QSet>

ReminderImportSummary::ReminderImportSummary(const QList<ImportedList> &given)
{
    lists = int(given.size());
    // Two lists in one group must count as one group, so the names are gathered in a set and
    // counted at the end.
    QSet<QString> groupNames;
    for (const ImportedList &list : given) {
        if (list.group)
            groupNames.insert(*list.group);
        for (const ImportedSection &section : list.sections)
            sections += section.title ? 1 : 0;
        for (const ImportedReminder &r : list.all()) {
            (r.done ? done : open) += 1;
            // Direct children only, since all() visits the deeper tasks too: a task with one child
            // that has one child gives 1 + 1 + 0 = 2.
            subtasks += int(r.children.size());
            tagged += r.tags.isEmpty() ? 0 : 1;
            flagged += r.flagged ? 1 : 0;
            priorities += r.priority > 0 ? 1 : 0;
            locations += r.location ? 1 : 0;
            simplifiedRepeats += r.recurrenceSimplified ? 1 : 0;
            extraAlerts += r.extraAlerts;
        }
    }
    groups = int(groupNames.size());
}

// Sentences with a count appear only when it is above zero; the ones on order and attachments are
// unconditional, so the result is never empty.
QStringList ReminderImportSummary::notes(bool full) const
{
    QStringList out;
    if (!full)
        out << QStringLiteral("Without Full import, groups of lists, subtasks and categories are left out: "
                              "each list arrives flat, its subtasks beside the other tasks.");
    out << QStringLiteral("The order inside each list follows when tasks were created.");
    if (priorities > 0)
        out << QString::number(priorities) + QStringLiteral(" with a priority: the priority isn’t kept.");
    if (locations > 0)
        out << QString::number(locations)
                + QStringLiteral(" with a location alert: kept as a line under the to-do, without the alert.");
    // Here “repeat” is a verb, so one takes the s (“1 repeats”, “3 repeat”); “alert” below is a
    // noun and goes the other way.
    if (simplifiedRepeats > 0)
        out << QString::number(simplifiedRepeats) + QStringLiteral(" repeat") + (simplifiedRepeats == 1 ? "s" : "")
                + QStringLiteral(" in a way that’s simplified (end dates and rules like “last Friday” are "
                                 "dropped); the full rule is kept as a line under the to-do.");
    if (extraAlerts > 0)
        out << QString::number(extraAlerts) + QStringLiteral(" extra alert") + (extraAlerts == 1 ? "" : "s")
                + QStringLiteral(" (beyond the first on a task) aren’t kept.");
    out << QStringLiteral("Attachments and alerts without a time or a place aren’t imported.");
    return out;
}
