#pragma once

#include <QList>
#include <functional>

#include "settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Editor" tab: the editor's switches, how links to notes are written, the reminders' alarm
// sound and panel switch, and the model server that reads recipes and sorts groceries. Each
// control is bound to its setting.
class EditorTab : public SettingsForm
{
    Q_OBJECT
public:
    explicit EditorTab(QWidget *parent = nullptr);

    struct Toggle
    {
        QString key;
        QString title;
    };
    // The six switches of the first section, in order.
    static const QList<Toggle> &toggles();
    QCheckBox *toggle(const QString &key) const;
    QComboBox *linkStylePicker() const { return m_linkStyle; }
    QComboBox *soundPicker() const { return m_sound; }
    QPushButton *playButton() const { return m_play; }
    QCheckBox *panelSwitch() const { return m_panel; }
    QLineEdit *modelServerField() const { return m_modelServer; }
    QPushButton *testConnectionButton() const { return m_testServer; }
    // What the last test of the model server found.
    QLabel *modelServerFinding() const { return m_serverFinding; }

    // The alarm sounds as the picker lists them: family groups, each with its calm sounds after
    // it; (group title, sound id, sound title).
    struct Sound
    {
        QString group;
        QString id;
        QString title;
    };
    static const QList<Sound> &sounds();

    // What the reminders do when a sound is chosen or played: play it once, and schedule the
    // pending reminders again with it. Installed by the reminders; without them Play is disabled.
    static void setSoundHooks(std::function<void(const QString &id)> preview, std::function<void()> soundChanged);

private:
    void addModelServerSection();
    void storeModelServer();
    void testModelServer();

    QList<QCheckBox *> m_toggles;
    QComboBox *m_linkStyle = nullptr;
    QComboBox *m_sound = nullptr;
    QPushButton *m_play = nullptr;
    QCheckBox *m_panel = nullptr;
    QLineEdit *m_modelServer = nullptr;
    QPushButton *m_testServer = nullptr;
    QLabel *m_serverFinding = nullptr;
    int m_tests = 0;
};
