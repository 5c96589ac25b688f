/*
 * Sends Undo and Redo to the field's own typing first, then to the stack from steps(); without a
 * stack they do nothing.
 */
#include "ui/StepsLineEdit.h"

#include <QKeyEvent>
#include <QUndoStack>

QUndoStack *StepsLineEdit::undoSteps() const
{
    return isUndoAvailable() ? nullptr : steps();
}

QUndoStack *StepsLineEdit::redoSteps() const
{
    return isRedoAvailable() ? nullptr : steps();
}

void StepsLineEdit::undo()
{
    if (isUndoAvailable())
        QLineEdit::undo();
    else if (QUndoStack *stack = steps())
        stack->undo();
}

void StepsLineEdit::redo()
{
    if (isRedoAvailable())
        QLineEdit::redo();
    else if (QUndoStack *stack = steps())
        stack->redo();
}

void StepsLineEdit::keyPressEvent(QKeyEvent *event)
{
    // QLineEdit::undo() isn't virtual, so the base class's key handling would never reach the
    // undo() and redo() here.
    if (event->matches(QKeySequence::Undo)) {
        undo();
        event->accept();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
        event->accept();
    } else {
        QLineEdit::keyPressEvent(event);
    }
}
