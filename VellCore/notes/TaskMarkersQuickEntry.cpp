// Quick entry: the schedule words a user types at the end of a one-line to-do become markers.
#include "notes/TaskMarkers.h"

#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "notes/ReminderPresets.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/DatePhraseDetector.h"

#include <QRegularExpression>

namespace {

// Quick entry text has no check box, so this prefix is put in front to make a line that NoteTask
// and apply can read. Results are cut by the prefix length before they are returned.
const QString kTodoPrefix(MarkdownGrammar::newTodoPrefix);

bool isQuickEntryBlank(QChar c)
{
    // Covers tabs and Unicode spaces such as the no-break space. Line feeds are not blanks here,
    // so trimming leaves them in place.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimQuickEntryBlanks(QStringView s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isQuickEntryBlank(s[start]))
        ++start;
    while (end > start && isQuickEntryBlank(s[end - 1]))
        --end;
    return s.mid(start, end - start).toString();
}

constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression &repeatRx()
{
    // The lazy group grows until a time word or the end of the text follows. The lookahead leaves
    // that time word outside the match: "Water plants every monday at 9" captures "monday", and
    // removing the match gives "Water plants at 9". Whitespace is required before "every", so a
    // text that begins with the word doesn't match.
    static const QRegularExpression rx(
        QStringLiteral("\\s+every\\s+([a-z0-9, ]+?)(?=\\s+(?:at|from|starting)\\b|\\s*$)"),
        kUnicode | QRegularExpression::CaseInsensitiveOption);
    return rx;
}

const QRegularExpression &partOfDayRx()
{
    // Matches lower case only, so callers must pass a lowercased phrase.
    static const QRegularExpression rx(QStringLiteral("\\b(am|pm|tonight|evening|afternoon|noon|midnight)\\b"),
                                       kUnicode);
    return rx;
}

const QRegularExpression &bareHourRx()
{
    // Captures the hour alone: for "7:30" the minutes sit in the lookahead and the capture is "7".
    static const QRegularExpression rx(QStringLiteral("\\b(\\d{1,2})(?=(:\\d{2})?\\s*h?\\b)"), kUnicode);
    return rx;
}

const QRegularExpression &statesTimeRx()
{
    // Decides between a reminder and a plain day. "tomorrow at 10" states a time, while "tomorrow"
    // does not. Expects a lowercased phrase.
    static const QRegularExpression rx(
        QStringLiteral("\\d{1,2}:\\d{2}|\\d{1,2}\\s*(am|pm)\\b|\\bat\\s+\\d{1,2}\\b|\\d{1,2}\\s*h\\b|noon|midnight"),
        kUnicode);
    return rx;
}

const QRegularExpression &connectiveRx()
{
    // Anchored at the end, so the text must be trimmed first. It removes the word left dangling
    // once the date phrase is cut off, as in "Pay rent on" from "Pay rent on friday".
    static const QRegularExpression rx(QStringLiteral("\\s+(on|at|by)$"), kUnicode);
    return rx;
}

// Changes start day, reminder and rule while the deadline stays. The snooze origin stays only when
// remind is also keep, since apply ties the two together.
QString applyKeeping(const QString &line, const TaskMarkers::When &when, const TaskMarkers::Stamp &remind,
                     const TaskMarkers::Repeat &every = TaskMarkers::Repeat::keep())
{
    return TaskMarkers::apply(line, when, remind, TaskMarkers::Stamp::keep(), every, TaskMarkers::Stamp::keep());
}

} // namespace

std::optional<TaskMarkers::SplitRepeat> TaskMarkers::splitRepeat(const QString &text)
{
    // When several phrases match, the last one is used.
    QRegularExpressionMatch last;
    auto it = repeatRx().globalMatch(text);
    while (it.hasNext())
        last = it.next();
    if (!last.hasMatch())
        return std::nullopt;
    const std::optional<Recurrence> rule = Recurrence::parse(last.captured(1));
    if (!rule)
        return std::nullopt;
    const QString rest = trimQuickEntryBlanks(QString(text).remove(last.capturedStart(), last.capturedLength()));
    // A rule needs something to repeat. Refusing here makes parseQuickEntry treat the whole text
    // as ordinary words.
    if (rest.isEmpty())
        return std::nullopt;
    return SplitRepeat{rest, *rule};
}

QString TaskMarkers::markScheduleWords(const QString &text)
{
    const QString t = trimQuickEntryBlanks(text);
    const QString lower = t.toLower();

    static const std::pair<QString, QString> trailing[] = {
        {QStringLiteral("someday"), QStringLiteral("@someday")},
        {QStringLiteral("this evening"), QStringLiteral("@evening")},
        {QStringLiteral("tonight"), QStringLiteral("@evening")},
    };
    // Runs before the date detector, so these words become flags and not dated markers: "Read the
    // report tonight" gives "Read the report @evening". The space required in front keeps the end
    // of a longer word from matching.
    for (const auto &[words, marker] : trailing) {
        if (lower == words || lower.endsWith(u' ' + words))
            return trimQuickEntryBlanks(QStringView(t).left(t.size() - words.size())) + u' ' + marker;
    }

    const QList<DatePhraseDetector::Match> found = DatePhraseDetector::matches(t);
    if (found.isEmpty())
        return t;
    // In "Call tomorrow." the phrase starts at 5 with length 8 and the text has 14 characters, so
    // 13 < 13 is false and the phrase is accepted.
    const DatePhraseDetector::Match &match = found.back();
    // A phrase counts only after some words and at the very end (one trailing character allowed).
    if (match.location == 0 || match.location + match.length < t.size() - 1)
        return t;
    if (!match.date.isValid())
        return t;
    // Words of a marker the user typed as a marker ("@today", "@remind(… 10:00)") already say
    // when: read again as a phrase they would be written twice.
    static const QRegularExpression marker = MarkdownGrammar::compiled(MarkdownGrammar::looseMarker);
    for (auto it = marker.globalMatch(t); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (match.location < m.capturedEnd() && match.location + match.length > m.capturedStart())
            return t;
    }

    QDateTime date = match.date;
    const QString phrase = t.mid(match.location, match.length).toLower();
    const QDateTime now = Clock::now();

    // A bare hour from 1 to 11 means the morning: today while still ahead, else tomorrow.
    if (!partOfDayRx().match(phrase).hasMatch()) {
        const QRegularExpressionMatch bare = bareHourRx().match(phrase);
        if (bare.hasMatch()) {
            const int n = bare.captured(1).toInt();
            // Only an hour the detector placed in the afternoon is moved. "at 7" read as 19:00 has
            // n = 7 and hour 7 + 12, so it becomes 7:00, and moves to tomorrow if it is already
            // 9:00. A phrase such as "tonight at 7" never gets here and keeps 19:00.
            if (n >= 1 && n <= 11 && Calendar::localTime(date).hour() == n + 12) {
                date = date.addSecs(-12 * 3600);
                if (date <= now)
                    date = Calendar::addDays(date, 1);
            }
        }
    }

    QString rest = trimQuickEntryBlanks(QStringView(t).left(match.location));
    rest.remove(connectiveRx());
    const QString line = kTodoPrefix + rest;
    // A stated time becomes a reminder with no start day, since the reminder already holds the
    // date. Any other phrase becomes a start day.
    const QString result = statesTimeRx().match(phrase).hasMatch()
        ? applyKeeping(line, When::none(), Stamp::date(date))
        : applyKeeping(line, When::date(date), Stamp::keep());
    return result.mid(kTodoPrefix.size());
}

QString TaskMarkers::parseQuickEntry(const QString &text)
{
    // The repeat phrase must come out first: only then does a time after it directly follow the
    // to-do words, where markScheduleWords can read it as the trailing phrase.
    const std::optional<SplitRepeat> split = splitRepeat(text);
    if (!split)
        return markScheduleWords(text);

    QString line = kTodoPrefix + markScheduleWords(split->text);
    const NoteTask task(0, line, false, 0);
    const Recurrence &rule = split->rule;

    // Move a dated day or reminder onto the first day the rule allows.
    const std::optional<QDateTime> anchor = task.remind ? task.remind : task.when;
    // Example: "every monday at 9" typed on a Wednesday may first give a reminder on Wednesday or
    // Thursday. The day is replaced by the rule's next one, and the hour and minute are put back,
    // as rule.next is started from midnight.
    if (!rule.weekdays.isEmpty() && anchor && !rule.weekdays.contains(Calendar::weekday(*anchor))) {
        const QDateTime day = rule.next(Calendar::startOfDay(*anchor));
        const QTime time = Calendar::localTime(*anchor);
        const QDateTime moved = Calendar::dateTime(Calendar::localDate(day), QTime(time.hour(), time.minute()));
        line = task.remind ? applyKeeping(line, When::keep(), Stamp::date(moved))
                           : applyKeeping(line, When::date(moved), Stamp::keep());
    }

    // The rule is added last because apply picks a start day itself when the line has no schedule
    // yet. Adding it earlier would do that before the typed day was in place.
    line = applyKeeping(line, When::keep(), Stamp::keep(), Repeat::rule(rule));
    return line.mid(kTodoPrefix.size());
}

std::optional<TaskMarkers::QuickReminder> TaskMarkers::quickReminder(const QString &text, const QDateTime &now)
{
    if (trimQuickEntryBlanks(text).isEmpty())
        return std::nullopt;
    const QString entry = parseQuickEntry(text);
    const QString line = kTodoPrefix + entry;
    const NoteTask task(0, line, false, 0);
    // A typed time is used as it stands, so the defaults below apply only to entries without one.
    if (task.remind)
        return QuickReminder{entry, *task.remind};

    QDateTime at;
    if (task.when) {
        // A day without a time rings at 9:00. If that has already passed, as for today in the
        // afternoon, the reminder is set one hour from now.
        at = Calendar::dateTime(Calendar::localDate(*task.when), QTime(9, 0));
        if (at <= now)
            at = now.addSecs(3600);
    } else {
        at = ReminderPresets::laterToday();
    }
    // The alarm rings at the time the marker holds, which is to the minute.
    at = QDateTime::fromSecsSinceEpoch(at.toSecsSinceEpoch() / 60 * 60, Clock::timeZone());
    // The reminder replaces the start day, while a rule found by parseQuickEntry survives through
    // the default Repeat::keep.
    const QString result = applyKeeping(line, When::none(), Stamp::date(at));
    return QuickReminder{result.mid(kTodoPrefix.size()), at};
}
