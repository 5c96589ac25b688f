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
    const Recurrence &rule = *task.recurrence();
    if (!task.snoozedFrom()) {
        const QDateTime b = rule.next(remind);
        return b.isValid() ? std::optional(b) : std::nullopt;
    }
    QDateTime b = rule.next(*task.snoozedFrom());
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

namespace {

// Calls `take(n, date)` for each occurrence after `after`, earliest first; stops early when
// `take` answers false.
template<typename Take>
void forEachOccurrence(const NoteTask &task, const QDateTime &after, Take take)
{
    if (!task.remind)
        return;
    const QDateTime &remind = *task.remind;
    const qint64 afterMs = after.toMSecsSinceEpoch();
    bool listed = false;
    if (remind.toMSecsSinceEpoch() > afterMs) {
        if (!take(0, remind))
            return;
        listed = true;
    }
    if (!task.recurrence())
        return;
    std::optional<QDateTime> b = firstRepetition(task);
    const qint64 horizonMs = afterMs + horizonSeconds * 1000;
    for (int i = 1; i <= maxRepetitions && b; ++i) {
        const qint64 ms = b->toMSecsSinceEpoch();
        if (ms > afterMs) {
            // The next occurrence is always listed, however far ahead; further ones only within the horizon.
            if (listed && ms > horizonMs)
                return;
            if (!take(i, *b))
                return;
            listed = true;
        }
        const QDateTime n = task.recurrence()->next(*b);
        b = n.isValid() ? std::optional(n) : std::nullopt;
    }
}

// An occurrence before it is chosen: enough to sort and pick, nothing built yet.
struct Candidate
{
    qint64 ms;
    qsizetype order; // walking order: equal dates keep it
    qsizetype item;
    int occurrence;
    QDateTime date;
};

// The `count` earliest, in date order, equal dates in walking order.
void keepEarliest(std::vector<Candidate> &list, qsizetype count)
{
    const auto before = [](const Candidate &a, const Candidate &b) {
        return a.ms != b.ms ? a.ms < b.ms : a.order < b.order;
    };
    const auto keep = std::clamp<qsizetype>(count, 0, qsizetype(list.size()));
    std::partial_sort(list.begin(), list.begin() + keep, list.end(), before);
    list.resize(size_t(keep));
}

} // namespace

QList<std::pair<int, QDateTime>> occurrences(const NoteTask &task, const QDateTime &after)
{
    QList<std::pair<int, QDateTime>> out;
    forEachOccurrence(task, after, [&](int n, const QDateTime &date) {
        out.append({n, date});
        return true;
    });
    return out;
}

void appendItems(const Note &note, QList<Item> &items)
{
    if (!note.isActive())
        return;
    const QList<NoteTask> &tasks = note.tasks();
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const NoteTask &t = tasks[i];
        if (t.done || !t.remind)
            continue;
        // Few to-dos share a key: counting the earlier ones costs less than a table of all keys.
        const int rank = int(std::count_if(tasks.cbegin(), tasks.cbegin() + i,
                                           [&](const NoteTask &earlier) { return earlier.key() == t.key(); }));
        items.append(Item{&note, &t, rank});
    }
}

std::optional<NoteTask> task(const QList<NoteTask> &tasks, const QString &key, int rank)
{
    int seen = 0;
    for (const NoteTask &t : tasks) {
        if (t.key() == key && seen++ == rank)
            return t;
    }
    return std::nullopt;
}

QList<DueReminder> upcoming(const QList<Item> &items, const QDateTime &after, int limit)
{
    // Every to-do's first occurrence competes for the plan before any to-do's later ones.
    std::vector<Candidate> next;
    std::vector<Candidate> later;
    qsizetype order = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const NoteTask &task = *items[i].task;
        if (task.done)
            continue;
        bool first = true;
        forEachOccurrence(task, after, [&](int n, const QDateTime &date) {
            (first ? next : later).push_back({date.toMSecsSinceEpoch(), order++, i, n, date});
            first = false;
            return true;
        });
    }
    const qsizetype cap = std::max(0, limit);
    keepEarliest(next, cap);
    keepEarliest(later, cap - qsizetype(next.size()));
    std::vector<Candidate> chosen = std::move(next);
    chosen.insert(chosen.end(), later.begin(), later.end());
    // Joined, a first occurrence goes before a later one of the same date.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Candidate &a, const Candidate &b) { return a.ms < b.ms; });

    QList<DueReminder> out;
    out.reserve(qsizetype(chosen.size()));
    for (const Candidate &c : chosen) {
        const Item &item = items[c.item];
        const NoteTask &task = *item.task;
        out.append(DueReminder{id(item.note->id(), task.key(), c.occurrence, item.rank), item.note->id(), task.key(),
                               task.reminderText(), item.note->title(), c.date,
                               task.agentState() == NoteTask::AgentState::blocked});
    }
    return out;
}

std::optional<QDateTime> earliest(const QList<Item> &items, const QDateTime &after)
{
    std::optional<QDateTime> best;
    qint64 bestMs = 0;
    for (const Item &item : items) {
        if (item.task->done)
            continue;
        forEachOccurrence(*item.task, after, [&](int, const QDateTime &date) {
            const qint64 ms = date.toMSecsSinceEpoch();
            if (!best || ms < bestMs) {
                best = date;
                bestMs = ms;
            }
            return false; // later ones of this to-do come after its first
        });
    }
    return best;
}

bool isOccurrence(const QDateTime &date, const NoteTask &task)
{
    if (!task.remind)
        return false;
    if (withinASecond(date, *task.remind))
        return true;
    if (!task.recurrence() || date <= *task.remind)
        return false;
    std::optional<QDateTime> b = firstRepetition(task);
    for (int step = 0; step < maxSkips && b; ++step) {
        if (withinASecond(*b, date))
            return true;
        if (*b > date)
            return false;
        const QDateTime n = task.recurrence()->next(*b);
        b = n.isValid() ? std::optional(n) : std::nullopt;
    }
    return false;
}

} // namespace ReminderPlan
