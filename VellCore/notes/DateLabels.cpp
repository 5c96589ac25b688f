/*
 * Turns a date into a short label in two steps: a shared helper settles today and yesterday, and
 * each public function formats older dates in its own way. The helper's flag, not the returned
 * string, says whether the label is final.
 */
#include "notes/DateLabels.h"

#include "platform/Calendar.h"
#include "platform/LocaleFormat.h"

namespace {
QString timeOrYesterday(const QDateTime &date, bool *done)
{
    *done = true;
    if (Calendar::isToday(date))
        return LocaleFormat::format(date, LocaleFormat::Style::none, LocaleFormat::Style::shortStyle);
    if (Calendar::isYesterday(date))
        return QStringLiteral("Yesterday");
    *done = false;
    return QString();
}
} // namespace

QString numericDateLabel(const QDateTime &date)
{
    bool done = false;
    QString label = timeOrYesterday(date, &done);
    return done ? label : LocaleFormat::format(date, QStringLiteral("ddMMyy"));
}

QString shortDateLabel(const QDateTime &date)
{
    bool done = false;
    QString label = timeOrYesterday(date, &done);
    if (done)
        return label;
    // Compares calendar years, not elapsed time: on 5 January a note from 30 December already gets
    // the longer form.
    if (Calendar::localDate(date).year() == Calendar::today().year())
        return LocaleFormat::format(date, QStringLiteral("MMMd"));
    return LocaleFormat::format(date, LocaleFormat::Style::medium, LocaleFormat::Style::none);
}
