// The find bar's matches, marked behind the glyphs: every match faintly, the selected one fully.

#include <QPainter>
#include <algorithm>

#include "editor/MarkdownTextView.h"

void MarkdownTextView::drawFindMatches(QPainter &painter, const QRect &clip, TextRange visible)
{
    if (findMatches.isEmpty() || !style)
        return;
    // Only the matches on screen are measured: a long note can hold thousands.
    auto it = std::lower_bound(findMatches.cbegin(), findMatches.cend(), visible.location,
                               [](const TextRange &m, qsizetype at) { return m.end() < at; });
    const Theme &theme = style->theme;
    QColor other = theme.highlight();
    other.setAlphaF(theme.isDark() ? 0.35 : 0.45);
    const QColor current = theme.highlight();
    painter.setPen(Qt::NoPen);
    for (; it != findMatches.cend() && it->location <= visible.end(); ++it) {
        const bool selected = currentFind >= 0 && it - findMatches.cbegin() == currentFind;
        painter.setBrush(selected ? current : other);
        // Only what is drawn as text is marked: a match in hidden markup or under a diagram's card
        // has no glyphs to mark.
        for (const TextRange &part : shownParts(*it)) {
            for (const Fragment &f : fragments(part)) {
                const QRectF box = f.rect.adjusted(-2, -1, 2, 1);
                if (box.intersects(clip))
                    painter.drawRoundedRect(box, 3, 3);
            }
        }
    }
}
