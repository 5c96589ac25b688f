#pragma once

#include <QList>
#include <QStringList>

#include "reminderimport/ImportedList.h"

// What a set of task lists holds, and so what an import of them keeps and drops.
struct ReminderImportSummary
{
    int lists = 0;
    int open = 0;
    int done = 0;
    int groups = 0; // distinct group names
    int sections = 0; // sections with a title
    int subtasks = 0;
    int tagged = 0;
    int flagged = 0;
    int priorities = 0;
    int locations = 0;
    int simplifiedRepeats = 0;
    int extraAlerts = 0;

    ReminderImportSummary() = default;
    explicit ReminderImportSummary(const QList<ImportedList> &lists);

    // The "Good to know" sentences: what carries over and what doesn't, with `full` the full import.
    QStringList notes(bool full) const;

    bool operator==(const ReminderImportSummary &) const = default;
};
