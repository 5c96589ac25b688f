#pragma once

#include <QList>
#include <QString>

#include "reminders/AlarmSound.h"

class AlarmPlayer;
class Defaults;
class ReminderScheduler;

// The reminder section of the settings: the alarm sound, heard once when chosen, and whether due
// reminders show in the panel at the top of the screen. What the settings window binds to; a key
// is written only when the user changes its control.
class ReminderAlertSettings
{
public:
    struct Group
    {
        QString title; // "Classic", "Classic · Calm", "Sci-Fi", …
        QList<AlarmSound> sounds;
    };

    static inline const QString header = QStringLiteral("Reminders");
    static inline const QString footer
        = QStringLiteral("The sound syncs to your other devices. At the top of the screen a reminder rings until you "
                         "tick it, snooze it or close it.");
    static inline const QString soundLabel = QStringLiteral("Sound");
    static inline const QString playLabel = QStringLiteral("Play");
    static inline const QString panelLabel = QStringLiteral("Show reminders at the top of the screen");

    ReminderAlertSettings(Defaults &defaults, AlarmPlayer &player, ReminderScheduler &scheduler,
                          bool ringAvailable = false);

    // Each family's sounds, then its calm ones.
    static QList<Group> soundGroups();

    // The stored identifier as it is, which may name no sound (then no choice is selected).
    QString soundRaw() const;
    // Stores the choice, plays it once and plans the pending notifications again with it.
    void chooseSound(const QString &raw);
    // Plays the chosen sound once (chime when the stored value names none).
    void play();
    bool showsPanel() const;
    void setShowsPanel(bool on);
    bool ring() const;
    bool ringAvailable() const { return m_ringAvailable; }

private:
    AlarmSound chosen() const;

    Defaults &m_defaults;
    AlarmPlayer &m_player;
    ReminderScheduler &m_scheduler;
    bool m_ringAvailable;
};
