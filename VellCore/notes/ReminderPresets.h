#pragma once

#include <QDateTime>
#include <QString>

// Preset reminder times offered when a to-do is scheduled: the one place where the everyday words
// (later today, this evening, tomorrow morning, next week) become moments, so every menu, picker
// and action gives the same word the same time. Each call reads the clock and the time zone.
class ReminderPresets
{
public:
    // `hour`:00:00 on the calendar day `daysFromNow` days after today. Not compared with now: at
    // 19:30 `at(18, 0)` lies in the past, and callers that must not offer a past time check.
    static QDateTime at(int hour, int daysFromNow);
    // Three hours from now, moved forward to the next whole hour (seconds are kept; a time
    // already on the hour stays). From 20:01 on it falls on the next day.
    static QDateTime laterToday();
    static QDateTime thisEvening() { return at(18, 0); }
    static QDateTime tomorrowMorning() { return at(9, 1); }
    // The first Monday 09:00 strictly after now (or after a given moment).
    static QDateTime nextWeek();
    static QDateTime nextWeek(const QDateTime &after);
    // The short label of a reminder date: "Today ", "Tomorrow " or "Yesterday " and the short
    // time, else the abbreviated weekday, day and month (no year) and the time.
    static QString label(const QDateTime &date);
};
