// Diagram blocks drawn as pictures on a card in the code colour, in the room their layout left.

#include <QPainter>

#include "diagrams/MermaidRenderer.h"
#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownHighlighter.h"

void MarkdownTextView::drawDiagrams(QPainter &painter, const QRect &clip, TextRange visible)
{
    const qsizetype length = document()->characterCount() - 1;
    const qreal padding = MarkdownHighlighter::diagramPadding;
    for (const MarkdownHighlighter::Diagram &d : diagrams) {
        if (d.range.location < 0 || d.range.end() > length || d.range.end() < visible.location
            || d.range.location > visible.end())
            continue;
        const QRectF line = linesRect({d.range.location, 1});
        if (line.isNull())
            continue;
        // The block's first line was made as tall as the card; the layout keeps its glyphs at the
        // bottom, so the card is measured up from there.
        const qreal height = d.size.height() + 2 * padding;
        const QRectF card(contentLeft(), line.bottom() - height, qMax<qreal>(200, contentWidth()), height);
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
