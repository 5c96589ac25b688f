#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Where the coach's hint card sits beside the anchor it points at, in the layer's coordinates
// (origin top left, y downwards). The card's height is taken as 150 pt rather than measured, so the
// place doesn't jump while the card's text settles.
namespace CoachPlacement {

constexpr double cardMaxWidth = 320;
constexpr double cardHeight = 150;
// An anchor covering more than this share of the layer is "large": no glow, the card sits inside it.
constexpr double largeShare = 0.15;

double cardWidth(const QSizeF &layer);
bool isLarge(const QRectF &anchor, const QSizeF &layer);
// The card's centre for an anchor, or for none.
QPointF cardPosition(const std::optional<QRectF> &anchor, const QSizeF &layer);

} // namespace CoachPlacement
