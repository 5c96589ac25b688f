#include "base/AfterPaint.h"

#include <QEvent>

AfterPaint::AfterPaint(QWidget *painted, std::function<void()> work, int fallbackMs)
    : QObject(painted)
    , m_painted(painted)
    , m_work(std::move(work))
{
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(fallbackMs);
    connect(&m_fallback, &QTimer::timeout, this, &AfterPaint::run);
    painted->installEventFilter(this);
}

void AfterPaint::request()
{
    if (m_pending)
        return;
    m_pending = true;
    m_fallback.start();
}

bool AfterPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pending && watched == m_painted && event->type() == QEvent::Paint) {
        // The paint is under way: the work follows on the next turn, once it is on the screen.
        m_fallback.stop();
        QMetaObject::invokeMethod(this, &AfterPaint::run, Qt::QueuedConnection);
    }
    return false;
}

void AfterPaint::run()
{
    if (!m_pending)
        return;
    m_pending = false;
    m_fallback.stop();
    m_work();
}
