/*
 * Turns pointer heights over one row into a drop mark and, on release, into a call to the perform
 * callback. dropUpdated() and performDrop() both check validateDrop() first and share position(),
 * so the move matches the mark for the same height.
 */
#include "TodoDropDelegate.h"

TodoDropDelegate::TodoDropDelegate(TodoItem item, double height, std::optional<TodoItem> *dragging,
                                   std::optional<TodoDropTarget> *target, Perform perform)
    : m_item(std::move(item))
    , m_height(height)
    , m_dragging(dragging)
    , m_target(target)
    , m_perform(std::move(perform))
{ }

TaskMove::Position TodoDropDelegate::position(double y, double height)
{
    // In a row 40 high, 10 gives before, 20 inside and 30 after.
    if (y < 0.3 * height)
        return TaskMove::Position::before;
    if (y > 0.7 * height)
        return TaskMove::Position::after;
    return TaskMove::Position::inside;
}

bool TodoDropDelegate::validateDrop() const
{
    return m_dragging->has_value() && (*m_dragging)->noteID() == m_item.noteID() && (*m_dragging)->id() != m_item.id();
}

TodoDropDelegate::Proposal TodoDropDelegate::dropUpdated(double y)
{
    if (!validateDrop())
        return Proposal::forbidden;
    // Written only when the mark moves: the pane redraws on every change of its target.
    const TodoDropTarget target{m_item.id(), position(y, m_height)};
    if (*m_target != target)
        *m_target = target;
    return Proposal::move;
}

void TodoDropDelegate::dropExited()
{
    // Another row may already have set the target, so only this row's own mark is cleared.
    if (m_target->has_value() && (*m_target)->id == m_item.id())
        m_target->reset();
}

bool TodoDropDelegate::performDrop(double y)
{
    if (!validateDrop())
        return false;
    // Copied, so the item stays valid even if the callback resets the pane's dragging value.
    const TodoItem dragged = **m_dragging;
    if (m_perform)
        m_perform(dragged, m_item, position(y, m_height));
    m_target->reset();
    m_dragging->reset();
    return true;
}
