#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <optional>

#include "alarm/NotchModel.h"
#include "alarm/NotchPanel.h"
#include "reminders/ReminderAction.h"

class AlarmPlayer;
class QScreen;
class Defaults;
class NoteStore;
class ReminderScheduler;

// The in-app alarm: due reminders appear in a black panel at the top centre of the primary screen,
// ring, shrink to a small band after a while and leave when answered or when their to-do is no
// longer due. The reminder scheduler's presenter. Main thread.
class NotchAlarm : public QObject
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 54;
    static constexpr int shown = 3;
    static constexpr int ringTimes = 6;
    static constexpr double ringEvery = 6.0;
    struct Timing
    {
        int staleDelayMs = 400; // after a change of the notes
        int pollMs = 6000; // sync requests while reminders show
        int shrinkMs = 40000; // after the latest presentation
        int cleanupMs = 450; // after a dismissal
        int hoverLeaveMs = 2500; // after the pointer left
    };

    NotchAlarm(ReminderScheduler &scheduler, NoteStore &store, AlarmPlayer &player, Defaults &defaults,
               QObject *parent = nullptr);
    ~NotchAlarm() override;

    // Shows and rings the reminders; false when the alarm is switched off or no panel can be
    // placed (no screen, or a desktop that doesn't let a window choose its place), so that the
    // scheduler leaves the notifications to ring instead.
    bool present(const QList<DueReminder> &reminders);
    // The user's answer to one reminder; no action closes it. Without a reminder the panel goes.
    void perform(std::optional<ReminderAction> action, const std::optional<DueReminder> &reminder);
    void dismiss();

    NotchModel &model() { return m_model; }
    NotchPanel *panel() const { return m_panel; }
    bool isPolling() const { return m_poll.isActive(); }
    // Tests give shorter delays.
    void setTiming(const Timing &timing);
    // Whether the panel can be placed: a screen exists and the desktop lets a window choose its
    // own place (a Wayland session doesn't).
    static bool canPlacePanel(const QScreen *screen, const QString &platformName);

private:
    bool showPanel();
    void dropStale();
    void startPolling();
    void scheduleShrink();
    void shrink();
    void hoverChanged(bool hovering);
    void removeItem(const QString &id);

    ReminderScheduler &m_scheduler;
    NoteStore &m_store;
    AlarmPlayer &m_player;
    Defaults &m_defaults;
    NotchModel m_model;
    QPointer<NotchPanel> m_panel;
    QTimer m_stale;
    QTimer m_poll;
    QTimer m_shrink;
    std::optional<QSize> m_notch;
    Timing m_timing;
};
