#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

#include "platform/NotificationCenter.h"
#include "reminders/AlarmSound.h"
#include "reminders/DueReminder.h"
#include "reminders/ReminderAction.h"
#include "reminders/ReminderPlan.h"

class Defaults;
class Note;
class NoteStore;
class NoteTask;
class NotificationCenter;
struct NotificationRequest;
struct NotificationResponse;

// Keeps the desktop notifications and the in-app alarm in step with the reminders of the open
// library. Every change of the notes plans again a second later; a plan that equals the one last
// applied touches nothing. One timer fires a second before the next reminder and hands what is
// due to the presenter (the alarm panel); what the presenter takes is withdrawn from the
// notifications, so each occurrence rings once. Answers to a reminder, from a notification or the
// panel, come back here and change the to-do line through the store. Main thread.
class ReminderScheduler : public QObject
{
    Q_OBJECT
public:
    using Presenter = std::function<bool(const QList<DueReminder> &)>;
    using Alarms = std::function<QSet<QString>(const QList<DueReminder> &)>;
    using Responder = std::function<void(const NotificationResponse &)>;
    // The other owners of notifications, in the order their user-info keys are tested.
    enum class Route { agentQuestion, sharedItem, activityNote };

    static constexpr int limit = 60;
    static constexpr int replanDelayMs = 1000;
    static constexpr qint64 earlyMs = 1000; // the alarm fires this long before a reminder
    static constexpr qint64 windowMs = 1500; // and takes everything due this long after now
    static constexpr qint64 lookBackSeconds = 90; // a notification arriving widens the window back
    static constexpr int waitForNotesMs = 8000;
    static constexpr int retryMs = 100;
    static inline const QString taskCategory = QStringLiteral("task");
    static inline const QString questionCategory = QStringLiteral("agentQuestion");

    static ReminderScheduler &shared();
    ReminderScheduler(NoteStore &store, NotificationCenter &center, Defaults &defaults, QObject *parent = nullptr);
    ~ReminderScheduler() override;

    // The in-app alarm; answers whether it took the reminders. Set once, before start().
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    // Where the answers to another owner's notifications go; unset, they bring the window forward.
    void setResponder(Route route, Responder responder);
    // Buttons of notifications that other parts answer through a responder, registered with the
    // scheduler's own in one set.
    void addCategories(const QList<NotificationCategory> &categories);

    // Registers the notification buttons, plans, and follows the notes and the settings.
    void start();
    bool isStarted() const { return m_started; }
    // Plans again a second after the last call.
    void scheduleSoon();
    // Plans at once: what scheduleSoon runs when its second is up.
    void reschedule();
    // The alarm sound changed: every pending notification is added again with it.
    void soundChanged();
    // Hands what is due now to the presenter.
    void fireDue();
    // After a sleep: rings what fell due meanwhile, in the panel or as notifications.
    void wake();

    // The plan for the open library: at most `limit` reminders after `after`, earliest first.
    QList<DueReminder> dueReminders(const QDateTime &after) const;
    // Whether the id still names an open to-do of a live note with an occurrence at `at`.
    bool isCurrent(const QString &id, const QDateTime &at) const;

    // Carries an answer out once the notes are there (at most 8 s later), saves at once and asks
    // for a sync unless it only opens. `rank` picks among to-dos that share the key.
    void perform(ReminderAction action, const QUuid &noteID, const QString &key, std::function<void()> done = {},
                 int rank = 0);
    // The answer to a reminder as the alarm panel holds it.
    void perform(ReminderAction action, const DueReminder &reminder);
    // perform, then a fresh plan; `finished` runs after both.
    void run(ReminderAction action, const QUuid &noteID, const QString &key, std::function<void()> finished,
             int rank = 0);

    // Asks the sync controller, once it exists, to sync now.
    void requestSync(const QString &reason) { emit syncRequested(reason); }

    const QHash<QString, QDateTime> &lastScheduled() const { return m_lastScheduled; }
    const QSet<QString> &presented() const { return m_presented; }
    bool alarmArmed() const { return m_alarm.isActive(); }
    // The text that marks an occurrence as presented: the id, "@", the due date to the second.
    static QString occurrenceKey(const DueReminder &reminder);

signals:
    void syncRequested(const QString &reason);
    // The buttons are registered and answers are heard: notifications with buttons can be shown.
    void started();
    // A plan replaced the pending notifications (0 when it emptied them).
    void planApplied(int count);

private:
    // The user-info keys of a reminder's notification, written by request() and read back when
    // the user answers it.
    static inline const QString noteInfo = QStringLiteral("note");
    static inline const QString keyInfo = QStringLiteral("key");
    static inline const QString atInfo = QStringLiteral("at");
    static inline const QString rankInfo = QStringLiteral("rank");

    void plan();
    bool authorize();
    void clearStaleDelivered();
    bool isStale(const NotificationRequest &request) const;
    // The to-dos that can ring, read once per plan, alarm or look at what is due.
    QList<ReminderPlan::Item> items() const;
    void armTimer(const QList<ReminderPlan::Item> &items);
    void attempt(ReminderAction action, const QUuid &noteID, const QString &key, int rank,
                 const std::function<void()> &done, qint64 deadlineMs);
    void performNow(ReminderAction action, const QUuid &noteID, const QString &key, int rank);
    bool willPresent(const NotificationRequest &request);
    void didReceive(const NotificationResponse &response);
    void settingsChanged();
    NotificationRequest request(const DueReminder &reminder, const QString &soundFile, bool silent) const;

    NoteStore &m_store;
    NotificationCenter &m_center;
    Defaults &m_defaults;
    Presenter m_presenter;
    Alarms m_alarms;
    QHash<int, Responder> m_responders;
    QList<NotificationCategory> m_extraCategories;
    QTimer m_work;
    QTimer m_alarm;
    QHash<QString, QDateTime> m_lastScheduled;
    // What this scheduler added and may still be pending: the only requests it ever removes.
    QSet<QString> m_added;
    std::optional<bool> m_authorized;
    QSet<QString> m_presented;
    QDateTime m_lastCheck;
    std::optional<AlarmSound> m_lastSound;
    std::optional<QString> m_lastLook;
    QSet<QString> m_lastRinging;
    bool m_started = false;
};
