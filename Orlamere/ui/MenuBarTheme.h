#pragma once

#include <QPalette>

#include "ui/WindowTheme.h"

class QMenuBar;

// The main window's menu bar in the window's theme, so a dark theme has no light strip above its
// columns. The menus it opens keep the desktop's colours, as dialogs do.
namespace MenuBarTheme {

// The bar's colours: the note list's background and text, its selection behind an open menu's
// title.
QPalette palette(const WindowTheme &theme, QPalette base);
// Paints `bar` in the current theme now and whenever the theme or the desktop's appearance changes.
void follow(QMenuBar *bar);

} // namespace MenuBarTheme
