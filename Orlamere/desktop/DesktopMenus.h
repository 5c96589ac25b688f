#pragma once

class AppDelegate;
class ContentView;
class QMainWindow;

// The window's way to the shell's windows and to quitting: File › Quit, Edit › Settings…, Note ›
// Open in New Window and Read, Help › Keyboard Shortcuts, Skills…, Acknowledgements, Install
// Command Line Tool… and, when updates are on, Check for Updates….
class DesktopMenus
{
public:
    static void install(QMainWindow *window, AppDelegate *delegate, ContentView *content);
};
