/*
 * Draws the logo from two paths given in fixed design coordinates. scale() finds the largest
 * factor at which the design box fits, draw() and fitted() centre the box with it, and image()
 * runs draw() on a transparent bitmap.
 */
#include "theme/VellMark.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// The mark fills exactly this box of its design space.
constexpr double kLeft = 282, kTop = 150, kWidth = 460, kHeight = 710;
} // namespace

double VellMark::scale(const QSizeF &size)
{
    return std::min(size.width() / kWidth, size.height() / kHeight);
}

QRectF VellMark::fitted(const QRectF &space)
{
    const double s = scale(space.size());
    const QSizeF box(kWidth * s, kHeight * s);
    return QRectF(space.left() + (space.width() - box.width()) / 2, space.top() + (space.height() - box.height()) / 2,
                  box.width(), box.height());
}

void VellMark::draw(QPainter &painter, const QRectF &rect) const
{
    const double s = scale(rect.size());
    if (s <= 0)
        return;
    // Subtracting kLeft · s moves the box's corner to the origin. In a 46 by 71 rect s is 0.1 and
    // ox is -28.2, so design x 282 lands on 0.
    const double ox = rect.left() + (rect.width() - kWidth * s) / 2 - kLeft * s;
    const double oy = rect.top() + (rect.height() - kHeight * s) / 2 - kTop * s;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(ox, oy);
    painter.scale(s, s);

    QPainterPath stemPath;
    stemPath.moveTo(330, 812);
    stemPath.lineTo(330, 548);
    // The upper half of the circle around (512, 548), radius 182, from its left to its right point.
    stemPath.arcTo(QRectF(512 - 182, 548 - 182, 364, 364), 180, -180);
    stemPath.lineTo(694, 812);
    // Half the width, 48, reaches beyond the path: 330 - 48 = 282 and, through the round caps, 812
    // + 48 = 860, exactly the box's edges.
    QPen pen(stem, 96, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(stemPath, pen);

    QPainterPath dotPath;
    dotPath.setFillRule(Qt::WindingFill);
    dotPath.addEllipse(QRectF(440, 150, 144, 144));
    painter.fillPath(dotPath, dot);
    painter.restore();
}

QImage VellMark::image(const QSize &size, qreal devicePixelRatio) const
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter exists, so draw() works in device-independent units.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}
