#pragma once

#include <memory>

class QMainWindow;
class AppDelegate;
class ContentView;
class NoteStore;
class StoreFeed;

// The application: takes the shared note store before any window exists, builds the main window
// around it and hands over to the delegate's launch sequence.
class OrlamereApp
{
public:
    OrlamereApp();
    ~OrlamereApp();

    int run();
    QMainWindow *mainWindow() const { return m_window.get(); }
    ContentView *contentView() const { return m_content; }
    AppDelegate *appDelegate() const { return m_delegate.get(); }

private:
    std::unique_ptr<AppDelegate> m_delegate;
    NoteStore *m_store = nullptr;
    std::unique_ptr<StoreFeed> m_feed;
    std::unique_ptr<QMainWindow> m_window;
    ContentView *m_content = nullptr;
};
