/*
 * Rebuilds the schedule part of a single to-do line from scratch. apply parses the incoming line,
 * strips its markers, then collects a new marker list in a fixed order (start day, reminder,
 * snooze origin, deadline, repeat rule, agent state) and joins it to the bare text.
 * advanceRecurring finds how many days the repeat rule moves the line, then hands apply explicit
 * values shifted by that amount. Nothing is stored between calls, but results depend on the
 * current day, which apply reads through Calendar.
 */
#include "notes/TaskMarkers.h"

#include <QStringList>

#include "notes/MarkdownGrammar.h"
#include "notes/NoteTask.h"
#include "platform/Calendar.h"

QString TaskMarkers::apply(const QString &line, const When &when, const Stamp &remind, const Stamp &due,
                           const Repeat &every, const Stamp &snoozedFrom)
{
    // Kept values come from the parsed line, not from the marker texts, so they are written back
    // in canonical form and anything the reader did not understand is dropped.
    const NoteTask task(0, line, false, 0);

    // Trailing spaces go even when no marker follows, so exactly one space separates text and
    // markers, and repeated rewrites don't pile up spaces.
    QString stripped = NoteTask::withoutMarkers(line);
    while (stripped.endsWith(QLatin1Char(' ')))
        stripped.chop(1);

    QStringList markers;
    auto dayMarker = [](const QDateTime &d) {
        return QStringLiteral("@when(") + NoteTask::formatDay(d) + u')';
    };

    switch (when.kind) {
    case When::Kind::date:
        markers << (Calendar::isToday(when.moment) ? QStringLiteral("@today") : dayMarker(when.moment));
        break;
    case When::Kind::keep:
        // These checks are independent on purpose: a line for which several hold keeps a marker
        // for each, where an else chain would drop all but the first.
        if (task.isToday)
            markers << QStringLiteral("@today");
        if (task.isEvening)
            markers << QStringLiteral("@evening");
        if (task.isSomeday)
            markers << QStringLiteral("@someday");
        if (task.when)
            markers << dayMarker(*task.when);
        break;
    case When::Kind::today: markers << QStringLiteral("@today"); break;
    case When::Kind::evening: markers << QStringLiteral("@evening"); break;
    case When::Kind::someday: markers << QStringLiteral("@someday"); break;
    case When::Kind::none: break;
    }

    if (remind.kind == Stamp::Kind::date)
        markers << QStringLiteral("@remind(") + NoteTask::formatTime(remind.moment) + u')';
    else if (remind.kind == Stamp::Kind::keep && task.remind)
        markers << QStringLiteral("@remind(") + NoteTask::formatTime(*task.remind) + u')';

    // A snooze origin belongs to the reminder it was taken from: a new or removed reminder drops it.
    if (snoozedFrom.kind == Stamp::Kind::date)
        markers << QStringLiteral("@snoozed(") + NoteTask::formatTime(snoozedFrom.moment) + u')';
    else if (snoozedFrom.kind == Stamp::Kind::keep && remind.kind == Stamp::Kind::keep && task.snoozedFrom())
        markers << QStringLiteral("@snoozed(") + NoteTask::formatTime(*task.snoozedFrom()) + u')';

    if (due.kind == Stamp::Kind::date)
        markers << QStringLiteral("@due(") + NoteTask::formatDay(due.moment) + u')';
    else if (due.kind == Stamp::Kind::keep && task.due)
        markers << QStringLiteral("@due(") + NoteTask::formatDay(*task.due) + u')';

    if (every.kind == Repeat::Kind::rule && every.recurrence) {
        const Recurrence &rule = *every.recurrence;
        // This test relies on the order of the steps: the list holds only start, reminder, snooze
        // and deadline markers so far. A deadline alone therefore counts as a schedule. Appending
        // the agent state earlier would suppress the start day.
        if (markers.isEmpty()) {
            // A repeating to-do without a schedule starts on the rule's first day from today.
            const QDateTime start = Calendar::startOfDay(Calendar::today());
            // If the rule allows only Mondays and today is a Wednesday, start is rejected and
            // rule.next supplies the day. A rule with no weekdays accepts today itself.
            const QDateTime first = rule.weekdays.isEmpty() || rule.weekdays.contains(Calendar::weekday(start))
                ? start
                : rule.next(start);
            markers << (Calendar::isToday(first) ? QStringLiteral("@today") : dayMarker(first));
        }
        markers << QStringLiteral("@every(") + rule.text() + u')';
    } else if (every.kind == Repeat::Kind::keep && task.recurrence()) {
        markers << QStringLiteral("@every(") + task.recurrence()->text() + u')';
    }

    // The agent state has no parameter, so it is carried over from the parsed line whatever the
    // caller passes. The fallback texts keep the parentheses filled when no note was given.
    if (task.agentState()) {
        switch (*task.agentState()) {
        case NoteTask::AgentState::working: markers << QStringLiteral("@working"); break;
        case NoteTask::AgentState::blocked:
            markers << QStringLiteral("@blocked(") + task.agentNote().value_or(QStringLiteral("needs you")) + u')';
            break;
        case NoteTask::AgentState::failed:
            markers << QStringLiteral("@failed(") + task.agentNote().value_or(QStringLiteral("couldn't do it")) + u')';
            break;
        }
    }

    if (markers.isEmpty())
        return stripped;
    return stripped + u' ' + markers.join(u' ');
}

std::optional<QString> TaskMarkers::advanceRecurring(const QString &line, const QDateTime &now)
{
    const NoteTask task(0, line, false, 0);
    if (!task.recurrence())
        return std::nullopt;
    const Recurrence &rule = *task.recurrence();

    const QDateTime today = Calendar::startOfDay(now);
    // The snooze origin wins over the current reminder, so a snooze doesn't drift the series: a
    // 9:00 reminder snoozed to 11:00 comes back at 9:00.
    const std::optional<QDateTime> reminderBase = task.snoozedFrom() ? task.snoozedFrom() : task.remind;
    const QDateTime base = reminderBase ? *reminderBase : task.when ? *task.when : task.due ? *task.due : today;

    // Missed occurrences are skipped: the first one whose day lies after today. Every step of a rule
    // moves at least a day, so the bound only guards against a calendar that can't step.
    QDateTime next = rule.next(base);
    for (int guard = 0; Calendar::startOfDay(next) <= today && guard < 100000; ++guard)
        next = rule.next(next);
    // Counted in calendar days, so neither the time of day nor a clock change affects it. For a
    // daily rule with its base on the 3rd and now on the 6th, next is the 7th and shift is 4.
    const int shift = int(Calendar::localDate(base).daysTo(Calendar::localDate(next)));

    QString open = line;
    if (const auto todo = MarkdownGrammar::readTodo(open); todo && todo->done())
        open[todo->markAt()] = MarkdownGrammar::openMark;

    // A stored start day moves by shift. A line scheduled by its reminder, or by a deadline
    // without a today or evening flag, gets no start day, as that marker already carries the
    // schedule. Otherwise the new occurrence itself becomes the start day.
    When when = When::date(next);
    if (task.when)
        when = When::date(Calendar::addDays(*task.when, shift));
    else if (task.remind || (task.due && !task.isToday && !task.isEvening))
        when = When::none();
    const Stamp remind = reminderBase ? Stamp::date(Calendar::addDays(*reminderBase, shift)) : Stamp::none();
    const Stamp due = task.due ? Stamp::date(Calendar::addDays(*task.due, shift)) : Stamp::none();
    // open still holds its old markers here, which is what lets Repeat::keep find the rule. The
    // snooze origin is dropped despite Stamp::keep, because remind is a date or none and apply
    // keeps the origin only beside a kept reminder.
    return apply(open, when, remind, due, Repeat::keep(), Stamp::keep());
}
