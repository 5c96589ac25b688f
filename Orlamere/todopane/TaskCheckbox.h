#pragma once

#include <QPainterPath>
#include <QRectF>

#include "ui/WindowTheme.h"

class QPainter;

// The box at the start of a to-do row: an outlined rounded square while the to-do is open, a
// filled one with a check mark once it is done. It only draws; the row sizes, places and clicks it.
struct TaskCheckbox
{
    bool checked = false;
    WindowTheme theme;
    qreal side = 13;

    qreal cornerRadius() const { return (checked ? 0.28 : 0.26) * side; }
    // The open form's border keeps its width at every size; the check mark's scales with a floor.
    static constexpr qreal borderWidth = 1.5;
    qreal checkWidth() const { return qMax(0.13 * side, 1.6); }
    // Two strokes meeting at the bottom point, in a square's coordinates.
    static QPainterPath checkPath(const QRectF &square);

    // Draws into the square of `side` centred in `frame`.
    void paint(QPainter *p, const QRectF &frame) const;
};
