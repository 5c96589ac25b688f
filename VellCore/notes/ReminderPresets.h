#pragma once

#include <QDateTime>

// Preset reminder times offered when a to-do is scheduled.
class ReminderPresets
{
public:
    // Three hours from now, moved forward to the next whole hour (seconds are kept; a time
    // already on the hour stays).
    static QDateTime laterToday();
};
