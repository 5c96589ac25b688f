#pragma once

#include <QObject>
#include <QTimer>

// Sidebar and list counts are drawn only while Ctrl alone has been held for a second. The key layer
// shows it every key and mouse event of the application; it only watches.
class CountsReveal : public QObject
{
    Q_OBJECT
public:
    static CountsReveal &shared();

    void start() { m_started = true; }
    void handle(const QEvent *event);
    void hide();
    bool shows() const { return m_shows; }
    // For tests and for the timer: shows or hides the counts.
    void setShows(bool shows);

signals:
    void showsChanged(bool shows);

private:
    CountsReveal();
    QTimer m_hold;
    bool m_shows = false;
    bool m_started = false;
};
