#pragma once

#include <QWidget>

class QTabWidget;

// The settings window: five tabs (Appearance, Editor, Sync, Shortcuts, Plugins), each control bound
// to its setting, so every change applies at once and nothing needs saving. One window; it comes
// back on the tab it was left on.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    static SettingsWindow *showShared();
    // The window when it was made already, else null.
    static SettingsWindow *existing();

    explicit SettingsWindow(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // Turns to the Plugins tab (the Plugins menu's way in).
    void showPlugins();
    // The content's size of each tab: 600 points wide and its own height.
    static QSize tabSize(int index);

private:
    void fitTab(int index);

    QTabWidget *m_tabs;
};
