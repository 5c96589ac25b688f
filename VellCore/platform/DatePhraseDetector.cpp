/*
 * Turns a text into dated ranges in three stages. pieceRx() finds candidate pieces, readPiece()
 * reads each as a day, a time or a moment or rejects it, and resolve() makes a match from one
 * piece or a joined pair. matches() drives them and fixes the current moment once, so a whole text
 * is read against the same "today".
 */
#include "platform/DatePhraseDetector.h"

#include "platform/Calendar.h"
#include "platform/Clock.h"

#include <QRegularExpression>
#include <optional>

namespace {

// With Unicode properties \b counts accented letters as word letters, so "sató" doesn't contain
// the word "sat".
constexpr auto kOptions = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// A spelling added here must begin with the three letters monthNumber() looks up.
#define VELL_MONTHS                                                                                                    \
    "january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|"   \
    "aug|sept|sep|oct|nov|dec"
#define VELL_ORDINAL "(?:st|nd|rd|th)?"

// One pass finds every piece; pieces that stand next to each other are joined afterwards, so
// "tomorrow at 10" and "at 10 on friday" both become one phrase.
const QRegularExpression &pieceRx()
{
    // At each position the alternatives are tried in order, so "at 9:30" is taken whole before the
    // bare "at 9" form is tried. The lookaheads keep one form from eating part of another: "may
    // 10:30" doesn't make 10 a day of May, "on the 5th of march" is left to the day-and-month
    // form, and "at 9.30" isn't cut down to "at 9".
    static const QRegularExpression rx(
        // days
        "\\b(?<rel>today|tonight|tomorrow)\\b"
        "|(?:\\b(?<wdrel>next|this)\\h+)?\\b(?<wd>sunday|monday|tuesday|wednesday|thursday|friday|saturday|"
        "sun|mon|tues|tue|wed|thurs|thur|thu|fri|sat)\\b"
        "|\\b(?<mon1>" VELL_MONTHS ")\\.?\\h+(?<day1>\\d{1,2})" VELL_ORDINAL "\\b(?!:)(?:,?\\h+(?<year1>\\d{4})\\b)?"
        "|\\b(?<day2>\\d{1,2})" VELL_ORDINAL "\\h+(?:of\\h+)?(?<mon2>" VELL_MONTHS ")\\b(?:,?\\h+(?<year2>\\d{4})\\b)?"
        "|\\bon\\h+(?:the\\h+(?<domA>\\d{1,2})" VELL_ORDINAL "|(?<domB>\\d{1,2})(?:st|nd|rd|th))\\b"
        "(?!\\h+(?:of\\h+)?(?:" VELL_MONTHS ")\\b)"
        "|\\bin\\h+(?<count>\\d{1,5}|an?)\\h+(?<unit>minutes?|mins?|hours?|hrs?|days?|weeks?)\\b"
        // times
        "|(?:\\bat\\h+)?\\b(?<h1>\\d{1,2}):(?<m1>\\d{2})(?!\\d)(?:\\h*(?<ap1>[ap])(?:\\.m\\.|m\\b))?"
        "|(?:\\bat\\h+)?\\b(?<h2>\\d{1,2})\\h*(?<ap2>[ap])(?:\\.m\\.|m\\b)"
        "|(?:\\bat\\h+)?\\b(?<h3>\\d{1,2})h(?<m3>\\d{2})?\\b"
        "|\\bat\\h+(?<h4>\\d{1,2})\\b(?![:.]\\d)"
        "|(?:\\bat\\h+)?\\b(?<word>noon|midnight)\\b",
        kOptions);
    return rx;
}

// What may stand between a day and a time that belong together: blanks, one comma and "on", or
// nothing. "at" needs no place here, as the time piece includes it.
const QRegularExpression &gapRx()
{
    static const QRegularExpression rx("^\\h*(?:,\\h*)?(?:on\\h+)?$", kOptions);
    return rx;
}

// Run on the text before a piece, so the anchor at the end demands that the word stand directly in
// front.
const QRegularExpression &weekendGuardRx()
{
    static const QRegularExpression rx("\\b(?:on|by)\\h+$", kOptions);
    return rx;
}

enum class Kind { Day, Time, Moment };

// The kind says which of day, time and moment is filled. The range is in UTF-16 units, with end
// just past the last one.
struct Piece
{
    Kind kind = Kind::Day;
    qsizetype start = 0;
    qsizetype end = 0;
    QDate day;
    QTime time;
    bool evening = false; // "tonight": bare hours are evening hours
    bool midnight = false; // the midnight that ends the day
    // Set for am, pm, noon and midnight: the hour is settled, and "tonight" must not move it.
    bool meridiem = false;
    QDateTime moment; // Kind::Moment
};

// Three letters decide: "sept" becomes "sep" at index 8, month 9.
int monthNumber(const QString &name)
{
    static const QStringList names
        = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    return int(names.indexOf(name.left(3).toLower())) + 1;
}

int weekdayNumber(const QString &name) // Monday = 1 … Sunday = 7, as QDate counts
{
    static const QStringList names = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    return int(names.indexOf(name.left(3).toLower())) + 1;
}

// The next day that falls on month/day, today included, looking a few years ahead for 29 February.
QDate nextMonthDay(const QDate &today, int month, int day)
{
    // Eight years span the widest gap between leap days, as from 2096 to 2104. A day like 31 April
    // never becomes valid and ends in a null date.
    for (int year = today.year(); year <= today.year() + 8; ++year) {
        const QDate d(year, month, day);
        if (d.isValid() && d >= today)
            return d;
    }
    return {};
}

QDate nextMonthDay(const QDate &today, int day)
{
    // Stepping from the first of the month avoids clamping. Months too short for the day are
    // skipped: on 10 April, day 31 gives 31 May.
    QDate first(today.year(), today.month(), 1);
    for (int i = 0; i < 13; ++i, first = first.addMonths(1)) {
        const QDate d(first.year(), first.month(), day);
        if (d.isValid() && d >= today)
            return d;
    }
    return {};
}

std::optional<QTime> clockTime(int hour, int minute, QChar meridiem)
{
    if (minute < 0 || minute > 59)
        return std::nullopt;
    // A null meridiem means the 24-hour clock, where 24 is refused.
    if (meridiem.isNull())
        return hour <= 23 ? std::optional(QTime(hour, minute)) : std::nullopt;
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const bool pm = meridiem.toLower() == u'p';
    // The remainder turns 12 into 0 before the afternoon is added: 12 am is 0:00, 12 pm is 12:00,
    // 5 pm is 17:00.
    return QTime((hour % 12) + (pm ? 12 : 0), minute);
}

// The named group that took part tells which form matched. An empty result drops the piece, and
// the scan still goes on after its text.
std::optional<Piece> readPiece(const QRegularExpressionMatch &m, const QString &text, const QDate &today,
                               const QDateTime &now)
{
    Piece p;
    p.kind = Kind::Day;
    p.start = m.capturedStart();
    p.end = m.capturedEnd();
    auto has = [&](const char *name) {
        return m.capturedStart(QLatin1String(name)) >= 0;
    };
    auto str = [&](const char *name) {
        return m.captured(QLatin1String(name));
    };
    auto num = [&](const char *name) {
        return m.captured(QLatin1String(name)).toInt();
    };

    if (has("rel")) {
        const QString w = str("rel").toLower();
        p.day = w == u"tomorrow" ? today.addDays(1) : today;
        p.evening = w == u"tonight";
        return p;
    }
    if (has("wd")) {
        const QString name = str("wd").toLower();
        const QString rel = str("wdrel").toLower();
        // "sun" and "sat" are ordinary words too; only a day word in front makes them weekdays.
        if ((name == u"sun" || name == u"sat") && rel.isEmpty()
            && !weekendGuardRx().match(QStringView(text).left(p.start)).hasMatch())
            return std::nullopt;
        const int target = weekdayNumber(name);
        const int todayDow = today.dayOfWeek();
        if (rel == u"next") {
            // Lands 1 to 7 days ahead, never today. On a Wednesday, "next friday" first gives 2
            // days, which is still this week, so 7 more make 9; "next monday" gives 5 and stays.
            QDate d = today.addDays((target - todayDow + 6) % 7 + 1);
            if (d.dayOfWeek() > todayDow) // still this week
                d = d.addDays(7);
            p.day = d;
        } else {
            // Adding 7 keeps the remainder from going negative: on a Wednesday "monday" is 5 days
            // ahead, and "wednesday" is 0, today.
            p.day = today.addDays((target - todayDow + 7) % 7);
        }
        return p;
    }
    if (has("mon1") || has("mon2")) {
        const bool first = has("mon1");
        const int month = monthNumber(str(first ? "mon1" : "mon2"));
        const int day = num(first ? "day1" : "day2");
        const char *yearGroup = first ? "year1" : "year2";
        // A written year is taken as it is, even when past; 29 February 2023 is invalid and drops
        // the piece.
        p.day = has(yearGroup) ? QDate(num(yearGroup), month, day) : nextMonthDay(today, month, day);
        if (!p.day.isValid())
            return std::nullopt;
        return p;
    }
    if (has("domA") || has("domB")) {
        p.day = nextMonthDay(today, num(has("domA") ? "domA" : "domB"));
        if (!p.day.isValid())
            return std::nullopt;
        return p;
    }
    if (has("unit")) {
        const QString c = str("count").toLower();
        const qint64 count = (c == u"a" || c == u"an") ? 1 : c.toLongLong();
        const QString unit = str("unit").toLower();
        if (unit.startsWith(u"day") || unit.startsWith(u"week")) {
            p.day = today.addDays(count * (unit.startsWith(u"week") ? 7 : 1));
            return p;
        }
        p.kind = Kind::Moment;
        // Counts elapsed seconds, so a clock change in between shifts the wall-clock reading.
        p.moment = now.addSecs(count * (unit.startsWith(u"h") ? 3600 : 60));
        return p;
    }

    p.kind = Kind::Time;
    std::optional<QTime> time;
    if (has("h1")) {
        p.meridiem = has("ap1");
        time = clockTime(num("h1"), num("m1"), p.meridiem ? str("ap1").at(0) : QChar());
    } else if (has("h2")) {
        p.meridiem = true;
        time = clockTime(num("h2"), 0, str("ap2").at(0));
    } else if (has("h3")) {
        time = clockTime(num("h3"), has("m3") ? num("m3") : 0, QChar());
    } else if (has("h4")) {
        time = clockTime(num("h4"), 0, QChar());
    } else if (has("word")) {
        p.meridiem = true;
        // The 0:00 stored for midnight is only a filler; resolve() goes by the flag and moves to
        // the next day.
        p.midnight = str("word").toLower() == u"midnight";
        time = p.midnight ? QTime(0, 0) : QTime(12, 0);
    }
    if (!time)
        return std::nullopt;
    p.time = *time;
    return p;
}

// Expects one piece, or one day and one time in either order, as matches() groups them. The range
// runs from the first piece to the last, the gap included.
DatePhraseDetector::Match resolve(const QList<Piece> &pieces, const QDate &today, const QDateTime &now)
{
    DatePhraseDetector::Match match;
    match.location = pieces.front().start;
    match.length = pieces.back().end - match.location;

    const Piece *day = nullptr;
    const Piece *time = nullptr;
    for (const Piece &p : pieces) {
        if (p.kind == Kind::Moment) {
            match.date = p.moment;
            match.hasTime = true;
            return match;
        }
        (p.kind == Kind::Day ? day : time) = &p;
    }

    if (time) {
        match.hasTime = true;
        if (day) {
            if (time->midnight) {
                // "friday midnight" is the start of Saturday.
                match.date = Calendar::startOfDay(day->day.addDays(1));
            } else {
                QTime t = time->time;
                // "tonight at 9" becomes 21:00, while "tonight at 9 am" keeps its hour.
                if (day->evening && !time->meridiem && t.hour() >= 1 && t.hour() <= 11)
                    t = t.addSecs(12 * 3600);
                match.date = Calendar::dateTime(day->day, t);
            }
        } else if (time->midnight) {
            match.date = Calendar::startOfDay(today.addDays(1));
        } else {
            match.date = Calendar::dateTime(today, time->time);
            // Equal counts as past: at exactly 9:00, "at 9" means tomorrow.
            if (match.date <= now)
                match.date = Calendar::dateTime(today.addDays(1), time->time);
        }
        return match;
    }
    // Only a lone day gets this far, so the pointer is set.
    match.date = Calendar::startOfDay(day->day);
    return match;
}

} // namespace

QList<DatePhraseDetector::Match> DatePhraseDetector::matches(const QString &text)
{
    return matches(text, Clock::now());
}

QList<DatePhraseDetector::Match> DatePhraseDetector::matches(const QString &text, const QDateTime &now)
{
    // Converted first, so that "today" is the user's date and not that of the zone passed in.
    const QDateTime localNow = now.toTimeZone(Clock::timeZone());
    const QDate today = localNow.date();

    QList<Piece> pieces;
    auto it = pieceRx().globalMatch(text);
    while (it.hasNext()) {
        if (auto piece = readPiece(it.next(), text, today, localNow))
            pieces.append(*piece);
    }

    // Join a day and a time that stand next to each other into one phrase.
    QList<Match> result;
    // Pairs are formed greedily from the left, two pieces at most: in "friday 10:00 monday" the
    // time goes to Friday and Monday stands alone. Stepping by the group's size keeps a piece from
    // being used twice.
    for (qsizetype i = 0; i < pieces.size();) {
        QList<Piece> group{pieces[i]};
        if (i + 1 < pieces.size()) {
            const Piece &a = pieces[i];
            const Piece &b = pieces[i + 1];
            const bool pair
                = (a.kind == Kind::Day && b.kind == Kind::Time) || (a.kind == Kind::Time && b.kind == Kind::Day);
            if (pair && gapRx().match(QStringView(text).mid(a.end, b.start - a.end)).hasMatch())
                group.append(b);
        }
        i += group.size();
        result.append(resolve(group, today, localNow));
    }
    return result;
}
