#pragma once

#include <QDateTime>
#include <QString>

// Labels for a note's modification date, in the user's calendar, time zone and locale.
// Today: the time; yesterday: "Yesterday"; otherwise a two-digit numeric date.
QString numericDateLabel(const QDateTime &date);
// Today: the time; yesterday: "Yesterday"; this year: month and day; otherwise the abbreviated date.
QString shortDateLabel(const QDateTime &date);
