/*
 * Draws a to-do's box centred in the frame it is given, choosing the outlined or the filled form
 * by `checked`, and leaves the painter's state as it was.
 */
#include "TaskCheckbox.h"

#include <QPainter>

QPainterPath TaskCheckbox::checkPath(const QRectF &square)
{
    // Only the width is read, for both directions. At 0,0 and 13 wide the mark runs from (3.38,
    // 6.76) through (5.59, 9.36) to (9.88, 3.9).
    const qreal x = square.left(), y = square.top(), w = square.width();
    QPainterPath path(QPointF(x + 0.26 * w, y + 0.52 * w));
    path.lineTo(x + 0.43 * w, y + 0.72 * w);
    path.lineTo(x + 0.76 * w, y + 0.30 * w);
    return path;
}

void TaskCheckbox::paint(QPainter *p, const QRectF &frame) const
{
    const QRectF square(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (!checked) {
        // Stroked inside its bounds, so the box never grows past its side.
        const qreal inset = borderWidth / 2;
        p->setPen(QPen(theme.listMuted, borderWidth));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(square.adjusted(inset, inset, -inset, -inset), cornerRadius() - inset,
                           cornerRadius() - inset);
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(theme.accent);
        p->drawRoundedRect(square, cornerRadius(), cornerRadius());
        QPen mark(theme.isDark ? theme.editorBG : QColor(Qt::white), checkWidth(), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin);
        mark.setMiterLimit(10);
        p->setPen(mark);
        // The accent brush is still set from the box, and drawPath() would fill the open mark as a
        // triangle with it.
        p->setBrush(Qt::NoBrush);
        p->drawPath(checkPath(square));
    }
    p->restore();
}
