/*
 * Sums touchpad scroll deltas over one gesture and calls the handler once the movement is clearly
 * sideways. handleScroll() filters the events and decides where a gesture begins; accumulate()
 * adds and fires. m_fired blocks further calls until the next gesture resets it.
 */
#include "ui/SwipeMonitor.h"

#include <QInputDevice>
#include <QPointingDevice>
#include <QWheelEvent>

#include "platform/Defaults.h"

SwipeMonitor &SwipeMonitor::shared()
{
    static SwipeMonitor monitor;
    return monitor;
}

void SwipeMonitor::start(std::function<void(bool)> handler)
{
    m_handler = std::move(handler);
}

bool SwipeMonitor::isEnabled()
{
    return Defaults::standard().boolValue(QStringLiteral("swipeToToggle"), true);
}

void SwipeMonitor::accumulate(const QWheelEvent *event)
{
    // Touchpads report points; one without them reports angles, a notch (120) taken as 60 points.
    const QPointF delta
        = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 2.0 : QPointF(event->pixelDelta());
    m_dx += delta.x();
    m_dy += delta.y();
    // Travel of 70 across and 20 down fires, as 70 is above both 60 and 50; with 30 down it
    // doesn't, as 2.5 times 30 is 75.
    if (!m_fired && qAbs(m_dx) > threshold && qAbs(m_dx) > 2.5 * qAbs(m_dy)) {
        m_fired = true;
        if (m_handler)
            m_handler((event->inverted() ? m_dx : -m_dx) > 0);
    }
}

void SwipeMonitor::handleScroll(const QWheelEvent *event, QWidget *window, qint64 nowMs)
{
    const bool touchpad
        = (event->pointingDevice() && event->pointingDevice()->type() == QInputDevice::DeviceType::TouchPad)
        || !event->pixelDelta().isNull();
    if (!isEnabled() || !touchpad || event->phase() == Qt::ScrollMomentum || !window || window != m_mainWindow)
        return;
    switch (event->phase()) {
    case Qt::ScrollBegin:
        m_dx = m_dy = 0;
        m_fired = false;
        accumulate(event);
        break;
    case Qt::ScrollUpdate: accumulate(event); break;
    case Qt::ScrollEnd: m_dx = m_dy = 0; break;
    case Qt::NoScrollPhase:
        // Without phases, the first event (m_lastMs still -1) or a gap above 250 ms starts a
        // gesture.
        if (m_lastMs < 0 || nowMs - m_lastMs > gesturePauseMs) {
            m_dx = m_dy = 0;
            m_fired = false;
        }
        accumulate(event);
        break;
    default: break;
    }
    m_lastMs = nowMs;
}
