#pragma once

#include <QWidget>

class NoteStore;
class QTabWidget;

// The settings window: five tabs (Appearance, Editor, Sync, Shortcuts, Plugins), each control bound
// to its setting, so every change applies at once and nothing needs saving. One window; it comes
// back on the tab it was left on. Its Sync tab works on the library of the store it is given.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    // The one window, over the store of the window that asks for it; it goes with that store.
    static SettingsWindow *showShared(NoteStore &store);
    // The window when it was made already, else null.
    static SettingsWindow *existing();

    explicit SettingsWindow(NoteStore &store, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // Turns to the Plugins tab (the Plugins menu's way in).
    void showPlugins();
    // The content's size of each tab: 600 points wide and its own height.
    static QSize tabSize(int index);

private:
    void fitTab(int index);

    NoteStore &m_store;
    QTabWidget *m_tabs;
};
