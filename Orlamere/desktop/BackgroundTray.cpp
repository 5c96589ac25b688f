/*
 * Puts an icon with a two-entry menu in the system tray and passes clicks to the two callbacks.
 */
#include "desktop/BackgroundTray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "desktop/AppIcon.h"

BackgroundTray::BackgroundTray(std::function<void()> open, std::function<void()> quit)
{
    // Both pointers stay null without a tray, so the callbacks are never connected.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_menu = std::make_unique<QMenu>();
    QObject::connect(m_menu->addAction(QStringLiteral("Open Tobu")), &QAction::triggered, m_menu.get(), open);
    m_menu->addSeparator();
    QObject::connect(m_menu->addAction(QStringLiteral("Quit Tobu")), &QAction::triggered, m_menu.get(), quit);
    m_icon = std::make_unique<QSystemTrayIcon>(AppIcon::icon());
    m_icon->setToolTip(QStringLiteral("Tobu"));
    // The icon doesn't own the menu; m_menu is declared first and so destroyed after m_icon.
    m_icon->setContextMenu(m_menu.get());
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_menu.get(),
                     [open](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                             open();
                     });
    m_icon->show();
}

// Defined here because unique_ptr needs the complete Qt types to delete them.
BackgroundTray::~BackgroundTray() = default;
