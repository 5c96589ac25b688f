#pragma once

#include <QColor>

// Colour arithmetic on 8-bit sRGB channels: hexadecimal values 0xRRGGBB, WCAG 2 contrast, and
// moving a text colour until it is readable on a background.
namespace Colors {

quint32 hexValue(const QColor &color);
QColor fromHex(quint32 hex, double alpha = 1.0);
double luminance(const QColor &color);
double contrast(const QColor &a, const QColor &b);
// The receiver if it already reaches `ratio` on `background`, else the nearest 5 % blend toward
// `toward` (or black/white when `toward` can't reach it either) that does, else that target.
QColor readable(const QColor &color, const QColor &background, const QColor &toward, double ratio);
// "#RRGGBB"
QString hexString(quint32 hex);

} // namespace Colors
