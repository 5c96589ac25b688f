/*
 * Checks how an ingredient line is split into amount, unit and name, and how these are printed,
 * scaled and turned into a key for comparing. Printing works from the parsed parts and not from
 * the original line, so the tables list both the parts and the text that comes back.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kitchen/Ingredient.h"

namespace {

// One line and what it should give. An empty amount or unit means that none was read, which
// differs from an amount of 0.
struct Reading
{
    const char *line;
    std::optional<double> amount;
    std::optional<QString> unit;
    QString name;
    QString text;
};

} // namespace

TEST(Ingredient, ReadsLinesAsTheTableSays)
{
    // An amount may lead the line or follow an "x" at its end, but a leading one wins: "2 eggs x
    // 3" keeps "x 3" in the name. A fraction over zero gives no amount, and "cup" is then the
    // name, not a unit. Filler words such as "of" and "de" are dropped after a unit, even two in a
    // row.
    const Reading rows[] = {
        {"1 1/2 cups flour", 1.5, "cups", "flour", "1 ½ cups flour"},
        {"2,5 kg Kartoffeln", 2.5, "kg", "Kartoffeln", "2 ½ kg Kartoffeln"},
        {"½ tsp salt", 0.5, "tsp", "salt", "½ tsp salt"},
        {"1½ cups of milk", 1.5, "cups", "milk", "1 ½ cups milk"},
        {"200 g de harina", 200, "g", "harina", "200 g harina"},
        {"2 Tbsp. butter", 2, "Tbsp", "butter", "2 Tbsp butter"},
        {"3 eggs", 3, std::nullopt, "eggs", "3 eggs"},
        {"Eggs x 3", 3, std::nullopt, "Eggs", "3 Eggs"},
        {"Eggs × 3", 3, std::nullopt, "Eggs", "3 Eggs"},
        {"x 3", 3, std::nullopt, "", "3 "},
        {"Salt", std::nullopt, std::nullopt, "Salt", "Salt"},
        {"2", 2, std::nullopt, "", "2 "},
        {"1/0 cup", std::nullopt, std::nullopt, "cup", "cup"},
        {"", std::nullopt, std::nullopt, "", ""},
        {"   \t ", std::nullopt, std::nullopt, "", ""},
        {"2 eggs x 3", 2, std::nullopt, "eggs x 3", "2 eggs x 3"},
        {"1 ½ cups of de azúcar", 1.5, "cups", "azúcar", "1 ½ cups azúcar"},
        {"⅛ tsp nutmeg", 0.125, "tsp", "nutmeg", "0.1 tsp nutmeg"},
    };
    for (const Reading &row : rows) {
        SCOPED_TRACE(row.line);
        const Ingredient i = Ingredient::parsing(QString::fromUtf8(row.line));
        // Exact comparison works because the fractions here, such as 1.5 and 0.125, have exact
        // binary forms.
        EXPECT_EQ(i.amount, row.amount);
        EXPECT_EQ(i.unit, row.unit);
        EXPECT_EQ(i.name, row.name);
        EXPECT_EQ(i.text(), row.text);
    }
    EXPECT_FALSE(Ingredient::parsing(u"Salt").quantity());
}

TEST(Ingredient, PrintsAmountsWithFractionGlyphs)
{
    // From 10 up, amounts print as whole numbers, so 10.5 gives 11. Below that, a value close to a
    // whole number or a glyph snaps to it: 2.98 to 3, 2.7 to 2 ⅔. The rest get one decimal: 0.6 is
    // too far from ⅔ and stays 0.6.
    const std::pair<double, const char *> rows[] = {
        {0.5, "½"},   {1.5, "1 ½"}, {2.5, "2 ½"}, {0.33, "⅓"},  {2.7, "2 ⅔"}, {2.98, "3"}, {9.99, "10"}, {1.1, "1.1"},
        {0.6, "0.6"}, {0.9, "0.9"}, {12.4, "12"}, {250, "250"}, {10.5, "11"}, {2.04, "2"}, {0.01, "0"},  {0.125, "0.1"},
    };
    for (const auto &[amount, printed] : rows) {
        SCOPED_TRACE(amount);
        EXPECT_EQ(Ingredient::format(amount), QString::fromUtf8(printed));
    }
}

TEST(Ingredient, ScalesAndKeysByItsName)
{
    EXPECT_EQ(Ingredient::parsing(u"1 1/2 cups flour").scaled(2).text(), "3 cups flour");
    EXPECT_EQ(Ingredient::parsing(u"Salt").scaled(2), Ingredient::parsing(u"Salt"));
    // The amount isn't part of the key, so 6 tomatoes match 2.
    EXPECT_EQ(Ingredient::parsing(u"2 Tomatoes").scaled(3).key(), Ingredient::parsing(u"2 Tomatoes").key());

    // Case, accents and bracketed notes are removed and plural endings cut by rule, so a key need
    // not be a word ("grap"), while "gas" keeps its s. A name can also end up with an empty key.
    const std::pair<const char *, const char *> keys[] = {
        {"Tomatoes (ripe)", "tomato"},
        {"Eggs", "egg"},
        {"Peas", "pea"},
        {"pies", "pie"},
        {"gas", "gas"},
        {"grapes", "grap"},
        {"Crème", "creme"},
        {"Weißbrot", "weissbrot"},
        {"  ÄPFEL ", "apfel"},
        {"(all) of it (yes)", ""},
    };
    for (const auto &[name, key] : keys) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Ingredient::key(QString::fromUtf8(name)), QString::fromUtf8(key));
    }
}
