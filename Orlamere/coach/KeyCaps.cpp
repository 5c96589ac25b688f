/*
 * Lays out and paints a row of key caps, sized from the font and the labels alone. capRects() is
 * the single source of the geometry: sizeHint() takes the row's extent from it and paintEvent()
 * draws over the same rectangles, so a change there reaches both.
 */
#include "coach/KeyCaps.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include "ui/UiFont.h"

namespace {

constexpr double capRadius = 5;
constexpr double edge = 1.5; // the hard lower edge under each cap
constexpr double sideForWords = 8; // padding each side of a label of three or more characters

// Counts what a reader sees as characters, not UTF-16 units: a letter with a combining accent is
// 1. An empty label gives 0.
int characters(const QString &label)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

} // namespace

KeyCaps::KeyCaps(const QStringList &keys, const WindowTheme &theme, double size, QWidget *parent)
    : QWidget(parent)
    , m_keys(keys)
    , m_theme(theme)
    , m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without keys it hides, and a layout then leaves no place for it.
    setVisible(!keys.isEmpty());
}

void KeyCaps::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    update();
}

QFont KeyCaps::capFont() const
{
    return uiFont(m_size, QFont::DemiBold);
}

QList<QRectF> KeyCaps::capRects() const
{
    const QFontMetricsF metrics(capFont());
    const double least = 1.9 * m_size;
    QList<QRectF> rects;
    double x = 0;
    for (const QString &key : m_keys) {
        const double pad = characters(key) >= 3 ? sideForWords : 0;
        // At size 13 the least side is 24.7, so a narrow single letter gets a square cap and the
        // next one starts at 28.7.
        const double w = std::max(least, metrics.horizontalAdvance(key) + 2 * pad);
        rects.append(QRectF(x, 0, w, least));
        x += w + spacing;
    }
    return rects;
}

QSize KeyCaps::sizeHint() const
{
    const QList<QRectF> rects = capRects();
    if (rects.isEmpty())
        return {0, 0};
    // Rounded up so nothing is cut: one square cap at size 13 needs 25 by 27, its lower edge
    // included.
    return {int(std::ceil(rects.last().right())), int(std::ceil(rects.last().bottom() + edge))};
}

void KeyCaps::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(capFont());
    const QList<QRectF> rects = capRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRectF r = rects[i].adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(WindowTheme::faded(Qt::black, 0.18));
        // Drawn first and shifted down, so that the face covers all but a thin strip of it.
        p.drawRoundedRect(r.translated(0, edge), capRadius, capRadius);
        p.setBrush(m_theme.editorBG);
        p.drawRoundedRect(r, capRadius, capRadius);
        p.setPen(QPen(m_theme.separator, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, capRadius, capRadius);
        p.setPen(m_theme.text);
        p.drawText(rects[i], Qt::AlignCenter, m_keys[i]);
    }
}
