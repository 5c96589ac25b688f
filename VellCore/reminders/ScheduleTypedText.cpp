// What the words typed after "@" mean as a schedule: a repeat rule with an optional time, or a
// date phrase after an optional kind word ("remind me", "due", "start" …).
#include "reminders/ScheduleCompletion.h"

#include <QRegularExpression>

#include "notes/ReminderPresets.h"
#include "platform/Calendar.h"
#include "platform/DatePhraseDetector.h"
#include "platform/Pattern.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"

namespace {

// ICU's \s, spelled out for Qt's engine.
#define VELL_SPACE "[\\t\\n\\f\\r\\p{Z}]"

enum class Kind { none, remind, due, when };

const QRegularExpression &timePresentRx()
{
    static const QRegularExpression rx
        = compilePattern(QStringLiteral("\\d{1,2}:\\d{2}|\\d{1,2}" VELL_SPACE "*(am|pm)\\b|\\bat" VELL_SPACE
                                        "+\\d{1,2}\\b|\\d{1,2}" VELL_SPACE "*h\\b|noon|midnight"));
    return rx;
}

const QRegularExpression &dayPartRx()
{
    static const QRegularExpression rx
        = compilePattern(QStringLiteral("\\b(am|pm|tonight|evening|afternoon|noon|midnight)\\b"));
    return rx;
}

const QRegularExpression &typedHourRx()
{
    static const QRegularExpression rx
        = compilePattern(QStringLiteral("\\b(\\d{1,2})(?=(:\\d{2})?" VELL_SPACE "*h?\\b)"));
    return rx;
}

const QRegularExpression &trailingTimeRx()
{
    static const QRegularExpression rx = compilePattern(
        QStringLiteral("(" VELL_SPACE "+at)?" VELL_SPACE "+(\\d{1,2}([:.]\\d{2})?" VELL_SPACE "*(am|pm|h)?|noon)$"));
    return rx;
}

const QRegularExpression &timeOfDayRx()
{
    static const QRegularExpression rx = compilePattern(QStringLiteral("^(\\d{1,2})(?:[:.](\\d{2}))?(am|pm|h)?$"));
    return rx;
}

QString timeText(const ScheduleCompletion::TimeOfDay &t)
{
    return QString::asprintf("%d:%02d", t.hour, t.minute);
}

QDateTime onDayAt(const QDateTime &day, int hour, int minute)
{
    return Calendar::dateTime(Calendar::localDate(day), QTime(hour, minute));
}

} // namespace

QList<ScheduleOption> ScheduleCompletion::typedOptions(const QString &text, const QDateTime &now)
{
    if (auto repeats = repeatOptions(text, now))
        return *repeats;

    static const std::pair<QString, Kind> kindWords[] = {
        {QStringLiteral("remind me"), Kind::remind}, {QStringLiteral("remind"), Kind::remind},
        {QStringLiteral("deadline"), Kind::due},     {QStringLiteral("due"), Kind::due},
        {QStringLiteral("by"), Kind::due},           {QStringLiteral("start"), Kind::when},
        {QStringLiteral("on"), Kind::when},
    };
    const QString lower = TextCase::lower(text);
    Kind kind = Kind::none;
    QString rest = lower;
    for (const auto &[word, k] : kindWords) {
        if (lower.startsWith(word + u' ')) {
            kind = k;
            rest = lower.mid(word.size() + 1);
            break;
        }
    }
    if (rest.size() < 2)
        return {};
    std::optional<QDateTime> detected = detectDate(rest, now);
    if (!detected)
        return {};
    QDateTime d = *detected;

    const bool hasTime = timePresentRx().match(rest).hasMatch();
    // A bare hour from 1 to 11 means the morning, the next morning once that hour has passed.
    if (hasTime && !dayPartRx().match(rest).hasMatch()) {
        const QRegularExpressionMatch hour = typedHourRx().match(rest);
        const int h = hour.hasMatch() ? hour.captured(1).toInt() : 0;
        if (h >= 1 && h <= 11 && Calendar::localTime(d).hour() == h + 12) {
            const QDateTime morning = d.addSecs(-12 * 3600);
            d = morning > now ? morning : Calendar::addDays(morning, 1);
        }
    }

    const QDateTime day = Calendar::startOfDay(d);
    std::optional<QDateTime> reminder;
    if (hasTime)
        reminder = d;
    else if (kind == Kind::remind)
        reminder = onDayAt(day, 9, 0);

    const auto remindOption = [&] {
        ScheduleOption o;
        o.id = QStringLiteral("typed-remind");
        o.title = QStringLiteral("Remind Me");
        o.detail = ReminderPresets::label(*reminder);
        o.symbol = QStringLiteral("bell");
        o.remind = TaskMarkers::Stamp::date(*reminder);
        return o;
    };
    const auto whenOption = [&] {
        ScheduleOption o;
        o.id = QStringLiteral("typed-when");
        o.title
            = Calendar::localDate(day) == Calendar::localDate(now) ? QStringLiteral("Today") : QStringLiteral("Start");
        o.detail = shortDate(day);
        o.symbol = QStringLiteral("calendar");
        o.when = TaskMarkers::When::date(day);
        return o;
    };
    const auto dueOption = [&] {
        ScheduleOption o;
        o.id = QStringLiteral("typed-due");
        o.title = QStringLiteral("Deadline");
        o.detail = shortDate(day);
        o.symbol = QStringLiteral("flag");
        o.due = TaskMarkers::Stamp::date(day);
        return o;
    };
    switch (kind) {
    case Kind::remind: return {remindOption()};
    case Kind::when: return {whenOption()};
    case Kind::due: return {dueOption()};
    case Kind::none: break;
    }
    if (reminder)
        return {remindOption(), whenOption(), dueOption()};
    return {whenOption(), dueOption()};
}

std::optional<QList<ScheduleOption>> ScheduleCompletion::repeatOptions(const QString &text, const QDateTime &now)
{
    const QString typed = TextCase::lower(text);
    QString t = trimmedBlanks(typed);
    for (const QString &prefix : {QStringLiteral("repeats "), QStringLiteral("repeat "), QStringLiteral("rep ")})
        if (t.startsWith(prefix))
            t = t.mid(prefix.size());

    std::optional<TimeOfDay> time;
    if (const QRegularExpressionMatch m = trailingTimeRx().match(t); m.hasMatch()) {
        QString spoken = m.captured(0);
        spoken.remove(QStringLiteral("at"));
        if ((time = parseTime(trimmedBlanks(spoken))))
            t = t.left(m.capturedStart());
    }

    const std::optional<Recurrence> rule = Recurrence::parse(t);
    if (!rule)
        return std::nullopt;
    static const QStringList oneWord
        = {QStringLiteral("daily"),    QStringLiteral("weekly"),     QStringLiteral("monthly"),
           QStringLiteral("yearly"),   QStringLiteral("weekdays"),   QStringLiteral("weekday"),
           QStringLiteral("annually"), QStringLiteral("fortnightly")};
    // "fri" or "day" alone is a date or nothing; "every fri", "mon wed" and "daily" repeat.
    const bool reads = t.startsWith(QLatin1String("every")) || t.contains(u' ') || oneWord.contains(t)
        || typed.startsWith(QLatin1String("rep"));
    if (!reads)
        return std::nullopt;
    if (time)
        return QList<ScheduleOption>{repeatOption(QStringLiteral("typed-every-time"), *rule, time, now)};
    return QList<ScheduleOption>{repeatOption(QStringLiteral("typed-every"), *rule, std::nullopt, now),
                                 repeatOption(QStringLiteral("typed-every-9"), *rule, TimeOfDay{9, 0}, now)};
}

ScheduleOption ScheduleCompletion::repeatOption(const QString &id, const Recurrence &rule,
                                                const std::optional<TimeOfDay> &time, const QDateTime &now)
{
    ScheduleOption o;
    o.id = id;
    o.symbol = QStringLiteral("repeat");
    o.every = TaskMarkers::Repeat::rule(rule);
    if (!time) {
        o.title = QStringLiteral("Repeat ") + rule.label();
        return o;
    }
    // The first reminder from the start of today: the first allowed day whose time is still ahead.
    const QDateTime startOfToday = Calendar::startOfDay(now);
    QDateTime day = startOfToday;
    if (!rule.weekdays.isEmpty() && !rule.weekdays.contains(Calendar::weekday(startOfToday)))
        day = Calendar::startOfDay(rule.next(startOfToday));
    QDateTime first = onDayAt(day, time->hour, time->minute);
    const bool byDay = rule.unit == Recurrence::Unit::day || !rule.weekdays.isEmpty();
    // Every step moves at least a day; the bound guards against a calendar that can't step.
    for (int guard = 0; first <= now && guard < 1000; ++guard) {
        day = byDay ? Calendar::startOfDay(rule.next(day)) : Calendar::startOfDay(Calendar::addDays(day, 1));
        first = onDayAt(day, time->hour, time->minute);
    }
    o.title = QStringLiteral("Repeat ") + rule.label() + QStringLiteral(" at ") + timeText(*time);
    o.detail = QStringLiteral("from ") + ReminderPresets::label(first);
    o.remind = TaskMarkers::Stamp::date(first);
    return o;
}

std::optional<QDateTime> ScheduleCompletion::detectDate(const QString &input, const QDateTime &now)
{
    static const std::pair<QLatin1StringView, QLatin1StringView> weekdays[] = {
        {QLatin1StringView("sun"), QLatin1StringView("sunday")},
        {QLatin1StringView("mon"), QLatin1StringView("monday")},
        {QLatin1StringView("tue"), QLatin1StringView("tuesday")},
        {QLatin1StringView("wed"), QLatin1StringView("wednesday")},
        {QLatin1StringView("thu"), QLatin1StringView("thursday")},
        {QLatin1StringView("fri"), QLatin1StringView("friday")},
        {QLatin1StringView("sat"), QLatin1StringView("saturday")},
    };
    QString phrase = trimmedBlanks(input);
    const qsizetype firstEnd = [&] {
        qsizetype i = 0;
        while (i < phrase.size() && phrase[i] != u' ')
            ++i;
        return i;
    }();
    // A short weekday word is widened, so "fri 9" and "thur 5pm" read as the whole day name.
    if (firstEnd <= 4) {
        for (const auto &[abbreviation, name] : weekdays) {
            if (phrase.startsWith(abbreviation)) {
                phrase = name + phrase.mid(firstEnd);
                break;
            }
        }
    }
    const QList<DatePhraseDetector::Match> found = DatePhraseDetector::matches(phrase, now);
    if (found.isEmpty() || !found.first().date.isValid())
        return std::nullopt;
    // The phrase must be the date, not a sentence that merely holds one.
    if (found.first().length < phrase.size() - 3)
        return std::nullopt;
    return found.first().date;
}

std::optional<ScheduleCompletion::TimeOfDay> ScheduleCompletion::parseTime(const QString &text)
{
    QString t = TextCase::lower(text);
    t.remove(u' ');
    t.remove(u'\t');
    if (t == QLatin1String("noon"))
        return TimeOfDay{12, 0};
    const QRegularExpressionMatch m = timeOfDayRx().match(t);
    if (!m.hasMatch())
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    if (t.endsWith(QLatin1String("pm")) && hour < 12)
        hour += 12;
    if (t.endsWith(QLatin1String("am")) && hour == 12)
        hour = 0;
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return TimeOfDay{hour, minute};
}
