#include "ReminderPlan.h"

#include <algorithm>

#include "platform/Calendar.h"

namespace ReminderPlan {

namespace {

// The first repetition of a series. After a snooze the series goes on from the time before the
// snooze, but never on or before the day of the snoozed reminder.
std::optional<QDateTime> firstRepetition(const NoteTask &task)
{
    const QDateTime &remind = *task.remind;
    const Recurrence &rule = *task.recurrence;
    if (!task.snoozedFrom) {
        const QDateTime b = rule.next(remind);
        return b.isValid() ? std::optional(b) : std::nullopt;
    }
    QDateTime b = rule.next(*task.snoozedFrom);
    const QDate remindDay = Calendar::localDate(remind);
    for (int step = 0; step < maxSkips && b.isValid() && Calendar::localDate(b) <= remindDay; ++step)
        b = rule.next(b);
    return b.isValid() ? std::optional(b) : std::nullopt;
}

bool withinASecond(const QDateTime &a, const QDateTime &b)
{
    return std::abs(a.msecsTo(b)) < 1000;
}

} // namespace

QString id(const QUuid &noteID, const QString &key, int occurrence, int rank)
{
    QString out = noteID.toString(QUuid::WithoutBraces).toUpper();
    if (rank > 0)
        out += QLatin1Char('+') + QString::number(rank);
    if (occurrence > 0)
        out += QLatin1Char('~') + QString::number(occurrence);
    return out + QLatin1Char('|') + key;
}

std::optional<Parsed> parse(const QString &id)
{
    const qsizetype bar = id.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return std::nullopt;
    const QStringList pieces = id.left(bar).split(QLatin1Char('~'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QStringView head = pieces.first();
    int rank = 0;
    if (const qsizetype plus = head.indexOf(QLatin1Char('+')); plus >= 0) {
        bool ok = false;
        rank = head.mid(plus + 1).toInt(&ok);
        if (!ok || rank < 1)
            return std::nullopt;
        head = head.left(plus);
    }
    // Only the 36-character form; braces or other spellings name no reminder.
    if (head.size() != 36)
        return std::nullopt;
    const QUuid note = QUuid::fromString(head);
    if (note.isNull() && head != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return Parsed{note, id.mid(bar + 1), rank};
}

QList<std::pair<int, QDateTime>> occurrences(const NoteTask &task, const QDateTime &after)
{
    QList<std::pair<int, QDateTime>> out;
    if (!task.remind)
        return out;
    const QDateTime &remind = *task.remind;
    if (remind > after)
        out.append({0, remind});
    if (!task.recurrence)
        return out;
    std::optional<QDateTime> b = firstRepetition(task);
    const QDateTime horizon = after.addSecs(horizonSeconds);
    for (int i = 1; i <= maxRepetitions && b; ++i) {
        if (*b > after) {
            // The next occurrence is always listed, however far ahead; further ones only within the horizon.
            if (!out.isEmpty() && *b > horizon)
                break;
            out.append({i, *b});
        }
        const QDateTime n = task.recurrence->next(*b);
        b = n.isValid() ? std::optional(n) : std::nullopt;
    }
    return out;
}

void appendItems(const Note &note, QList<Item> &items)
{
    if (!note.isActive())
        return;
    const QList<NoteTask> &tasks = note.tasks();
    const auto rings = [](const NoteTask &t) {
        return !t.done && t.remind;
    };
    if (std::none_of(tasks.cbegin(), tasks.cend(), rings))
        return;
    QHash<QString, int> seen;
    for (const NoteTask &t : tasks) {
        const int rank = seen[t.key]++;
        if (rings(t))
            items.append(Item{note.id(), note.title(), t, rank});
    }
}

std::optional<NoteTask> task(const QList<NoteTask> &tasks, const QString &key, int rank)
{
    int seen = 0;
    for (const NoteTask &t : tasks) {
        if (t.key == key && seen++ == rank)
            return t;
    }
    return std::nullopt;
}

QList<DueReminder> upcoming(const QList<Item> &items, const QDateTime &after, int limit)
{
    QList<DueReminder> next;
    QList<DueReminder> later;
    for (const Item &item : items) {
        const NoteTask &task = item.task;
        if (task.done || !task.remind)
            continue;
        const auto found = occurrences(task, after);
        if (found.isEmpty())
            continue;
        const QString text = task.reminderText();
        const bool isQuestion = task.agentState == NoteTask::AgentState::blocked;
        bool first = true;
        for (const auto &[n, date] : found) {
            DueReminder r{
                id(item.noteID, task.key, n, item.rank), item.noteID, task.key, text, item.noteTitle, date, isQuestion};
            (first ? next : later).append(std::move(r));
            first = false;
        }
    }
    const auto byDate = [](const DueReminder &a, const DueReminder &b) {
        return a.date < b.date;
    };
    const qsizetype cap = std::max(0, limit);
    std::stable_sort(next.begin(), next.end(), byDate);
    if (next.size() > cap)
        next.resize(cap);
    const qsizetype room = cap - next.size();
    QList<DueReminder> out = next;
    if (room > 0 && !later.isEmpty()) {
        std::stable_sort(later.begin(), later.end(), byDate);
        out.append(later.mid(0, room));
        std::stable_sort(out.begin(), out.end(), byDate);
    }
    return out;
}

bool isOccurrence(const QDateTime &date, const NoteTask &task)
{
    if (!task.remind)
        return false;
    if (withinASecond(date, *task.remind))
        return true;
    if (!task.recurrence || date <= *task.remind)
        return false;
    std::optional<QDateTime> b = firstRepetition(task);
    for (int step = 0; step < maxSkips && b; ++step) {
        if (withinASecond(*b, date))
            return true;
        if (*b > date)
            return false;
        const QDateTime n = task.recurrence->next(*b);
        b = n.isValid() ? std::optional(n) : std::nullopt;
    }
    return false;
}

} // namespace ReminderPlan
