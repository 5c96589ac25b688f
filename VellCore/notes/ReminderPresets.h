#pragma once

#include <QDateTime>

// Preset reminder times offered when a to-do is scheduled.
class ReminderPresets
{
public:
    // Three hours from now, moved forward to the next whole hour (seconds are kept; a time
    // already on the hour stays).
    static QDateTime laterToday();
    // `hour`:00:00 on the calendar day `daysFromNow` days after today; not compared with now, so
    // it may lie in the past.
    static QDateTime at(int hour, int daysFromNow);
};
