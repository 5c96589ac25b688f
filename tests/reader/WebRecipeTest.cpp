/*
 * Feeds small hand-written HTML pages to WebRecipe::parse and compares the title, yield, time,
 * steps, site, author and photo it finds, then the Markdown and JSON made from them. Three of the
 * tests are tables whose rows hold an input and the value expected, with an empty optional where
 * nothing may be found. Two helpers wrap JSON in a page, so that rows need only the JSON itself.
 * One result goes on through markdown() into Recipe::parsing, which ties the layout of the note to
 * the reader of recipe notes. The tests share no state and can run in any order.
 */
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kitchen/Recipe.h"
#include "reader/WebRecipe.h"

namespace {

// Each block gets a script element of its own, so a row can put a broken or unrelated block before
// the good one. Blocks go in unescaped: a block with a closing script tag in it would end its
// element early.
QString page(const QStringList &blocks)
{
    QString html = "<html><head>";
    for (const QString &b : blocks)
        html += "<script type=\"application/ld+json\">" + b + "</script>";
    return html + "</head><body></body></html>";
}

// For pages with a single object. The result is still an optional, empty when the object isn't
// taken as a recipe, so callers look at it before they read fields.
std::optional<WebRecipe> one(const QString &object, const std::optional<QUrl> &url = std::nullopt)
{
    return WebRecipe::parse(page({object}), url);
}

} // namespace

// An empty title means that parse must return nothing at all. The other rows check that the search
// goes on past blocks that don't parse, objects of another type and recipes without ingredients,
// and that it looks inside graphs, lists and nested objects.
TEST(WebRecipe, FindsTheRecipeObjectWhereverPagesPutIt)
{
    struct Row
    {
        const char *name;
        QStringList blocks;
        std::optional<QString> title;
    };
    // A bare JSON member without braces, spliced into the rows. Rows that expect a title need it,
    // as a recipe with an empty ingredient list is passed over: of "Empty" and "Full", "Full" is
    // returned.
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
        // Stops the test when only one side has a value, so that below a found recipe means the
        // row has a title too and *row.title can be read.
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

// An empty optional in the servings or time column means the field must be unset, not an empty
// string: "PT0M" and "PT45S" give no time at all, rather than "0 min".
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
    // The letter M depends on its place: "PT1H30M" has minutes after the T, "P1MT20M" has a month
    // before it and gives no time, while "P20M", with no T anywhere, is read as 20 minutes. Blank
    // pieces between line breaks make no step, so "Fry.<br/> <br>Eat." is two steps, not three.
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
        // The fixed part ends with a comma, so row.fields must be at least one whole member with
        // no comma after it. The ingredient is there only so that the object counts as a recipe.
        const auto r = one(R"({"@type":"Recipe","name":"X","recipeIngredient":["a"],)" + row.fields + "}");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->servings, row.servings);
        EXPECT_EQ(r->totalTime, row.time);
        EXPECT_EQ(r->steps, row.steps);
    }
}

// Tags must go before entities are decoded: the other way round, "&lt;b&gt;" would turn into a tag
// and vanish. Decoding runs once, so "&amp;lt;" ends as "&lt;" and not as "<". A surrogate such as
// 0xD800 is no character by itself and is dropped.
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
    // With true, the paragraphs stay apart as lines. Blanks are still collapsed and trimmed within
    // each line, and the last paragraph leaves no line break at the end.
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

    // The values go in by position: title, servings, time, ingredients, steps, address, site,
    // author, photo. A field added in the middle of the struct would shift them. This yield starts
    // with a word, so it is written as it is, without "Serves ".
    WebRecipe bare{"Cookies", QString("Makes 12 cookies"), {}, {"flour"}, {}, {}, {}, {}, {}};
    EXPECT_EQ(bare.markdown(), "# Cookies\n\n#recipe\n\nMakes 12 cookies\n\n## Ingredients\n- flour\n");
    // With neither servings nor time, their line goes together with its blank line, so no gap is
    // left before the ingredients.
    bare.servings.reset();
    EXPECT_EQ(bare.markdown(), "# Cookies\n\n#recipe\n\n## Ingredients\n- flour\n");
}

// A bread page as sites write them: the publisher, the author and the photo as references to other
// nodes of the graph, the site's own name in its meta data, the photo's address relative.
TEST(WebRecipe, KeepsTheAuthorTheSitesNameAndThePhoto)
{
    // This variable hides the function page() within the test. In the meta tag content comes
    // before property, and the two use different quotes, so the reader can't count on one order or
    // one kind of quote.
    const QString page = R"(<html><head><meta content="Field &amp; Notes" property='og:site_name'>
<script type="application/ld+json">{"@context":"https://schema.org","@graph":[
 {"@type":"Organization","@id":"#org","name":"Field Notes Kitchen"},
 {"@type":"Person","@id":"#ada","name":"Ada Baker"},
 {"@type":"Recipe","name":"Country Loaf","recipeYield":"1 loaf","publisher":{"@id":"#org"},
  "author":[{"@id":"#ada"},{"@type":"Person","name":"Ben Crumb"}],
  "image":{"@type":"ImageObject","url":"/pics/loaf (big).jpg"},
  "recipeIngredient":["500 g flour","350 g water"],"recipeInstructions":["Mix.","Bake."]}]}</script>
</head><body></body></html>)";
    const auto r = WebRecipe::parse(page, QUrl("http://127.0.0.1:8000/bread.html"));
    ASSERT_TRUE(r);
    // The publisher is only a reference, so its name comes from the graph node with the same @id.
    // It wins over the og:site_name of the meta tag, which differs on purpose.
    EXPECT_EQ(r->site, "Field Notes Kitchen");
    EXPECT_EQ(r->author, "Ada Baker, Ben Crumb");
    EXPECT_EQ(r->image, QUrl("http://127.0.0.1:8000/pics/loaf (big).jpg"));
    // The yield as the page writes it, after "Serves " as it begins with a number.
    EXPECT_EQ(r->markdown(),
              "# Country Loaf\n\n#recipe\n\nServes 1 loaf\n\n"
              "From [Field Notes Kitchen](http://127.0.0.1:8000/bread.html) \u00B7 Ada Baker, Ben Crumb\n\n"
              "![Country Loaf](http://127.0.0.1:8000/pics/loaf%20%28big%29.jpg)\n\n"
              "## Ingredients\n- 500 g flour\n- 350 g water\n\n## Steps\n1. Mix.\n2. Bake.\n");
    // The note still reads as the recipe: the photo and the source line are no ingredients.
    const Recipe read = Recipe::parsing(r->title, r->markdown());
    ASSERT_EQ(read.ingredients.size(), 2);
    EXPECT_EQ(read.ingredients[0].text(), "500 g flour");
    EXPECT_EQ(read.steps.size(), 2);

    // Without a publisher the site's own name comes before its address; an author as plain text,
    // no photo that isn't on the web.
    const auto plain
        = WebRecipe::parse(QString(page)
                               .replace(R"("publisher":{"@id":"#org"},)", "")
                               .replace(R"([{"@id":"#ada"},{"@type":"Person","name":"Ben Crumb"}])", R"("Ada Baker")")
                               .replace("/pics/loaf (big).jpg", "file:///etc/passwd"),
                           QUrl("http://127.0.0.1:8000/bread.html"));
    // The replacements above work on a copy and must match the page's text exactly: a search text
    // that no longer occurs changes nothing, and shows only as a failed check below.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->site, "Field & Notes");
    EXPECT_EQ(plain->author, "Ada Baker");
    EXPECT_FALSE(plain->image);
    // No address: the author has a line of their own.
    WebRecipe noAddress = *plain;
    // The site is still set, but without an address there is no "From" line to carry the author.
    noAddress.url.reset();
    EXPECT_TRUE(noAddress.markdown().contains("\n\nBy Ada Baker\n\n## Ingredients\n"));
}

TEST(WebRecipe, JsonFormRoundTripsAndRefusesMissingRequiredKeys)
{
    // Every field is filled, so one forgotten in toJson() or fromJson() makes the two recipes
    // differ. Extend this value when the struct gets a new field.
    const WebRecipe full{"T",          QString("2"),   QString("5 min"),
                         {"a"},        {"b"},          QUrl("https://x.example/r"),
                         QString("X"), QString("Ada"), QUrl("https://x.example/r.jpg")};
    EXPECT_EQ(WebRecipe::fromJson(full.toJson()), full);
    const WebRecipe bare{"T", {}, {}, {"a"}, {}, {}, {}, {}, {}};
    // Unset optionals are left out of the object, while steps is written even when empty.
    // QJsonObject returns its keys sorted, hence the alphabetical order here.
    EXPECT_EQ(bare.toJson().keys(), QStringList({"ingredients", "steps", "title"}));
    EXPECT_EQ(WebRecipe::fromJson(bare.toJson()), bare);
    QJsonObject noSteps = bare.toJson();
    noSteps.remove("steps");
    EXPECT_FALSE(WebRecipe::fromJson(noSteps));
    // A number in place of the servings text refuses the whole recipe, though a page's recipeYield
    // may be a number. An optional key may be missing, but not of another type.
    QJsonObject wrongType = bare.toJson();
    wrongType.insert("servings", 4);
    EXPECT_FALSE(WebRecipe::fromJson(wrongType));
    // A photo off the web is dropped, the recipe kept.
    QJsonObject localPhoto = full.toJson();
    localPhoto.insert("image", "file:///etc/passwd");
    ASSERT_TRUE(WebRecipe::fromJson(localPhoto));
    EXPECT_FALSE(WebRecipe::fromJson(localPhoto)->image);
}
