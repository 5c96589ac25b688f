#pragma once

#include <QFont>

// The interface font at a size given in the layout's points (one point = one device-independent
// pixel, the unit every size of the window is written in).
inline QFont uiFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(qMax(1, qRound(points)));
    if (points != qRound(points))
        f.setPointSizeF(points * 0.75); // 96 dpi: 0.75 pt per pixel keeps the half sizes
    f.setWeight(weight);
    return f;
}
