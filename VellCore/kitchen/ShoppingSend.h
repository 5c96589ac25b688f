#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "kitchen/Ingredient.h"

class NoteStore;

// Sending ingredients to a shopping-list note, as both send sheets do it: which items a list
// still has open, where new lines go (a new list when the chosen one is gone) and what the lines
// say. Main thread.
namespace ShoppingSend {

// The picker's tag of "New Shopping List": the all-zero id, which no note bears.
inline const QUuid newListID;

// The keys of the open (unticked) items of the list, each read up to its " — "; empty for no list,
// the new-list tag or a note that is gone.
QSet<QString> keysOnList(const NoteStore &store, const std::optional<QUuid> &listID);
// The line an item is sent as: the item, " — " and the recipe's title.
QString line(const QString &item, const QString &recipeTitle);
// The list chosen when it still exists, else a new shopping list at the library's top level.
QUuid target(NoteStore &store, const std::optional<QUuid> &listID);
// Appends the items' lines to the target, not as an undo step; returns the target.
QUuid send(NoteStore &store, const std::optional<QUuid> &listID, const QStringList &items, const QString &recipeTitle);
// The list a sheet starts with: the latest changed shopping list, or none.
std::optional<QUuid> defaultList(const NoteStore &store);

// The offsets of the ingredients whose keys aren't in `keys`.
QSet<int> notOn(const QList<Ingredient> &ingredients, const QSet<QString> &keys);
// The recipe sheet's add button: "Add 1 Item", "Add 3 Items".
QString addCountTitle(int count);
// The pick sheet's add button: "All Added", "Add All 5", "Add the Other 3".
QString addRemainingTitle(int remaining, int total);

} // namespace ShoppingSend
