#pragma once

#include <QGroupBox>

#include "reminders/ReminderAlertSettings.h"

class QCheckBox;
class QComboBox;
class QPushButton;

// The "Reminders" section of the settings window: the sound picker grouped by family, a Play
// button and the switch for the panel at the top of the screen.
class ReminderAlertSettingsView : public QGroupBox
{
    Q_OBJECT
public:
    explicit ReminderAlertSettingsView(ReminderAlertSettings settings, QWidget *parent = nullptr);

    QComboBox *soundPicker() const { return m_sound; }
    QPushButton *playButton() const { return m_play; }
    QCheckBox *panelSwitch() const { return m_panel; }

private:
    ReminderAlertSettings m_settings;
    QComboBox *m_sound;
    QPushButton *m_play;
    QCheckBox *m_panel;
};
