// What the text view paints around the glyphs besides tables and list marks: backgrounds of tags,
// code and highlights, code block cards, heading levels in the margin, inline images and the hovered
// link.

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <array>
#include <optional>

#include "editor/MarkdownTextView.h"
#include "editor/PaintStamps.h"
#include "markdown/ImageCache.h"
#include "theme/EditorFont.h"

namespace {

// Both ends count as touching: a range 10 to 15 overlaps a visible range that starts at 15. This
// can let in a neighbour just off screen, which costs a little painting, but it drops nothing that
// shows at the edge.
bool overlaps(TextRange range, TextRange visible)
{
    return range.end() >= visible.location && range.location <= visible.end();
}

// The heading level's distance from the text column, and its look.
constexpr qreal headingLabelGap = 12;

// Used both to measure the label's box and to draw it. The two must agree, or the label would no
// longer fit the room kept for it left of the text.
QFont headingLabelFont()
{
    return EditorFont::systemFont(9.5, QFont::DemiBold);
}

QString headingLabel(const Decoration &heading)
{
    return QStringLiteral("H") + QString::number(heading.level);
}

// The key holds the size, radius and colour but not the place, so the painting callback works from
// (0, 0) and the top left corner is passed apart. Anything new that changes the look must go into
// the key as well, or two different boxes would share one key.
void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    const QSizeF size = rect.size();
    PaintStamps::shared().draw(painter, rect.topLeft(), size, PaintStamps::Key('r') << size << radius << color,
                               [&](QPainter &p) {
                                   p.setPen(Qt::NoPen);
                                   p.setBrush(color);
                                   p.drawRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
                               });
}

// The level's label measured once per font: each paint draws one for every heading on screen. The
// font is kept by its key, not as a font: a font kept in a static would let go of its engines after
// the application's font cache is gone.
struct LabelMeasures
{
    QString fontKey;
    qreal ascent = 0;
    qreal height = 0;
    // Indexed by the level itself, so slots 1 to 6 are filled and slot 0 stays 0.
    std::array<qreal, 7> widths{};
};

// Returns a reference to the one kept set, which is measured anew when the font's key differs. A
// call with another font overwrites what earlier references point at.
const LabelMeasures &labelMeasures(const QFont &font)
{
    static std::optional<LabelMeasures> kept;
    if (!kept || kept->fontKey != font.key()) {
        const QFontMetricsF metrics(font);
        LabelMeasures m{font.key(), metrics.ascent(), metrics.height(), {}};
        for (int level = 1; level <= 6; ++level)
            m.widths[size_t(level)] = metrics.horizontalAdvance(QStringLiteral("H") + QString::number(level));
        kept = std::move(m);
    }
    return *kept;
}

} // namespace

// Splits a range into one box per laid-out line it touches, in viewport coordinates with scrolling
// taken off. A range that is empty or reaches outside the text gives an empty list. The text's
// length is one less than the character count, because the document counts its closing paragraph
// separator.
QList<MarkdownTextView::Fragment> MarkdownTextView::fragments(TextRange range) const
{
    QList<Fragment> pieces;
    const qsizetype length = document()->characterCount() - 1;
    if (range.length <= 0 || range.location < 0 || range.end() > length)
        return pieces;
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    for (QTextBlock block = document()->findBlock(int(range.location)); block.isValid(); block = block.next()) {
        if (block.position() >= range.end())
            break;
        const QRectF blockRect = layout->blockBoundingRect(block);
        const QTextLayout *lines = linesOf(block);
        if (!lines)
            continue;
        // From here on positions count from the block's start, as the line layout does. The
        // block's separator is left out: for a range from 10 to 30 and a block at 20 with length
        // 8, from is 0 and to is min(30, 27) - 20 = 7.
        const int from = int(qMax<qsizetype>(range.location, block.position()) - block.position());
        const int to = int(qMin<qsizetype>(range.end(), block.position() + block.length() - 1) - block.position());
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const int start = qMax(from, line.textStart());
            const int end = qMin(to, line.textStart() + line.textLength());
            // A wrapped line before or after the range, or one that holds none of it, adds no
            // piece.
            if (end <= start)
                continue;
            // The font of the piece's first character sets the height of the whole piece, even if
            // the format changes further along the line.
            QFont font = formatAt(block.position() + start).font();
            // Hidden markup is set tiny; a piece that starts in it measures with the text's font.
            if (MarkdownHighlighter::isHiddenFont(font) && style)
                font = style->font.font(style->size);
            const QFontMetricsF metrics(font);
            const qreal left = blockRect.left() + line.cursorToX(start) - scroll.x();
            const qreal right = blockRect.left() + line.cursorToX(end) - scroll.x();
            // The box is built around the baseline from the font's ascent and descent, not from
            // the line's height, so it hugs the glyphs even where the line was made taller.
            const qreal baseline = blockRect.top() + line.y() + line.ascent() - scroll.y();
            pieces.append(
                {QRectF(left, baseline - metrics.ascent(), right - left, metrics.ascent() + metrics.descent()),
                 baseline, font});
        }
    }
    return pieces;
}

// Cuts a range down to the runs that are not in the hidden font. With the first two and last two
// of eight characters hidden, {0, 8} becomes {2, 4}. Unlike fragments(), a range that runs past
// the end is shortened instead of refused.
QList<TextRange> MarkdownTextView::shownParts(TextRange range) const
{
    QList<TextRange> parts;
    const qsizetype end = qMin<qsizetype>(range.end(), document()->characterCount() - 1);
    if (range.location < 0 || range.location >= end)
        return parts;
    for (QTextBlock block = document()->findBlock(int(range.location)); block.isValid() && block.position() < end;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const qsizetype from = qMax<qsizetype>(range.location, fragment.position());
            const qsizetype to = qMin<qsizetype>(end, fragment.position() + fragment.length());
            if (to <= from || MarkdownHighlighter::isHiddenFont(fragment.charFormat().font()))
                continue;
            // Runs that differ only in format touch each other and are joined, so they get one box
            // instead of several. A block's separator belongs to no run, so parts in neighbouring
            // blocks stay apart.
            if (!parts.isEmpty() && parts.last().end() == from)
                parts.last().length += to - from;
            else
                parts.append({from, to - from});
        }
    }
    return parts;
}

// The block's full height across the text column, with vertical scrolling taken off. A position at
// the very end of the text is still accepted, since it lies in the last block; one beyond it gives
// a null rectangle, which callers test for.
QRectF MarkdownTextView::blockRoom(qsizetype position) const
{
    const qsizetype length = document()->characterCount() - 1;
    if (position < 0 || position > length)
        return {};
    const QTextBlock block = document()->findBlock(int(position));
    if (!block.isValid())
        return {};
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    return QRectF(contentLeft(), rect.top() - verticalScrollBar()->value(), contentWidth(), rect.height());
}

// Covers the lines from the range's first character to its last, as wide as the text column
// whatever the text's own width. If either end has no laid-out line the result is null, not half a
// rectangle.
QRectF MarkdownTextView::linesRect(TextRange range) const
{
    const qsizetype length = document()->characterCount() - 1;
    if (range.location < 0 || range.end() > length)
        return {};
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const auto lineOf = [&](qsizetype position) -> QRectF {
        const QTextBlock block = document()->findBlock(int(position));
        const QTextLayout *lines = linesOf(block);
        if (!block.isValid() || !lines || lines->lineCount() == 0)
            return {};
        const QTextLine line = lines->lineForTextPosition(int(position - block.position()));
        if (!line.isValid())
            return {};
        const QRectF blockRect = layout->blockBoundingRect(block);
        return QRectF(contentLeft(), blockRect.top() + line.y() - verticalScrollBar()->value(), contentWidth(),
                      line.height());
    };
    const QRectF first = lineOf(range.location);
    // The end is exclusive, so {10, 5} looks up position 14; looking up 15 could pull in the next
    // line. The maximum keeps an empty range on its own location.
    const QRectF last = lineOf(qMax(range.location, range.end() - 1));
    if (first.isNull() || last.isNull())
        return {};
    return first.united(last);
}

// Needs style to be set. Decorations are painted in list order, so a later one lies over an
// earlier one where they meet. Heading levels fall through to the default case here and are drawn
// by drawOverText().
void MarkdownTextView::drawUnderText(QPainter &painter, const QRect &clip, TextRange visible)
{
    const Theme &theme = style->theme;
    for (const Decoration &d : std::as_const(decorations)) {
        if (!overlaps(d.range, visible))
            continue;
        switch (d.kind) {
        case Decoration::Kind::pill:
            for (const Fragment &f : fragments(d.range))
                fillRounded(painter, f.rect.adjusted(-3, -1, 3, 1), 5, theme.tagBG());
            break;
        case Decoration::Kind::inlineCode:
            for (const Fragment &f : fragments(d.range))
                fillRounded(painter, f.rect.adjusted(-3, 0, 3, 0), 4, theme.codeBG());
            break;
        case Decoration::Kind::mark: {
            QColor fill = theme.highlight();
            fill.setAlphaF(theme.isDark() ? 0.75 : 0.85);
            for (const Fragment &f : fragments(d.range))
                fillRounded(painter, f.rect.adjusted(-2, 0, 2, 0), 3, fill);
            break;
        }
        case Decoration::Kind::codeBlock: {
            // One card for the whole block, a little wider than the text column.
            const QRectF lines = linesRect(d.range);
            if (lines.isNull())
                break;
            // The card reaches 4 past the column on both sides, 6 above the lines and 2 below:
            // lines from 100 to 140 give a card from 94 to 142.
            const QRectF card(contentLeft() - 4, lines.top() - 6, contentWidth() + 8, lines.height() + 8);
            if (card.intersects(clip))
                fillRounded(painter, card, 8, theme.codeBG());
            break;
        }
        case Decoration::Kind::quote: {
            // One bar from the first line's top to the last line's bottom.
            const QList<Fragment> pieces = fragments(d.range);
            if (pieces.isEmpty())
                break;
            QColor bar = theme.accent();
            bar.setAlphaF(0.55);
            const QRectF first = pieces.first().rect;
            // The radius is half the bar's width of 3, which makes its ends fully round. The left
            // edge comes from the first piece alone, so the bar stays straight however the later
            // lines are indented.
            fillRounded(painter, QRectF(first.left() + 1, first.top(), 3, pieces.last().rect.bottom() - first.top()),
                        1.5, bar);
            break;
        }
        case Decoration::Kind::rule: {
            const QList<Fragment> pieces = fragments(d.range);
            if (pieces.isEmpty())
                break;
            // On a whole pixel row, so the hairline stays one crisp line.
            const qreal middle = std::round(pieces.first().rect.center().y());
            painter.fillRect(QRectF(contentLeft(), middle, contentWidth(), 1), theme.separator());
            break;
        }
        default: break;
        }
    }
}

void MarkdownTextView::drawOverText(QPainter &painter, const QRect &clip, TextRange visible)
{
    // Images come before the style check because drawImages() can do without a style; the hover
    // marks and heading levels below cannot.
    drawImages(painter, clip);
    if (!style)
        return;
    const Theme &theme = style->theme;
    if (!hoverRects.isEmpty()) {
        QColor box = theme.accent();
        box.setAlphaF(0.14);
        for (const QRectF &r : hoverRects)
            fillRounded(painter, r.adjusted(-3, -1, 3, 1), 4, box);
        // A second pass after all the boxes: a box reaches 1 above its piece, so in a single pass
        // the box of a wrapped link's next line could tint the underline before it.
        for (const QRectF &r : hoverRects)
            painter.fillRect(QRectF(r.left(), r.bottom(), r.width(), 1.5), theme.accent());
    }
    for (const Decoration &d : std::as_const(decorations)) {
        if (d.kind != Decoration::Kind::heading || !overlaps(d.range, visible))
            continue;
        const QRectF box = headingLabelRect(d);
        if (box.isEmpty() || !box.intersects(clip))
            continue;
        const QFont font = headingLabelFont();
        const LabelMeasures &m = labelMeasures(font);
        const QString label = headingLabel(d);
        const QColor pen = theme.muted();
        // The box's top is the heading's baseline less the label's ascent, so drawing the text at
        // the ascent inside the stamp puts it back on that baseline.
        PaintStamps::shared().draw(painter, box.topLeft(), box.size(),
                                   PaintStamps::Key('h') << box.size() << pen << label << m.fontKey, [&](QPainter &p) {
                                       p.setFont(font);
                                       p.setPen(pen);
                                       p.drawText(QPointF(0, m.ascent), label);
                                   });
    }
}

QRectF MarkdownTextView::headingLabelRect(const Decoration &heading) const
{
    // The level sits on the heading's first baseline, measured past its marks.
    const int n = heading.level;
    QList<Fragment> pieces;
    // Skips as many characters as the level: a level 2 heading at {0, 7} is measured from {2, 5}.
    // A heading with nothing after its marks falls back to its whole range.
    if (heading.range.length > n)
        pieces = fragments({heading.range.location + n, heading.range.length - n});
    if (pieces.isEmpty())
        pieces = fragments(heading.range);
    if (pieces.isEmpty())
        return {};
    const QFont font = headingLabelFont();
    const LabelMeasures &m = labelMeasures(font);
    // The bounds check guards the array of widths; a level outside 1 to 6 is measured on the spot.
    const qreal width = heading.level >= 1 && heading.level <= 6
        ? m.widths[size_t(heading.level)]
        : QFontMetricsF(font).horizontalAdvance(headingLabel(heading));
    // The right edge lies one gap left of the column. With the column at 60 and a width of 14, the
    // label runs from 34 to 48.
    return QRectF(contentLeft() - width - headingLabelGap, pieces.first().baseline - m.ascent, width, m.height);
}

// Places each picture at the column's left edge in the size its layout recorded, either below its
// revealed Markdown or in the room of its block. A picture the cache does not hand over leaves
// that room empty.
void MarkdownTextView::drawImages(QPainter &painter, const QRect &clip)
{
    const qsizetype length = document()->characterCount() - 1;
    for (const MarkdownHighlighter::InlineImage &image : std::as_const(images)) {
        if (image.range.location < 0 || image.range.end() > length)
            continue;
        qreal top = 0;
        if (image.revealed) {
            // The Markdown stays readable; the picture hangs below its last line.
            const qsizetype last = image.range.length > 0 ? image.range.end() - 1 : image.range.location;
            const QRectF line = linesRect({last, 1});
            if (line.isNull())
                continue;
            // The gap grows with the text size: 0.4 of 15 is 6. The fallback size matters because
            // this also runs without a style.
            top = line.bottom() + 0.4 * (style ? style->size : 15);
        } else {
            // The line was made as tall as the picture, which fills its room. The glyphs of a
            // fixed-height line sit low in it, so the room is the block's, not the glyphs'.
            const QRectF room = blockRoom(image.range.location);
            if (room.isNull())
                continue;
            top = room.top();
        }
        const QRectF rect(contentLeft(), top, image.size.width(), image.size.height());
        if (!rect.intersects(clip))
            continue;
        // Asked for after the clip test, so a paint does not request pictures outside the area
        // being drawn.
        const auto picture = ImageCache::shared().image(image.url);
        if (!picture)
            continue;
        painter.save();
        QPainterPath rounded;
        rounded.addRoundedRect(rect, 6, 6);
        // Intersecting keeps the painter's existing clip in force while rounding the corners. The
        // save and restore around it stop this clip from cutting off the pictures and labels drawn
        // next.
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(rect, *picture);
        painter.restore();
    }
}
