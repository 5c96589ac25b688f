#include "notes/ReminderPresets.h"

#include "platform/Calendar.h"
#include "platform/Clock.h"

QDateTime ReminderPresets::laterToday()
{
    const QDateTime later = Clock::now().addSecs(3 * 3600);
    const int minute = Calendar::localTime(later).minute();
    if (minute == 0)
        return later;
    return later.addSecs(-minute * 60 + 3600);
}

QDateTime ReminderPresets::at(int hour, int daysFromNow)
{
    // Calendar days, not multiples of 24 hours: a daylight-saving change between keeps the day.
    const QDate day = Calendar::localDate(Clock::now()).addDays(daysFromNow);
    return Calendar::dateTime(day, QTime(hour, 0));
}
