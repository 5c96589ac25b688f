/*
 * Draws a word count on a capsule whose width depends on how many digits the count has, not on
 * which. setCount() stores the label and moves the badge, whose size comes from measures(), a
 * cache tied to font and label. paint() does the actual drawing, for the widget's own paint event
 * as well as for a caller's painter. paintOver() adds a second cache, a finished image of the
 * badge that is reused while the colour beneath and everything it was drawn from stay the same.
 */
#include "editor/WordCountBadge.h"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

#include "editor/PaintStamps.h"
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
    // Only the digits at the front get equal cells; the rest is measured as one string. For "12
    // words" that makes two cells plus the advance of " words".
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
    // Comes after setFont(), since placing the badge measures the label. The stored text is still
    // empty here, so "0 words" counts as a change and is set.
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
    // A further digit widens the capsule, as from 99 to 100, so it is placed again to keep its
    // distance from the trailing edge.
    if (parentWidget())
        place(parentWidget()->rect());
    // From 12 to 13 the geometry stays the same and moving alone would repaint nothing.
    update();
}

void WordCountBadge::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    update();
}

const WordCountBadge::Measures &WordCountBadge::measures() const
{
    // The cached values hold only for the font and label they were taken with; a change of either
    // measures anew.
    if (m_measures && m_measures->font == font() && m_measures->text == m_text)
        return *m_measures;
    const QFontMetricsF metrics(font());
    Measures m{font(), m_text, digitCell(metrics), {}, textWidth(m_text, metrics)};
    for (char c = '0'; c <= '9'; ++c)
        m.digits[size_t(c - '0')] = metrics.horizontalAdvance(QString(QLatin1Char(c)));
    m_measures = std::move(m);
    return *m_measures;
}

QSize WordCountBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so the text isn't cut: a label 41.3 wide gives 42 plus 10 on both sides, 62 in
    // all.
    return QSize(qCeil(measures().width) + 2 * padX, qCeil(metrics.height()) + 2 * padY);
}

void WordCountBadge::place(const QRect &area)
{
    const QSize size = sizeHint();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. In an area 800 wide
    // from 0, a badge 62 wide starts at 800 - 14 - 62 = 724.
    setGeometry(area.right() + 1 - edgeDistance - size.width(), area.bottom() + 1 - edgeDistance - size.height(),
                size.width(), size.height());
}

void WordCountBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()));
}

void WordCountBadge::paint(QPainter &p, const QRectF &r) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    p.setPen(Qt::NoPen);
    p.setBrush(WindowTheme::faded(m_theme.editorBG, 0.92));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(m_theme.secondary);
    const QFontMetricsF metrics(font());
    const Measures &m = measures();
    const qreal cell = m.cell;
    // Centres the label using the cell-based width, the same one that sizeHint() builds on.
    qreal x = r.left() + (r.width() - m.width) / 2;
    const qreal baseline = r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent();
    qsizetype i = 0;
    // x moves by a full cell for each digit, so after the loop it stands where the rest of the
    // label begins.
    for (; i < m_text.size() && m_text.at(i).isDigit(); ++i, x += cell) {
        const QChar digit = m_text.at(i);
        // Other digits than ASCII ones are measured as they come.
        const qreal advance = digit.unicode() >= '0' && digit.unicode() <= '9'
            ? m.digits[size_t(digit.unicode() - '0')]
            : metrics.horizontalAdvance(QString(digit));
        // A narrow digit is centred in its cell: 5 wide in a cell of 7, it starts 1 further in.
        p.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(digit));
    }
    p.drawText(QPointF(x, baseline), m_text.mid(i));
    p.restore();
}

void WordCountBadge::paintOver(QPainter &painter, const QRect &rect) const
{
    const std::optional<quint32> under = plainColourUnder(painter, rect);
    if (!under) {
        paint(painter, QRectF(rect));
        return;
    }
    // The cast relies on plainColourUnder() giving a colour only when the painter draws on a
    // QImage.
    const auto *image = static_cast<const QImage *>(painter.paintEngine()->paintDevice());
    Over &o = m_over;
    // These are the inputs of paint() that can change. Anything new that paint() reads has to be
    // compared here and stored below, or an outdated image would be drawn.
    if (o.image.size() != rect.size() || o.image.format() != image->format() || o.under != *under || o.text != m_text
        || o.font != font() || o.background != m_theme.editorBG || o.label != m_theme.secondary) {
        // Drawn as paint() draws on the device, over the same colour in the same kind of image.
        o.image = QImage(rect.size(), image->format());
        o.image.fill(*under);
        QPainter p(&o.image);
        paint(p, QRectF(QPointF(0, 0), QSizeF(rect.size())));
        p.end();
        o.under = *under;
        o.text = m_text;
        o.font = font();
        o.background = m_theme.editorBG;
        o.label = m_theme.secondary;
    }
    painter.save();
    // The image already contains the colour beneath, so its pixels replace those of the target
    // instead of being blended over them a second time.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect.topLeft(), o.image);
    painter.restore();
}
