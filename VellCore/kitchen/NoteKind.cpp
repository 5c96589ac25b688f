/*
 * Tests a note for one kind after another; the first match wins, so a shopping list that is also a
 * recipe shows "cart".
 */
#include "kitchen/NoteKind.h"

#include "kitchen/Recipe.h"
#include "kitchen/ShoppingList.h"
#include "notes/Article.h"
#include "notes/Note.h"

QString NoteKind::symbol(const Note &note)
{
    if (ShoppingList::isShoppingList(note))
        return QStringLiteral("cart");
    if (Recipe::isRecipe(note))
        return QStringLiteral("fork.knife");
    if (Article::isArticle(note))
        return QStringLiteral("book");
    return QStringLiteral("doc.text");
}
