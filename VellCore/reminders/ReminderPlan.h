#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

#include "notes/Note.h"
#include "notes/NoteTask.h"
#include "reminders/DueReminder.h"

// Which reminders exist and when they are due: a to-do's "@remind(…)" time and, for a repeating
// to-do, the repetitions of its rule after it. Pure functions of their arguments; any thread.
namespace ReminderPlan {

// Further repetitions are planned this far beyond the moment the plan is made for.
inline constexpr qint64 horizonSeconds = 1'209'600;
// Bounds on walking a rule, so a pathological rule costs a fixed amount.
inline constexpr int maxRepetitions = 4999;
inline constexpr int maxSkips = 5000;

// One to-do of a note, as the plan reads it. Points into the note, which must outlive the item.
struct Item
{
    const Note *note = nullptr;
    const NoteTask *task = nullptr;
    // How many earlier to-dos of the note carry the same key. Identical lines share a key, and
    // each still rings, so the id tells them apart by this count.
    int rank = 0;
};

struct Parsed
{
    QUuid noteID;
    QString key;
    int rank = 0;
};

// The note's upper-case UUID, "+" and the rank when it is above 0, "~" and the occurrence when it
// is above 0, "|", the key.
QString id(const QUuid &noteID, const QString &key, int occurrence, int rank = 0);
// The note, key and rank an id names; the occurrence is dropped. Nothing for a malformed id.
std::optional<Parsed> parse(const QString &id);

// One to-do's occurrences after `after`, earliest first: (occurrence number, time).
QList<std::pair<int, QDateTime>> occurrences(const NoteTask &task, const QDateTime &after);
// At most `limit` reminders after `after`, earliest first; every to-do's next occurrence comes
// before any to-do's further ones.
QList<DueReminder> upcoming(const QList<Item> &items, const QDateTime &after, int limit);
// The earliest occurrence after `after` among the items; what the alarm timer waits for.
std::optional<QDateTime> earliest(const QList<Item> &items, const QDateTime &after);
// Whether `date` is, within a second, the to-do's reminder or one of its repetitions.
bool isOccurrence(const QDateTime &date, const NoteTask &task);

// The open to-dos with a reminder of a live note, as plan items, in line order.
void appendItems(const Note &note, QList<Item> &items);
// The to-do that a key and rank name in a note: the rank-th of those with the key, done or not.
std::optional<NoteTask> task(const QList<NoteTask> &tasks, const QString &key, int rank);

} // namespace ReminderPlan
