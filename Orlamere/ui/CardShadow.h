#pragma once

#include <QPainter>
#include <QRectF>

#include "ui/WindowTheme.h"

// The soft shadow under a card that floats over the window (the command bar, the folder picker),
// `drop` points down and fading out over `softness`, painted by the card's backdrop as rings: a
// blur effect on the card would redraw the whole card off screen on every keystroke.
inline void paintCardShadow(QPainter &p, const QRectF &card, double radius, double drop, double softness,
                            double strength)
{
    const QPainter::RenderHints hints = p.renderHints();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF below = card.translated(0, drop);
    constexpr int rings = 14;
    for (int i = rings; i >= 1; --i) {
        const double spread = softness * i / rings;
        p.setBrush(WindowTheme::faded(Qt::black, strength / rings * (1.0 - double(i - 1) / rings) * 1.6));
        p.drawRoundedRect(below.adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
    }
    p.setRenderHints(hints, true);
}
