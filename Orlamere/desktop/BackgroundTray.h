#pragma once

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The application's mark in the desktop's tray while it runs with no window, where the desktop
// has a tray: a click or "Open Tobu" brings the window back, "Quit Tobu" quits. Without a tray it
// is nothing, and starting the application again brings the window back.
class BackgroundTray
{
public:
    BackgroundTray(std::function<void()> open, std::function<void()> quit);
    ~BackgroundTray();

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
