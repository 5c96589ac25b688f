/*
 * Looks up the format at a position and measures the text by laying it out. measure builds a
 * temporary QTextLayout on each call, stacks its lines downward and returns the widest line's
 * natural width with the summed height.
 */
#include "markdown/AttributedText.h"

#include <QTextLine>

QTextCharFormat AttributedText::formatAt(qsizetype position) const
{
    // Runs are half-open, and where they overlap the first in the list wins.
    for (const auto &range : formats)
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    return {};
}

QSizeF AttributedText::measure(qreal width) const
{
    QTextLayout layout(text);
    QTextOption opt = option;
    if (width < 0)
        opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.setFormats(QList<QTextLayout::FormatRange>(formats.begin(), formats.end()));
    // Fonts come from the formats; the layout's own font only shapes text that has none.
    if (!formats.isEmpty())
        layout.setFont(formats.first().format.font());
    layout.beginLayout();
    qreal height = 0, natural = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Has to be set before height() is read, or the font's leading would be missing from the
        // sum.
        line.setLeadingIncluded(true);
        // The width is kept to at least 1, so a width of 0 still lays out lines.
        line.setLineWidth(width < 0 ? 1.0e7 : qMax<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
        natural = qMax(natural, line.naturalTextWidth());
    }
    layout.endLayout();
    return {natural, height};
}
