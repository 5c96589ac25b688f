#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// Finds English date and time phrases in a text ("tomorrow at 10", "next friday", "March 3",
// "in 2 hours", "5pm") and resolves each to a moment in the user's time zone, relative to the
// clock. Every phrase comes with its range in UTF-16 code units, left to right, never overlapping.
//
// How phrases resolve:
// - A day without a time gives local midnight of that day (hasTime false).
// - A time without a day gives its next occurrence: today when still ahead, else tomorrow. Hours
//   are read on the 24-hour clock unless "am" or "pm" follows, so "at 9" is 09:00.
// - A time with a day gives that time on that day; after "tonight" an hour from 1 to 11 is read as
//   an evening hour. "midnight" is the midnight that ends the day.
// - A weekday name is its coming day, today included; "next <weekday>" skips the rest of this
//   week (weeks start on Monday). A month and day without a year is the next such day, today
//   included.
// - "in N minutes/hours" is that far from now; "in N days/weeks" is that day (no time).
// - The connective "on" and "at" belong to a phrase only where the phrase needs them ("on the
//   5th", "at 9"); "sun" and "sat" count as weekdays only after "on", "this", "next" or "by".
class DatePhraseDetector
{
public:
    struct Match
    {
        qsizetype location = 0;
        qsizetype length = 0;
        QDateTime date;
        bool hasTime = false;
    };

    // Relative to Clock::now() in Clock::timeZone().
    static QList<Match> matches(const QString &text);
    static QList<Match> matches(const QString &text, const QDateTime &now);
};
