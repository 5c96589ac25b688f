/*
 * Derives the size, radii and outline of the alarm's shape from the state, the notch and the
 * number of reminders, keeping no state between calls.
 */
#include "NotchShape.h"

#include <algorithm>

using State = NotchModel::State;

NotchShape NotchShape::forState(State state, const NotchGeometry &g)
{
    NotchShape shape;
    shape.pill = !g.hasNotch;
    shape.topRadius = g.hasNotch ? 8 : 0;
    // Without a notch the compact shape is 34 high, so 17 rounds its ends fully.
    shape.bottomRadius = state == State::expanded ? 22 : (g.hasNotch ? 12 : 17);
    return shape;
}

QSizeF NotchShape::size(State state, const NotchGeometry &g, qsizetype items, int rowHeight, int shown)
{
    switch (state) {
    case State::hidden: return g.hasNotch ? QSizeF(std::max(g.notchWidth, 120.0), g.notchHeight) : QSizeF(120, 0);
    case State::compact: return g.hasNotch ? QSizeF(g.notchWidth + 96, g.notchHeight) : QSizeF(150, 34);
    case State::expanded: {
        // More reminders than `shown` add half a row: 5 items with 3 shown and rows of 50 give 3.5
        // * 50 + 6 + 18 = 199 without a notch.
        const double rows = double(std::min<qsizetype>(shown, items)) + (items > shown ? 0.5 : 0.0);
        return QSizeF(450, rowHeight * rows + (g.hasNotch ? g.notchHeight : 6) + 18);
    }
    }
    return {};
}

QPainterPath NotchShape::path(const QRectF &rect) const
{
    QPainterPath p;
    const double t = topRadius;
    // Limited to what the rectangle can hold, and never negative: a shape of height 0 gets radius
    // 0.
    const double r = std::max(0.0, std::min((rect.width() - 2 * t) / 2, std::min(rect.height() / 2, bottomRadius)));
    if (pill) {
        p.addRoundedRect(rect, r, r);
        return p;
    }
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    p.moveTo(minX, minY);
    p.quadTo(minX + t, minY, minX + t, minY + t);
    p.lineTo(minX + t, maxY - r);
    p.quadTo(minX + t, maxY, minX + t + r, maxY);
    p.lineTo(maxX - t - r, maxY);
    p.quadTo(maxX - t, maxY, maxX - t, maxY - r);
    p.lineTo(maxX - t, minY + t);
    p.quadTo(maxX - t, minY, maxX, minY);
    p.closeSubpath();
    return p;
}
