#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "kitchen/Ingredient.h"

class Note;
class NoteStore;

// A shopping list is a note with a shopping tag; its items are its to-do lines, ticked when they
// are in the cart. An item from a recipe reads "<ingredient> — <recipe title>". Pure rules, safe
// on any thread, except `shoppingLists`, which reads the store on the main thread.
class ShoppingList
{
public:
    static const QStringList &tags();
    static bool isShoppingList(const Note &note);
    // The same test on the tags written in a note's text.
    static bool isShoppingList(const QString &body);
    static QString newNoteText();
    // The items of a typed entry: cut at line breaks and, outside parentheses and brackets, at ","
    // and ";"; trimmed; empty ones dropped.
    static QStringList split(QStringView text);

    struct Parts
    {
        Ingredient item;
        std::optional<QString> source; // the recipe the item came from, untrimmed
    };
    static Parts parts(const QString &text);
    // Between an item and the recipe it came from.
    static inline const QString sourceSeparator = QStringLiteral(" \u2014 ");
    // The item text of a to-do: up to the first separator.
    static QString itemText(const QString &text);

    // The library's live shopping lists, the latest changed first.
    static QList<Note> shoppingLists(const NoteStore &store);
};
