#pragma once

#include <QTextLayout>

#include "markdown/AttributedText.h"

// A drawn table cell's text in lines as wide as its column's text area: the drawing and the
// mouse's hit tests lay a cell out the same way.
void layOutCell(QTextLayout &layout, const AttributedText &cell, qreal width);
