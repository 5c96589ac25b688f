// Tables in the editor: the commands that write a table's text, and the mouse in a drawn table,
// whose cells lie over the Markdown they show.
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>

#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownCommands.h"
#include "platform/Platform.h"

namespace {

// A drawn cell's text area inside its column and row.
QRectF cellRect(qreal left, const QRectF &row, qreal width)
{
    return QRectF(left + MarkdownTable::cellPaddingX, row.top() + MarkdownTable::cellPaddingY,
                  width - 2 * MarkdownTable::cellPaddingX, row.height() - 2 * MarkdownTable::cellPaddingY);
}

} // namespace

void MarkdownTextView::insertTable()
{
    if (apply(MarkdownCommands::insertTable(plainText(), selection())))
        ensureCursorVisible();
}

void MarkdownTextView::tidyTable()
{
    const std::optional<MarkdownTable> table = tableAtCaret();
    if (!table) {
        Platform::beep();
        return;
    }
    if (apply(MarkdownCommands::tidyTable(*table)))
        ensureCursorVisible();
}

bool MarkdownTextView::clickTableCell(const QPoint &point)
{
    for (const MarkdownTable &table : tables) {
        if (!table.rendered)
            continue;
        const QList<QRectF> rows = rowRects(table);
        for (qsizetype r = 0; r < rows.size() && r < table.rows.size(); ++r) {
            if (!rows[r].contains(point))
                continue;
            qsizetype column = table.columnWidths.size() - 1;
            qreal edge = rows[r].left();
            for (qsizetype c = 0; c < table.columnWidths.size(); ++c) {
                edge += table.columnWidths[c];
                if (edge > point.x()) {
                    column = c;
                    break;
                }
            }
            const QList<TextRange> cells = cellRanges(table.rows[r].range);
            if (cells.isEmpty())
                return false;
            const TextRange cell = cells.value(qMax<qsizetype>(0, column), cells.last());
            setFocus(Qt::MouseFocusReason);
            setSelection({cell.end(), 0});
            return true;
        }
    }
    return false;
}

std::optional<MarkdownTextView::LinkHit> MarkdownTextView::tableLinkHit(const QPoint &point) const
{
    for (const MarkdownTable &table : tables) {
        if (!table.rendered)
            continue;
        const QList<QRectF> rows = rowRects(table);
        for (qsizetype r = 0; r < rows.size() && r < table.rows.size(); ++r) {
            if (!rows[r].contains(point))
                continue;
            const MarkdownTable::Row &row = table.rows[r];
            qreal left = rows[r].left();
            for (qsizetype c = 0; c < table.columnWidths.size(); ++c) {
                const qreal width = table.columnWidths[c];
                if (point.x() < left || point.x() >= left + width || c >= row.attributed.size()) {
                    left += width;
                    continue;
                }
                // The cell's text laid out as the drawing lays it out, then hit glyph by glyph.
                const AttributedText &cell = row.attributed[c];
                const QRectF area = cellRect(left, rows[r], width);
                QTextLayout layout(cell.text);
                QTextOption option = cell.option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.setFormats(cell.formats);
                layout.setFont(cell.formatAt(0).font());
                layout.beginLayout();
                qreal y = 0;
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(qMax<qreal>(1, area.width()));
                    line.setPosition(QPointF(0, y));
                    y += line.height();
                }
                layout.endLayout();
                const QPointF inside = QPointF(point) - area.topLeft();
                for (int i = 0; i < layout.lineCount(); ++i) {
                    const QTextLine line = layout.lineAt(i);
                    if (inside.y() < line.y() - 2 || inside.y() > line.y() + line.height() + 2)
                        continue;
                    const int at = line.xToCursor(inside.x(), QTextLine::CursorOnCharacter);
                    if (at < line.textStart() || at >= line.textStart() + line.textLength())
                        continue;
                    const qreal x0 = line.cursorToX(at), x1 = line.cursorToX(at + 1);
                    if (inside.x() < qMin(x0, x1) - 1 || inside.x() > qMax(x0, x1) + 1)
                        continue;
                    const QTextCharFormat format = cell.formatAt(at);
                    if (!format.isAnchor() || format.anchorHref().isEmpty())
                        return std::nullopt;
                    // The link's whole extent: the neighbouring runs with the same target.
                    const QString href = format.anchorHref();
                    qsizetype first = at, last = at;
                    while (first > 0 && cell.formatAt(first - 1).anchorHref() == href)
                        --first;
                    while (last + 1 < cell.text.size() && cell.formatAt(last + 1).anchorHref() == href)
                        ++last;
                    QList<QRectF> rects;
                    for (int j = 0; j < layout.lineCount(); ++j) {
                        const QTextLine piece = layout.lineAt(j);
                        const int from = qMax<int>(int(first), piece.textStart());
                        const int to = qMin<int>(int(last) + 1, piece.textStart() + piece.textLength());
                        if (to <= from)
                            continue;
                        const qreal a = piece.cursorToX(from), b = piece.cursorToX(to);
                        rects << QRectF(qMin(a, b), piece.y(), qAbs(b - a), piece.height()).translated(area.topLeft());
                    }
                    return LinkHit{href, row.range.location, rects};
                }
                return std::nullopt;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}
