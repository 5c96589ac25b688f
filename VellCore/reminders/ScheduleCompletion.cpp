// Finding the "@" query in a list item, offering choices for it and writing the chosen one.
#include "reminders/ScheduleCompletion.h"

#include <QRegularExpression>

#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "notes/ReminderPresets.h"
#include "platform/Calendar.h"
#include "platform/LocaleFormat.h"
#include "platform/Pattern.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"
#include "search/FuzzyMatch.h"

namespace {

// Nothing of the item's own text stands before `at`: only the marker, and a box, with their spaces.
bool atItemStart(QStringView line)
{
    const auto item = MarkdownGrammar::readListItem(line, MarkdownGrammar::completionPrefix);
    return item && item->textStart == line.size();
}

// Where a to-do line's text begins, after its box and one space; none for any other line.
std::optional<qsizetype> todoTextStart(QStringView line)
{
    const auto item = MarkdownGrammar::readListItem(line, MarkdownGrammar::completionTodo);
    if (!item || !item->box)
        return std::nullopt;
    return item->textStart;
}

// ICU's \w spelled out, so the class means the same under Qt's engine.
const QRegularExpression &assigneeLikeRx()
{
    static const QRegularExpression rx
        = compilePattern(QStringLiteral("^[A-Za-z][\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}.-]*$"));
    return rx;
}

// An open to-do box in place of any list marker; the indentation stays.
QString asTodoLine(const QString &line)
{
    if (todoTextStart(line))
        return line;
    const auto item = MarkdownGrammar::readListItem(line, MarkdownGrammar::completionItem);
    if (!item)
        return line;
    return line.left(item->indent) + MarkdownGrammar::newTodoPrefix + line.mid(item->textStart);
}

struct CatalogueDates
{
    QDateTime nextWeek, laterToday, thisEvening, tomorrow, tomorrowMorning;
};

CatalogueDates catalogueDates(const QDateTime &now)
{
    CatalogueDates d;
    d.nextWeek = ReminderPresets::nextWeek(now);
    d.laterToday = ReminderPresets::laterToday();
    const QDate today = Calendar::localDate(now);
    const QDateTime evening = Calendar::dateTime(today, QTime(18, 0));
    // From 18:00 on the evening has begun: "this evening" is then the later-today moment.
    d.thisEvening = evening > now ? evening : d.laterToday;
    d.tomorrow = Calendar::startOfDay(today.addDays(1));
    d.tomorrowMorning = Calendar::dateTime(today.addDays(1), QTime(9, 0));
    return d;
}

ScheduleOption option(const QString &id, const QString &title, const QString &detail, const QString &symbol,
                      const QString &keywords)
{
    ScheduleOption o;
    o.id = id;
    o.title = title;
    o.detail = detail;
    o.symbol = symbol;
    o.keywords = keywords;
    return o;
}

} // namespace

std::optional<ScheduleCompletion::Trigger> ScheduleCompletion::trigger(const QString &line, qsizetype caret)
{
    if (caret < 0 || caret > line.size())
        return std::nullopt;
    if (!MarkdownGrammar::readListItem(line, MarkdownGrammar::completionItem))
        return std::nullopt;
    const qsizetype at = caret > 0 ? line.lastIndexOf(u'@', caret - 1) : -1;
    if (at <= 0 || !MarkdownGrammar::isBlank(line[at - 1]))
        return std::nullopt;
    const QString query = line.mid(at + 1, caret - at - 1);
    if (query.size() > maxQueryLength || query.contains(u'(') || query.contains(u')'))
        return std::nullopt;
    if (!query.isEmpty() && MarkdownGrammar::isBlank(query[0]))
        return std::nullopt;
    // Words are one blank apart; two in a row end the query.
    bool blank = false;
    for (qsizetype i = 1; i < query.size(); ++i) {
        if (!MarkdownGrammar::isBlank(query[i]))
            continue;
        if (MarkdownGrammar::isBlank(query[i - 1]))
            return std::nullopt;
        blank = true;
    }
    const bool atStart = atItemStart(QStringView(line).left(at));
    // Inside an item's text only one word completes; right after the marker a phrase does.
    if (!atStart && blank)
        return std::nullopt;
    return Trigger{{at, caret - at}, query, atStart};
}

QList<ScheduleOption> ScheduleCompletion::options(const QString &query, const QDateTime &now, int limit,
                                                  const QStringList &assignees)
{
    const QString q = trimmedBlanks(query);
    const QList<ScheduleOption> catalogue = options(now);

    QList<ScheduleOption> people;
    std::optional<QList<ScheduleOption>> typed;
    const auto typedOnce = [&]() -> const QList<ScheduleOption> & {
        if (!typed)
            typed = q.isEmpty() ? QList<ScheduleOption>() : typedOptions(q, now);
        return *typed;
    };
    if (!assignees.isEmpty()) {
        const QString lower = TextCase::lower(q);
        bool named = false;
        for (const QString &name : assignees) {
            const QString lowerName = TextCase::lower(name);
            named = named || lowerName == lower;
            if (lowerName.startsWith(lower))
                people.append(assigneeOption(name));
        }
        // A name nobody has yet can be assigned by typing it, unless the words read as a schedule.
        if (!q.isEmpty() && !named && assigneeLikeRx().match(q).hasMatch() && typedOnce().isEmpty())
            people.append(assigneeOption(q));
        people = people.mid(0, q.isEmpty() ? assigneesForEmptyQuery : assigneesForQuery);
    }

    if (q.isEmpty())
        return people + catalogue.mid(0, limit);

    QList<ScheduleOption> result = people + typedOnce();
    const QList<ScheduleOption> ranked = FuzzyMatch::rank<ScheduleOption>(
        catalogue, [](const ScheduleOption &o) { return o.title + u' ' + o.keywords; }, q, limit);
    for (const ScheduleOption &o : ranked) {
        const bool shown = std::any_of(result.cbegin(), result.cend(),
                                       [&](const ScheduleOption &r) { return r.id == o.id || r.title == o.title; });
        if (!shown)
            result.append(o);
    }
    return result.mid(0, limit);
}

ScheduleCompletion::Applied ScheduleCompletion::apply(const ScheduleOption &option, const QString &line,
                                                      TextRange removing)
{
    const qsizetype location = qBound<qsizetype>(0, removing.location, line.size());
    const qsizetype length = qBound<qsizetype>(0, removing.length, line.size() - location);

    if (option.assignee) {
        const QString mention = u'@' + *option.assignee;
        QString out = line;
        out.replace(location, length, mention + u' ');
        qsizetype caret = location + mention.size() + 1;
        const QString todo = asTodoLine(out);
        caret += todo.size() - out.size();
        out = todo;
        // The blank written after the name and one that followed the query make two.
        out.replace(mention + QStringLiteral("  "), mention + u' ');
        return {out, qMin(caret, out.size())};
    }

    QString out = line;
    qsizetype start = location, count = length;
    // The query goes with one blank beside it. Right after the list marker that blank belongs to
    // the marker, so the one after the query goes instead: taking the marker's would leave "-" or
    // "- [ ]", which no longer reads as a list item or a to-do.
    const bool afterMarker = atItemStart(QStringView(line).left(start));
    if (!afterMarker && start > 0 && out[start - 1] == u' ') {
        --start;
        ++count;
    } else if (afterMarker && start + count < out.size() && out[start + count] == u' ') {
        ++count;
    }
    out.remove(start, count);
    out = asTodoLine(out);
    out = TaskMarkers::apply(out, option.when, option.remind, option.due, option.every, TaskMarkers::Stamp::keep());
    // The caret goes right after the to-do's own words, before its markers.
    QString words = NoteTask::withoutMarkers(out);
    while (!words.isEmpty() && MarkdownGrammar::isBlank(words.back()))
        words.chop(1);
    // A to-do with no words yet keeps a blank after its box for them, and the caret there.
    const qsizetype box = todoTextStart(out).value_or(0);
    if (box > 0 && words.size() < box) {
        out.insert(box, u' ');
        return {out, box};
    }
    return {out, words.size()};
}

QList<ScheduleOption> ScheduleCompletion::options(const QDateTime &now)
{
    using When = TaskMarkers::When;
    using Stamp = TaskMarkers::Stamp;
    using Repeat = TaskMarkers::Repeat;
    const CatalogueDates d = catalogueDates(now);
    const QString bell = QStringLiteral("bell"), flag = QStringLiteral("flag");
    const QString reminderWords = QStringLiteral("reminder alarm notify");
    const QDateTime nextWeekDay = Calendar::startOfDay(d.nextWeek);

    QList<ScheduleOption> out;
    out.reserve(19);
    ScheduleOption o = option(QStringLiteral("today"), QStringLiteral("Today"), {}, QStringLiteral("sun.max"),
                              QStringLiteral("now"));
    o.when = When::today();
    out << o;
    o = option(QStringLiteral("evening"), QStringLiteral("This Evening"), {}, QStringLiteral("moon"),
               QStringLiteral("tonight"));
    o.when = When::evening();
    out << o;
    o = option(QStringLiteral("tomorrow"), QStringLiteral("Tomorrow"), shortDate(d.tomorrow), QStringLiteral("sunrise"),
               {});
    o.when = When::date(d.tomorrow);
    out << o;
    o = option(QStringLiteral("nextweek"), QStringLiteral("Next Week"), shortDate(d.nextWeek),
               QStringLiteral("calendar"), {});
    o.when = When::date(nextWeekDay);
    out << o;
    o = option(QStringLiteral("remind-tomorrow"), QStringLiteral("Remind Me Tomorrow"),
               ReminderPresets::label(d.tomorrowMorning), bell, reminderWords + QStringLiteral(" morning"));
    o.remind = Stamp::date(d.tomorrowMorning);
    out << o;
    o = option(QStringLiteral("remind-later"), QStringLiteral("Remind Me Later Today"),
               ReminderPresets::label(d.laterToday), bell, reminderWords);
    o.remind = Stamp::date(d.laterToday);
    out << o;
    o = option(QStringLiteral("due-tomorrow"), QStringLiteral("Deadline Tomorrow"), shortDate(d.tomorrow), flag,
               QStringLiteral("due by"));
    o.due = Stamp::date(d.tomorrow);
    out << o;
    o = option(QStringLiteral("someday"), QStringLiteral("Someday"), {}, QStringLiteral("archivebox"),
               QStringLiteral("later maybe"));
    o.when = When::someday();
    o.remind = Stamp::none();
    out << o;
    o = option(QStringLiteral("remind-evening"), QStringLiteral("Remind Me This Evening"),
               ReminderPresets::label(d.thisEvening), bell, reminderWords + QStringLiteral(" tonight"));
    o.remind = Stamp::date(d.thisEvening);
    out << o;
    o = option(QStringLiteral("due-nextweek"), QStringLiteral("Deadline Next Week"), shortDate(d.nextWeek), flag,
               QStringLiteral("due by"));
    o.due = Stamp::date(nextWeekDay);
    out << o;
    for (const Recurrence &rule : Recurrence::presets()) {
        o = option(QStringLiteral("every-") + rule.text(), QStringLiteral("Repeat ") + rule.label(), {},
                   QStringLiteral("repeat"), QStringLiteral("every recurring ") + rule.text());
        o.every = Repeat::rule(rule);
        out << o;
    }
    o = option(QStringLiteral("clear"), QStringLiteral("Clear Dates"), {}, QStringLiteral("xmark"),
               QStringLiteral("remove none anytime"));
    o.when = When::none();
    o.remind = Stamp::none();
    o.due = Stamp::none();
    o.every = Repeat::none();
    out << o;
    return out;
}

ScheduleOption ScheduleCompletion::assigneeOption(const QString &name)
{
    const QString lower = TextCase::lower(name);
    ScheduleOption o
        = option(QStringLiteral("assign-") + lower, QStringLiteral("Assign to ") + name.left(1).toUpper() + name.mid(1),
                 u'@' + lower, QStringLiteral("person.crop.circle.badge.checkmark"), name);
    o.assignee = lower;
    return o;
}

QString ScheduleCompletion::shortDate(const QDateTime &date)
{
    return LocaleFormat::format(date, QStringLiteral("EEEdMMM"));
}
