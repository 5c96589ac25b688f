#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QWheelEvent;

// A two-finger horizontal swipe on the touchpad over the main window shows or hides the side
// columns. Also the process's note of which window is the main one, which the key layer checks,
// and of the notes under the pointer in the list and the editor.
class SwipeMonitor : public QObject
{
    Q_OBJECT
public:
    static SwipeMonitor &shared();

    QWidget *mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget *window) { m_mainWindow = window; }
    // Replaces the handler: true reveals the columns, false hides them.
    void start(std::function<void(bool reveal)> handler);
    // `nowMs` on a steady clock; `window` is the window the event arrived at.
    void handleScroll(const QWheelEvent *event, QWidget *window, qint64 nowMs);
    // The "swipeToToggle" setting, true unless set to false.
    static bool isEnabled();

    std::optional<QUuid> hoveredListNoteID;
    std::optional<QUuid> hoveredEditorNoteID;

    static constexpr double threshold = 60.0;
    // X11 reports no gesture phases: a pause this long between two scroll events starts a new one.
    static constexpr qint64 gesturePauseMs = 250;

private:
    void accumulate(const QWheelEvent *event);
    QPointer<QWidget> m_mainWindow;
    std::function<void(bool)> m_handler;
    double m_dx = 0;
    double m_dy = 0;
    bool m_fired = false;
    qint64 m_lastMs = -1;
};
