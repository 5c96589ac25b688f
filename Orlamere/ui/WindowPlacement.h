#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Where a window opens and how large: never larger than the screen it opens on (a 1366 × 768
// laptop included), centred over the window it was opened from or else on the screen, and kept
// on that screen. Dialogs are centred over their parent by Qt itself; this is for the windows that
// have no parent.
namespace WindowPlacement {

// Room left for the frame the desktop draws around a window (the title bar above all), which is
// not part of a window's size before it is first shown.
constexpr QSize frameRoom{16, 40};

// The size a window wanting `wanted` gets on a screen with the `available` area.
QSize fitted(const QSize &wanted, const QRect &available);
// Where a window of `size` goes when centred over `over`, moved as little as needed to stay
// inside `available` (its top-left corner first when it can't fit).
QPoint centredOver(const QSize &size, const QRect &over, const QRect &available);
// The area windows may take on the screen of `near` (the primary screen without one).
QRect available(const QWidget *near = nullptr);

// Sizes `window` to `wanted`, or less to fit, and centres it over `over` when that is shown, else
// on the screen.
void place(QWidget *window, const QSize &wanted, const QWidget *over = nullptr);
// Sizes `window` to `wanted`, or less to fit, and leaves its position to the desktop.
void fit(QWidget *window, const QSize &wanted);
// Moves a shown window back onto its screen after it grew.
void keepOnScreen(QWidget *window);
// Shows a window, restored if it was minimised, above the others and with the keyboard.
void bringToFront(QWidget *window);

} // namespace WindowPlacement
