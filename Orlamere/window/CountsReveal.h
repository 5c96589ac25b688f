#pragma once

#include <QObject>
#include <QTimer>

// Sidebar and list counts are drawn only while Ctrl alone has been held for a second; this watches
// the keyboard application-wide and says when they show.
class CountsReveal : public QObject
{
    Q_OBJECT
public:
    static CountsReveal &shared();

    void start();
    bool shows() const { return m_shows; }
    // For tests and for the timer: shows or hides the counts.
    void setShows(bool shows);

signals:
    void showsChanged(bool shows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CountsReveal();
    QTimer m_hold;
    bool m_shows = false;
    bool m_started = false;
};
