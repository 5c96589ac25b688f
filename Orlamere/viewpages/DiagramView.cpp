/*
 * Paints a laid-out diagram and opens the notes its nodes point to. Painting shifts the painter by
 * m_pad, while nodeAt() shifts the node rectangles by the same amount, so the two must stay in
 * step for clicks, tooltips and the cursor to match the picture. Edges are painted first, then
 * nodes over them, then edge labels on top of both.
 */
#include "viewpages/DiagramView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

#include "ui/UiFont.h"
#include "viewpages/ViewLooks.h"

DiagramView::DiagramView(const DiagramLayout &layout, const WindowTheme &theme,
                         std::function<void(const QString &)> onOpenNote, double pad, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout)
    , m_theme(theme)
    , m_onOpenNote(std::move(onOpenNote))
    , m_pad(pad)
{
    setFixedSize(sizeHint());
    // Without tracking, move events arrive only while a button is held, and the cursor wouldn't
    // change on hover.
    setMouseTracking(true);
}

QSize DiagramView::sizeHint() const
{
    return QSizeF(m_layout.size().width() + 2 * m_pad, m_layout.size().height() + 2 * m_pad).toSize();
}

// Tests the whole rectangle whatever the shape, so the empty corners around a diamond count as the
// node. The first match in the layout's order wins.
const DiagramLayout::Placed *DiagramView::nodeAt(const QPointF &point) const
{
    for (const DiagramLayout::Placed &p : m_layout.placed())
        if (p.rect.translated(m_pad, m_pad).contains(point))
            return &p;
    return nullptr;
}

QString DiagramView::toolTipOf(const ViewSpec::Node &node)
{
    if (node.note)
        return QStringLiteral("Open ") + *node.note;
    return node.detail.value_or(node.label);
}

QPainterPath DiagramView::shapeOf(const std::optional<QString> &shape, const QRectF &box)
{
    QPainterPath path;
    // An unset shape equals none of these names and ends in the last branch, as an unknown name
    // does. A pill 40 high gets a corner radius of 20.
    if (shape == QStringLiteral("pill")) {
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    } else if (shape == QStringLiteral("diamond")) {
        path.moveTo(box.center().x(), box.top());
        path.lineTo(box.right(), box.center().y());
        path.lineTo(box.center().x(), box.bottom());
        path.lineTo(box.left(), box.center().y());
        path.closeSubpath();
    } else if (shape == QStringLiteral("round")) {
        path.addRoundedRect(box, 14, 14);
    } else {
        path.addRoundedRect(box, 5, 5);
    }
    return path;
}

void DiagramView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(m_pad, m_pad);
    const QColor line = WindowTheme::faded(m_theme.secondary, 0.8);
    // Only what the exposed part touches is drawn: a tall diagram is mostly out of view.
    const QRectF exposed = QRectF(event->rect()).translated(-m_pad, -m_pad).adjusted(-10, -10, 10, 10);
    // A cubic curve stays inside the box around its four points, so that box is enough for the
    // test. The margin of 1 also gives a perfectly straight route some area, without which
    // intersects() would be false.
    const auto routeTouches = [&exposed](const QList<DiagramLayout::Segment> &route) {
        QRectF bounds;
        for (const DiagramLayout::Segment &s : route)
            bounds |= QPolygonF({s.start, s.c1, s.c2, s.end}).boundingRect();
        return bounds.adjusted(-1, -1, 1, 1).intersects(exposed);
    };

    for (qsizetype i = 0; i < m_layout.edges().size(); ++i) {
        // value() returns an empty list for an edge without a route, which is then skipped.
        const QList<DiagramLayout::Segment> &route = m_layout.routes().value(i);
        if (route.isEmpty() || !routeTouches(route))
            continue;
        QPainterPath path(route.first().start);
        for (const DiagramLayout::Segment &s : route)
            path.cubicTo(s.c1, s.c2, s.end);
        QPen pen(line, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        // Dash lengths count in pen widths, so dividing by 1.3 makes them 4 pixels.
        if (m_layout.edges()[i].dashed.value_or(false))
            pen.setDashPattern({4 / 1.3, 4 / 1.3});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        const QPointF end = route.last().end;
        const QPointF c = route.last().c2;
        // The curve arrives along the line from its last control point to its end, which gives the
        // arrowhead its direction. For an edge arriving rightwards the angle is 0, and the two
        // back corners lie about 7.2 to the left and 3.5 above and below the tip.
        const double a = std::atan2(end.y() - c.y(), end.x() - c.x());
        QPolygonF head{end, end - 8 * QPointF(std::cos(a - 0.45), std::sin(a - 0.45)),
                       end - 8 * QPointF(std::cos(a + 0.45), std::sin(a + 0.45))};
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        p.drawPolygon(head, Qt::WindingFill);
    }

    for (const DiagramLayout::Placed &placed : m_layout.placed()) {
        if (!placed.rect.intersects(exposed))
            continue;
        const ViewSpec::Node &node = placed.node;
        QColor fill = WindowTheme::faded(m_theme.codeBG, 0.6);
        QColor outline = m_theme.separator;
        if (node.tone) {
            const QColor base = ViewLooks::toneColor(DS::Tone::named(node.tone), m_theme);
            fill = WindowTheme::faded(base, 0.13);
            outline = WindowTheme::faded(base, 0.7);
        }
        // Half a pixel in on each side keeps the 1-pixel outline within the node's rectangle.
        const QPainterPath shape = shapeOf(node.shape, placed.rect.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setBrush(fill);
        p.setPen(QPen(outline, 1));
        p.drawPath(shape);
        // A diamond narrows towards its left and right corners, so its text needs the wider
        // margin.
        const int inset = node.shape == QStringLiteral("diamond") ? 24 : 8;
        const QRectF text = placed.rect.adjusted(inset, 2, -inset, -2);
        QFont labelFont = uiFont(12, QFont::Medium);
        QFont detailFont = uiFont(10.5, QFont::Medium);
        const QFontMetricsF lm(labelFont), dm(detailFont);
        // Label and detail get the height they need, up to two lines each; drawText() clips what
        // goes beyond.
        const double labelHeight = std::min(
            lm.boundingRect(text, Qt::TextWordWrap | Qt::AlignHCenter, node.label).height(), 2 * lm.lineSpacing());
        const double detailHeight = node.detail
            ? std::min(dm.boundingRect(text, Qt::TextWordWrap | Qt::AlignHCenter, *node.detail).height(),
                       2 * dm.lineSpacing())
            : 0;
        // The two texts are centred as one block with a gap of 2: heights of 16 and 14 make 32, so
        // the label starts 16 above the centre.
        const double total = labelHeight + (node.detail ? 2 + detailHeight : 0);
        double y = text.center().y() - total / 2;
        p.setFont(labelFont);
        p.setPen(m_theme.text);
        p.drawText(QRectF(text.left(), y, text.width(), labelHeight), Qt::TextWordWrap | Qt::AlignHCenter, node.label);
        if (node.detail) {
            y += labelHeight + 2;
            p.setFont(detailFont);
            p.setPen(m_theme.secondary);
            p.drawText(QRectF(text.left(), y, text.width(), detailHeight), Qt::TextWordWrap | Qt::AlignHCenter,
                       *node.detail);
        }
    }

    const QFont plateFont = uiFont(10.5, QFont::Medium);
    p.setFont(plateFont);
    const QFontMetricsF fm(plateFont);
    for (qsizetype i = 0; i < m_layout.edges().size(); ++i) {
        const ViewSpec::Edge &edge = m_layout.edges()[i];
        const QList<DiagramLayout::Segment> &route = m_layout.routes().value(i);
        if (!edge.label || route.isEmpty())
            continue;
        // The label sits on the middle segment: index 1 of three, and also of two.
        const DiagramLayout::Segment &s = route[route.size() / 2];
        // This is the cubic's point at half its parameter: x values 0, 0, 80, 80 give (240 + 80) /
        // 8 = 40.
        const QPointF anchor = (s.start + 3 * s.c1 + 3 * s.c2 + s.end) / 8;
        const QSizeF size(fm.horizontalAdvance(*edge.label) + 8, fm.height() + 2);
        const QRectF plate(anchor - QPointF(size.width() / 2, size.height() / 2), size);
        if (!plate.intersects(exposed))
            continue;
        p.setPen(Qt::NoPen);
        // The plate has the editor's background, so the line doesn't run through the words.
        p.setBrush(m_theme.editorBG);
        p.drawRoundedRect(plate, 4, 4);
        p.setPen(m_theme.secondary);
        p.drawText(plate, Qt::AlignCenter, *edge.label);
    }
}

void DiagramView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A node without a note, or a view without a callback, ignores the click.
    if (const DiagramLayout::Placed *p = nodeAt(event->position()); p && p->node.note && m_onOpenNote)
        m_onOpenNote(*p->node.note);
}

bool DiagramView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const DiagramLayout::Placed *p = nodeAt(help->pos()))
            QToolTip::showText(help->globalPos(), toolTipOf(p->node), this);
        else
            QToolTip::hideText();
        // Handled here in both cases; off a node, the previous tip is hidden first.
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        const DiagramLayout::Placed *p = nodeAt(move->position());
        // The event still goes on to QWidget below, so normal mouse handling isn't lost.
        setCursor(p && p->node.note ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return QWidget::event(event);
}
