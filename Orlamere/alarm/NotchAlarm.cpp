#include "NotchAlarm.h"

#include <QGuiApplication>
#include <QScreen>

#include "alarm/NotchPanel.h"
#include "platform/Defaults.h"
#include "reminders/AlarmPlayer.h"
#include "reminders/ReminderScheduler.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"

NotchAlarm::NotchAlarm(ReminderScheduler &scheduler, NoteStore &store, AlarmPlayer &player, Defaults &defaults,
                       QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_store(store)
    , m_player(player)
    , m_defaults(defaults)
{
    // Bursts of edits (typing) become one check of the few shown reminders.
    m_stale.setSingleShot(true);
    connect(&m_stale, &QTimer::timeout, this, &NotchAlarm::dropStale);
    connect(&m_store, &NoteStore::notesChanged, &m_stale, qOverload<>(&QTimer::start));

    connect(&m_poll, &QTimer::timeout, this, [this] {
        // A sync brings in ticks made on other devices; the stale check then drops those rows.
        if (m_model.items().isEmpty())
            m_poll.stop();
        else
            m_scheduler.requestSync(QStringLiteral("notch"));
    });
    m_shrink.setSingleShot(true);
    setTiming(m_timing);
    connect(&m_shrink, &QTimer::timeout, this, &NotchAlarm::shrink);
    connect(&m_model, &NotchModel::hoveringChanged, this, &NotchAlarm::hoverChanged);
}

void NotchAlarm::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_stale.setInterval(timing.staleDelayMs);
    m_poll.setInterval(timing.pollMs);
    m_shrink.setInterval(timing.shrinkMs);
}

NotchAlarm::~NotchAlarm()
{
    delete m_panel;
}

bool NotchAlarm::canPlacePanel(const QScreen *screen, const QString &platformName)
{
    // A Wayland client cannot choose where its window goes: the panel would land anywhere.
    return screen && !platformName.startsWith(QLatin1String("wayland"));
}

bool NotchAlarm::present(const QList<DueReminder> &reminders)
{
    // Only a stored false switches the alarm off.
    if (m_defaults.boolean(Prefs::alarmNotch) == false)
        return false;
    // Reported as shown, an unplaced panel would have the scheduler withdraw the notification: the
    // reminder would ring nowhere.
    if (!canPlacePanel(QGuiApplication::primaryScreen(), QGuiApplication::platformName()))
        return false;
    QList<DueReminder> items = m_model.items();
    for (const DueReminder &r : reminders) {
        if (std::none_of(items.cbegin(), items.cend(), [&](const DueReminder &i) { return i.id == r.id; }))
            items.append(r);
    }
    m_model.setItems(items);
    if (!showPanel())
        return false;
    startPolling();
    m_player.ring(AlarmSound::current(m_defaults), ringTimes, ringEvery);
    m_model.setRinging(true);
    m_model.setState(NotchModel::State::expanded);
    scheduleShrink();
    return true;
}

bool NotchAlarm::showPanel()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    m_model.geometry = NotchGeometry::measure(*screen, m_notch);
    if (!m_panel) {
        m_panel
            = new NotchPanel(m_model, [this](std::optional<ReminderAction> a, const DueReminder &r) { perform(a, r); });
        // The first expansion grows out of the closed shape.
        m_model.setState(NotchModel::State::hidden);
    }
    m_panel->place(m_model.geometry.windowFrame);
    return true;
}

void NotchAlarm::perform(std::optional<ReminderAction> action, const std::optional<DueReminder> &reminder)
{
    m_player.stop();
    m_model.setRinging(false);
    if (!reminder) {
        dismiss();
        return;
    }
    // Open leaves the other reminders in place: dismissing the panel would drop them unrung.
    if (action)
        m_scheduler.perform(*action, *reminder);
    removeItem(reminder->id);
    if (m_model.items().isEmpty())
        dismiss();
}

void NotchAlarm::removeItem(const QString &id)
{
    QList<DueReminder> items = m_model.items();
    items.removeIf([&](const DueReminder &r) { return r.id == id; });
    m_model.setItems(items);
}

void NotchAlarm::dismiss()
{
    m_player.stop();
    m_model.setRinging(false);
    m_model.setState(NotchModel::State::hidden);
    QTimer::singleShot(m_timing.cleanupMs, this, [this] {
        // A presentation meanwhile keeps its reminders.
        if (m_model.state() != NotchModel::State::hidden)
            return;
        m_model.setItems({});
        if (m_panel)
            m_panel->hide();
    });
}

void NotchAlarm::dropStale()
{
    const QList<DueReminder> &items = m_model.items();
    if (items.isEmpty())
        return;
    QList<DueReminder> kept;
    for (const DueReminder &r : items) {
        if (r.id.startsWith(QLatin1String("test-")) || m_scheduler.isCurrent(r.id, r.date))
            kept.append(r);
    }
    if (kept.size() == items.size())
        return;
    if (kept.isEmpty())
        dismiss();
    else
        m_model.setItems(kept);
}

void NotchAlarm::startPolling()
{
    if (!m_poll.isActive())
        m_poll.start();
}

void NotchAlarm::scheduleShrink()
{
    m_shrink.start();
}

void NotchAlarm::shrink()
{
    if (m_model.state() != NotchModel::State::expanded || m_model.hovering())
        return;
    m_model.setRinging(false);
    m_model.setState(NotchModel::State::compact);
}

void NotchAlarm::hoverChanged(bool hovering)
{
    if (hovering) {
        if (m_model.ringing()) {
            m_player.stop();
            m_model.setRinging(false);
        }
        if (m_model.state() == NotchModel::State::compact)
            m_model.setState(NotchModel::State::expanded);
        return;
    }
    if (m_model.state() != NotchModel::State::expanded || m_model.ringing())
        return;
    // Each departure checks again when its time comes; none is cancelled.
    QTimer::singleShot(m_timing.hoverLeaveMs, this, [this] {
        if (!m_model.hovering() && m_model.state() == NotchModel::State::expanded && !m_model.items().isEmpty())
            m_model.setState(NotchModel::State::compact);
    });
}
