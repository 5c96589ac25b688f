/*
 * Paints a word count as a pill in the bottom right corner of its parent. The stored text drives
 * everything: it sets the size hint, which gives the geometry, and the paint reads it back.
 */
#include "WordCountBadge.h"

#include <QPainter>

#include "UiFont.h"

namespace {
constexpr int padX = 10;
constexpr int padY = 5;

} // namespace

WordCountBadge::WordCountBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wordCountBadge"));
    // Clicks go through to the text underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(uiFont(11, QFont::Medium));
    // Follows setFont because placing the badge measures the text with the widget's font.
    setCount(0);
}

QString WordCountBadge::label(qint64 count)
{
    return QString::number(count) + QStringLiteral(" word") + (count == 1 ? QString() : QStringLiteral("s"));
}

void WordCountBadge::setCount(qint64 count)
{
    const QString text = label(count);
    // Equal text has equal width, so neither a move nor a repaint is needed.
    if (text == m_text)
        return;
    m_text = text;
    if (parentWidget())
        place(parentWidget()->rect());
    update();
}

void WordCountBadge::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    update();
}

QSize WordCountBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(qCeil(metrics.horizontalAdvance(m_text)) + 2 * padX, qCeil(metrics.height()) + 2 * padY);
}

void WordCountBadge::place(const QRect &area)
{
    const QSize size = sizeHint();
    // QRect::right() is left + width - 1, so 1 is added to reach the true edge: an area 800 wide
    // from 0 gives 799 + 1.
    setGeometry(area.right() + 1 - edgeDistance - size.width(), area.bottom() + 1 - edgeDistance - size.height(),
                size.width(), size.height());
}

void WordCountBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(WindowTheme::faded(m_theme.editorBG, 0.92));
    // A radius of half the height turns both ends into semicircles.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(m_theme.secondary);
    p.drawText(r, Qt::AlignCenter, m_text);
}
