/*
 * Checks which lines of a note become shopping items. A selection is first widened to whole lines,
 * then each line loses its list marks and is kept or dropped depending on the ingredients already
 * known. The last test runs the whole way from a note through the recipe reader to the finished
 * pick.
 */
#include <gtest/gtest.h>

#include "KitchenSupport.h"
#include "TestSupport.h"
#include "kitchen/IngredientPick.h"
#include "kitchen/RecipeReader.h"
#include "platform/Defaults.h"

namespace {

// Goes through the ingredient parser, so "2 eggs" is known by its name "eggs" and not by the whole
// line.
QList<Ingredient> knownOf(std::initializer_list<const char *> lines)
{
    QList<Ingredient> out;
    for (const char *l : lines)
        out.append(Ingredient::parsing(QString::fromUtf8(l)));
    return out;
}

// Turns "no pick" into an empty list, so a table row can expect {} without telling the two apart.
QStringList pickItems(const std::optional<IngredientPick> &pick)
{
    return pick ? pick->items : QStringList();
}

} // namespace

TEST(IngredientPick, SelectionsCoverWholeLines)
{
    // Lines 0–6, each "lineN" (5 characters and a line feed).
    const QString text = "line0\nline1\nline2\nline3\nline4\nline5\nline6";
    const qsizetype line3 = 18, line6 = 36;
    const struct
    {
        TextRange selection;
        std::pair<int, int> lines;
    } cases[] = {
        {{line3 + 2, line6 - line3 - 2}, {3, 5}}, // ends just after the break that ends line 5
        {{line3 + 2, line6 - line3 - 1}, {3, 6}}, // one character into line 6
        {{line3 + 2, 0}, {3, 3}}, // a caret
        {{-5, 8}, {0, 0}}, // a negative start counts from 0
        {{line6, 1000}, {6, 6}}, // past the end is clamped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selection.location);
        EXPECT_EQ(IngredientPick::lines(text, c.selection), c.lines);
    }
}

TEST(IngredientPick, LinesAreStrippedAndTakenByTheRules)
{
    const QList<Ingredient> some = knownOf({"2 eggs", "200 g flour", "2 cups milk", "salt", "1 red onion"});
    // The known ingredients change the rule. With some known, a line counts if it names one of
    // them, list mark or not, so the oven step is dropped. With none known, list lines count and
    // plain ones don't. Headings and tags are left out.
    const struct
    {
        const char *line;
        QList<Ingredient> known;
        QStringList items;
    } cases[] = {
        {"- [x] 2 eggs", some, {"2 eggs"}},
        {"* **200 g** flour", some, {"200 g flour"}},
        {"1) 2 cups milk", some, {"2 cups milk"}},
        {"+ [ ] salt", some, {"salt"}},
        {"## Ingredients", some, {}},
        {"#shopping", some, {}},
        {"2. Preheat the oven", some, {}},
        {"salt", some, {"salt"}}, // a plain line naming a known ingredient
        {"red onions, chopped", some, {"red onions, chopped"}},
        {"2. Preheat the oven", {}, {"Preheat the oven"}}, // nothing known: list lines only
        {"Preheat the oven", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(pickItems(IngredientPick::fromLines(QString::fromUtf8(c.line), 0, 0, "T", c.known)), c.items);
    }
    // 90 characters may be taken, 91 not; the same text twice is one item.
    const QString ninety = "- salt " + QString(85, u'x');
    // "salt " and 85 more characters make 90; the "- " in front is stripped before the length is
    // measured.
    EXPECT_EQ(pickItems(IngredientPick::fromLines(ninety, 0, 0, "T", {})).size(), 1);
    EXPECT_TRUE(pickItems(IngredientPick::fromLines(ninety + "x", 0, 0, "T", {})).isEmpty());
    const auto twice = IngredientPick::fromLines("- salt\n* salt\n9. out of range", 0, 5, "Soup", {});
    ASSERT_TRUE(twice);
    // Nothing known given: the text's own parse names "salt", so the step line is left out.
    EXPECT_EQ(twice->items, QStringList({"salt"}));
    EXPECT_EQ(twice->recipeTitle, "Soup");
}

TEST(IngredientPick, KeysExtendOnPluralsNotesAndShortFirstWords)
{
    // The first key may add a plural ending, a note after a comma, a number, or a short word in
    // front: "red" passes, "yellow" doesn't. Extra letters alone aren't enough, as "floury" and
    // "egg" show.
    const struct
    {
        const char *a, *b;
        bool extends;
    } cases[] = {
        {"red onion", "onion", true}, {"yellow onion", "onion", false}, {"flour, sifted", "flour", true},
        {"flour 2", "flour", true},   {"floury", "flour", false},       {"tomatoes", "tomato", true},
        {"egg", "eg", false},         {"onion", "onion", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(IngredientPick::extends(c.a, c.b), c.extends);
    }
    EXPECT_TRUE(IngredientPick::namesKnown("eg", {"eg"})); // equal keys always match
}

TEST(IngredientPick, FromANoteAsksTheReaderOnlyForRecipes)
{
    Defaults defaults(VellTest::homeRoot() + "/d.json");
    RecipeReader reader(VellTest::homeRoot() + "/Recipes.json", defaults);
    int asked = 0;
    reader.setAvailability([] { return true; });
    // Only counts and never calls back, so the items below must come from the note's own text and
    // not from an extraction. As the reader is set to available, a count of 0 means that the note
    // wasn't taken for a recipe.
    reader.setExtractor([&](const RecipeReader::Entry &, QObject *, RecipeReader::Done) { ++asked; });

    const QString plain = "# Letter\n\nDear Ann,\nsee you soon.\n";
    EXPECT_FALSE(IngredientPick::from(noteWith(plain), plain, {0, plain.size()}, reader));
    EXPECT_EQ(asked, 0);

    const QString text
        = "# Pancakes\n#recipes\n\n## Ingredients\n- 2 eggs\n- 200 g flour\n\n## Steps\n1. Mix the eggs.\n";
    // Everything is selected, yet the numbered step is left out although it mentions eggs.
    const auto pick = IngredientPick::from(noteWith(text), text, {0, text.size()}, reader);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->items, QStringList({"2 eggs", "200 g flour"}));
    EXPECT_EQ(pick->recipeTitle, "Pancakes");
    EXPECT_EQ(asked, 1);
}
