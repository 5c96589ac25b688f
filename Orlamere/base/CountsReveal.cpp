#include "base/CountsReveal.h"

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

void CountsReveal::hide()
{
    m_hold.stop();
    setShows(false);
}

void CountsReveal::setShows(bool shows)
{
    if (m_shows == shows)
        return;
    m_shows = shows;
    emit showsChanged(shows);
}

void CountsReveal::handle(const QEvent *event)
{
    if (!m_started)
        return;
    switch (event->type()) {
    case QEvent::ShortcutOverride: // the key layer sees a key press first in this form
    case QEvent::KeyPress: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Ctrl alone: other modifiers held with it, or any other key, hide the counts again.
        // X11 reports a modifier's own press before its flag is set, Wayland after: only the others count.
        const Qt::KeyboardModifiers others
            = key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_Control && !others) {
            if (!key->isAutoRepeat())
                m_hold.start();
        } else {
            hide();
        }
        break;
    }
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress: hide(); break;
    default: break;
    }
}
