#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "kitchen/Ingredient.h"
#include "platform/TextRange.h"

class Note;
class RecipeReader;

// The ingredient lines the user selected in a recipe note, ready to be sent to a shopping list.
// Whole lines are taken; list markers, check boxes and doubled emphasis markers are stripped;
// headings and long lines are dropped; and when the recipe's ingredients are known, only lines
// that name one of them are taken, which leaves the steps out. A plain value; main thread for
// `from(note…)`, any thread for the rest.
struct IngredientPick
{
    QUuid id = QUuid::createUuid();
    QString recipeTitle;
    QStringList items; // in text order, stripped; never empty and no two equal when made by `from`

    IngredientPick() = default;
    IngredientPick(QString recipeTitle, QStringList items)
        : recipeTitle(std::move(recipeTitle))
        , items(std::move(items))
    { }

    static constexpr int longestItem = 90;

    // The editor's entry: `text` is its whole current text of the note and `selection` is in
    // UTF-16 units of it. A note that is no recipe and parses to no ingredients gives none; a
    // recipe note is queued with the reader, whose recipe names the known ingredients.
    static std::optional<IngredientPick> from(const Note &note, const QString &text, TextRange selection,
                                              RecipeReader &reader);
    static std::optional<IngredientPick> from(const QString &text, TextRange selection, const QString &title,
                                              const QList<Ingredient> &known);
    // Lines `first` through `last`, from 0; lines past the text are skipped.
    static std::optional<IngredientPick> fromLines(const QString &text, int first, int last, const QString &title,
                                                   const QList<Ingredient> &known);

    // The first and last line a selection covers: an empty one the caret's line, one that ends
    // just after a line break not the line that follows.
    static std::pair<int, int> lines(const QString &text, TextRange selection);
    // Whether key `a` extends key `b`: a plural, a trailing note ("flour, sifted") or a short
    // first word ("red onion") on the same ingredient.
    static bool extends(const QString &a, const QString &b);
    static bool namesKnown(const QString &key, const QSet<QString> &known);

    friend bool operator==(const IngredientPick &, const IngredientPick &) = default;
};
