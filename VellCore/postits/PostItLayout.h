#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

// Where a new post-it window opens: a cascade from the top right corner of the screen, stepping
// down and to the left past the post-its already there. Screen coordinates as the desktop gives
// them, y growing downward.
namespace PostItLayout {

constexpr double margin = 24; // from the screen's edges
constexpr double step = 28; // between cascaded windows
constexpr double near = 8; // origins closer than this on both axes take a place
constexpr double columnShift = 8; // a restarted column moves this far left per move made
constexpr int maxMoves = 40;

QRectF place(const QSizeF &size, const QList<QRectF> &frames, const QRectF &screen);

} // namespace PostItLayout
