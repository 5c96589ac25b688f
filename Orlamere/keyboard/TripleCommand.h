#pragma once

#include <QList>

class QEvent;

// Three quick taps of the right Ctrl key reveal the selected note in the folder tree. Watches the
// keyboard and the mouse; never takes an event away from anybody.
class TripleCommand
{
public:
    static TripleCommand &shared();

    void start() { m_started = true; }
    bool isStarted() const { return m_started; }
    // `now` in seconds on any steady clock; the key layer passes every key and mouse-down event.
    void handle(const QEvent *event, double now);

    static constexpr double tapLimit = 0.35;
    static constexpr double window = 0.9;
    // The right Ctrl key as X11 and Wayland report it (key symbol, key code).
    static constexpr quint32 rightControlSym = 0xffe4;
    static constexpr quint32 rightControlCode = 105;

private:
    void reset();
    bool m_started = false;
    QList<double> m_presses;
    bool m_down = false;
    double m_downAt = 0;
};
