#pragma once

#include <QDateTime>
#include <QString>

// Preset reminder times offered when a to-do is scheduled.
class ReminderPresets
{
public:
    // Three hours from now, moved forward to the next whole hour (seconds are kept; a time
    // already on the hour stays).
    static QDateTime laterToday();
    // The short label of a reminder date: "Today ", "Tomorrow " or "Yesterday " and the short
    // time, else the abbreviated weekday, day and month (no year) and the time.
    static QString label(const QDateTime &date);
};
