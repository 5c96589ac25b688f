#include <QJsonDocument>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "reader/WebRecipe.h"

namespace {

QString page(const QStringList &blocks)
{
    QString html = "<html><head>";
    for (const QString &b : blocks)
        html += "<script type=\"application/ld+json\">" + b + "</script>";
    return html + "</head><body></body></html>";
}

std::optional<WebRecipe> one(const QString &object, const std::optional<QUrl> &url = std::nullopt)
{
    return WebRecipe::parse(page({object}), url);
}

} // namespace

TEST(WebRecipe, FindsTheRecipeObjectWhereverPagesPutIt)
{
    struct Row
    {
        const char *name;
        QStringList blocks;
        std::optional<QString> title;
    };
    const QString ingredients = R"("recipeIngredient":["1 egg"])";
    const Row rows[] = {
        {"organization first, graph second",
         {R"({"@type":"Organization","name":"Org"})",
          R"({"@graph":[{"@type":"WebPage","name":"Page"},{"@type":"Recipe","name":"Soup",)" + ingredients + "}]}"},
         "Soup"},
        {"lower-case type", {R"({"@type":"recipe","name":"A",)" + ingredients + "}"}, "A"},
        {"type list", {R"({"@type":["Recipe","NewsArticle"],"name":"B",)" + ingredients + "}"}, "B"},
        {"how-to is no recipe", {R"({"@type":"HowTo","name":"C",)" + ingredients + "}"}, std::nullopt},
        {"main entity of page",
         {R"({"@type":"WebPage","mainEntityOfPage":{"@type":"Recipe","name":"D",)" + ingredients + "}}"},
         "D"},
        {"item list item",
         {R"({"@type":"ItemList","itemListElement":[{"item":{"@type":"Recipe","name":"E",)" + ingredients + "}}]}"},
         "E"},
        {"first without ingredients, later complete",
         {R"({"@type":"Recipe","name":"Empty","recipeIngredient":[]})",
          R"({"@type":"Recipe","name":"Full",)" + ingredients + "}"},
         "Full"},
        {"empty recipeIngredient doesn't fall back",
         {R"({"@type":"Recipe","name":"F","recipeIngredient":[],"ingredients":["x"]})"},
         std::nullopt},
        {"broken JSON is skipped", {"{not json", R"({"@type":"Recipe","name":"G",)" + ingredients + "}"}, "G"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto recipe = WebRecipe::parse(page(row.blocks), std::nullopt);
        ASSERT_EQ(recipe.has_value(), row.title.has_value());
        if (recipe) {
            EXPECT_EQ(recipe->title, *row.title);
        }
    }
    // Single quotes around the type, and a type attribute in capitals.
    const QString quoted
        = "<SCRIPT TYPE='application/ld+json'>{\"@type\":\"Recipe\",\"name\":\"H\"," + ingredients + "}</SCRIPT>";
    EXPECT_EQ(WebRecipe::parse(quoted, std::nullopt)->title, "H");
}

TEST(WebRecipe, ReadsYieldsTimesAndSteps)
{
    struct Row
    {
        const char *name;
        QString fields;
        std::optional<QString> servings;
        std::optional<QString> time;
        QStringList steps;
    };
    const Row rows[] = {
        {"yield list takes the shortest", R"("recipeYield":["4","4 servings"])", "4", {}, {}},
        {"number yield", R"("recipeYield":6)", "6", {}, {}},
        {"portions word dropped", R"("recipeYield":"8 portions")", "8", {}, {}},
        {"the word alone stays", R"("recipeYield":"Servings")", "Servings", {}, {}},
        {"hours and minutes", R"("totalTime":"PT1H30M")", {}, "1 h 30 min", {}},
        {"days and hours", R"("totalTime":"P1DT2H")", {}, "1 d 2 h", {}},
        {"seconds aren't read", R"("totalTime":"PT45S")", {}, {}, {}},
        {"zero minutes", R"("totalTime":"PT0M")", {}, {}, {}},
        {"minutes without a time part", R"("totalTime":"P20M")", {}, "20 min", {}},
        {"a month before the time part", R"("totalTime":"P1MT20M")", {}, {}, {}},
        {"plain text time", R"("totalTime":"45 minutes")", {}, "45 minutes", {}},
        {"one string with breaks",
         R"("recipeInstructions":"Mix.<br>Fry.<br/> <br>Eat.")",
         {},
         {},
         {"Mix.", "Fry.", "Eat."}},
        {"sections without their names",
         R"("recipeInstructions":[{"@type":"HowToSection","name":"Dough","itemListElement":[{"text":"Knead."}]},
            {"@type":"HowToSection","name":"Bake","itemListElement":[{"text":"Bake."}]}])",
         {},
         {},
         {"Knead.", "Bake."}},
        {"a step's name when its text is empty",
         R"("recipeInstructions":[{"@type":"HowToStep","text":"","name":"Rest"}])",
         {},
         {},
         {"Rest"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = one(R"({"@type":"Recipe","name":"X","recipeIngredient":["a"],)" + row.fields + "}");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->servings, row.servings);
        EXPECT_EQ(r->totalTime, row.time);
        EXPECT_EQ(r->steps, row.steps);
    }
}

TEST(WebRecipe, PlainTextDecodesEntitiesAfterDroppingTags)
{
    const std::pair<QString, QString> rows[] = {
        {"Mac &amp; Cheese", "Mac & Cheese"},
        {"1&#8211;2", "1\u20132"},
        {"a&#x2F;b", "a/b"},
        {"a&#xD800;b", "ab"},
        {"&#X41;", "&#X41;"},
        {"&lt;b&gt;", "<b>"},
        {"<b>bold</b>  and\n\tspaced", "bold and spaced"},
        {"&amp;lt;", "&lt;"},
    };
    for (const auto &[in, out] : rows) {
        SCOPED_TRACE(in.toStdString());
        EXPECT_EQ(WebRecipe::plainText(in, false), out);
    }
    EXPECT_EQ(WebRecipe::plainText("<p>One  two</p><p> three </p>", true), "One two\nthree");
}

TEST(WebRecipe, SiteAndNoteText)
{
    const QString base = R"({"@type":"Recipe","name":"Pancakes","recipeYield":"4","totalTime":"PT20M",
        "recipeIngredient":["2 eggs","1 cup flour"],"recipeInstructions":["Mix.","Fry."]})";
    const auto r = one(base, QUrl("https://www.example.com/p"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->site, "example.com");
    EXPECT_EQ(r->markdown(),
              "# Pancakes\n\n#recipe\n\nServes 4 \u00B7 20 min\n\nFrom [example.com](https://www.example.com/p)\n\n"
              "## Ingredients\n- 2 eggs\n- 1 cup flour\n\n## Steps\n1. Mix.\n2. Fry.\n");
    EXPECT_EQ(one(base, QUrl("https://food.example.com/p"))->site, "food.example.com");
    const auto published
        = one(R"({"@type":"Recipe","name":"P","publisher":{"name":"Good Food"},"recipeIngredient":["a"]})",
              QUrl("https://www.example.com/"));
    EXPECT_EQ(published->site, "Good Food");

    WebRecipe bare{"Cookies", QString("Makes 12 cookies"), {}, {"flour"}, {}, {}, {}};
    EXPECT_EQ(bare.markdown(), "# Cookies\n\n#recipe\n\nMakes 12 cookies\n\n## Ingredients\n- flour\n");
    bare.servings.reset();
    EXPECT_EQ(bare.markdown(), "# Cookies\n\n#recipe\n\n## Ingredients\n- flour\n");
}

TEST(WebRecipe, JsonFormRoundTripsAndRefusesMissingRequiredKeys)
{
    const WebRecipe full{"T", QString("2"), QString("5 min"), {"a"}, {"b"}, QUrl("https://x.example/r"), QString("X")};
    EXPECT_EQ(WebRecipe::fromJson(full.toJson()), full);
    const WebRecipe bare{"T", {}, {}, {"a"}, {}, {}, {}};
    EXPECT_EQ(bare.toJson().keys(), QStringList({"ingredients", "steps", "title"}));
    EXPECT_EQ(WebRecipe::fromJson(bare.toJson()), bare);
    QJsonObject noSteps = bare.toJson();
    noSteps.remove("steps");
    EXPECT_FALSE(WebRecipe::fromJson(noSteps));
    QJsonObject wrongType = bare.toJson();
    wrongType.insert("servings", 4);
    EXPECT_FALSE(WebRecipe::fromJson(wrongType));
}
