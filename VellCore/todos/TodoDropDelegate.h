#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "notes/TaskMove.h"
#include "todos/TodoItem.h"

// Where a dragged to-do would land: before, after or inside the to-do of the row with this id.
struct TodoDropTarget
{
    QString id;
    TaskMove::Position position = TaskMove::Position::before;
    friend bool operator==(const TodoDropTarget &, const TodoDropTarget &) = default;
};

// The drop rules of one to-do row: a to-do may only be dropped on another to-do of its own note;
// the pointer's height in the row picks before (top 30 %), after (bottom 30 %) or inside (the
// middle, bounds included). The delegate reads and writes the pane's two drag values through the
// pointers it is given and hands the move to `perform`; it changes no note itself.
class TodoDropDelegate
{
public:
    enum class Proposal { move, forbidden };
    using Perform = std::function<void(const TodoItem &dragged, const TodoItem &row, TaskMove::Position)>;

    TodoDropDelegate(TodoItem item, double height, std::optional<TodoItem> *dragging,
                     std::optional<TodoDropTarget> *target, Perform perform);

    static TaskMove::Position position(double y, double height);

    bool validateDrop() const;
    // `y` is the pointer's height from the top of the row, in points.
    Proposal dropUpdated(double y);
    void dropExited();
    bool performDrop(double y);

private:
    TodoItem m_item;
    double m_height;
    std::optional<TodoItem> *m_dragging;
    std::optional<TodoDropTarget> *m_target;
    Perform m_perform;
};
