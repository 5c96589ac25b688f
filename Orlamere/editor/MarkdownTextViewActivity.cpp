/*
 * Paints the marks of recently written lines as tinted, rounded boxes, each with a narrow,
 * stronger bar in the left margin. The setter keeps the marks and schedules a repaint; each paint
 * then works out every mark's rectangle afresh from its character range, so scrolling and relayout
 * leave no old geometry behind. Without a style nothing is drawn.
 */
#include "editor/MarkdownTextView.h"

#include <QPainter>
#include <QPainterPath>

void MarkdownTextView::setActivityMarks(const QList<ActivityMark> &marks)
{
    if (marks == m_activityMarks)
        return;
    m_activityMarks = marks;
    viewport()->update();
}

void MarkdownTextView::drawActivityMarks(QPainter &painter, const QRect &clip)
{
    if (m_activityMarks.isEmpty() || !style)
        return;
    const qreal left = contentLeft() - 6;
    const qreal width = contentWidth() + 12;
    const bool dark = style->theme.isDark();
    for (const ActivityMark &mark : m_activityMarks) {
        const QRectF lines = linesRect({mark.location, mark.length});
        if (lines.isNull())
            continue;
        const QRectF box(left, lines.top() - 1, width, lines.height() + 2);
        if (!box.intersects(clip))
            continue;
        const QList<QColor> &palette = NoteActivity::palette();
        // The index is clamped to the palette, so one past its end takes the last colour.
        QColor colour = palette.at(qBound<int>(0, mark.colorIndex, int(palette.size()) - 1));
        QPainterPath fill;
        fill.addRoundedRect(box, 4, 4);
        colour.setAlphaF(dark ? 0.16f : 0.12f);
        painter.fillPath(fill, colour);
        // A bar in the margin, 12 points left of the text column.
        QPainterPath bar;
        bar.addRoundedRect(QRectF(box.left() - 6, box.top() + 1, 3, box.height() - 2), 1.5, 1.5);
        colour.setAlphaF(0.85f);
        painter.fillPath(bar, colour);
    }
}
