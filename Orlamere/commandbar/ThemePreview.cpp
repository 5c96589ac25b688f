/*
 * Paints a theme's colours in miniature, as a 16-pixel dot or as a card that mimics the main
 * window with sidebar, note list and editor side by side. The dot goes onto a painter the caller
 * supplies, whose state is put back afterwards. The card keeps its own copy of the theme and
 * redraws everything from it on each paint, so replacing the copy and asking for an update is
 * enough to change it. Columns have fixed left edges (0, 84 and 194), and the editor takes
 * whatever width remains.
 */
#include "commandbar/ThemePreview.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/UiFont.h"
#include "ui/WindowTheme.h"

namespace {

void capsule(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// Draws `text` at the baseline-left point and answers the x after it.
qreal word(QPainter &p, qreal x, qreal centerY, const QString &text, const QFont &font, const QColor &color,
           const QColor &background = Qt::transparent, qreal padding = 0, qreal radius = 0)
{
    const QFontMetricsF m(font);
    // The padding counts on both sides, so the returned x lies past the background and the next
    // word can't overlap it.
    const qreal w = m.horizontalAdvance(text) + 2 * padding;
    if (background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(QRectF(x, centerY - m.height() / 2, w, m.height()), radius, radius);
    }
    p.setFont(font);
    p.setPen(color);
    // Centres the line on `centerY`: with ascent 10 and descent 3 the baseline falls 3.5 below it,
    // and the text spans 6.5 either way, just like the background.
    p.drawText(QPointF(x + padding, centerY + (m.ascent() - m.descent()) / 2), text);
    return x + w;
}

} // namespace

void ThemePreview::paintDot(QPainter &p, const QRectF &rect, const Theme &theme, const QColor &outline)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The size is fixed at 16; `rect` only decides the centre.
    const QRectF r(rect.center().x() - 8, rect.center().y() - 8, 16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.editorBG());
    p.drawEllipse(r);
    // The ring's right half from the top clockwise in the accent, its left half in the sidebar's.
    const QRectF ring = r.adjusted(1.5, 1.5, -1.5, -1.5);
    // Flat caps end each half exactly at the top and bottom; longer caps would spill into the
    // other colour. The ring is inset by 1.5, half the pen, so its outer edge meets the disc's.
    QPen pen(theme.accent(), 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock, hence the
    // negative sweep for the right half.
    p.drawArc(ring, 90 * 16, -180 * 16);
    pen.setColor(theme.sidebarBG());
    p.setPen(pen);
    p.drawArc(ring, 90 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.text());
    p.drawEllipse(QRectF(r.center().x() - 2, r.center().y() - 2, 4, 4));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(outline, 0.5));
    p.drawEllipse(r.adjusted(0.25, 0.25, -0.25, -0.25));
    p.restore();
}

ThemePreviewCard::ThemePreviewCard(const Theme &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
{
    setFixedHeight(height);
    // Clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ThemePreviewCard::setTheme(const Theme &theme)
{
    m_theme = theme;
    update();
}

void ThemePreviewCard::paintEvent(QPaintEvent *)
{
    const Theme &t = m_theme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel border drawn last fills whole pixels.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(card, 8, 8);
    p.setClipPath(clip);

    // The sidebar: four rows, the second one selected.
    const QRectF side(0, 0, 84, height);
    p.fillRect(side, t.sidebarBG());
    const qreal sideWidths[] = {44, 52, 36, 48};
    for (int i = 0; i < 4; ++i) {
        // Rows are 13 high with gaps of 5, so their tops fall at 8, 26, 44 and 62.
        const QRectF row(8, 8 + i * (13 + 5), 84 - 16, 13);
        if (i == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.sidebarSelection());
            p.drawRoundedRect(row, 3, 3);
        }
        capsule(p, QRectF(row.left() + 6, row.center().y() - 2, sideWidths[i], 4),
                WindowTheme::faded(t.sidebarText(), i == 1 ? 0.9 : 0.45));
    }

    // The note list: three notes, the first selected.
    const QRectF list(84, 0, 110, height);
    p.fillRect(list, t.listBG());
    const qreal titleWidths[] = {70, 56, 64}, snippetWidths[] = {50, 60, 40};
    for (int i = 0; i < 3; ++i) {
        const QRectF row(list.left() + 6, 6 + i * (17 + 6), 110 - 12, 17);
        if (i == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.listSelection());
            p.drawRoundedRect(row, 4, 4);
        }
        capsule(p, QRectF(row.left() + 5, row.top() + 5, titleWidths[i], 4), WindowTheme::faded(t.listText(), 0.85));
        capsule(p, QRectF(row.left() + 5, row.top() + 12, snippetWidths[i], 3), WindowTheme::faded(t.listMuted(), 0.7));
    }

    // The editor: the theme's name and a few words in its text, accent, highlight, code and tag colours.
    const QRectF editor(194, 0, width() - 194, height);
    p.fillRect(editor, t.editorBG());
    // Intersecting keeps the rounded corners clipped too. The sample words aren't elided, so in a
    // narrow card they are cut off here.
    p.setClipRect(editor.adjusted(10, 0, -10, 0), Qt::IntersectClip);
    const qreal x0 = editor.left() + 10;
    QFont title = uiFont(13, QFont::Bold);
    const QFontMetricsF tm(title);
    p.setFont(title);
    p.setPen(t.text());
    p.drawText(QPointF(x0, 10 + tm.ascent()), tm.elidedText(t.fullName(), Qt::ElideRight, editor.width() - 20));
    const QFont body = uiFont(10.5);
    // From here `y` is the middle of a line, as `word` expects, not its baseline: a title 16 high
    // gives 38, then 57 and 76.
    qreal y = 10 + tm.height() + 5 + 7;
    qreal x = word(p, x0, y, tr("Notes and "), body, t.text());
    x = word(p, x, y, tr("to-dos"), body, t.accent());
    word(p, x, y, tr(" in plain text,"), body, t.text());
    y += 19;
    x = word(p, x0, y, tr("with"), body, t.muted()) + 4;
    x = word(p, x, y, tr("highlights"), body, t.text(), t.highlight(), 2) + 4;
    x = word(p, x, y, tr("and"), body, t.muted()) + 4;
    QFont mono = uiFont(10);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    word(p, x, y, tr("code"), mono, t.text(), t.codeBG(), 3, 3);
    y += 19;
    p.setPen(QPen(t.accent(), 1.2));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the box measures 10 by 10 outside, centred on the line.
    p.drawRoundedRect(QRectF(x0 + 0.6, y - 5 + 0.6, 10 - 1.2, 10 - 1.2), 3, 3);
    x = word(p, x0 + 15, y, tr("a to-do"), body, t.text()) + 5;
    const QFont tag = uiFont(9.5, QFont::Medium);
    word(p, x, y, tr("#tag"), tag, t.accent(), t.tagBG(), 4, QFontMetricsF(tag).height() / 2);

    // The clip is still narrowed to the editor's text area and would hide most of the border.
    p.setClipping(false);
    p.setPen(QPen(t.separator(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(card, 8, 8);
}
