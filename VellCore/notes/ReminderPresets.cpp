#include "notes/ReminderPresets.h"

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/LocaleFormat.h"

QDateTime ReminderPresets::laterToday()
{
    const QDateTime later = Clock::now().addSecs(3 * 3600);
    const int minute = Calendar::localTime(later).minute();
    if (minute == 0)
        return later;
    return later.addSecs(-minute * 60 + 3600);
}

QString ReminderPresets::label(const QDateTime &date)
{
    const QString time = LocaleFormat::format(date, LocaleFormat::Style::none, LocaleFormat::Style::shortStyle);
    const QDate day = Calendar::localDate(date);
    const QDate today = Calendar::today();
    if (day == today)
        return QStringLiteral("Today ") + time;
    if (day == today.addDays(1))
        return QStringLiteral("Tomorrow ") + time;
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday ") + time;
    return LocaleFormat::format(date, QStringLiteral("EEEdMMM")) + QLatin1Char(' ') + time;
}
