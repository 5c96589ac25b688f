/*
 * Offers four plain keys to a handler before the line edit sees them, and reports focus gained or
 * lost after the base class has dealt with it.
 */
#include "shoppinglist/ShoppingAddField.h"

#include <QKeyEvent>

ShoppingAddField::ShoppingAddField(QWidget *parent) : StepsLineEdit(parent)
{
    setObjectName(QStringLiteral("shoppingAddField"));
    setFrame(false);
    setPlaceholderText(QStringLiteral("Add items \u2014 \u201Cmilk, 2 bread, eggs\u201D"));
}

bool ShoppingAddField::event(QEvent *event)
{
    // Tab is taken before the focus chain sees it, so it can complete a suggestion.
    if (event->type() == QEvent::KeyPress && keyHandler) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int k = key->key();
        // With a modifier held, as in Shift+Tab, the handler is not asked and the key keeps its
        // usual meaning. The same holds when the handler returns false.
        if ((k == Qt::Key_Tab || k == Qt::Key_Down || k == Qt::Key_Up || k == Qt::Key_Escape)
            && key->modifiers() == Qt::NoModifier && keyHandler(k)) {
            event->accept();
            return true;
        }
    }
    return StepsLineEdit::event(event);
}

void ShoppingAddField::focusInEvent(QFocusEvent *event)
{
    StepsLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void ShoppingAddField::focusOutEvent(QFocusEvent *event)
{
    StepsLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}
