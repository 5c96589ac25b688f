#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

#include "notes/TaskMarkers.h"

// One choice of schedule completion: how the picker shows it (title, detail, symbol) and what
// choosing it does to the to-do line, either marker changes or an assignment to a name. Built
// afresh for every request, never stored.
struct ScheduleOption
{
    QString id;
    QString title;
    QString detail;
    QString symbol;
    TaskMarkers::When when = TaskMarkers::When::keep();
    TaskMarkers::Stamp remind = TaskMarkers::Stamp::keep();
    TaskMarkers::Stamp due = TaskMarkers::Stamp::keep();
    TaskMarkers::Repeat every = TaskMarkers::Repeat::keep();
    QString keywords; // matched against the query, never shown
    std::optional<QString> assignee; // choosing assigns to this name and changes no marker

    // A list tells its rows apart by id; a typed option whose date moved (same id, new detail)
    // is a changed row.
    friend bool operator==(const ScheduleOption &a, const ScheduleOption &b)
    {
        return a.id == b.id && a.detail == b.detail;
    }
};

inline size_t qHash(const ScheduleOption &option, size_t seed = 0)
{
    return qHash(option.id, seed);
}
