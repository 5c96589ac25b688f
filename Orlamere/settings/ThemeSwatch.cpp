/*
 * Paints a theme tile entirely from fixed measures: the miniature at the top, an outline that
 * depends on selection, a dotted ring for keyboard focus and the label below. The setters only
 * store a value and ask for a repaint, and paintEvent() does the rest. drawMiniature() is static
 * and keeps nothing, so it runs twice with different clips when a second theme is set.
 */
#include "settings/ThemeSwatch.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/UiFont.h"

namespace {
constexpr int labelGap = 6;
constexpr qreal labelPoints = 11;

void bar(QPainter &painter, qreal x, qreal y, qreal w, qreal h, QColor color, qreal opacity = 1.0)
{
    // Multiplies with the alpha the colour already has: 0.8 at opacity 0.5 is drawn at 0.4.
    color.setAlphaF(color.alphaF() * opacity);
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), 1, 1);
    painter.fillPath(path, color);
}
} // namespace

ThemeSwatch::ThemeSwatch(const Theme &theme, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ThemeSwatch::setTheme(const Theme &theme)
{
    m_theme = theme;
    update();
}

void ThemeSwatch::setSplit(const std::optional<Theme> &split)
{
    m_split = split;
    update();
}

void ThemeSwatch::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize ThemeSwatch::sizeHint() const
{
    // Measured in the bold weight of a selected label, so selecting a tile never changes its
    // height.
    const QFontMetrics metrics(uiFont(labelPoints, QFont::DemiBold));
    return {104, miniatureHeight + labelGap + metrics.height()};
}

QSize ThemeSwatch::minimumSizeHint() const
{
    // Tiles may be squeezed almost to nothing in width, since the label is elided, but never in
    // height.
    return {10, sizeHint().height()};
}

void ThemeSwatch::drawMiniature(QPainter &painter, const QRectF &rect, const Theme &theme)
{
    const qreal sidebarWidth = 16, listWidth = 26;
    painter.fillRect(QRectF(rect.left(), rect.top(), sidebarWidth, rect.height()), theme.sidebarBG());
    const QRectF list(rect.left() + sidebarWidth, rect.top(), listWidth, rect.height());
    painter.fillRect(list, theme.listBG());
    // Three bars, 3 high with gaps of 4, so their tops lie 5, 12 and 19 below the list's top.
    for (int i = 0; i < 3; ++i)
        bar(painter, list.left() + 5, list.top() + 5 + i * (3 + 4), list.width() - 10, 3, theme.listMuted(), 0.5);
    const QRectF editor(list.right(), rect.top(), rect.right() - list.right(), rect.height());
    painter.fillRect(editor, theme.editorBG());
    // A tile 104 wide has a miniature of 103, which leaves 103 - 16 - 26 = 61 for the editor and
    // 49 for a full line. In a very narrow tile the length stops at 0 instead of going negative.
    const qreal x = editor.left() + 6, full = qMax<qreal>(0, editor.width() - 12);
    qreal y = editor.top() + 6;
    bar(painter, x, y, qMin<qreal>(28, full), 4, theme.text());
    y += 4 + 4;
    bar(painter, x, y, full, 3, theme.text(), 0.4);
    y += 3 + 4;
    bar(painter, x, y, qMin<qreal>(16, full), 3, theme.accent());
    y += 3 + 4;
    bar(painter, x, y, full, 3, theme.text(), 0.4);
}

void ThemeSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF mini(0.5, 0.5, width() - 1.0, miniatureHeight - 1.0);
    QPainterPath shape;
    shape.addRoundedRect(mini, 8, 8);
    painter.save();
    painter.setClipPath(shape);
    drawMiniature(painter, mini, m_theme);
    if (m_split) {
        QPainterPath lowerRight;
        lowerRight.moveTo(mini.topRight());
        lowerRight.lineTo(mini.bottomRight());
        lowerRight.lineTo(mini.bottomLeft());
        lowerRight.closeSubpath();
        // A new clip path replaces the old one, so the triangle is intersected with the rounded
        // shape; otherwise the second theme would fill the square corner.
        painter.setClipPath(shape.intersected(lowerRight));
        drawMiniature(painter, mini, *m_split);
    }
    // Drops the clip before the outlines, whose outer half it would cut away.
    painter.restore();

    QColor outline = palette().color(QPalette::PlaceholderText);
    if (m_selected) {
        painter.setPen(QPen(m_theme.accent(), 2.5));
        painter.drawPath([&] {
            QPainterPath inner;
            // Half of the 2.5 pen is 1.25; moved in by 0.75 it reaches 0.5 past the miniature,
            // exactly the widget's edge. The radius shrinks by the same 0.75.
            inner.addRoundedRect(mini.adjusted(0.75, 0.75, -0.75, -0.75), 7.25, 7.25);
            return inner;
        }());
    } else {
        outline.setAlphaF(0.25);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(shape);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRoundedRect(mini.adjusted(2, 2, -2, -2), 6, 6);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(uiFont(labelPoints, m_selected ? QFont::DemiBold : QFont::Normal));
    const QRectF label(0, miniatureHeight + labelGap, width(), height() - miniatureHeight - labelGap);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}
