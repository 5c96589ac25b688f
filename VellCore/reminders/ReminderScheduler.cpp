/*
 * Keeps two things in step with the open to-dos: the pending notifications and one timer for the
 * in-app alarm. Note changes, sound or colour changes and start() lead to plan(), which arms the
 * timer, drops outdated delivered notifications and replaces the pending ones if the plan differs.
 * When the timer fires, fireDue() offers the due reminders to the presenter; those it accepts lose
 * their notification and go into m_presented, which willPresent() consults before a notification
 * shows. m_lastCheck marks how far the alarm has looked. Changes are followed only once start()
 * has connected the store and the defaults.
 */
#include "ReminderScheduler.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>

#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "reminders/AlarmLook.h"
#include "reminders/ReminderPlan.h"
#include "store/NoteStore.h"

namespace {
QList<NotificationCategory> categories()
{
    NotificationCategory task{ReminderScheduler::taskCategory, {}};
    for (ReminderAction a :
         {ReminderAction::complete, ReminderAction::snooze15, ReminderAction::snooze60, ReminderAction::tomorrow})
        task.actions.append({ReminderActions::rawValue(a), ReminderActions::title(a), false});
    NotificationCategory question{ReminderScheduler::questionCategory,
                                  {{QStringLiteral("reply"), QStringLiteral("Reply"), true}}};
    return {task, question};
}
} // namespace

ReminderScheduler &ReminderScheduler::shared()
{
    static auto *scheduler
        = new ReminderScheduler(NoteStore::shared(), NotificationCenter::shared(), Defaults::standard());
    return *scheduler;
}

ReminderScheduler::ReminderScheduler(NoteStore &store, NotificationCenter &center, Defaults &defaults, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_center(center)
    , m_defaults(defaults)
    , m_lastCheck(Clock::now())
{
    m_work.setSingleShot(true);
    m_work.setInterval(replanDelayMs);
    connect(&m_work, &QTimer::timeout, this, &ReminderScheduler::reschedule);
    m_alarm.setSingleShot(true);
    // A coarse timer may be off by 5%, which is 30 seconds on a ten-minute wait.
    m_alarm.setTimerType(Qt::PreciseTimer);
    connect(&m_alarm, &QTimer::timeout, this, &ReminderScheduler::fireDue);
}

ReminderScheduler::~ReminderScheduler()
{
    // The filter set in start() captures this object, so the centre must let go of it first.
    if (m_started)
        m_center.setPresentationFilter({});
}

void ReminderScheduler::setResponder(Route route, Responder responder)
{
    m_responders.insert(int(route), std::move(responder));
}

void ReminderScheduler::addCategories(const QList<NotificationCategory> &more)
{
    // Before start() the additions are just kept; start() hands them over together with the
    // built-in ones.
    m_extraCategories += more;
    if (m_started)
        m_center.setCategories(categories() + m_extraCategories);
}

void ReminderScheduler::start()
{
    if (m_started)
        return;
    m_started = true;
    m_center.setCategories(categories() + m_extraCategories);
    connect(&m_center, &NotificationCenter::responded, this, &ReminderScheduler::didReceive);
    m_center.setPresentationFilter([this](const NotificationRequest &r) { return willPresent(r); });
    // Reminders that fell due before the launch are not rung by the in-app alarm.
    m_lastCheck = Clock::now();
    reschedule();
    connect(&m_defaults, &Defaults::changed, this, &ReminderScheduler::settingsChanged);
    connect(&m_store, &NoteStore::notesChanged, this, &ReminderScheduler::scheduleSoon);
    emit started();
}

void ReminderScheduler::scheduleSoon()
{
    // Starting again restarts the delay, so a burst of note changes ends in one plan,
    // replanDelayMs after the last.
    m_work.start();
}

void ReminderScheduler::soundChanged()
{
    m_lastScheduled.clear();
    // With no last sound, plan() can't find its state unchanged, so the notifications are added
    // again even if each time stayed the same.
    m_lastSound.reset();
    reschedule();
}

void ReminderScheduler::settingsChanged()
{
    // Only the alarm's sound and colours matter; every other setting leaves the plan alone.
    if (m_lastLook && *m_lastLook != AlarmLook::signature(m_defaults)) {
        m_lastScheduled.clear();
        m_lastSound.reset();
        reschedule();
    }
}

QList<ReminderPlan::Item> ReminderScheduler::items() const
{
    QList<ReminderPlan::Item> items;
    for (const Note &note : m_store.notes())
        ReminderPlan::appendItems(note, items);
    return items;
}

QList<DueReminder> ReminderScheduler::dueReminders(const QDateTime &after) const
{
    return ReminderPlan::upcoming(items(), after, limit);
}

bool ReminderScheduler::isCurrent(const QString &id, const QDateTime &at) const
{
    const auto parsed = ReminderPlan::parse(id);
    if (!parsed)
        return false;
    const std::optional<Note> note = m_store.note(parsed->noteID);
    if (!note || !note->isActive())
        return false;
    // The occurrence number in the id is dropped by parse(), so `at` alone decides which
    // occurrence is meant: a one-time reminder now set to 10:00 is no longer current for 9:00.
    const auto task = ReminderPlan::task(note->tasks(), parsed->key, parsed->rank);
    return task && !task->done && ReminderPlan::isOccurrence(at, *task);
}

QString ReminderScheduler::occurrenceKey(const DueReminder &reminder)
{
    // If an id stays while its time moves, say from 9:00 to 10:00, the added time makes the
    // reminder count as not yet presented.
    return reminder.id + QLatin1Char('@') + reminder.date.toUTC().toString(Qt::ISODate);
}

NotificationRequest ReminderScheduler::request(const DueReminder &r, const QString &soundFile, bool silent) const
{
    NotificationRequest request;
    request.identifier = r.id;
    request.title = r.text;
    request.body = r.noteTitle;
    request.category = taskCategory;
    request.userInfo = {{noteInfo, r.noteID.toString(QUuid::WithoutBraces).toUpper()},
                        {keyInfo, r.key},
                        {atInfo, double(r.date.toMSecsSinceEpoch()) / 1000.0}};
    if (const auto parsed = ReminderPlan::parse(r.id); parsed && parsed->rank > 0)
        request.userInfo.insert(rankInfo, parsed->rank);
    request.soundFile = soundFile;
    request.silent = silent;
    request.timeSensitive = true;
    request.fireDate = r.date;
    return request;
}

void ReminderScheduler::reschedule()
{
    CorePerf::measure(QStringLiteral("reminders planned"), [this] { plan(); });
}

void ReminderScheduler::plan()
{
    m_work.stop();
    const QList<ReminderPlan::Item> candidates = items();
    // These two steps come before the check for an unchanged plan below: ticking off a to-do whose
    // one reminder was already delivered changes nothing upcoming, yet its notification must go.
    armTimer(candidates);
    clearStaleDelivered();
    const AlarmSound sound = AlarmSound::current(m_defaults);
    const QList<DueReminder> plan = ReminderPlan::upcoming(candidates, Clock::now(), limit);
    const QString look = AlarmLook::signature(m_defaults);
    if (!m_lastLook)
        m_lastLook = look;
    const QSet<QString> ringing = m_alarms ? m_alarms(plan) : QSet<QString>();
    QHash<QString, QDateTime> map;
    for (const DueReminder &r : plan) {
        if (!map.contains(r.id))
            map.insert(r.id, r.date);
    }
    // Times, sound and the set of silent reminders stand for what the centre was last given. If
    // all three are equal, the pending notifications stay as they are and planApplied is not
    // emitted.
    if (map == m_lastScheduled && m_lastSound == sound && ringing == m_lastRinging)
        return;
    m_lastSound = sound;
    m_lastLook = look;
    m_lastRinging = ringing;
    m_lastScheduled = map;

    // Only what this scheduler added: other features' notifications (a cooking timer) stay.
    m_center.removePending(QStringList(m_added.cbegin(), m_added.cend()));
    m_added.clear();
    if (plan.isEmpty() || !authorize()) {
        emit planApplied(0);
        return;
    }
    const QString soundFile = sound.notificationSound();
    for (const DueReminder &r : plan) {
        if (m_center.add(request(r, soundFile, ringing.contains(r.id))))
            m_added.insert(r.id);
    }
    emit planApplied(int(plan.size()));
}

bool ReminderScheduler::authorize()
{
    if (m_authorized)
        return *m_authorized;
    // Demo runs add no notifications; this answer is not kept in m_authorized.
    if (QCoreApplication::arguments().contains(QStringLiteral("-VellDemo")))
        return false;
    // The notification protocol asks the user nothing: notifications may always be shown.
    m_authorized = true;
    return true;
}

bool ReminderScheduler::isStale(const NotificationRequest &request) const
{
    if (request.category != taskCategory)
        return false;
    const QVariant at = request.userInfo.value(atInfo);
    if (at.typeId() != QMetaType::Double)
        return false;
    // Going through seconds and back may lose a millisecond; isOccurrence() allows for up to a
    // second.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(at.toDouble() * 1000.0), Clock::timeZone());
    return !isCurrent(request.identifier, date);
}

void ReminderScheduler::clearStaleDelivered()
{
    QStringList stale;
    for (const NotificationRequest &r : m_center.deliveredNotifications()) {
        if (isStale(r))
            stale.append(r.identifier);
    }
    m_center.removeDelivered(stale);
}

void ReminderScheduler::armTimer(const QList<ReminderPlan::Item> &items)
{
    m_alarm.stop();
    if (!m_presenter)
        return;
    const std::optional<QDateTime> next = ReminderPlan::earliest(items, m_lastCheck);
    if (!next)
        return;
    // An overdue reminder gives 0 and fires at once. The timer's int holds at most 2147483647 ms,
    // about 24.8 days, so for a reminder 40 days ahead fireDue() runs early, finds nothing due and
    // arms the timer for the rest.
    const qint64 wait = Clock::now().msecsTo(*next) - earlyMs;
    m_alarm.start(int(std::clamp<qint64>(wait, 0, std::numeric_limits<int>::max())));
}

void ReminderScheduler::fireDue()
{
    // The timer aims earlyMs before the reminder, so the window reaches past now. windowMs must be
    // no smaller than earlyMs, or the reminder is not yet due when the timer fires.
    const QDateTime windowEnd = Clock::now().addMSecs(windowMs);
    const qint64 version = m_store.notesVersion();
    const QList<ReminderPlan::Item> candidates = items();
    QList<DueReminder> due;
    for (const DueReminder &r : ReminderPlan::upcoming(candidates, m_lastCheck, limit)) {
        if (r.date <= windowEnd && !m_presented.contains(occurrenceKey(r)))
            due.append(r);
    }
    // Moved on before the presenter is called, so a replan it causes arms the timer for later
    // reminders. It also moves when the presenter declines; those reminders keep their pending
    // notification.
    m_lastCheck = windowEnd;
    if (!due.isEmpty() && m_presenter && m_presenter(due)) {
        QStringList ids;
        for (const DueReminder &r : std::as_const(due)) {
            m_presented.insert(occurrenceKey(r));
            ids.append(r.id);
            m_added.remove(r.id);
        }
        m_center.removePending(ids);
        m_center.removeDelivered(ids);
    }
    // The items point into the notes: a presenter that changed them means reading them again.
    armTimer(m_store.notesVersion() == version ? candidates : items());
}

void ReminderScheduler::wake()
{
    // This goes first, so that reminders the panel accepts are no longer pending when the centre
    // delivers what is due.
    fireDue();
    // The notification timer does not count the time asleep either.
    m_center.deliverDue();
}

bool ReminderScheduler::willPresent(const NotificationRequest &request)
{
    if (request.category != taskCategory || !m_presenter)
        return true;
    // The alarm timer may have been held up: give the panel its go at everything due by now.
    m_lastCheck = std::min(m_lastCheck, Clock::now().addSecs(-lookBackSeconds));
    fireDue();
    // The separator ends the id, so key "ab" does not match a presented reminder with key "abc".
    const QString prefix = request.identifier + QLatin1Char('@');
    return std::none_of(m_presented.cbegin(), m_presented.cend(),
                        [&](const QString &key) { return key.startsWith(prefix); });
}
