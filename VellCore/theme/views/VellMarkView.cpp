/*
 * Paints a mark over the widget's whole rectangle and derives its preferred height from the width,
 * so 230 wide asks for 355.
 */
#include "theme/views/VellMarkView.h"

#include <QPainter>

VellMarkView::VellMarkView(const VellMark &mark, QWidget *parent) : QWidget(parent), m_mark(mark)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Tobu"));
}

int VellMarkView::heightForWidth(int width) const
{
    return qRound(width * 710.0 / 460.0);
}

void VellMarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_mark.draw(painter, QRectF(rect()));
}
