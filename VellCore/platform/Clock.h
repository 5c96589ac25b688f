#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <functional>

// The one source of "now" and of the user's time zone. Tests inject both; everything that asks
// what time or day it is goes through here.
class Clock
{
public:
    static QDateTime now();
    static QTimeZone timeZone();

    static void setNow(std::function<QDateTime()> source);
    static void setFixedNow(const QDateTime &moment);
    static void setTimeZone(const QTimeZone &zone);
    // Back to the system clock and the system time zone.
    static void reset();
};
