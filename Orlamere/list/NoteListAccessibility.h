#pragma once

#include <functional>
#include <optional>

class QAbstractItemView;

// What screen readers get of the note list: one item per row, named and valued as the model says
// (its accessible text and description roles), selected as the list shows it, and a folder row
// with its "Expand" or "Collapse" action. Qt's own list items offer only their selection, which
// this list doesn't use.
namespace NoteListAccessibility {

struct Rows
{
    // A folder row's state; nothing for a note's row.
    std::function<std::optional<bool>(int row)> expanded;
    std::function<bool(int row)> selected;
    // Opens or closes a folder row.
    std::function<void(int row)> disclose;
    // What a click on the row does.
    std::function<void(int row)> press;
};

// Gives `view` (a plain list view) these items, from now on and for as long as it lives.
void install(QAbstractItemView *view, Rows rows);

inline constexpr const char *expandAction = "Expand";
inline constexpr const char *collapseAction = "Collapse";

} // namespace NoteListAccessibility
