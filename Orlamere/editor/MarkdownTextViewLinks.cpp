// The text view's links under the pointer: Ctrl-click follows one, and holding Ctrl over one
// marks it.
#include <QTextBlock>
#include <algorithm>

#include "base/CommandBus.h"
#include "editor/MarkdownTextView.h"
#include "linkpanels/LinkDesktop.h"
#include "links/LinkClick.h"
#include "platform/Platform.h"
#include "store/NoteStore.h"

// Tries links in drawn table cells first, then the text itself. A hit carries the target, the
// character's position and the boxes of the whole link, which updateLinkHover() passes on to be
// marked.
std::optional<MarkdownTextView::LinkHit> MarkdownTextView::linkHit(const QPoint &point) const
{
    if (auto inCell = tableLinkHit(point))
        return inCell;
    if (document()->isEmpty())
        return std::nullopt;
    // The Markdown under a drawn table is never hit.
    for (const MarkdownTable &table : std::as_const(tables))
        if (table.rendered)
            for (const QRectF &row : rowRects(table))
                if (row.contains(point))
                    return std::nullopt;
    // This gives the nearest caret position even for a point far beside the text, which is why the
    // link's boxes are tested against the point further down.
    const QTextCursor at = cursorForPosition(point);
    const QTextBlock block = at.block();
    if (!block.isValid())
        return std::nullopt;
    // The character under the point is the one on either side of the nearest caret position.
    for (const qsizetype position : {qsizetype(at.position()), qsizetype(at.position()) - 1}) {
        // Leaves out the block's separator and anything in a neighbouring block. At the start of a
        // block only the character after the caret remains.
        if (position < block.position() || position >= block.position() + block.length() - 1)
            continue;
        // The link's pieces: the block's runs that carry the same target, side by side.
        QList<QTextFragment> runs;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            runs << it.fragment();
        qsizetype hit = -1;
        for (qsizetype i = 0; i < runs.size() && hit < 0; ++i)
            if (position >= runs[i].position() && position < runs[i].position() + runs[i].length())
                hit = i;
        if (hit < 0 || !runs[hit].charFormat().isAnchor() || runs[hit].charFormat().anchorHref().isEmpty())
            continue;
        const QString href = runs[hit].charFormat().anchorHref();
        auto same = [&](qsizetype i) {
            return runs[i].charFormat().isAnchor() && runs[i].charFormat().anchorHref() == href;
        };
        // A link with mixed formatting is split into several runs, so the hit grows both ways
        // while the target stays the same. With runs 2 to 4 sharing a target, a hit on 3 gives
        // first 2 and last 4.
        qsizetype first = hit, last = hit;
        while (first > 0 && same(first - 1))
            --first;
        while (last + 1 < runs.size() && same(last + 1))
            ++last;
        const qsizetype start = runs[first].position();
        const TextRange linkRange{start, runs[last].position() + runs[last].length() - start};
        QList<QRectF> rects;
        for (const Fragment &f : fragments(linkRange))
            rects << f.rect;
        // A little slack, 1 sideways and 2 up and down, keeps the link hit at the rim of its
        // glyphs. A wrapped link is tested line by line, so the empty space beside its lines does
        // not count.
        const bool inside = std::any_of(rects.cbegin(), rects.cend(),
                                        [&](const QRectF &r) { return r.adjusted(-1, -2, 1, 2).contains(point); });
        if (!inside)
            return std::nullopt;
        return LinkHit{href, position, rects};
    }
    return std::nullopt;
}

void MarkdownTextView::followLink(const QString &link)
{
    // Without a library only links that leave it can be followed.
    const NoteStore *store = noteStore();
    const std::optional<Note> shown = noteID && store ? store->note(*noteID) : std::nullopt;
    // The decision gets the shown note's file and the list of notes, or neither when there is no
    // store. Opening or selecting a note is sent over the command bus, and actions not named below
    // go to the desktop.
    const LinkClick click = LinkClick::decide(QVariant(link), shown ? shown->fileURL() : std::nullopt,
                                              store ? store->notes() : QList<Note>());
    switch (click.action) {
    case LinkClick::Action::openNoteTitled: emit CommandBus::shared().vellOpenNoteTitled(click.title); break;
    case LinkClick::Action::selectNote: emit CommandBus::shared().vellSelectNote(click.id); break;
    case LinkClick::Action::refuse: Platform::beep(); break;
    default: LinkDesktop::perform(click); break;
    }
}

// Unchanged boxes return early, so moving the pointer within one link does not repaint each time.
// The cursor test must come before the assignment, since it compares against the old boxes to see
// that a link was just left.
void MarkdownTextView::setHover(const QList<QRectF> &rects)
{
    if (rects == hoverRects)
        return;
    if (rects.isEmpty() && !hoverRects.isEmpty())
        viewport()->setCursor(Qt::IBeamCursor);
    hoverRects = rects;
    viewport()->update();
}

void MarkdownTextView::updateLinkHover(const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    const auto mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl has to be the only one of the four modifiers held: Ctrl with Shift clears the mark.
    // Other flags, such as the keypad's, are masked out first and do not matter.
    if (mods == Qt::ControlModifier) {
        if (const std::optional<LinkHit> hit = linkHit(point)) {
            setHover(hit->rects);
            viewport()->setCursor(Qt::PointingHandCursor);
            return;
        }
    }
    // Reached without Ctrl alone or without a link under the point; empty boxes remove the mark
    // and bring back the text cursor.
    setHover({});
}
