/*
 * Turns the application's key, mouse and focus events into one on/off state. Pressing Ctrl starts
 * a single-shot timer whose timeout switches the state on; another key, the release of Ctrl, a
 * click or a loss of focus stops the timer and switches it off. Nothing is watched until start()
 * has run with an application in place.
 */
#include "window/CountsReveal.h"

#include <QApplication>
#include <QKeyEvent>

CountsReveal &CountsReveal::shared()
{
    static CountsReveal *reveal = new CountsReveal;
    return *reveal;
}

CountsReveal::CountsReveal()
{
    m_hold.setSingleShot(true);
    m_hold.setInterval(1000);
    connect(&m_hold, &QTimer::timeout, this, [this] { setShows(true); });
}

void CountsReveal::start()
{
    // Without an application m_started stays false, so a later call can still install the filter.
    if (m_started || !qApp)
        return;
    m_started = true;
    qApp->installEventFilter(this);
}

void CountsReveal::setShows(bool shows)
{
    if (m_shows == shows)
        return;
    m_shows = shows;
    emit showsChanged(shows);
}

bool CountsReveal::eventFilter(QObject *watched, QEvent *event)
{
    // Events reach the filter once per receiver in the chain; only windows' own deliveries count.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Control && key->modifiers() == Qt::ControlModifier) {
            // Restarting on each auto-repeat would keep pushing the timeout away.
            if (!key->isAutoRepeat())
                m_hold.start();
        } else {
            m_hold.stop();
            setShows(false);
        }
        break;
    }
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Control) {
            m_hold.stop();
            setShows(false);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        m_hold.stop();
        setShows(false);
        break;
    default: break;
    }
    return false;
}
