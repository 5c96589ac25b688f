// Sorting shared pages into recipes and articles, against pages and a language model served on
// 127.0.0.1 by the tests' own server.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "PageServer.h"
#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/LanguageModel.h"
#include "platform/WebFetch.h"
#include "reader/SharedPage.h"

namespace {

using Kind = SharedItem::Kind;

// The ingredient inside the script must not be seen, so the three list lines alone make this a
// recipe. They also bring a leading dash and a fraction to cope with, and the title an entity to
// decode.
const char *const soupPage
    = "<html><head><title>Lentil &amp; Lemon Soup</title><style>li{}</style></head><body>"
      "<script>var note = \"1 cup sugar\";</script><h1>Lentil soup</h1>"
      "<ul><li>200 g lentils</li><li> - 1 tbsp oil</li><li>½ cup water</li></ul><p>Stir.</p></body></html>";

// Serves its own small pages next to the fixture ones. The `context` object is handed to each read
// and fetch as their owner on the test's side.
class SharedPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        served = VellTest::homeRoot() + "/served";
        VellTest::writeFile(served + "/soup.html", soupPage);
        // The title element holds just a space, which has to count as no title.
        VellTest::writeFile(served + "/essay.html",
                            "<html><head><title> </title></head><body><p>On walking.</p></body></html>");
        server.start(VELL_TEST_DATA, served);
    }

    // Waits for the callback and returns its page. If none comes within 15 seconds the test is
    // marked as failed and an empty page is returned, so callers need no check of their own.
    SharedPage read(const std::optional<QUrl> &url, const std::optional<QString> &title,
                    const std::optional<QString> &text)
    {
        std::optional<SharedPage> page;
        SharedPage::read(url, title, text, 5, &context, [&](const SharedPage &p) { page = p; });
        EXPECT_TRUE(VellTest::waitFor([&] { return page.has_value(); }, std::chrono::seconds(15)));
        return page.value_or(SharedPage{});
    }

    // Asks the test's server which questions the model has been sent so far, the latest at the
    // end.
    QJsonArray modelRequests()
    {
        std::optional<QByteArray> body;
        WebFetch::get(server.url("/model-asked"), {}, &context, [&](const WebFetch::Outcome &o) {
            const auto *page = std::get_if<WebFetch::Page>(&o);
            // A failed fetch gives an empty body instead of none, so the wait ends and the caller
            // sees an empty array.
            body = page ? page->body : QByteArray();
        });
        EXPECT_TRUE(VellTest::waitFor([&] { return body.has_value(); }));
        return QJsonDocument::fromJson(body.value_or(QByteArray())).array();
    }

    QString served;
    PageServer server;
    QObject context;
};

} // namespace

TEST(SharedPageWords, AddressTitleOrThreeShortIngredientLinesMakeARecipe)
{
    const QString three = "200 g flour\n- 2 tbsp sugar\n\u00BD cup milk";
    // At 73 characters, it brings the three ingredient lines it is added to up to 84, 85 and 83.
    const QString longLine = QString(" and then some more words to make this line much longer than it should be");
    struct Case
    {
        const char *name;
        std::optional<QUrl> url;
        std::optional<QString> title;
        QString text;
        bool recipe;
    };
    // Three lines with an amount and a known unit are needed, so "3 eggs" leaves its case at two.
    // The line of 79 is "1 cup milk", 10 characters, with 69 dots after it; together with the long
    // lines of 83 and more this brackets the length limit. In the last case 400 lines of prose
    // push all the ingredients past the part that is read.
    const Case cases[] = {
        {"recipe in the address", QUrl("https://example.com/Recipes/42"), std::nullopt, "", true},
        {"recipe word in the title, any case", std::nullopt, QString("Mi RECETA favorita"), "", true},
        {"nothing to go by", QUrl("https://example.com/post"), QString("A walk"), "Some prose.", false},
        {"three ingredient lines", std::nullopt, std::nullopt, three, true},
        {"bullets, blanks and a fraction count", std::nullopt, std::nullopt,
         "  \u2022 1,5 kg potatoes\n* 3 cloves garlic\n\u2153 cup oil\n", true},
        {"two lines are not enough", std::nullopt, std::nullopt, "200 g flour\n2 tbsp sugar\nSome prose", false},
        {"a word that is not a unit", std::nullopt, std::nullopt, "200 g flour\n2 tbsp sugar\n3 eggs", false},
        {"no word boundary after the unit", std::nullopt, std::nullopt, "200 grams\n2 tbspx\n1 cupful", false},
        {"long lines are prose", std::nullopt, std::nullopt,
         QString("200 g flour%1\n2 tbsp sugar%1\n1 cup milk%1").arg(longLine), false},
        {"a 79-character line still counts", std::nullopt, std::nullopt,
         "200 g flour\n2 tbsp sugar\n1 cup milk" + QString(79 - 10, u'.'), true},
        {"only the first 400 lines are read", std::nullopt, std::nullopt, QString("prose\n").repeated(400) + three,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SharedPage::looksLikeRecipe(c.url, c.title, c.text), c.recipe);
    }
}

TEST(SharedPageWords, VisibleTextAndTitleElement)
{
    // Each block ends a line, and the contents of title, style and script are left out. The space
    // before the dash is trimmed, but the dash stays, so the recipe check has to allow for it.
    EXPECT_EQ(SharedPage::visibleText(soupPage), "Lentil soup\n200 g lentils\n- 1 tbsp oil\n\u00BD cup water\nStir.");
    // A line break element splits a line too, while text inside svg and noscript is dropped
    // without leaving an empty line.
    EXPECT_EQ(SharedPage::visibleText("<div>a<br/>b</div><svg><text>x</text></svg><h2>c</h2><noscript>d</noscript>"
                                      "<table><tr><td>e &amp; f</td></tr></table>"),
              "a\nb\nc\ne & f");
    EXPECT_EQ(SharedPage::titleElement(soupPage), "Lentil & Lemon Soup");
    // The tag is found in any letter case and with attributes, and a line break inside it becomes
    // a space.
    EXPECT_EQ(SharedPage::titleElement("<TITLE lang=en>Two\nlines</TITLE>"), "Two lines");
    EXPECT_EQ(SharedPage::titleElement("<title> </title>"), std::nullopt);
    EXPECT_EQ(SharedPage::titleElement("<p>no title</p>"), std::nullopt);
}

TEST_F(SharedPageTest, WithoutAModelTheRecipeDataThenTheWordsDecide)
{
    // Nothing is expected to listen on port 1, so the download fails without leaving this machine.
    const QUrl unreachable("http://127.0.0.1:1/recipe");
    struct Case
    {
        const char *name;
        std::optional<QUrl> url;
        std::optional<QString> title;
        std::optional<QString> text;
        Kind kind;
        QString decidedBy;
        std::optional<QString> pageTitle;
    };
    // Recipe data settles the kind and also the title: "Fluffy Pancakes" replaces the shared one.
    // When the words decide, it is the other way round, and a given title such as "Mine" beats the
    // page's title element. The text "not used" shows that a downloaded page takes the place of
    // the text that came with it.
    const Case cases[] = {
        {"recipe data, named by the recipe", server.url("/recipe.html"), QString("Shared title"), std::nullopt,
         Kind::recipe, SharedPage::byRecipeData, QString("Fluffy Pancakes")},
        {"ingredient lines of the page, titled by its title element", server.url("/soup.html"), std::nullopt,
         QString("not used"), Kind::recipe, SharedPage::byWords, QString("Lentil & Lemon Soup")},
        {"an error page is still read", server.url("/status/404/soup.html"), std::nullopt, std::nullopt, Kind::recipe,
         SharedPage::byWords, QString("Lentil & Lemon Soup")},
        {"the given title wins over the page's", server.url("/soup.html"), QString("Mine"), std::nullopt, Kind::recipe,
         SharedPage::byWords, QString("Mine")},
        {"an empty title element gives none", server.url("/essay.html"), std::nullopt, std::nullopt, Kind::article,
         SharedPage::byWords, std::nullopt},
        // The address has "recipe" in it: the download fails, the words of the address decide.
        {"a failed download uses what was given", unreachable, QString("Dinner"), QString("prose"), Kind::recipe,
         SharedPage::byWords, QString("Dinner")},
        {"without an address the given text is read", std::nullopt, QString("Notes"),
         QString("200 g flour\n2 tbsp sugar\n1 cup milk"), Kind::recipe, SharedPage::byWords, QString("Notes")},
        {"nothing given at all", std::nullopt, std::nullopt, std::nullopt, Kind::article, SharedPage::byWords,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedPage page = read(c.url, c.title, c.text);
        EXPECT_EQ(page.kind, c.kind);
        EXPECT_EQ(page.decidedBy, c.decidedBy);
        EXPECT_EQ(page.title, c.pageTitle);
        // A structured recipe comes along only when recipe data decided; the words give a kind and
        // nothing more.
        EXPECT_EQ(page.recipe.has_value(), c.decidedBy == SharedPage::byRecipeData);
    }
    EXPECT_EQ(read(server.url("/recipe.html"), {}, {}).recipe->ingredients, QStringList({"2 eggs", "1 cup flour"}));
}

TEST_F(SharedPageTest, TheModelDecidesBeforeTheWordsWhenItAnswers)
{
    // Points the model at the test's server. This has to be set before the first read, or the
    // words would decide.
    Defaults::standard().setString(LanguageModel::serverKey, server.url("/").toString());
    struct Case
    {
        const char *name;
        QString title;
        QString text;
        Kind kind;
        QString decidedBy;
    };
    // The text tells the test's server how to answer. "Una receta" is a recipe by its words, so
    // the second case shows that the model overrules them, and the third that they count again
    // once the model fails.
    const Case cases[] = {
        {"the model says recipe", "Dinner", "says-recipe", Kind::recipe, SharedPage::byModel},
        {"the model says article over recipe words", "Una receta", "says-article", Kind::article, SharedPage::byModel},
        {"a failing model leaves it to the words", "Una receta", "model-fails", Kind::recipe, SharedPage::byWords},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedPage page = read(std::nullopt, c.title, c.text);
        EXPECT_EQ(page.kind, c.kind);
        EXPECT_EQ(page.decidedBy, c.decidedBy);
        EXPECT_EQ(page.title, c.title);
        // The model settles the kind alone, so there is no recipe to go with its answer.
        EXPECT_FALSE(page.recipe);
    }

    // The question as the model gets it: the instructions, a Boolean answer, the title and at most
    // 2,500 characters of text.
    const QString longText = "says-recipe" + QString(3000, u'x');
    EXPECT_EQ(read(std::nullopt, QString("Long"), longText).decidedBy, SharedPage::byModel);
    const QJsonArray asked = modelRequests();
    // One question for each of the three cases, the failing one included, and one for the long
    // text.
    ASSERT_EQ(asked.size(), 4);
    const QJsonObject last = asked.last().toObject();
    const QJsonArray messages = last.value("messages").toArray();
    EXPECT_EQ(messages.first().toObject().value("content").toString(), SharedPage::modelInstructions);
    EXPECT_EQ(messages.last().toObject().value("content").toString(), "Title: Long\n\n" + longText.left(2500));
    EXPECT_EQ(last.value("response_format")["json_schema"]["schema"]["properties"]["isRecipe"]["type"].toString(),
              "boolean");

    // Nothing to ask about: the model isn't asked.
    EXPECT_EQ(read(std::nullopt, QString(), QString()).decidedBy, SharedPage::byWords);
    // The count hasn't moved since the long text, which proves that the empty item was never sent.
    EXPECT_EQ(modelRequests().size(), 4);
}

TEST_F(SharedPageTest, AModelThatDoesNotAnswerIsGivenUpAfterSixSeconds)
{
    Defaults::standard().setString(LanguageModel::serverKey, server.url("/").toString());
    std::optional<SharedPage> page;
    // Called directly, because the fixture's read() would wait for the answer and leave no chance
    // to look halfway.
    SharedPage::read(std::nullopt, QString("Receta"), QString("model-hangs"), 5, &context,
                     [&](const SharedPage &p) { page = p; });
    // Not before its time is up, and not long after.
    VellTest::spin(std::chrono::milliseconds(4000));
    // Still undecided after 4 seconds; the wait below allows 6 more, so the model must be given up
    // between 4 and about 10 seconds.
    EXPECT_FALSE(page);
    ASSERT_TRUE(VellTest::waitFor([&] { return page.has_value(); }, std::chrono::seconds(6)));
    EXPECT_EQ(page->decidedBy, SharedPage::byWords);
    // "Receta" in the title is all the words have to go by once the model is given up.
    EXPECT_EQ(page->kind, Kind::recipe);
}
