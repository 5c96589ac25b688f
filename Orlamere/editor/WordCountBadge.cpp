#include "editor/WordCountBadge.h"

#include <QPainter>

#include "ui/UiFont.h"

namespace {
constexpr int padX = 10;
constexpr int padY = 5;

// Digits all take the widest digit's advance, so the capsule keeps its width while the count
// changes under the user's typing.
qreal digitCell(const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = qMax(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    return widest;
}

qreal textWidth(const QString &text, const QFontMetricsF &metrics)
{
    qreal width = 0;
    const qreal cell = digitCell(metrics);
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isDigit()) {
        width += cell;
        ++i;
    }
    return width + metrics.horizontalAdvance(text.mid(i));
}

} // namespace

WordCountBadge::WordCountBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wordCountBadge"));
    // Clicks go through to the text underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(uiFont(11, QFont::Medium));
    setCount(0);
}

QString WordCountBadge::label(qint64 count)
{
    return QString::number(count) + QStringLiteral(" word") + (count == 1 ? QString() : QStringLiteral("s"));
}

void WordCountBadge::setCount(qint64 count)
{
    const QString text = label(count);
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
    return QSize(qCeil(textWidth(m_text, metrics)) + 2 * padX, qCeil(metrics.height()) + 2 * padY);
}

void WordCountBadge::place(const QRect &area)
{
    const QSize size = sizeHint();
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
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(m_theme.secondary);
    const QFontMetricsF metrics(font());
    const qreal cell = digitCell(metrics);
    qreal x = r.left() + (r.width() - textWidth(m_text, metrics)) / 2;
    const qreal baseline = r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent();
    qsizetype i = 0;
    for (; i < m_text.size() && m_text.at(i).isDigit(); ++i, x += cell) {
        const QString digit = m_text.mid(i, 1);
        p.drawText(QPointF(x + (cell - metrics.horizontalAdvance(digit)) / 2, baseline), digit);
    }
    p.drawText(QPointF(x, baseline), m_text.mid(i));
}
