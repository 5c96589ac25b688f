/*
 * Edits Markdown as plain characters and paints checkboxes, tables and marks beneath or above
 * them, leaving the text itself as it is. Keys go to the pickers first, then to editKey, where
 * Markdown commands may act before QTextEdit does. A mouse press is tried as a link, a table cell
 * and a task box before it becomes a caret move, and a press on a box is held until release
 * decides between toggling and moving. Positions are document offsets with each line break counted
 * as one; the geometry helpers turn them into viewport coordinates by taking off the scroll.
 */
#include "editor/MarkdownTextView.h"
#include "editor/PaintStamps.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>
#include <utility>

#include "editor/EditorShortcuts.h"
#include "editor/EditorSpelling.h"
#include "editor/EditorTableCells.h"
#include "editor/SpellChecker.h"
#include "editor/TextLinkPicker.h"
#include "editor/TextSchedulePicker.h"
#include "editor/WordCountBadge.h"
#include "markdown/MarkdownCommands.h"
#include "markdown/MarkdownLayout.h"

namespace {
// The text column's insets: at least 64 beside it (the heading levels stand in that margin), 40
// above and below.
constexpr qreal minSideInset = 64;
constexpr qreal verticalInset = 40;

// The keypad's Enter carries KeypadModifier, which is masked out so that it counts as plain;
// Shift+Return does not.
bool isPlainReturn(const QKeyEvent *event)
{
    const bool key = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    return key && mods == Qt::NoModifier;
}
} // namespace

MarkdownTextView::MarkdownTextView(QWidget *parent)
    : QTextEdit(parent)
    , m_undo(new QUndoStack(this))
    , m_layout(new MarkdownLayout(document()))
{
    // The document owns the layout from here on, so the view must not delete m_layout.
    document()->setDocumentLayout(m_layout);
    // A paint before the dictionary was read marked no misspelling: the marks come with it.
    connect(&SpellChecker::load(), &SpellCheckerLoad::loaded, viewport(), qOverload<>(&QWidget::update));
    // Notes the block at the top of the viewport and how far into it the view is scrolled, so that
    // the sliced handler can put it back after heights change. Scrolled to 500 in a block whose
    // top is 480, the offset is 20; if that block then stands at 530, the view goes to 550.
    connect(m_layout, &MarkdownLayout::slicing, this, [this] {
        const int top = verticalScrollBar()->value();
        // Cleared before the early returns, so that no anchor from an earlier round is used.
        m_anchorBlock = -1;
        if (top <= 0)
            return;
        const QTextBlock block = document()->findBlock(m_layout->hitTest(QPointF(0, top), Qt::FuzzyHit));
        if (!block.isValid())
            return;
        m_anchorBlock = block.blockNumber();
        m_anchorOffset = top - m_layout->blockBoundingRect(block).top();
    });
    connect(m_layout, &MarkdownLayout::sliced, this, [this] {
        // Takes the anchor and resets it in one step; block number -1 gives an invalid block,
        // which leaves the scroll alone.
        const QTextBlock block = document()->findBlockByNumber(std::exchange(m_anchorBlock, -1));
        if (!block.isValid())
            return;
        verticalScrollBar()->setValue(int(std::lround(m_layout->blockBoundingRect(block).top() + m_anchorOffset)));
    });
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFormatting(QTextEdit::AutoNone);
    // Tab has to arrive as a key press for editKey to indent or move between cells.
    setTabChangesFocus(false);
    setAccessibleName(QStringLiteral("Note text"));
    // Without tracking, moves with no button down are not reported, and the hover handling in
    // mouseMoveEvent depends on them.
    viewport()->setMouseTracking(true);
    EditorShortcuts::install(this);
    // After the edit's restyle, which may change the line heights the caret's place depends on.
    connect(this, &QTextEdit::cursorPositionChanged, this, &MarkdownTextView::keepCaretClear, Qt::QueuedConnection);
}

// Raw text keeps non-breaking spaces, which toPlainText would turn into ordinary ones. One
// character replaces one, so offsets in the result equal document positions.
QString MarkdownTextView::plainText() const
{
    QString s = document()->toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

// Clamps the range to the text, then joins the parts of the blocks it touches. With the lines "ab"
// and "cd", the range from 1 to 4 takes "b" and a line break from the first block and "c" from the
// second.
QString MarkdownTextView::textIn(TextRange range) const
{
    // characterCount includes the final paragraph separator, which is not part of the text.
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype start = qBound<qsizetype>(0, range.location, length);
    const qsizetype end = qBound<qsizetype>(start, range.end(), length);
    if (end == start)
        return {};
    // Read from the blocks: a cursor placed there would lay out and shape its line on every key.
    QString s;
    for (QTextBlock block = document()->findBlock(int(start)); block.isValid() && block.position() < end;
         block = block.next()) {
        const qsizetype from = qMax<qsizetype>(start, block.position());
        const qsizetype to = qMin<qsizetype>(end, block.position() + block.length());
        const QString line = block.text();
        // The block's length counts its separator but its text does not, so the count is cut to
        // the characters the line really has.
        s += QStringView(line).mid(from - block.position(),
                                   qMin<qsizetype>(to - from, line.size() - (from - block.position())));
        // The block's last position is its line break.
        if (to == block.position() + block.length() && to <= end && block.next().isValid())
            s += QLatin1Char('\n');
    }
    return s;
}

// The start is the smaller end however the selection was made, so which end holds the caret is
// lost here.
TextRange MarkdownTextView::selection() const
{
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

// A range reaching past the text is cut to it: in 10 characters, 8 with length 5 becomes 8 with
// length 2. The caret ends up at the range's end.
void MarkdownTextView::setSelection(TextRange range)
{
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype location = qBound<qsizetype>(0, range.location, length);
    const qsizetype count = qBound<qsizetype>(0, range.length, length - location);
    QTextCursor c(document());
    c.setPosition(int(location));
    c.setPosition(int(location + count), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// Unlike setSelection this does not clamp the range, so callers must pass one inside the document.
// `select` is counted in the text as it stands after the replacement.
void MarkdownTextView::replace(TextRange range, const QString &text, TextRange select)
{
    if (isReadOnly())
        return;
    QTextCursor c(document());
    c.setPosition(int(range.location));
    c.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    c.insertText(text);
    setSelection(select);
}

void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl may go down while the pointer rests on a link, with no mouse move to show the hover.
    if (event->key() == Qt::Key_Control)
        updateLinkHover(viewport()->mapFromGlobal(QCursor::pos()), event->modifiers());
    // An open picker gets the key before the text does; a key it handles must not edit as well.
    if (schedulePart().handleKey(event) || linkPart().handleKey(event))
        return;
    // Both states are read before the edit, which can change whether a picker shows.
    const bool pickerWasOpen = schedulePart().isVisible();
    const bool linkPickerWasOpen = linkPart().isVisible();
    editKey(event);
    // Typed text may open the pickers; a deletion only refreshes one that is open.
    const QString typed = event->text();
    // Backspace and Escape carry control characters as text, so being non-empty is not enough; a
    // printable first character is needed.
    const bool typedText
        = !typed.isEmpty() && typed[0].isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    // An open picker follows every caret move already; typing may open a closed one.
    if (typedText && !linkPickerWasOpen)
        linkPart().update();
    if (typedText)
        schedulePart().show();
    else if (pickerWasOpen && event->key() == Qt::Key_Backspace)
        schedulePart().show();
}

void MarkdownTextView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Control)
        setHover({});
    QTextEdit::keyReleaseEvent(event);
}

void MarkdownTextView::inputMethodEvent(QInputMethodEvent *event)
{
    QTextEdit::inputMethodEvent(event);
    // Composed text arrives here and not in keyPressEvent, so the pickers are opened here as well.
    // While a composition is unfinished the commit string is empty and they are left alone.
    if (!event->commitString().isEmpty()) {
        linkPart().update();
        schedulePart().show();
    }
}

// The first branch that fits takes the key, so the order matters: undo and redo come before
// anything that edits, tables before indentation, and QTextEdit last. applyToLines and
// applyTypingRule report whether they handled the key; false lets the plain behaviour follow.
void MarkdownTextView::editKey(QKeyEvent *event)
{
    m_lastKeyRepeats = event->isAutoRepeat();
    // Undo runs on the view's own stack. Reaching QTextEdit, the shortcut would work on the
    // document's history instead.
    if (event == QKeySequence::Undo) {
        m_undo->undo();
        return;
    }
    if (event == QKeySequence::Redo) {
        m_undo->redo();
        return;
    }
    if (isPlainReturn(event)) {
        if (applyToLines(&MarkdownCommands::newline))
            return;
        // A plain line break, never the soft one QTextEdit gives Shift-Return.
        textCursor().insertText(QStringLiteral("\n"));
        // Inserting through a cursor does not scroll, so the new line could end up below the view.
        ensureCursorVisible();
        return;
    }
    // Return with any modifier ends up here and adds a bare line break, with no list or quote
    // carried on by the newline command.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        if (const auto table = tableAtCaret()) {
            moveToCell(*table, true);
            return;
        }
        if (!applyToLines(&MarkdownCommands::tab))
            textCursor().insertText(QStringLiteral("\t"));
        return;
    }
    // Shift+Tab arrives as Backtab. The key is consumed even when outdent finds nothing to do, so
    // the base class does not act on it.
    if (event->key() == Qt::Key_Backtab) {
        if (const auto table = tableAtCaret())
            moveToCell(*table, false);
        else
            applyToLines(&MarkdownCommands::outdent);
        return;
    }
    // When no Markdown rule applies, the key falls through to QTextEdit's ordinary deletion.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier
        && applyToLines(&MarkdownCommands::deleteBackward))
        return;
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    // Ctrl and Meta combinations are kept out, since the text they carry is not typing.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && applyTypingRule(event->text()))
        return;
    QTextEdit::keyPressEvent(event);
}

bool MarkdownTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // Images and URLs count only while attachImage is set; without it, a drop or paste needs text.
    return source->hasText() || (attachImage && (source->hasImage() || source->hasUrls()));
}

void MarkdownTextView::insertFromMimeData(const QMimeData *source)
{
    // Images are tried before text, so that data holding both comes in as an image; if
    // insertImages declines, the text is used.
    if (attachImage && insertImages(source, selection().location))
        return;
    if (!source->hasText())
        return;
    const QString text = source->text();
    if (applyToLines([&](QStringView lines, TextRange sel) { return MarkdownCommands::paste(lines, sel, text); }))
        return;
    // Styled text from elsewhere never brings its attributes.
    textCursor().insertText(text);
    ensureCursorVisible();
}

// Gives viewport coordinates, as cursorRect does. On one line it is the span between the two
// carets, so carets at 80 and 104 give a width of 24 and an empty range gives 0.
QRectF MarkdownTextView::rangeRect(TextRange range) const
{
    QTextCursor a(document());
    const qsizetype last = document()->characterCount() - 1;
    a.setPosition(int(qBound<qsizetype>(0, range.location, last)));
    QTextCursor b(document());
    b.setPosition(int(qBound<qsizetype>(0, range.end(), last)));
    const QRect ra = cursorRect(a), rb = cursorRect(b);
    if (ra.top() == rb.top())
        return QRectF(ra.left(), ra.top(), qMax(0, rb.left() - ra.left()), ra.height());
    // Across lines: whole lines of the content column.
    return QRectF(contentLeft(), ra.top(), contentWidth(), rb.bottom() - ra.top());
}

// Adds up the block's top, the line's place in it and the ascent, less the scroll: 600 + 20 + 12 -
// 500 gives 132.
qreal MarkdownTextView::baselineAt(qsizetype position) const
{
    const QTextBlock block = document()->findBlock(int(position));
    const QTextLayout *layout = linesOf(block);
    const QTextLine line = layout ? layout->lineForTextPosition(int(position - block.position())) : QTextLine();
    // With no line laid out at the position, the caret's bottom edge stands in for the baseline.
    if (!line.isValid()) {
        QTextCursor c(document());
        c.setPosition(int(position));
        return cursorRect(c).bottom();
    }
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    return blockRect.top() + line.y() + line.ascent() - verticalScrollBar()->value();
}

qreal MarkdownTextView::textMiddle(qsizetype position) const
{
    // Marks sit on the middle of the capitals, not of the line box, which holds the line spacing.
    return baselineAt(position) - QFontMetricsF(document()->defaultFont()).capHeight() / 2;
}

// A square sized by the capitals and centred on them: a cap height of 10 gives 13.5, rounded to
// 14, so with the middle at 100 the box runs from 93 to 107.
QRectF MarkdownTextView::boxRect(const Decoration &box) const
{
    const QRectF r = rangeRect(box.range);
    const qreal side = std::round(QFontMetricsF(document()->defaultFont()).capHeight() * 1.35);
    return QRectF(r.left() + 1, textMiddle(box.range.location) - side / 2, side, side);
}

// Decorations can outlast the text they were made for, and a position past the end must not reach
// a cursor. In 10 characters, 8 to 10 passes and 8 to 11 does not.
bool MarkdownTextView::marksText(const Decoration &mark) const
{
    return mark.range.length > 0 && mark.range.location >= 0 && mark.range.end() <= document()->characterCount() - 1;
}

std::optional<Decoration> MarkdownTextView::boxAt(const QPoint &point) const
{
    // Four points more on each side make the box easier to hit: a box of 14 answers over 22.
    for (const Decoration &d : std::as_const(decorations))
        if (d.kind == Decoration::Kind::checkbox && marksText(d) && boxRect(d).adjusted(-4, -4, 4, 4).contains(point))
            return d;
    return std::nullopt;
}

void MarkdownTextView::mousePressEvent(QMouseEvent *event)
{
    m_lastKeyRepeats = false;
    const auto mods
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QPoint point = event->position().toPoint();
    // Needs Ctrl alone; with Shift or Alt held too, the press goes on to the cases below.
    if (event->button() == Qt::LeftButton && mods == Qt::ControlModifier) {
        // Following a link leaves the caret and the selection where they are.
        if (const std::optional<LinkHit> hit = linkHit(point)) {
            setHover({});
            followLink(hit->link);
            return;
        }
    }
    if (event->button() == Qt::LeftButton && !(mods & (Qt::ShiftModifier | Qt::ControlModifier))
        && clickTableCell(point))
        return;
    if (event->button() == Qt::LeftButton && mods == Qt::NoModifier) {
        // Nothing is changed yet, because the press may become a drag. The line and its block are
        // worked out from the text at this moment, and returning here keeps the caret where it
        // was.
        if (const std::optional<qsizetype> box = taskBoxIndex(point)) {
            const QString text = plainText();
            const int line = TaskMove::lineIndex(text, *box);
            m_todoPress = TodoPress{point, *box, line, TaskMove::block(text.split(u'\n'), line), false, std::nullopt};
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent *event)
{
    // While a box is held, moves belong to the drag; passed to QTextEdit they could select text.
    if (m_todoPress) {
        trackTodoDrag(event);
        return;
    }
    // Left alone while a button is down, so that a selection in progress keeps its pointer.
    if (event->buttons() == Qt::NoButton)
        viewport()->setCursor(boxAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton)
        updateLinkHover(event->position().toPoint(), event->modifiers());
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button does not end a held box press.
    if (!m_todoPress || event->button() != Qt::LeftButton) {
        QTextEdit::mouseReleaseEvent(event);
        return;
    }
    // The press is taken out of the member before the text changes, so nothing that follows still
    // sees a drag under way.
    const TodoPress press = *std::exchange(m_todoPress, std::nullopt);
    showDropIndicator(std::nullopt);
    if (!press.dragging) {
        toggleTaskBox(press.box);
        return;
    }
    viewport()->setCursor(Qt::ArrowCursor);
    // A drag that ends without a target leaves the text as it was.
    if (press.target)
        performTodoMove(press.line, *press.target);
}

void MarkdownTextView::leaveEvent(QEvent *event)
{
    QTextEdit::leaveEvent(event);
    setHover({});
}

void MarkdownTextView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void MarkdownTextView::focusOutEvent(QFocusEvent *event)
{
    // The pickers follow the typing, so they go away with the focus, before focusChanged tells
    // others of it.
    schedulePart().hide();
    linkPart().hide();
    setHover({});
    QTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void MarkdownTextView::setMaxContentWidth(double width)
{
    // Zero or a negative width stands for the default of 720.
    m_maxContentWidth = width > 0 ? width : 720;
    updateInset();
}

void MarkdownTextView::setFixedInset(const std::optional<QSizeF> &inset)
{
    m_fixedInset = inset;
    updateInset();
}

// Centres the column by setting the layout's insets. The document margin is subtracted because it
// adds to each inset. With a viewport of 985, a bar of 15 and a column of 720, each side is (985 +
// 15 - 720) / 2 = 140, and the right inset is 15 less for the bar. Without the bar the viewport is
// 1000 and the side is still 140.
void MarkdownTextView::updateInset()
{
    const qreal margin = document()->documentMargin();
    // The scroll bar stands in the right margin: the column keeps its place and width whether the
    // note is long enough to scroll or not, so showing a long note never wraps and styles it anew.
    const qreal bar = qMax(0, contentsRect().width() - viewport()->width());
    const qreal top = m_fixedInset ? m_fixedInset->height() : verticalInset;
    // The clearance can only enlarge the bottom inset, so that the last line can be scrolled clear
    // of it.
    const qreal bottom = qMax(top, m_bottomClearance);
    if (m_fixedInset) {
        const qreal side = m_fixedInset->width() - margin;
        // With a narrow fixed inset the bar may take more than the side holds. For a side of 10, a
        // margin of 4 and a bar of 15, 6 - 15 is raised to -4, which leaves a total of 0 and not a
        // negative one.
        m_layout->setContentInsets(QMarginsF(side, top - margin, qMax(-margin, side - bar), bottom - margin));
        return;
    }
    const qreal side = qMax<qreal>(minSideInset, (viewport()->width() + bar - m_maxContentWidth) / 2);
    const QMarginsF current = m_layout->contentInsets();
    // Half a point either way is no reason to wrap every line again.
    const qreal left = std::abs(current.left() + margin - side) > 0.5 ? side - margin : current.left();
    m_layout->setContentInsets(QMarginsF(left, top - margin, left - bar, bottom - margin));
}

// Scrolls just enough to lift the caret out of the clearance at the bottom. In a viewport 600 high
// with a clearance of 80 the limit is 520; a caret whose bottom is at 540 moves the view by 21,
// which puts it at 519.
void MarkdownTextView::keepCaretClear()
{
    // A click or a drag puts the caret where the pointer is; the view holds still for it.
    if (m_bottomClearance <= 0 || QApplication::mouseButtons() != Qt::NoButton)
        return;
    const QRect caret = cursorRect();
    const int limit = viewport()->height() - int(std::ceil(m_bottomClearance));
    // Clear already, or off screen where the user scrolled away from it.
    if (caret.bottom() < limit || caret.top() >= viewport()->height())
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(qMin(bar->maximum(), bar->value() + caret.bottom() + 1 - limit));
}

void MarkdownTextView::setCornerBadge(WordCountBadge *badge)
{
    if (m_cornerBadge == badge)
        return;
    m_cornerBadge = badge;
    viewport()->update();
}

// An empty rectangle means there is no badge to draw. mapFrom needs a widget above the viewport in
// the tree, so the badge's parent is checked for that first.
QRect MarkdownTextView::cornerBadgeRect() const
{
    const auto *badge = static_cast<const WordCountBadge *>(m_cornerBadge.data());
    if (!badge || !badge->isVisible() || !badge->parentWidget() || !badge->parentWidget()->isAncestorOf(viewport()))
        return {};
    return {viewport()->mapFrom(badge->parentWidget(), badge->geometry().topLeft()), badge->size()};
}

void MarkdownTextView::scrollContentsBy(int dx, int dy)
{
    QTextEdit::scrollContentsBy(dx, dy);
    // A scroll moves the viewport's pixels, the badge drawn on them among them, and repaints only
    // what it uncovered: the badge is drawn again where it stands, and its moved copy painted over.
    if (const QRect at = cornerBadgeRect(); !at.isEmpty())
        viewport()->update(QRegion(at) + QRegion(at.translated(dx, dy)));
}

void MarkdownTextView::drawCornerBadge(const QRect &clip)
{
    const auto *badge = static_cast<const WordCountBadge *>(m_cornerBadge.data());
    const QRect at = cornerBadgeRect();
    // Repaints that miss the badge do not pay for a second painter.
    if (at.isEmpty() || !at.intersects(clip))
        return;
    QPainter painter(viewport());
    badge->paintOver(painter, at);
}

void MarkdownTextView::setBottomClearance(qreal clearance)
{
    // Stops an unchanged value from setting the insets again.
    if (clearance == m_bottomClearance)
        return;
    m_bottomClearance = clearance;
    updateInset();
}

// The layout knows nothing of scrolling, so the horizontal scroll is taken off to get a viewport
// position.
qreal MarkdownTextView::contentLeft() const
{
    return m_layout->contentLeft() - horizontalScrollBar()->value();
}

const QTextLayout *MarkdownTextView::linesOf(const QTextBlock &block) const
{
    if (!block.isValid())
        return nullptr;
    // The result is dropped on purpose: asking for the rectangle makes the layout lay the block
    // out, and before that its QTextLayout may hold no lines.
    document()->documentLayout()->blockBoundingRect(block);
    return block.layout();
}

QTextCharFormat MarkdownTextView::formatAt(qsizetype position) const
{
    const QTextBlock block = document()->findBlock(int(position));
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() <= position && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    // Reached when no fragment covers the position, as at a line's separator. A cursor reports the
    // format of the character before it, hence the step of one.
    QTextCursor at(document());
    at.setPosition(int(position + 1));
    return at.charFormat();
}

void MarkdownTextView::repaintLines(TextRange range)
{
    const qsizetype last = document()->characterCount() - 1;
    // Clamped because the range may come from text that has since become shorter.
    const qsizetype from = qBound<qsizetype>(0, range.location, last);
    const qsizetype to = qBound<qsizetype>(from, range.end(), last);
    const QTextBlock first = document()->findBlock(int(from));
    const QTextBlock end = document()->findBlock(int(to));
    if (!first.isValid() || !end.isValid())
        return;
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    // The blocks' own margins are added, so the strip also covers the space above the first line
    // and below the last.
    const qreal top = layout->blockBoundingRect(first).top() - first.blockFormat().topMargin();
    const qreal bottom = layout->blockBoundingRect(end).bottom() + end.blockFormat().bottomMargin();
    const int scroll = verticalScrollBar()->value();
    // A pixel more each way for what is drawn on fractional edges.
    const QRect rect(0, int(std::floor(top)) - scroll - 1, viewport()->width(), int(std::ceil(bottom - top)) + 3);
    if (rect.intersects(viewport()->rect()))
        viewport()->update(rect);
}

qreal MarkdownTextView::contentWidth() const
{
    return m_layout->contentWidth();
}

// The base class runs first; updateInset reads the viewport width, and widthChanged comes after
// the new insets are set.
void MarkdownTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    updateInset();
    widthChanged();
}

void MarkdownTextView::paintEvent(QPaintEvent *event)
{
    const TextRange visible = visibleRange(event->rect());
    // These marks are painted first so that the text lies over them. The painter's scope ends
    // before QTextEdit paints, because a widget can have just one active painter at a time.
    if (style) {
        QPainter under(viewport());
        under.setRenderHint(QPainter::Antialiasing);
        drawActivityMarks(under, event->rect());
        drawUnderText(under, event->rect(), visible);
        drawFindMatches(under, event->rect(), visible);
    }
    QTextEdit::paintEvent(event);
    // The passes below read the theme through `style`, so without one only the badge is drawn.
    if (!style) {
        drawCornerBadge(event->rect());
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    drawTables(painter, event->rect(), visible);
    drawDiagrams(painter, event->rect(), visible);
    drawDecorations(painter, event->rect(), visible);
    drawOverText(painter, event->rect(), visible);
    EditorSpelling::draw(painter, *this, event->rect(), visible);
    // Ended by hand because drawCornerBadge opens its own painter on the same viewport.
    painter.end();
    drawCornerBadge(event->rect());
}

// Widens the result to whole blocks: if the rectangle shows characters 12 to 40 and their blocks
// run from 10 to 45, all of 10 to 45 is returned, separator included.
TextRange MarkdownTextView::visibleRange(const QRect &rect) const
{
    // Only what lies between the first and last characters of the dirty rectangle is measured.
    const int first = cursorForPosition(QPoint(0, rect.top())).position();
    const int last = cursorForPosition(QPoint(viewport()->width(), rect.bottom())).position();
    const QTextBlock firstBlock = document()->findBlock(first);
    const QTextBlock lastBlock = document()->findBlock(last);
    const qsizetype start = firstBlock.position();
    return {start, lastBlock.position() + lastBlock.length() - start};
}

// Returns one viewport rectangle per row, or an empty list when the table cannot be placed;
// drawTables then skips it. A single row without lines empties the whole list, so rectangles and
// rows share their indexes.
QList<QRectF> MarkdownTextView::rowRects(const MarkdownTable &table) const
{
    QList<QRectF> rects;
    // A table kept from longer text may reach past the end of the present one.
    if (!style || table.range.end() > document()->characterCount() - 1)
        return rects;
    const qreal left = contentLeft();
    for (qsizetype i = 0; i < table.rows.size(); ++i) {
        const MarkdownTable::Row &row = table.rows[i];
        const QTextBlock block = document()->findBlock(int(row.range.location));
        const QTextLayout *layout = linesOf(block);
        if (!layout || layout->lineCount() == 0)
            return {};
        // The row's line is as tall as the row; the space after the table is a margin outside it,
        // and the glyph box of the hidden cell text says nothing of where the row stands.
        const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
        // Measured up from the block's bottom: with a bottom of 500, a scroll of 100 and a row of
        // 30, the row runs from 370 to 400.
        const qreal bottom = blockRect.bottom() - verticalScrollBar()->value();
        rects.append(QRectF(left, bottom - row.height, table.width(), row.height));
    }
    return rects;
}

void MarkdownTextView::drawTables(QPainter &painter, const QRect &clip, TextRange visible)
{
    const Theme &theme = style->theme;
    // Placing a table's rows lays out its lines; tables off screen are left alone.
    for (const MarkdownTable &table : std::as_const(tables)) {
        if (!table.rendered || table.range.end() < visible.location || table.range.location > visible.end())
            continue;
        const QList<QRectF> rows = rowRects(table);
        if (rows.isEmpty())
            continue;
        const QRectF whole(rows.first().left(), rows.first().top(), table.width(),
                           rows.last().bottom() - rows.first().top());
        if (!whole.intersects(clip))
            continue;
        // The frame first, from a kept image where it stands on plain paper; the cells' text keeps
        // clear of its rounded corners by the cells' padding.
        const QColor header = theme.codeBG();
        const QColor line = theme.separator();
        const QSizeF size = whole.size();
        // The key has to hold everything the drawing below depends on: size, colours, row places
        // and column widths. Anything left out could change while the old image went on being
        // shown. Rows are keyed relative to the table's top, so scrolling does not make a new
        // image.
        PaintStamps::Key key('t');
        key << size << header << line;
        for (const QRectF &row : rows)
            key << row.top() - whole.top() << row.height();
        for (const qreal width : table.columnWidths)
            key << width;
        // The callback draws from 0,0, not at the table's place in the viewport, since its result
        // may be reused elsewhere.
        PaintStamps::shared().draw(painter, whole.topLeft(), size, key, [&](QPainter &p) {
            const QRectF at(QPointF(0, 0), size);
            p.save();
            QPainterPath outline;
            outline.addRoundedRect(at, 7, 7);
            p.setClipPath(outline);
            p.fillRect(rows.first().translated(-whole.topLeft()), header);
            // Starts at 1 because the line lies on a row's top edge, and the first row's is the
            // frame itself.
            for (qsizetype i = 1; i < rows.size(); ++i)
                p.fillRect(QRectF(0, rows[i].top() - whole.top(), size.width(), 1), line);
            qreal x = 0;
            // Stops before the last column, whose right edge is the frame: widths of 100, 80 and
            // 120 give lines at 100 and 180.
            for (qsizetype c = 0; c + 1 < table.columnWidths.size(); ++c) {
                x += table.columnWidths[c];
                p.fillRect(QRectF(x, 0, 1, size.height()), line);
            }
            p.restore();
            p.setPen(QPen(line, 1));
            p.setBrush(Qt::NoBrush);
            // Half a point inwards, a pen 1 wide lies wholly within the table's rectangle.
            p.drawRoundedRect(at.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        });
        painter.save();
        // Cell text is kept within the table, and intersecting keeps the clip the painter already
        // had.
        painter.setClipRect(whole, Qt::IntersectClip);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            qreal cellLeft = whole.left();
            const auto &cells = table.rows[r].attributed;
            for (qsizetype c = 0; c < table.columnWidths.size(); ++c) {
                const qreal width = table.columnWidths[c];
                // A row may have fewer cells than the table has columns; the left edge still moves
                // on by the column's width, so the cells there keep their places.
                if (c < cells.size() && !cells[c].text.isEmpty()) {
                    const QTextLayout &layout = cellLayouts().of(cells[c], width - 2 * MarkdownTable::cellPaddingX);
                    layout.draw(
                        &painter,
                        QPointF(cellLeft + MarkdownTable::cellPaddingX, rows[r].top() + MarkdownTable::cellPaddingY));
                }
                cellLeft += width;
            }
        }
        painter.restore();
    }
}

void MarkdownTextView::drawDecorations(QPainter &painter, const QRect &clip, TextRange visible)
{
    const Theme &theme = style->theme;
    for (const Decoration &d : std::as_const(decorations)) {
        // marksText comes before any measuring, so a range beyond the present text is not used to
        // place a cursor.
        if (d.range.end() < visible.location || d.range.location > visible.end() || !marksText(d))
            continue;
        switch (d.kind) {
        case Decoration::Kind::checkbox: {
            const QRectF box = boxRect(d);
            if (!box.intersects(clip))
                break;
            const qreal side = box.width();
            const QSizeF size = box.size();
            if (d.done) {
                const QColor fill = theme.accent();
                // On a dark theme the tick takes the paper's colour and looks cut out of the fill.
                const QColor tickColor = theme.isDark() ? theme.editorBG() : QColor(Qt::white);
                // 'x' and 'o' in the keys keep the images of done and open boxes apart; size and
                // colours make up the rest.
                PaintStamps::shared().draw(
                    painter, box.topLeft(), size, PaintStamps::Key('x') << size << fill << tickColor, [&](QPainter &p) {
                        const QRectF at(QPointF(0, 0), size);
                        p.setPen(Qt::NoPen);
                        p.setBrush(fill);
                        p.drawRoundedRect(at, 0.28 * side, 0.28 * side);
                        QPen tick(tickColor, qMax(1.6, 0.13 * side), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                        p.setPen(tick);
                        QPainterPath path;
                        // The tick is set in fractions of the side so that it grows with the font.
                        // At a side of 14 it runs from about 3.6, 7.3 down to 6.0, 10.1 and up to
                        // 10.6, 4.2.
                        path.moveTo(at.left() + 0.26 * side, at.center().y() + 0.02 * side);
                        path.lineTo(at.left() + 0.43 * side, at.top() + 0.72 * side);
                        path.lineTo(at.left() + 0.76 * side, at.top() + 0.30 * side);
                        p.setBrush(Qt::NoBrush);
                        p.drawPath(path);
                    });
            } else {
                const QColor edge = theme.muted();
                PaintStamps::shared().draw(
                    painter, box.topLeft(), size, PaintStamps::Key('o') << size << edge, [&](QPainter &p) {
                        p.setPen(QPen(edge, 1.5));
                        p.setBrush(Qt::NoBrush);
                        // Inset by half of the 1.5 pen, so that the stroke is not cut off at the
                        // image's edge.
                        p.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.75, 0.75, -0.75, -0.75), 0.26 * side,
                                          0.26 * side);
                    });
            }
            break;
        }
        case Decoration::Kind::bullet: {
            const QRectF r = rangeRect(d.range);
            const QFont font = document()->defaultFont();
            // pointSizeF is not positive for a font sized in pixels, so the pixel size is used
            // then. A size of 20 gives a radius of 3.2; below 15 the floor of 2.4 holds.
            const qreal radius = qMax(2.4, font.pointSizeF() > 0 ? font.pointSizeF() * 0.16 : font.pixelSize() * 0.16);
            // A marker with no width has no middle, so the dot starts at its left edge.
            const qreal x = r.width() > 0 ? r.center().x() : r.left() + radius;
            // Half the x-height above the baseline is the middle of the small letters.
            const qreal y = baselineAt(d.range.location) - 0.5 * QFontMetricsF(font).xHeight();
            const QColor dot = theme.accent();
            const QSizeF size(2 * radius, 2 * radius);
            PaintStamps::shared().draw(painter, QPointF(x - radius, y - radius), size,
                                       PaintStamps::Key('b') << size << dot, [&](QPainter &p) {
                                           p.setPen(Qt::NoPen);
                                           p.setBrush(dot);
                                           p.drawEllipse(QPointF(radius, radius), radius, radius);
                                       });
            break;
        }
        default: break;
        }
    }
}
