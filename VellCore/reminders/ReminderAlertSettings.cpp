/*
 * Reads and writes the reminder settings straight in the defaults, keeping no copy, so a getter
 * gives what is stored at that moment or the built-in default. A new sound passes through three
 * steps: it is stored, played through the player, then the scheduler plans again with it.
 */
#include "ReminderAlertSettings.h"

#include "platform/Defaults.h"
#include "reminders/AlarmPlayer.h"
#include "reminders/ReminderScheduler.h"
#include "theme/Prefs.h"

ReminderAlertSettings::ReminderAlertSettings(Defaults &defaults, AlarmPlayer &player, ReminderScheduler &scheduler,
                                             bool ringAvailable)
    : m_defaults(defaults)
    , m_player(player)
    , m_scheduler(scheduler)
    , m_ringAvailable(ringAvailable)
{ }

QList<ReminderAlertSettings::Group> ReminderAlertSettings::soundGroups()
{
    QList<Group> groups;
    for (AlarmSound::Family f : AlarmSound::families()) {
        groups.append({AlarmSound::rawValue(f), AlarmSound::sounds(f)});
        groups.append({AlarmSound::rawValue(f) + QString::fromUtf8(" · Calm"), AlarmSound::calmSounds(f)});
    }
    return groups;
}

QString ReminderAlertSettings::soundRaw() const
{
    return m_defaults.stringValue(Prefs::alarmSound, PrefDefault::alarmSound);
}

AlarmSound ReminderAlertSettings::chosen() const
{
    return AlarmSound::current(m_defaults);
}

void ReminderAlertSettings::chooseSound(const QString &raw)
{
    // Stored first, because chosen() and the scheduler both read the sound back from the defaults.
    // A raw value that names no sound is stored as it is, and chime is played.
    m_defaults.setString(Prefs::alarmSound, raw);
    m_player.preview(chosen());
    m_scheduler.soundChanged();
}

void ReminderAlertSettings::play()
{
    m_player.preview(chosen());
}

bool ReminderAlertSettings::showsPanel() const
{
    return m_defaults.boolean(Prefs::alarmNotch).value_or(PrefDefault::alarmNotch);
}

void ReminderAlertSettings::setShowsPanel(bool on)
{
    m_defaults.setBool(Prefs::alarmNotch, on);
}

bool ReminderAlertSettings::ring() const
{
    return m_defaults.boolean(Prefs::alarmRing).value_or(PrefDefault::alarmRing);
}
