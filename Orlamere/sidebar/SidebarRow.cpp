#include "sidebar/SidebarRow.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {
constexpr qreal spacing = 8;
constexpr qreal iconWidth = 16;
constexpr qreal triangleWidth = 16;
constexpr qreal triangleHeight = 20;
} // namespace

QRectF SidebarRow::iconRect(const QRectF &row) const
{
    return QRectF(row.left() + leadingPadding(), row.center().y() - 8, iconWidth, 16);
}

QRectF SidebarRow::disclosureRect(const QRectF &row) const
{
    if (!disclosure)
        return {};
    return QRectF(row.right() - trailingPadding() - triangleWidth, row.center().y() - triangleHeight / 2, triangleWidth,
                  triangleHeight);
}

QString SidebarRow::countText() const
{
    return showsCount() ? QLocale().toString(*count) : QString();
}

QRectF SidebarRow::titleRect(const QRectF &row) const
{
    qreal left = iconRect(row).right() + spacing;
    qreal right = row.right() - trailingPadding();
    if (disclosure)
        right -= triangleWidth + spacing;
    if (showsCount()) {
        right -= QFontMetricsF(uiFont(11)).horizontalAdvance(countText()) + spacing;
    }
    // The flexible space between title and count is at least 4 points.
    right -= showsCount() || disclosure ? 4 : 0;
    return QRectF(left, row.top(), qMax<qreal>(0, right - left), row.height());
}

void SidebarRow::paint(QPainter *p, const QRectF &row, bool countsRevealed) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF box = row.adjusted(0, 0, 0, 0);
    QPainterPath shape;
    shape.addRoundedRect(box, 7, 7);
    if (selected)
        p->fillPath(shape, theme.sidebarSelection);
    else if (hover || cursor)
        p->fillPath(shape, WindowTheme::faded(theme.sidebarSelection, 0.5));
    if (cursor) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 6.25, 6.25);
        p->setPen(QPen(WindowTheme::faded(theme.accent, 0.8), 1.5));
        p->drawPath(ring);
    }

    const QRectF ir = iconRect(row);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    p->drawPixmap(ir.topLeft() + QPointF(1, 1),
                  Icons::pixmap(icon, selected ? theme.accent : theme.sidebarMuted, 14, dpr));

    const QRectF tr = titleRect(row);
    const QFont titleFont = uiFont(13, selected ? QFont::DemiBold : QFont::Normal);
    p->setFont(titleFont);
    p->setPen(selected ? theme.sidebarText : WindowTheme::faded(theme.sidebarText, 0.9));
    const QString shown = QFontMetricsF(titleFont).elidedText(title, Qt::ElideMiddle, tr.width());
    p->drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);

    qreal right = row.right() - trailingPadding();
    if (disclosure) {
        const QRectF dr = disclosureRect(row);
        p->drawPixmap(QPointF(dr.center().x() - 5, dr.center().y() - 5),
                      Icons::pixmap(*disclosure ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                    theme.sidebarMuted, 10, dpr));
        right = dr.left() - spacing;
    }
    if (showsCount() && countsRevealed) {
        p->setFont(uiFont(11));
        p->setPen(theme.sidebarMuted);
        p->drawText(QRectF(row.left(), row.top(), right - row.left(), row.height()), Qt::AlignVCenter | Qt::AlignRight,
                    countText());
    }
    p->restore();
}
