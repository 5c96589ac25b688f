/*
 * Chooses where a card's centre goes by trying places in a fixed order: inside a large anchor, to
 * the right, below, above, and last the layer's bottom centre. The first place with enough room
 * wins, so the order of the tests is the order of preference.
 */
#include "coach/CoachPlacement.h"

#include <algorithm>

namespace CoachPlacement {

double cardWidth(const QSizeF &layer)
{
    return std::min(layer.width() - 32, cardMaxWidth);
}

bool isLarge(const QRectF &anchor, const QSizeF &layer)
{
    return anchor.width() * anchor.height() > largeShare * layer.width() * layer.height();
}

QPointF cardPosition(const std::optional<QRectF> &anchor, const QSizeF &layer)
{
    const double W = layer.width();
    const double H = layer.height();
    const double L = cardWidth(layer);
    const double half = cardHeight / 2;
    const QPointF bottomCentre(W / 2, H - half - 28);
    if (!anchor)
        return bottomCentre;
    const QRectF &r = *anchor;
    if (isLarge(r, layer))
        return {r.right() - 24 - L / 2, r.bottom() - half - 20};
    // With a layer 1000 wide and an anchor ending at 300, 300 + 18 + 320 = 638 fits, so the centre
    // is at 478.
    if (W > r.right() + 18 + L && r.width() < W / 2)
        return {r.right() + 18 + L / 2, std::min(H - half - 12, std::max(half + 12, r.center().y()))};
    // Kept 16 pt from both sides; a layer too narrow for both lets the right-hand bound win.
    const double x = std::min(W - L / 2 - 16, std::max(r.center().x(), L / 2 + 16));
    if (H > r.bottom() + 16 + cardHeight)
        return {x, r.bottom() + 16 + half};
    if (r.top() - 16 - cardHeight > 0)
        return {x, r.top() - 16 - half};
    return bottomCentre;
}

} // namespace CoachPlacement
