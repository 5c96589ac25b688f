#pragma once

#include <memory>

class QMainWindow;

// The application: wires the core's shared objects to the windows and runs the event loop.
class OrlamereApp
{
public:
    OrlamereApp();
    ~OrlamereApp();

    int run();
    QMainWindow *mainWindow() const { return m_window.get(); }

private:
    std::unique_ptr<QMainWindow> m_window;
};
