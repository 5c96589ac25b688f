/*
 * Gives inline pickers their shared geometry and frame from one set of metrics, with hit testing
 * built on the same row rectangles that pickers can draw into.
 */
#include "ui/CaretPickerView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "theme/Theme.h"
#include "ui/UiFont.h"

CaretPickerView::CaretPickerView(const Metrics &metrics, const QString &accessibleName, QWidget *parent)
    : QWidget(parent)
    , m_metrics(metrics)
{
    // The caret stays in the editor while the picker is open.
    setFocusPolicy(Qt::NoFocus);
    // Showing the panel must not activate it either, or typing would leave the editor.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAccessibleName(accessibleName);
    setCursor(Qt::ArrowCursor);
}

qreal CaretPickerView::emptyLineHeight() const
{
    return m_metrics.emptyMargin + QFontMetricsF(uiFont(12)).height() + m_metrics.emptyMargin;
}

QSize CaretPickerView::panelSize(int rows, bool showsEmptyLine, qreal footerHeight) const
{
    const qreal body = showsEmptyLine ? emptyLineHeight() : rows * m_metrics.rowHeight;
    // Rounded up so that a fractional height does not cut off the bottom.
    return QSize(m_metrics.panelWidth, int(std::ceil(m_metrics.padding + body + footerHeight + m_metrics.padding)));
}

QRect CaretPickerView::rowRect(int row) const
{
    // With padding 6 and rows 28 high, row 2 starts at 6 + 2 * 28 = 62.
    return QRect(int(m_metrics.padding), int(m_metrics.padding + row * m_metrics.rowHeight),
                 int(m_metrics.panelWidth - 2 * m_metrics.padding), m_metrics.rowHeight);
}

int CaretPickerView::rowAt(const QPoint &at, int rows) const
{
    for (int i = 0; i < rows; ++i)
        if (rowRect(i).contains(at))
            return i;
    return -1;
}

void CaretPickerView::paintFrame(QPainter &p, const Theme &theme) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.separator(), 1));
    p.setBrush(theme.listBG());
    // The half-pixel inset keeps the 1-wide border sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
