// Task boxes in the text: a click ticks or unticks the task, and pressing on a box and dragging
// moves the to-do with its nested lines, with a mark showing where it would land.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include "editor/MarkdownTextView.h"
#include "markdown/MarkdownEditing.h"
#include "notes/TaskMarkers.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "store/CompletionFeedback.h"
#include "store/NoteStore.h"

namespace {

// How far, in pixels, the pointer must go beyond the press before trackTodoDrag takes it for a
// drag; at exactly 4 it is still a click.
constexpr qreal dragSlop = 4;

// The line at `lineStart` rolled to its next occurrence, when it still reads `ticked`.
std::optional<std::pair<TextRange, QString>> rolledLine(const QString &text, qsizetype lineStart, const QString &ticked)
{
    // The offset was noted before the delay, and the text may have changed since: it must still be
    // the start of a line.
    if (lineStart < 0 || lineStart >= text.size() || (lineStart > 0 && text[lineStart - 1] != u'\n'))
        return std::nullopt;
    qsizetype end = text.indexOf(u'\n', lineStart);
    if (end < 0)
        end = text.size();
    const TextRange line{lineStart, end - lineStart};
    // Compared whole, so a line unticked or edited in the meantime is left as it is.
    if (QStringView(text).mid(line.location, line.length) != ticked)
        return std::nullopt;
    const std::optional<QString> next = TaskMarkers::advanceRecurring(ticked, Clock::now());
    if (!next)
        return std::nullopt;
    return std::make_pair(line, *next);
}

// Where a dragged to-do would land: a bar between lines, or a box around the line it would join.
class DropIndicator : public QWidget
{
public:
    DropIndicator(QWidget *parent) : QWidget(parent)
    {
        // The mark lies under the pointer during a drag; mouse events pass through it to the
        // viewport.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QColor color;
    bool inside = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (inside) {
            QColor fill = color;
            fill.setAlphaF(0.08);
            p.setBrush(fill);
            p.setPen(QPen(color, 1.5));
            // Drawn in by half the 1.5 pen, so the outline isn't cut off at the widget's edge.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(rect()), 1.25, 1.25);
        }
    }
};

} // namespace

std::optional<qsizetype> MarkdownTextView::taskBoxIndex(const QPoint &point) const
{
    if (const auto box = boxAt(point))
        return box->range.location;
    return std::nullopt;
}

// `index` may be anywhere on the line, whose box is matched afresh. Returns false, changing
// nothing, when the view is read-only, the index is outside the text or the line has no box.
bool MarkdownTextView::toggleTaskBox(qsizetype index)
{
    const QString text = plainText();
    if (index < 0 || index >= text.size() || isReadOnly())
        return false;
    qsizetype start = index;
    while (start > 0 && text[start - 1] != u'\n')
        --start;
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0)
        end = text.size();
    const QString line = text.mid(start, end - start);
    const QRegularExpressionMatch box = MarkdownEditing::taskBox().match(line);
    if (!box.hasMatch())
        return false;
    // The match's first group starts one character before the mark: in "- [ ] Milk" on a line
    // starting at 40 it is at 42, and the mark at 43.
    const qsizetype mark = start + box.capturedStart(1) + 1;
    // Whatever is not a space counts as ticked, so "X" is cleared as "x" is.
    const bool tick = text[mark] == u' ';
    // One character replaces one, so `end` and the selection still hold afterwards.
    replace({mark, 1}, tick ? QStringLiteral("x") : QStringLiteral(" "), selection());
    if (!tick)
        return true;
    CompletionFeedback::done();
    const QString ticked = textIn({start, end - start});
    // Only asks whether the to-do repeats. The next line's text is worked out when the timer
    // fires, by the clock at that moment.
    if (TaskMarkers::advanceRecurring(ticked, Clock::now()))
        rollLater(start, ticked);
    return true;
}

void MarkdownTextView::rollLater(qsizetype lineStart, const QString &ticked)
{
    // The roll outlives a switch of note or the view itself: a ticked repeating to-do that never
    // rolled would end its series without a word. Whoever shows the note then gets the change.
    QPointer<MarkdownTextView> self(this);
    const QPointer<NoteStore> store = m_store;
    const std::optional<QUuid> id = noteID;
    // Tied to the application, since a timer tied to the view would be dropped with it.
    QTimer::singleShot(rollDelay, qApp, [self, store, id, lineStart, ticked] {
        // While the note is still shown the roll goes through the view, as an edit that can be
        // undone; otherwise the stored text is changed instead.
        if (self && self->noteID == id) {
            const auto rolled = rolledLine(self->plainText(), lineStart, ticked);
            if (!rolled)
                return;
            const auto &[line, next] = *rolled;
            const TextRange sel = self->selection();
            // A caret past the line's start moves by the change in length: when a line at 100 goes
            // from 30 characters to 28, a caret at 150 goes to 148.
            const TextRange after
                = sel.location > line.location ? TextRange{sel.location + next.size() - line.length, 0} : sel;
            self->replace(line, next, after);
            return;
        }
        NoteStore *target = store.data();
        if (!id || !target)
            return;
        const std::optional<Note> note = target->note(*id);
        if (!note || note->isLocked())
            return;
        const std::optional<QString> text = note->loadText(true);
        if (!text)
            return;
        if (const auto rolled = rolledLine(*text, lineStart, ticked)) {
            const auto &[line, next] = *rolled;
            target->updateText(*id, text->left(line.location) + next + text->mid(line.end()), true);
        }
    });
}

std::optional<QRectF> MarkdownTextView::lineRect(int line) const
{
    const QString text = plainText();
    const TextRange range = TaskMove::lineRange(text, line);
    if (range.location > text.size())
        return std::nullopt;
    QTextCursor first(document());
    first.setPosition(int(range.location));
    QTextCursor last(document());
    last.setPosition(int(qMin<qsizetype>(range.end(), text.size())));
    const QRect a = cursorRect(first), b = cursorRect(last);
    // From the first character's top to the last one's bottom, so a wrapped line is covered whole.
    // QRect's bottom is its last pixel row, hence the 1: top 40 and bottom 59 make a height of 20.
    return QRectF(contentLeft(), a.top(), contentWidth(), qMax(b.bottom(), a.bottom()) - a.top() + 1);
}

std::optional<MarkdownTextView::TodoDrop> MarkdownTextView::dropTarget(const QPoint &point,
                                                                       TaskMove::Block dragged) const
{
    const QString text = plainText();
    const int lines = int(text.count(u'\n')) + 1;
    const int line = qBound(0, TaskMove::lineIndex(text, cursorForPosition(point).position()), lines - 1);
    const std::optional<QRectF> r = lineRect(line);
    if (!r)
        return std::nullopt;
    // How far down the line the pointer is, 0 at its top and 1 at its bottom: y 115 on a line at
    // 100 that is 20 high gives 0.75. A line without height counts as its middle.
    const qreal f = r->height() > 0 ? (point.y() - r->top()) / r->height() : 0.5;
    const TextRange range = TaskMove::lineRange(text, line);
    const bool listLine = TaskMove::isListLine(text.mid(range.location, range.length));
    TaskMove::Position position = TaskMove::position(f, listLine);
    // Below the last line the nearest text position is still on that line, so the drop goes after
    // it.
    if (point.y() > r->bottom())
        position = TaskMove::Position::after;
    if (dragged.contains(line))
        return std::nullopt;
    // After the line just above the block is where the block already is, so no mark is shown
    // there; after a list line the drop is still offered.
    if (position == TaskMove::Position::after && line + 1 == dragged.lower && !listLine)
        return std::nullopt;
    return TodoDrop{line, position};
}

void MarkdownTextView::showDropIndicator(const std::optional<TodoDrop> &target)
{
    const std::optional<QRectF> r = target ? lineRect(target->line) : std::nullopt;
    if (!r) {
        if (m_dropIndicator)
            m_dropIndicator->hide();
        return;
    }
    if (!m_dropIndicator)
        m_dropIndicator = new DropIndicator(viewport());
    auto *indicator = static_cast<DropIndicator *>(m_dropIndicator);
    indicator->color = style ? style->theme.accent() : palette().color(QPalette::Highlight);
    const QString text = plainText();
    const TextRange range = TaskMove::lineRange(text, target->line);
    qsizetype indent = 0;
    // The mark starts at the line's text, past its indentation, so it shows the level of the line
    // it refers to.
    while (range.location + indent < text.size()
           && (text[range.location + indent] == u' ' || text[range.location + indent] == u'\t'))
        ++indent;
    QTextCursor at(document());
    at.setPosition(int(qMin<qsizetype>(range.location + indent, text.size())));
    const qreal x0 = cursorRect(at).left() - 4;
    const qreal right = contentLeft() + contentWidth();
    indicator->inside = target->position == TaskMove::Position::inside;
    QRectF frame;
    // Both shapes end at the text column's right edge. The bar sits across the line's top or
    // bottom edge, starting 1 pixel above it.
    if (indicator->inside)
        frame = QRectF(x0 - 4, r->top() - 1, right - x0 + 4, r->height() + 2);
    else
        frame = QRectF(x0, (target->position == TaskMove::Position::before ? r->top() : r->bottom()) - 1, right - x0,
                       2.5);
    indicator->setGeometry(frame.toAlignedRect());
    indicator->show();
    indicator->raise();
    // A change of colour or shape alone may leave the geometry as it was, so a repaint is asked
    // for.
    indicator->update();
}

void MarkdownTextView::performTodoMove(int from, const TodoDrop &to)
{
    const std::optional<TaskMove::Edit> edit = TaskMove::edit(plainText(), from, to.line, to.position);
    if (!edit || isReadOnly()) {
        Platform::beep();
        return;
    }
    // The editor takes this as the undo step's name when the replacement is recorded, and a named
    // step doesn't merge with typing. It is cleared afterwards because a replacement that changes
    // nothing would leave it to name the next edit.
    pendingActionName = QStringLiteral("Move To-Do");
    replace(edit->range, edit->replacement, {edit->movedLineStart, 0});
    pendingActionName.clear();
    ensureCursorVisible();
}

void MarkdownTextView::trackTodoDrag(QMouseEvent *event)
{
    if (!m_todoPress)
        return;
    TodoPress &press = *m_todoPress;
    const QPoint point = event->position().toPoint();
    if (!press.dragging) {
        // Checked only until the drag begins: coming back to the box afterwards doesn't turn it
        // into a click again.
        if (QLineF(press.start, point).length() <= dragSlop)
            return;
        press.dragging = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    // Near an edge the text scrolls along with the pointer.
    QScrollBar *bar = verticalScrollBar();
    // Each move scrolls by the distance outside the view, so 12 pixels above the top scrolls up by
    // 12, and farther out goes faster.
    if (point.y() < 0)
        bar->setValue(bar->value() + point.y());
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + point.y() - viewport()->height());
    // Found after the scrolling, which moves the lines under the pointer. No target hides the
    // mark.
    press.target = dropTarget(point, press.block);
    showDropIndicator(press.target);
}
