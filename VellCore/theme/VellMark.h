#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

// The product's logo mark: an arch on two legs under a round dot, drawn from vector paths so it
// stays sharp at any size.
struct VellMark
{
    QColor stem;
    QColor dot;

    // The design box's aspect (460 : 710), centred in `space`.
    static QRectF fitted(const QRectF &space);
    // Design units to canvas points for a canvas of `size`.
    static double scale(const QSizeF &size);

    // Draws into `rect`, keeping the aspect and centring the mark.
    void draw(QPainter &painter, const QRectF &rect) const;
    // A transparent image of `size` device-independent pixels at `devicePixelRatio`.
    QImage image(const QSize &size, qreal devicePixelRatio = 1.0) const;
};
