// The text view's links under the pointer: Ctrl-click follows one, and holding Ctrl over one
// marks it.
#include <QTextBlock>
#include <algorithm>

#include "editor/MarkdownTextView.h"
#include "links/LinkClick.h"
#include "links/LinkDesktop.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"
#include "window/CommandBus.h"

// Goes from the point to the nearest caret position, then to a character beside it, then to the
// anchor format covering that character. The point is in viewport coordinates, as
// cursorForPosition() expects.
std::optional<MarkdownTextView::LinkHit> MarkdownTextView::linkHit(const QPoint &point) const
{
    if (document()->isEmpty())
        return std::nullopt;
    // The Markdown under a drawn table is never hit.
    for (const MarkdownTable &table : tables)
        if (table.rendered)
            for (const QRectF &row : rowRects(table))
                if (row.contains(point))
                    return std::nullopt;
    const QTextCursor at = cursorForPosition(point);
    const QTextBlock block = at.block();
    if (!block.isValid())
        return std::nullopt;
    const qsizetype inBlock = at.position() - block.position();
    // The character under the point is the one on either side of the nearest caret position.
    for (const qsizetype offset : {inBlock, inBlock - 1}) {
        // A block's length counts its separator, so "abc" has length 4 and only offsets 0 to 2 are
        // characters. At the start of a block the second offset is -1 and is skipped.
        if (offset < 0 || offset >= block.length() - 1)
            continue;
        // Anchors are looked up in the layout's formats, which are separate from the character
        // formats stored in the document.
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (offset < range.start || offset >= range.start + range.length || !range.format.isAnchor())
                continue;
            const QString href = range.format.anchorHref();
            if (href.isEmpty())
                continue;
            // The whole link: the neighbouring ranges that carry the same target.
            qsizetype start = range.start, end = range.start + range.length;
            for (const QTextLayout::FormatRange &other : block.layout()->formats()) {
                if (!other.format.isAnchor() || other.format.anchorHref() != href)
                    continue;
                if (other.start + other.length == start)
                    start = other.start;
                if (other.start == end)
                    end = other.start + other.length;
            }
            // Format ranges count from the start of the block: in a block at 100, a link from 4 to
            // 12 becomes location 104, length 8.
            const TextRange linkRange{block.position() + start, end - start};
            QList<QRectF> rects;
            for (const Fragment &f : fragments(linkRange))
                rects << f.rect;
            // The nearest caret position can be far from the point, as in the blank space after a
            // line that ends in a link. Only a point on the drawn text counts, with 1 to spare at
            // the sides and 2 above and below.
            const bool inside = std::any_of(rects.cbegin(), rects.cend(),
                                            [&](const QRectF &r) { return r.adjusted(-1, -2, 1, 2).contains(point); });
            if (!inside)
                return std::nullopt;
            return LinkHit{href, block.position() + offset, rects};
        }
    }
    return std::nullopt;
}

void MarkdownTextView::followLink(const QString &link)
{
    NoteStore &store = noteStore();
    // Without a note, or with one the store no longer has, the link is decided with no file to
    // start from.
    const std::optional<Note> shown = noteID ? store.note(*noteID) : std::nullopt;
    const LinkClick click = LinkClick::decide(QVariant(link), shown ? shown->fileURL() : std::nullopt, store.notes());
    switch (click.action) {
    case LinkClick::Action::openNoteTitled: emit CommandBus::shared().vellOpenNoteTitled(click.title); break;
    case LinkClick::Action::selectNote: emit CommandBus::shared().vellSelectNote(click.id); break;
    case LinkClick::Action::refuse: Platform::beep(); break;
    default: LinkDesktop::perform(click); break;
    }
}

void MarkdownTextView::setHover(const QList<QRectF> &rects)
{
    // Moving within one link gives the same rectangles, so it causes no repaint.
    if (rects == hoverRects)
        return;
    // Reached only when a marked link is left, so calls with nothing marked leave the cursor
    // alone.
    if (rects.isEmpty() && !hoverRects.isEmpty())
        viewport()->setCursor(Qt::IBeamCursor);
    hoverRects = rects;
    viewport()->update();
}

void MarkdownTextView::updateLinkHover(const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    // Other flags, such as the keypad's, are dropped before the comparison. Ctrl must be the only
    // one of these four held: Ctrl+Shift marks nothing.
    const auto mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier) {
        if (const std::optional<LinkHit> hit = linkHit(point)) {
            setHover(hit->rects);
            viewport()->setCursor(Qt::PointingHandCursor);
            return;
        }
    }
    setHover({});
}
