#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "kitchen/Ingredient.h"

class Note;
struct ExtractedRecipe;

// A recipe read from a note's text: headings in English, Spanish and German (with or without
// "#", a trailing ":" or bold), numbered or bulleted lists, "Step 1" lines, a servings line
// anywhere; without headings, lines are sorted by their form. Pure; safe on any thread.
struct Recipe
{
    struct Step
    {
        int id = 0; // the position in `steps`
        QString text;
        std::optional<double> minutes;
        friend bool operator==(const Step &, const Step &) = default;
    };

    QString title;
    std::optional<int> servings;
    QList<Ingredient> ingredients;
    QList<Step> steps;

    // Never fails: a text with nothing recognisable gives no servings, ingredients or steps.
    static Recipe parsing(const QString &title, const QString &text);
    // The recipe the language model read: its ingredient lines cleaned and read, its steps as
    // written with their durations. Its verdict on being a recipe plays no part.
    static Recipe fromReading(const QString &title, const ExtractedRecipe &reading);
    // The text of a new recipe note.
    static QString templateText();
    // A recipe tag ("#recipes/dinner", "#cooking") or a recipe folder ("Family/Recipes").
    static bool isTaggedRecipe(const Note &note);
    // Tagged, or judged a recipe by the model's reading of this very text.
    static bool isRecipe(const Note &note);
    // A cheap look at whether a text may be a recipe, before anything costlier asks.
    static bool mightBeRecipe(const QString &title, const QString &text);
    // The duration a step's text names, in minutes ("Bake 20–25 min." gives 25).
    static std::optional<double> minutes(const QString &text);
    // A line with every "**", "__" and object replacement character taken out, trimmed.
    static QString cleaned(const QString &line);

    static const QStringList &ingredientHeadings();
    static const QStringList &stepHeadings();
    static const QStringList &recipeWords();

    friend bool operator==(const Recipe &, const Recipe &) = default;
};
