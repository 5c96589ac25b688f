/*
 * Draws one folder row of the note list and supplies its texts and colours. The layout works
 * inwards from both ends: the icon is placed from the left by depth, the chevron from the right by
 * disclosureRect, and the name gets the width between them.
 */
#include "list/FolderRow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/Icons.h"
#include "ui/UiFont.h"

QString FolderRow::toolTip() const
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString FolderRow::accessibleName() const
{
    return name + (shared ? QStringLiteral(", shared folder") : QStringLiteral(", folder"));
}

// A 22 by 22 square, 4 in from the right edge and centred vertically: a row at (0, 0), 300 wide
// and 30 high, gives x 274 and y 4.
QRectF FolderRow::disclosureRect(const QRectF &row) const
{
    return QRectF(row.right() - 4 - 22, row.center().y() - 11, 22, 22);
}

QColor FolderRow::background() const
{
    if (!highlighted)
        return Qt::transparent;
    if (focused)
        return WindowTheme::faded(theme.accent, theme.isDark ? 0.22 : 0.12);
    return theme.listSelection;
}

void FolderRow::paint(QPainter *p, const QRectF &row) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (highlighted) {
        QPainterPath shape;
        shape.addRoundedRect(row, 8, 8);
        p->fillPath(shape, background());
    }
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const qreal x = row.left() + leadingPadding();
    p->drawPixmap(QPointF(x, row.center().y() - 7),
                  Icons::pixmap(iconSymbol(), WindowTheme::faded(theme.accent, 0.8), 14, dpr));

    const QRectF dr = disclosureRect(row);
    // In a row 300 wide at depth 1, x is 26, so the name runs from 46 to 263. Deep rows in a
    // narrow list can make that width negative, hence the clamp to 0 below.
    const qreal nameLeft = x + 13 + 7;
    const qreal nameRight = dr.left() - 7 - 4;
    const QFont nameFont = uiFont(13, QFont::Medium);
    p->setFont(nameFont);
    p->setPen(theme.listText);
    p->drawText(QRectF(nameLeft, row.top(), qMax<qreal>(0, nameRight - nameLeft), row.height()),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                QFontMetricsF(nameFont).elidedText(name, Qt::ElideMiddle, qMax<qreal>(0, nameRight - nameLeft)));
    p->drawPixmap(QPointF(dr.center().x() - 5, dr.center().y() - 5),
                  Icons::pixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                theme.listMuted, 10, dpr));
    p->restore();
}
