#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

// Calendar arithmetic in the user's time zone (Clock::timeZone() unless one is given).
// Weekdays are numbered Sunday = 1 to Saturday = 7. A wall-clock time that falls in a
// daylight-saving gap moves forward by the gap; a time that occurs twice takes the first.
class Calendar
{
public:
    static QDateTime dateTime(const QDate &date, const QTime &time, const QTimeZone &zone);
    static QDateTime dateTime(const QDate &date, const QTime &time);

    // Local midnight of the day (the first moment of the day when midnight is skipped).
    static QDateTime startOfDay(const QDate &date);
    static QDateTime startOfDay(const QDateTime &moment);

    // The calendar day of a moment in the user's time zone.
    static QDate localDate(const QDateTime &moment);
    static QTime localTime(const QDateTime &moment);

    static int weekday(const QDate &date);
    static int weekday(const QDateTime &moment);

    // Adds calendar units keeping the wall-clock time of day.
    static QDateTime addDays(const QDateTime &moment, int days);
    static QDateTime addMonths(const QDateTime &moment, int months);
    static QDateTime addYears(const QDateTime &moment, int years);

    static bool isToday(const QDateTime &moment);
    static bool isYesterday(const QDateTime &moment);
    static QDate today();
};
