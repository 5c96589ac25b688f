/*
 * Compares a recipe's ingredients with a list and writes the chosen ones to it. The keys from
 * `keysOnList` are what `notOn` tests against, while `send` takes its note from `target`, words
 * each item with `line` and appends them all in one call.
 */
#include "kitchen/ShoppingSend.h"

#include "kitchen/ShoppingEdits.h"
#include "kitchen/ShoppingList.h"
#include "notes/Note.h"
#include "store/NoteStore.h"

namespace ShoppingSend {

QSet<QString> keysOnList(const NoteStore &store, const std::optional<QUuid> &listID)
{
    QSet<QString> keys;
    if (!listID || listID->isNull())
        return keys;
    const std::optional<Note> note = store.note(*listID);
    if (!note)
        return keys;
    for (const NoteTask &task : note->tasks())
        if (!task.done)
            keys.insert(ShoppingList::parts(task.text()).item.key());
    return keys;
}

QString line(const QString &item, const QString &recipeTitle)
{
    return item + ShoppingList::sourceSeparator + recipeTitle;
}

QUuid target(NoteStore &store, const std::optional<QUuid> &listID)
{
    if (listID && !listID->isNull() && store.note(*listID))
        return *listID;
    return store.create(ShoppingList::newNoteText(), QString()).id();
}

QUuid send(NoteStore &store, const std::optional<QUuid> &listID, const QStringList &items, const QString &recipeTitle)
{
    // Settled before the items are looked at, so even empty `items` can create a list; the id
    // returned may differ from `listID`.
    const QUuid to = target(store, listID);
    QStringList lines;
    for (const QString &item : items)
        lines.append(line(item, recipeTitle));
    ShoppingEdits::appendItems(store, lines, to, nullptr);
    return to;
}

std::optional<QUuid> defaultList(const NoteStore &store)
{
    const QList<Note> lists = ShoppingList::shoppingLists(store);
    if (lists.isEmpty())
        return std::nullopt;
    return lists.first().id();
}

QSet<int> notOn(const QList<Ingredient> &ingredients, const QSet<QString> &keys)
{
    QSet<int> offsets;
    // Ingredients sharing a key are each judged alone: both offsets are returned or neither.
    for (int i = 0; i < ingredients.size(); ++i)
        if (!keys.contains(ingredients.at(i).key()))
            offsets.insert(i);
    return offsets;
}

QString addCountTitle(int count)
{
    return QStringLiteral("Add %1 Item%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString addRemainingTitle(int remaining, int total)
{
    // Tested before the total: with 0 of 0 both conditions hold, and the other order would give
    // "Add All 0".
    if (remaining == 0)
        return QStringLiteral("All Added");
    if (remaining == total)
        return QStringLiteral("Add All %1").arg(remaining);
    return QStringLiteral("Add the Other %1").arg(remaining);
}

} // namespace ShoppingSend
