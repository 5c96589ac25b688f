#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include "alarm/NotchModel.h"

// The outline of the alarm's black shape: beside a notch it merges with the top of the screen
// through two flared shoulders; without one it is a pill.
struct NotchShape
{
    bool pill = true;
    double topRadius = 0;
    double bottomRadius = 17;

    static NotchShape forState(NotchModel::State state, const NotchGeometry &geometry);
    // Width and height for the state with `items` reminders, `shown` rows at most.
    static QSizeF size(NotchModel::State state, const NotchGeometry &geometry, qsizetype items, int rowHeight,
                       int shown);
    QPainterPath path(const QRectF &rect) const;
};
