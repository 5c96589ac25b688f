#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QRect>
#include <QWidget>

// Panels laid over the window at the caret or a field (the inline pickers, the link panel, the
// folder picker): where a picker opens, how it follows its rows, and the keys a panel keeps.
namespace CaretPanel {

// `gap` under the caret and `indent` left of it, inside the window; above the caret's line when the
// window ends first.
inline void place(QWidget *panel, QWidget *window, const QRect &caret, int indent, int gap)
{
    const QSize size = panel->sizeHint();
    const int x = qMax(0, qMin(caret.left() - indent, window->width() - size.width() - gap));
    int y = caret.bottom() + 1 + gap;
    if (y + size.height() > window->height())
        y = caret.top() - gap - size.height();
    panel->setGeometry(x, y, size.width(), size.height());
    panel->show();
    panel->raise();
}

// An open panel keeps its top edge; only its size follows the rows.
inline void fitKeepingTop(QWidget *panel)
{
    const QSize size = panel->sizeHint();
    panel->setGeometry(panel->x(), panel->y(), size.width(), size.height());
    panel->update();
}

// Return, Enter, Escape and the arrows belong to an open panel, ahead of the window's shortcuts.
inline bool claimsOverride(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape && key != Qt::Key_Up
        && key != Qt::Key_Down)
        return false;
    event->accept();
    return true;
}

} // namespace CaretPanel
