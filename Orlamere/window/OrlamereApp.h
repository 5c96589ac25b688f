#pragma once

#include <memory>

#include "desktop/LaunchRequest.h"

class QMainWindow;
class AppDelegate;
class ContentView;
class InstanceServer;
class NoteStore;
class StoreFeed;
class MenuBar;
class QWidget;
class ShortcutsWindow;
class FileActions;
class ReadingDesk;

// The application: takes the shared note store before any window exists, builds the main window
// around it and hands over to the delegate's launch sequence. It answers later starts through the
// instance server and opens what its own command line names.
class OrlamereApp
{
public:
    explicit OrlamereApp(LaunchRequest request = {}, InstanceServer *server = nullptr);
    ~OrlamereApp();

    int run();
    // From the first moment of the process: a termination signal that comes before the window
    // exists waits, and quits through the normal path once the application runs.
    static void catchTerminationSignals();
    MenuBar *menus() const { return m_menus; }

private:
    void wireMenus();
    void wireReading();
    void wireQuestions();
    void wirePostIts();
    void showShortcuts();
    void openNoteTitled(const QString &title);
    // For the timing log: marks the hand-over once the window shows what it asked for.
    void markWhenListed();
    void installTermination();

    std::unique_ptr<AppDelegate> m_delegate;
    NoteStore *m_store = nullptr;
    std::unique_ptr<StoreFeed> m_feed;
    std::unique_ptr<QMainWindow> m_window;
    ContentView *m_content = nullptr;
    MenuBar *m_menus = nullptr;
    ShortcutsWindow *m_shortcuts = nullptr;
    std::unique_ptr<FileActions> m_fileActions;
    std::unique_ptr<ReadingDesk> m_reading;
    LaunchRequest m_request;
    InstanceServer *m_server;
};
