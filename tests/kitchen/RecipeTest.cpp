/*
 * Checks how plain note text becomes a Recipe, and how a note is told to be one. The first two
 * tests run tables through Recipe::parsing and Recipe::minutes, and the row names say which rule a
 * row stands for. The last goes from the sure signs, a tag or a folder, to the model's published
 * verdict and then to the rough guess made from the text alone. That verdict lives in a static set
 * of keys in RecipeReader, which has to be emptied again after use.
 */
#include <gtest/gtest.h>

#include "KitchenSupport.h"
#include "TestSupport.h"
#include "kitchen/Recipe.h"
#include "kitchen/RecipeReader.h"
#include "notes/Note.h"

namespace {

// One note text and the recipe expected from it. `steps` and `minutes` run in parallel, so a row
// needs one entry in `minutes` for each step, empty where the step names no time.
struct Case
{
    const char *name;
    const char *title;
    const char *text;
    std::optional<int> servings;
    QStringList ingredients; // each as its one-line text
    QStringList steps;
    QList<std::optional<double>> minutes;
};

// Turns ingredients back into single lines, so that a table row can list them as plain strings.
QStringList texts(const QList<Ingredient> &list)
{
    QStringList out;
    for (const Ingredient &i : list)
        out.append(i.text());
    return out;
}

} // namespace

TEST(Recipe, ReadsNotesAsTheTableSays)
{
    // Some rows show more than their name says. In the template the bare markers "- " and "1. "
    // come back as the content "-" and "1.". Without headings, lines with an amount become
    // ingredients and the long sentence a step, while "Salt" ends up in neither. In "Bread" the
    // list numbers are dropped, and "ten minutes" in words gives no duration. Headings work with a
    // colon, in bold or with hash marks.
    const Case rows[] = {
        {"the template",
         "New Recipe",
         "# New Recipe\n\n#recipe\n\nServes 2\n\n## Ingredients\n- \n\n## Steps\n1. ",
         2,
         {"-"},
         {"1."},
         {std::nullopt}},
        {"sections",
         "Cake",
         "## Ingredients\n- 2 eggs\n- 200 g flour\n## Steps\n1. Mix.\n2. Bake 20–25 min.",
         std::nullopt,
         {"2 eggs", "200 g flour"},
         {"Mix.", "Bake 20–25 min."},
         {std::nullopt, 25}},
        {"spanish headings",
         "Tortilla",
         "Ingredientes:\n- 4 huevos\n- 2 patatas\n\nModo de preparación:\n1. Batir los huevos.",
         std::nullopt,
         {"4 huevos", "2 patatas"},
         {"Batir los huevos."},
         {std::nullopt}},
        {"a longer line is no heading",
         "Pasta",
         "Ingredients for the sauce\n- 2 tomatoes\n\nIngredients for the pasta:\n- 200 g penne",
         std::nullopt,
         {"200 g penne"},
         {},
         {}},
        {"a tag line is skipped", "Soup", "#Ingredients\n- 1 onion", std::nullopt, {"1 onion"}, {}, {}},
        {"a short servings line is used up", "Stew", "Serves 4\n## Ingredients\n- 1 kg beef", 4, {"1 kg beef"}, {}, {}},
        {"a long servings line is content too",
         "Roast",
         "Serves 4 as a main course or 6 as a starter\n## Ingredients\n- 1 chicken",
         4,
         {"1 chicken"},
         {},
         {}},
        {"a servings word too far from its number",
         "Cookies",
         "Makes about 12 cookies\n## Ingredients\n- 2 eggs",
         std::nullopt,
         {"2 eggs"},
         {},
         {}},
        {"step-number lines join what follows",
         "Meringue",
         "Step 1\nWhisk the eggs\nwith the sugar\n\nFold in flour",
         std::nullopt,
         {},
         {"Whisk the eggs with the sugar", "Fold in flour"},
         {std::nullopt, std::nullopt}},
        {"no headings: sorted by form",
         "Pancakes",
         "2 eggs\n1 cup milk\nSalt\nWhisk everything together in a large bowl until smooth, then let the batter rest "
         "while the pan heats up.",
         std::nullopt,
         {"2 eggs", "1 cup milk"},
         {"Whisk everything together in a large bowl until smooth, then let the batter rest while the pan heats "
          "up."},
         {std::nullopt}},
        {"steps after ingredients without a heading",
         "Bread",
         "## Ingredients\n1. 500 g flour\n2. Knead the dough for ten minutes on a floured board until it is smooth",
         std::nullopt,
         {"500 g flour"},
         {"Knead the dough for ten minutes on a floured board until it is smooth"},
         {std::nullopt}},
        {"bold headings, images and links",
         "Salad",
         "**Zutaten**\n- 1 Gurke\n![photo](a.png)\nhttps://example.com/salad\n**Zubereitung**\n- Schneiden.",
         std::nullopt,
         {"1 Gurke"},
         {"Schneiden."},
         {std::nullopt}},
    };
    for (const Case &row : rows) {
        SCOPED_TRACE(row.name);
        // The title is passed in and comes back unchanged; it isn't taken from the text.
        const Recipe r = Recipe::parsing(row.title, QString::fromUtf8(row.text));
        EXPECT_EQ(r.title, row.title);
        EXPECT_EQ(r.servings, row.servings);
        EXPECT_EQ(texts(r.ingredients), row.ingredients);
        QStringList steps;
        QList<std::optional<double>> minutes;
        for (const Recipe::Step &s : r.steps) {
            // Ids count from 0 in the order of the steps. `steps` holds only the earlier ones at
            // this point, so its size is the id expected next.
            EXPECT_EQ(s.id, steps.size());
            steps.append(s.text);
            minutes.append(s.minutes);
        }
        EXPECT_EQ(steps, row.steps);
        EXPECT_EQ(minutes, row.minutes);
    }
}

TEST(Recipe, ReadsDurationsOfSteps)
{
    // Results are in minutes: 30s gives 0.5 and 2 hrs gives 120. A range counts with its upper
    // end, so "10 a 15 minutos" gives 15, and a decimal comma is read like a point. A number
    // without a unit of time, as in "200 degrees", gives nothing.
    const std::pair<const char *, std::optional<double>> rows[] = {
        {"Bake 1 hour 30 minutes", 60},
        {"Rest 30s", 0.5},
        {"Simmer 2 hrs", 120},
        {"Cocer 10 a 15 minutos", 15},
        {"Preheat to 200 degrees", std::nullopt},
        {"Bake 10 to 15 minutes", 15},
        {"10 bis 15 Minuten backen", 15},
        {"Cook 2,5 min", 2.5},
    };
    for (const auto &[text, minutes] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Recipe::minutes(QString::fromUtf8(text)), minutes);
    }
}

TEST(Recipe, TellsRecipesByTagsFoldersAndTheModelsReading)
{
    struct Row
    {
        const char *text;
        const char *folder;
        bool recipe;
    };
    // A tag below a recipe tag counts, as in Rezepte/Kuchen, but a longer word that merely begins
    // with one, as in recipe-ideas, doesn't. For folders, the inner one of "Family/Recetas" is
    // enough.
    const Row rows[] = {
        {"# Cake\n#Rezepte/Kuchen", "", true}, {"# Cake", "Cooking", true},   {"# Cake", "Family/Recetas", true},
        {"# Ideas\n#recipe-ideas", "", false}, {"# Plain", "Reading", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Recipe::isTaggedRecipe(noteWith(row.text, row.folder)), row.recipe);
    }

    const Note untagged = noteWith("# Soup\n2 carrots\n1 onion");
    EXPECT_FALSE(Recipe::isRecipe(untagged));
    // Publishing the note's key is all that changes between the two checks, so the second answer
    // rests on the model's verdict and not on the text.
    RecipeReader::setKnownRecipeKeys({RecipeReader::key(untagged)});
    EXPECT_TRUE(Recipe::isRecipe(untagged));
    // Left in place, the key would still mark this text as a recipe in later tests of the same
    // process.
    RecipeReader::setKnownRecipeKeys({});

    EXPECT_TRUE(Recipe::mightBeRecipe({}, "2 eggs\n1 cup milk\nSalt\n"));
    // Only "2 eggs" looks like an ingredient with an amount. The heading and the line with an @
    // contain digits too, but they don't tip the balance. One line of 30000 digits is turned down
    // as well.
    EXPECT_FALSE(Recipe::mightBeRecipe({}, "2 eggs\nSalt\nPepper\n# 1 heading\nmail me @ 3"));
    EXPECT_FALSE(Recipe::mightBeRecipe({}, QString(30000, u'1')));
}
