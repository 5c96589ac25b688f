// Tables in the editor: the commands that write a table's text, and the mouse in a drawn table,
// whose cells lie over the Markdown they show.
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>

#include "editor/EditorTableCells.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownCommands.h"
#include "platform/Platform.h"

namespace {

// A drawn cell's text area inside its column and row.
QRectF cellRect(qreal left, const QRectF &row, qreal width)
{
    // Padding comes off both sides, and the width left is the one the cell is laid out at. In a
    // column narrower than its two paddings it goes negative, which layOutCell raises to 1.
    return QRectF(left + MarkdownTable::cellPaddingX, row.top() + MarkdownTable::cellPaddingY,
                  width - 2 * MarkdownTable::cellPaddingX, row.height() - 2 * MarkdownTable::cellPaddingY);
}

// The drawn row under a point: its table, its index among the table's rows and where it lies.
struct RowHit
{
    // Points into the view's own `tables`, so a hit is good only until that list is replaced, as a
    // restyle does.
    const MarkdownTable *table = nullptr;
    qsizetype row = 0;
    QRectF rect;
};

std::optional<RowHit> drawnRowAt(const MarkdownTextView &view, const QPoint &point)
{
    for (const MarkdownTable &table : view.tables) {
        if (!table.rendered)
            continue;
        const QList<QRectF> rows = view.rowRects(table);
        // Bounded by both lists, so the index found is valid in `table.rows` even when the two
        // differ in length.
        for (qsizetype r = 0; r < rows.size() && r < table.rows.size(); ++r)
            if (rows[r].contains(point))
                return RowHit{&table, r, rows[r]};
    }
    return std::nullopt;
}

} // namespace

CellLayouts &MarkdownTextView::cellLayouts() const
{
    if (!m_cellLayouts)
        m_cellLayouts = std::make_shared<CellLayouts>();
    return *m_cellLayouts;
}

// The text picks the list, then width, alignment, direction and formats must match exactly. The
// layout returned belongs to the cache: use it before asking for another cell, since a later miss
// may empty the cache.
const QTextLayout &CellLayouts::of(const AttributedText &cell, qreal width)
{
    QList<Entry> &entries = m_entries[cell.text];
    for (const Entry &e : std::as_const(entries))
        if (e.width == width && e.alignment == cell.option.alignment() && e.direction == cell.option.textDirection()
            && e.formats == cell.formats)
            return *e.layout;
    // The tables of a note repeat few cells; a cache grown past that is started again.
    constexpr qsizetype kept = 1024;
    if (m_count >= kept) {
        m_entries.clear();
        m_count = 0;
        // Clearing has left `entries` dangling, so the lookup starts over. The count is 0 by then,
        // so this goes one call deep: the miss after 1024 stored layouts becomes entry 1 of a
        // fresh cache.
        return of(cell, width);
    }
    auto layout = std::make_shared<QTextLayout>(cell.text);
    // A layout keeps its shaped glyphs only when asked to: else each paint shapes the cell again.
    layout->setCacheEnabled(true);
    layOutCell(*layout, cell, width);
    entries.append({cell.formats, cell.option.alignment(), cell.option.textDirection(), width, layout});
    ++m_count;
    return *layout;
}

void layOutCell(QTextLayout &layout, const AttributedText &cell, qreal width)
{
    QTextOption option = cell.option;
    // A word longer than its column breaks inside it instead of running into the next cell.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(cell.formats);
    layout.setFont(cell.formatAt(0).font());
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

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
    const std::optional<RowHit> hit = drawnRowAt(*this, point);
    if (!hit)
        return false;
    const QList<qreal> &widths = hit->table->columnWidths;
    // A point right of the last column keeps this default. With the row at 10 and widths 80 and
    // 120, the edges are 90 and 210: x 100 gives column 1, and so does x 250.
    qsizetype column = widths.size() - 1;
    qreal edge = hit->rect.left();
    for (qsizetype c = 0; c < widths.size(); ++c) {
        edge += widths[c];
        if (edge > point.x()) {
            column = c;
            break;
        }
    }
    const QList<TextRange> cells = cellRanges(hit->table->rows[hit->row].range);
    if (cells.isEmpty())
        return false;
    // A row written with fewer cells than the table has columns gives its last one. The range is
    // copied out before the focus moves, since a focus change can restyle the note and replace the
    // list `hit` points into.
    const TextRange cell = cells.value(qMax<qsizetype>(0, column), cells.last());
    setFocus(Qt::MouseFocusReason);
    setSelection({cell.end(), 0});
    return true;
}

std::optional<MarkdownTextView::LinkHit> MarkdownTextView::tableLinkHit(const QPoint &point) const
{
    const std::optional<RowHit> hit = drawnRowAt(*this, point);
    if (!hit)
        return std::nullopt;
    const MarkdownTable::Row &row = hit->table->rows[hit->row];
    const QList<qreal> &widths = hit->table->columnWidths;
    qreal left = hit->rect.left();
    qsizetype column = 0;
    // Unlike a click, a point past the last column is no hit here. `left` ends at the start of the
    // column found, where its cell's area is measured from.
    while (column < widths.size() && point.x() >= left + widths[column])
        left += widths[column++];
    if (column >= widths.size() || column >= row.attributed.size())
        return std::nullopt;
    // The cell's text laid out as the drawing lays it out, then hit glyph by glyph.
    const AttributedText &cell = row.attributed[column];
    const QRectF area = cellRect(left, hit->rect, widths[column]);
    const QTextLayout &layout = cellLayouts().of(cell, area.width());
    const QPointF inside = QPointF(point) - area.topLeft();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (inside.y() < line.y() - 2 || inside.y() > line.y() + line.height() + 2)
            continue;
        // Asks for the character under the point, not the nearest gap between two. A point beside
        // the text can still be given one, so its edges are checked below, with 1 pixel to spare.
        const int at = line.xToCursor(inside.x(), QTextLine::CursorOnCharacter);
        if (at < line.textStart() || at >= line.textStart() + line.textLength())
            continue;
        // In right-to-left text the character's end lies left of its start, hence the minimum and
        // maximum.
        const qreal x0 = line.cursorToX(at), x1 = line.cursorToX(at + 1);
        if (inside.x() < qMin(x0, x1) - 1 || inside.x() > qMax(x0, x1) + 1)
            continue;
        const QTextCharFormat format = cell.formatAt(at);
        if (!format.isAnchor() || format.anchorHref().isEmpty())
            return std::nullopt;
        // The link's whole extent: the neighbouring runs with the same target.
        const QString href = format.anchorHref();
        qsizetype first = at, last = at;
        // Runs are joined by target alone, so a link with a bold word in it is one link, as are
        // two touching links to the same address.
        while (first > 0 && cell.formatAt(first - 1).anchorHref() == href)
            --first;
        while (last + 1 < cell.text.size() && cell.formatAt(last + 1).anchorHref() == href)
            ++last;
        QList<QRectF> rects;
        for (int j = 0; j < layout.lineCount(); ++j) {
            const QTextLine piece = layout.lineAt(j);
            // One rectangle for each line the link touches. A link over characters 5 to 14,
            // wrapped at 10, gives 5 to 10 on the first line and 10 to 15 on the second.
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
