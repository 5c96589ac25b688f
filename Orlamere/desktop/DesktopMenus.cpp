/*
 * Appends the menus to the window's bar and wires each item straight to the object or static call
 * that does its work. The actions belong to the menus and the menus to the bar, so nothing is kept
 * here. Items given delegate or content as context lose their connection when that object is
 * destroyed.
 */
#include "desktop/DesktopMenus.h"

#include <QMainWindow>
#include <QMenuBar>

#include "desktop/CommandLineTool.h"
#include "desktop/Updates.h"
#include "settings/SettingsWindow.h"
#include "window/AppDelegate.h"
#include "window/ContentView.h"
#include "windows/Windows.h"

void DesktopMenus::install(QMainWindow *window, AppDelegate *delegate, ContentView *content)
{
    QMenuBar *bar = window->menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    QAction *quit = file->addAction(QStringLiteral("Quit Tobu"), delegate, [delegate] { delegate->requestQuit(); });
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Works from any of the application's windows; "Open in New Window" keeps the default context
    // and needs this window to be active.
    quit->setShortcutContext(Qt::ApplicationShortcut);

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    QAction *settings = edit->addAction(QStringLiteral("Settings\u2026"), [] { SettingsWindow::showShared(); });
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    settings->setShortcutContext(Qt::ApplicationShortcut);

    QMenu *note = bar->addMenu(QStringLiteral("&Note"));
    // The selection is read when the item is triggered, not when the menu is built, and without
    // one nothing happens.
    QAction *own = note->addAction(QStringLiteral("Open in New Window"), content, [content] {
        if (const auto id = content->selection())
            Windows::openNote(*id);
    });
    own->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    note->addAction(QStringLiteral("Read"), content, [content] {
        if (const auto id = content->selection())
            Windows::openReader(*id);
    });

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    QAction *shortcuts
        = help->addAction(QStringLiteral("Keyboard Shortcuts"), [] { Windows::showKeyboardShortcuts(); });
    shortcuts->setShortcut(QKeySequence(QStringLiteral("Ctrl+/")));
    shortcuts->setShortcutContext(Qt::ApplicationShortcut);
    help->addAction(QStringLiteral("Skills\u2026"), [] { Windows::showSkills(); });
    help->addSeparator();
    // The captured window owns the bar and so this action, which can't outlive it.
    help->addAction(QStringLiteral("Install Command Line Tool\u2026"),
                    [window] { CommandLineTool::installCommandLineTool(window); });
    // Adds no item when updates are off.
    UpdateCommands::addTo(help);
    help->addSeparator();
    help->addAction(QStringLiteral("Acknowledgements"), [] { Windows::showAcknowledgements(); });
}
