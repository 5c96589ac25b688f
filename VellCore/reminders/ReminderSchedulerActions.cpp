// The answers to a reminder, and the routing of answers to every notification of the application.
#include "ReminderScheduler.h"

#include <QDeadlineTimer>

#include "notes/ReminderPresets.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "reminders/ReminderPlan.h"
#include "reminders/TaskReveal.h"
#include "store/NoteStore.h"

namespace {
// Missing keys, values of another type and malformed text all end as nullopt. QUuid::fromString
// answers malformed text with the null id, so an id written as all zeros is refused as well.
std::optional<QUuid> uuidText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    return id.isNull() ? std::nullopt : std::optional(id);
}
} // namespace

void ReminderScheduler::perform(ReminderAction action, const QUuid &noteID, const QString &key,
                                std::function<void()> done, int rank)
{
    // An answer can start the application: the notes may still be on their way.
    const qint64 deadline = QDeadlineTimer(waitForNotesMs).deadline();
    attempt(action, noteID, key, rank, done, deadline);
}

// The alarm panel's reminder carries no separate rank, so it is read back out of the id; an id
// that does not parse falls back to rank 0.
void ReminderScheduler::perform(ReminderAction action, const DueReminder &reminder)
{
    const auto parsed = ReminderPlan::parse(reminder.id);
    perform(action, reminder.noteID, reminder.key, {}, parsed ? parsed->rank : 0);
}

void ReminderScheduler::attempt(ReminderAction action, const QUuid &noteID, const QString &key, int rank,
                                const std::function<void()> &done, qint64 deadlineMs)
{
    // A store that has finished loading but holds no notes counts as not ready too.
    const bool ready = !m_store.isLoading() && !m_store.notes().isEmpty();
    if (!ready && QDeadlineTimer(deadlineMs).remainingTime() > 0) {
        // The lambda copies its arguments, since the references passed in are gone when the timer
        // fires. With `this` as context, destroying the scheduler drops the pending retry.
        QTimer::singleShot(retryMs, this, [=, this] { attempt(action, noteID, key, rank, done, deadlineMs); });
        return;
    }
    performNow(action, noteID, key, rank);
    // Tested on the action asked for, not on what performNow made of it: completing a blocked
    // to-do only opens it, yet still emits the signal.
    if (action != ReminderAction::open)
        emit syncRequested(QStringLiteral("reminder ") + ReminderActions::rawValue(action));
    if (done)
        done();
}

// The new plan is made in the callback because perform may return before the answer is carried
// out; planning right after the call could still read the old notes. When the notes are ready, all
// of this, `finished` included, runs before run() returns.
void ReminderScheduler::run(ReminderAction action, const QUuid &noteID, const QString &key,
                            std::function<void()> finished, int rank)
{
    perform(
        action, noteID, key,
        [this, finished = std::move(finished)] {
            reschedule();
            if (finished)
                finished();
        },
        rank);
}

void ReminderScheduler::performNow(ReminderAction action, const QUuid &noteID, const QString &key, int rank)
{
    // The line number is looked up afresh from key and rank, because edits since the notification
    // was planned may have moved the to-do.
    const std::optional<Note> note = m_store.note(noteID);
    const std::optional<NoteTask> task
        = note ? ReminderPlan::task(note->tasks(), key, rank) : std::optional<NoteTask>();
    if (!task || task->done) {
        // Ticked, removed or re-keyed meanwhile: nothing to change.
        if (action == ReminderAction::open)
            Platform::activate();
        return;
    }
    // A to-do on which an agent waits for the user is opened, not ticked.
    const ReminderAction effective
        = action == ReminderAction::complete && task->agentState() == NoteTask::AgentState::blocked
        ? ReminderAction::open
        : action;
    // A repeating to-do keeps the time before its first snooze, so the series goes on from there.
    TaskMarkers::Stamp origin = TaskMarkers::Stamp::none();
    // Example: a 9:00 reminder snoozed for 10 minutes at 9:05 moves to 9:15 with origin 9:00.
    // Snoozed again at 9:16 it moves to 9:26, and the origin stays 9:00 because snoozedFrom is
    // preferred to remind.
    if (task->recurrence() && task->snoozedFrom())
        origin = TaskMarkers::Stamp::date(*task->snoozedFrom());
    else if (task->recurrence() && task->remind)
        origin = TaskMarkers::Stamp::date(*task->remind);
    const auto moveReminder = [&](const QDateTime &to) {
        m_store.setTaskMarkers(noteID, task->line, TaskMarkers::When::keep(), TaskMarkers::Stamp::date(to),
                               TaskMarkers::Stamp::keep(), TaskMarkers::Repeat::keep(), origin);
    };
    // Snoozes count from the answer, not from the reminder: one due at 9:00 and answered at 9:20
    // with snooze10 rings at 9:30.
    const QDateTime now = Clock::now();
    switch (effective) {
    case ReminderAction::complete: m_store.toggleTask(noteID, task->line, false); break;
    case ReminderAction::snooze10: moveReminder(now.addSecs(600)); break;
    case ReminderAction::snooze15: moveReminder(now.addSecs(900)); break;
    case ReminderAction::snooze60: moveReminder(now.addSecs(3600)); break;
    case ReminderAction::tomorrow: moveReminder(ReminderPresets::at(9, 1)); break;
    case ReminderAction::open:
        Platform::activate();
        TaskReveal::shared().post(noteID, task->line);
        break;
    }
    // To disk now, not after the store's save delay: the application may be in the background.
    m_store.saveNow();
}

void ReminderScheduler::didReceive(const NotificationResponse &response)
{
    const QVariantMap &info = response.request.userInfo;
    const auto route = [&](Route r) {
        // Without an entry, value() returns an empty function, which tests false and leads to
        // activate().
        if (const Responder &responder = m_responders.value(int(r)))
            responder(response);
        else
            Platform::activate();
    };
    if (info.value(QStringLiteral("agentQuestion")).typeId() == QMetaType::QString)
        return route(Route::agentQuestion);
    if (uuidText(info.value(QStringLiteral("sharedItem"))))
        return route(Route::sharedItem);
    if (uuidText(info.value(QStringLiteral("activityNote"))))
        return route(Route::activityNote);
    const auto noteID = uuidText(info.value(noteInfo));
    if (!noteID)
        return;
    // An identifier that names no reminder action counts as open, which leaves the to-do
    // unchanged.
    const ReminderAction action
        = ReminderActions::fromRawValue(response.actionIdentifier).value_or(ReminderAction::open);
    const QVariant key = info.value(keyInfo);
    // A missing rank reads as 0, since toInt() on an invalid QVariant gives 0.
    perform(action, *noteID, key.typeId() == QMetaType::QString ? key.toString() : QString(), {},
            info.value(rankInfo).toInt());
}
