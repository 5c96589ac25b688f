/*
 * Tries one origin after another against the given frames until none is near, or until maxMoves is
 * spent, when the window opens over another.
 */
#include "postits/PostItLayout.h"

#include <cmath>

QRectF PostItLayout::place(const QSizeF &size, const QList<QRectF> &frames, const QRectF &screen)
{
    const double w = size.width(), h = size.height();
    double x = screen.right() - w - margin;
    double y = screen.top() + margin;
    if (frames.isEmpty())
        return {x, y, w, h};
    const auto taken = [&] {
        for (const QRectF &f : frames)
            if (std::abs(f.left() - x) < near && std::abs(f.top() - y) < near)
                return true;
        return false;
    };
    int moves = 0;
    while (taken()) {
        if (moves == maxMoves)
            break;
        y += step;
        bool restart = y + h > screen.bottom() - margin;
        if (!restart) {
            x -= step;
            restart = x < screen.left() + margin;
        }
        ++moves;
        if (restart) {
            // A restart on move 5 sets x 40 further left than the first column, so the new column
            // doesn't retrace the old one.
            x = screen.right() - w - margin - columnShift * moves;
            y = screen.top() + margin;
        }
    }
    return {x, y, w, h};
}
