#pragma once

#include <QHash>
#include <QTextLayout>
#include <memory>

#include "markdown/AttributedText.h"

// A drawn table cell's text in lines as wide as its column's text area: the drawing and the
// mouse's hit tests lay a cell out the same way.
void layOutCell(QTextLayout &layout, const AttributedText &cell, qreal width);

// Cells laid out once and drawn again from their lines: every repaint of a key draws the tables in
// view, and shaping their cells' text was most of it. A cell is found again by its text, formats,
// paragraph options and width.
class CellLayouts
{
public:
    const QTextLayout &of(const AttributedText &cell, qreal width);

private:
    struct Entry
    {
        QList<QTextLayout::FormatRange> formats;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction;
        qreal width = 0;
        std::shared_ptr<QTextLayout> layout;
    };
    QHash<QString, QList<Entry>> m_entries;
    qsizetype m_count = 0;
};
