// Diagram blocks drawn as pictures on a card in the code colour, in the room their layout left.

#include <QPainter>

#include "diagrams/MermaidRenderer.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownHighlighter.h"

void MarkdownTextView::drawDiagrams(QPainter &painter, const QRect &clip, TextRange visible)
{
    const qsizetype length = document()->characterCount() - 1;
    const qreal padding = MarkdownHighlighter::diagramPadding;
    for (const MarkdownHighlighter::Diagram &d : std::as_const(diagrams)) {
        if (d.range.location < 0 || d.range.end() > length || d.range.end() < visible.location
            || d.range.location > visible.end())
            continue;
        // The block's first line was made as tall as the card, which fills its room. The glyphs
        // of a fixed-height line sit low in it, so the room is the block's, not the glyphs'.
        const QRectF room = blockRoom(d.range.location);
        if (room.isNull())
            continue;
        const qreal height = d.size.height() + 2 * padding;
        const QRectF card(contentLeft(), room.top(), qMax<qreal>(200, contentWidth()), height);
        if (!card.intersects(clip))
            continue;
        // Without a picture yet the room stays empty; the picture's arrival restyles.
        const auto picture = MermaidRenderer::shared().render(d.source, *style);
        if (!picture)
            continue;
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(style->theme.codeBG());
        painter.drawRoundedRect(card, 8, 8);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QRectF target(card.center().x() - d.size.width() / 2, card.top() + padding, d.size.width(),
                            d.size.height());
        painter.drawImage(target, *picture);
        painter.restore();
    }
}
