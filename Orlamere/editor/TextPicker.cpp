/*
 * Holds what the pickers at the caret have in common: key handling, the caret's line and the place
 * to open. handleKey() decides which keys the panel takes and leaves the moving and choosing to
 * the subclass through handleArrow() and chooseHighlighted().
 */
#include "editor/TextPicker.h"

#include <QKeyEvent>
#include <QTextLayout>

#include "editor/MarkdownTextView.h"

TextPicker::TextPicker(MarkdownTextView &view) : QObject(&view), m_view(view) { }

bool TextPicker::handleKey(QKeyEvent *event)
{
    if (!isVisible())
        return false;
    // The subclass sees the key first, so whatever it takes as an arrow never reaches the switch.
    if (handleArrow(event->key()))
        return true;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        if (chooseHighlighted())
            return true;
        // Nothing to choose: the key does what it does in the text.
        hide();
        return false;
    case Qt::Key_Escape: hide(); return true;
    default: return false;
    }
}

bool TextPicker::claimsShortcut(const QKeyEvent *event)
{
    // Goes by the key alone; neither the modifiers nor whether a panel shows enters into the
    // answer.
    const int key = event->key();
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter
        || key == Qt::Key_Tab || key == Qt::Key_Escape;
}

std::optional<TextPicker::CaretLine> TextPicker::caretLine() const
{
    const QTextCursor cursor = m_view.textCursor();
    if (cursor.hasSelection() || !cursor.block().layout() || !cursor.block().layout()->preeditAreaText().isEmpty())
        return std::nullopt;
    const QTextBlock block = cursor.block();
    // The caret is counted within its block: position 46 in a block that starts at 40 gives 6.
    return CaretLine{block, cursor.position() - block.position()};
}

QWidget *TextPicker::host() const
{
    return m_view.isVisible() ? m_view.window() : nullptr;
}

QRect TextPicker::caretInHost() const
{
    const QRect caret = m_view.cursorRect();
    return QRect(m_view.viewport()->mapTo(m_view.window(), caret.topLeft()), caret.size());
}
