/*
 * Computes where the alarm panel goes on a screen and holds what it shows. Each setter ignores an
 * equal value and stores a new one before emitting, so a slot reads the new state and writing the
 * same value back ends there.
 */
#include "NotchModel.h"

#include <QScreen>

NotchGeometry NotchGeometry::measure(const QScreen &screen, const std::optional<QSize> &notch)
{
    NotchGeometry g;
    const QRect frame = screen.geometry();
    int top = screen.availableGeometry().top() + gapBelowBar;
    if (notch) {
        g.hasNotch = true;
        g.notchWidth = std::max(0, notch->width());
        g.notchHeight = std::max(0, notch->height());
        top = frame.top();
    }
    // Centred on the screen: 1920 wide from x 0 gives 960 - 235 = 725.
    g.windowFrame = QRect(frame.x() + frame.width() / 2 - panelWidth / 2, top, panelWidth, panelHeight);
    return g;
}

void NotchModel::setItems(const QList<DueReminder> &items)
{
    if (items == m_items)
        return;
    m_items = items;
    emit itemsChanged();
}

void NotchModel::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void NotchModel::setRinging(bool ringing)
{
    if (ringing == m_ringing)
        return;
    m_ringing = ringing;
    emit ringingChanged(ringing);
}

void NotchModel::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    emit hoveringChanged(hovering);
}
