/*
 * Saves articles, recipes and shared items through a real store and clipper, then checks the
 * notes, folders and picture files that result. Pictures and recipe data are downloaded from the
 * local server, while the text of an article comes from `results`, a map from address to
 * extraction answer that a test fills before it saves. SetUp opens the library and waits for it to
 * load, then gives the clipper its page maker, and builds the list on both. The work is
 * asynchronous, so the helpers wait for the callback and hand its value back.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "PageServer.h"
#include "TestSupport.h"
#include "platform/WebFetch.h"
#include "reader/ReadingList.h"
#include "store/NoteStore.h"

namespace {

// A page that is ready as soon as it loads and answers the extraction with what the test set for
// its address: the web engine itself is the application's and is tried there.
class ScriptedPage : public ClipPage
{
public:
    // Takes a copy of the results as they are when the page is made, so a test has to insert an
    // address before its clip starts. The counter is a reference and goes on counting across
    // pages.
    ScriptedPage(ClipPage::Events events, const QHash<QUrl, QString> &results, int &opened)
        : m_events(std::move(events))
        , m_results(results)
    {
        ++opened;
    }
    void load(const QUrl &url, int) override
    {
        m_url = url;
        // Answers on the next turn of the event loop, never from inside load(). The callbacks are
        // captured by copy, so they stay valid even if one of them destroys the page.
        QTimer::singleShot(0, [events = m_events, url, this] {
            // An address without a result acts as a failed load; this text turns up in the
            // failure's description.
            if (m_results.contains(url))
                events.ready();
            else
                events.finished(QStringLiteral("Host not found"), false);
        });
    }
    void stop() override { }
    QUrl url() const override { return m_url; }
    void run(const QString &script, std::function<void(const QVariant &, const QString &)> done) override
    {
        // Any other script the clipper runs gets an empty value and no error, so those steps pass
        // without a real page behind them.
        if (script == ArticleClipper::extractionScript())
            done(m_results.value(m_url), QString());
        else
            done(QVariant(), QString());
    }

private:
    ClipPage::Events m_events;
    QHash<QUrl, QString> m_results;
    QUrl m_url;
};

// Builds the JSON text that the extraction script would return. The site name is fixed, and the
// saved note shows it as the text of its source link.
QString extraction(const QString &title, const QString &markdown)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"title", title}, {"siteName", "Field Notes"}, {"markdown", markdown}}).toJson());
}

class ReadingListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        served = VellTest::homeRoot() + "/served";
        // The widths differ (61, 62 and 63), so each file has its own bytes and a comparison can
        // tell which picture was saved.
        for (int i = 1; i <= 3; ++i)
            VellTest::writeFile(served + QString("/p%1.png").arg(i), PageServer::png(60 + i, 50));
        VellTest::writeFile(served + "/page.html", "<html><body>not a picture</body></html>");
        server.start(VELL_TEST_DATA, served);
        root = VellTest::homeRoot() + "/Library";
        VellTest::writeFile(root + "/Start.md", "# Start\n");
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->openFolder(root);
        // The folder loads in the background; without this wait a test could count notes or look
        // for folders before they are there.
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        clipper.setTimings(3000, 10, 3000);
        // Runs for each page the clipper opens and reads `results` at that moment, so entries
        // added after SetUp are seen too.
        clipper.setPageMaker([this](ClipPage::Events events) {
            return std::make_unique<ScriptedPage>(std::move(events), results, opened);
        });
        list = std::make_unique<ReadingList>(*store, clipper);
    }

    // Turns the callback into a return value. The callback may come at once, as for an address
    // that is refused, or later from the event loop; the optional covers both. If nothing comes
    // within 30 seconds the test is marked as failed and a timedOut failure is returned, so
    // callers still get a value to look at.
    ReadingList::Saved save(const QUrl &url, bool recipe)
    {
        std::optional<ReadingList::Saved> saved;
        const auto done = [&](const ReadingList::Saved &s) {
            saved = s;
        };
        recipe ? list->saveRecipe(url, done) : list->saveArticle(url, done);
        EXPECT_TRUE(VellTest::waitFor([&] { return saved.has_value(); }, std::chrono::seconds(30)));
        return saved.value_or(ArticleClipper::Failure{ArticleClipper::Failure::Kind::timedOut, {}});
    }

    // Looks the note up again by its id to read what the store holds now. The note must still be
    // in the store, as the lookup isn't checked.
    QString textOf(const Note &note) { return store->note(note.id())->loadText(true).value_or(QString()); }

    QString served, root;
    PageServer server;
    // The list is built on the store and the clipper, so it is declared after both: members are
    // destroyed in reverse order and the list has to go first.
    std::unique_ptr<NoteStore> store;
    ArticleClipper clipper;
    QHash<QUrl, QString> results;
    int opened = 0;
    std::unique_ptr<ReadingList> list;
};

} // namespace

TEST_F(ReadingListTest, SavedArticleGoesToReadingWithItsPicturesBesideIt)
{
    const QUrl page = server.url("/posts/bread");
    const QString p1 = server.url("/p1.png").toString(), p2 = server.url("/p2.png").toString();
    // The first picture is linked twice, and the last link is written as a picture but answers
    // with HTML.
    results.insert(page,
                   extraction("Slow Bread",
                              "Intro paragraph long enough to be an article, with words and more words.\n\n"
                              "![one]("
                                  + p1 + ")\n\n![two](" + p2 + ")\n\n![again](" + p1
                                  + ")\n\n"
                                    "![not a picture]("
                                  + server.url("/page.html").toString() + ")\n"));
    const auto saved = save(page, false);
    ASSERT_TRUE(std::holds_alternative<Note>(saved));
    const Note note = std::get<Note>(saved);
    EXPECT_EQ(note.folderPath(), "Reading");
    EXPECT_TRUE(store->folders().contains("Reading"));
    const QString text = textOf(note);
    // The two spaces before the line break are Markdown's hard break, which keeps "Saved" on a
    // line of its own under the source link.
    EXPECT_TRUE(text.startsWith("# Slow Bread\n\n[Field Notes](" + page.toString() + ")  \nSaved "))
        << text.toStdString();
    // A repeated address reuses its number: p1 is 01 in both places and p2 becomes 02. The link
    // has %20 for the space in the title, while the folder on disk has a plain space.
    EXPECT_EQ(text.count("](assets/Slow%20Bread/01.png)"), 2) << text.toStdString();
    EXPECT_EQ(text.count("](assets/Slow%20Bread/02.png)"), 1);
    EXPECT_TRUE(text.contains("](" + server.url("/page.html").toString() + ")")) << "what isn't a picture stays a link";
    EXPECT_EQ(VellTest::readFile(root + "/Reading/assets/Slow Bread/01.png"), VellTest::readFile(served + "/p1.png"));
    // The HTML answer must not leave a file behind under the next number.
    EXPECT_FALSE(QFile::exists(root + "/Reading/assets/Slow Bread/03.png"));
}

TEST_F(ReadingListTest, FailuresCreateNothingAndClipsTakeTurns)
{
    const qsizetype before = store->notes().size();
    // No result is set for this address, so the page is opened and then reports that it failed to
    // load.
    const auto failed = save(server.url("/nowhere"), false);
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(failed));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(failed).description(),
              "The page couldn\u2019t be loaded: Host not found");
    const auto notWeb = save(QUrl("ftp://example.com/a"), false);
    EXPECT_EQ(std::get<ArticleClipper::Failure>(notWeb).kind, ArticleClipper::Failure::Kind::notAWebPage);
    // Here the page loads well, but its text is too short to count as an article.
    results.insert(server.url("/short"), extraction("Short", "Too short."));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(save(server.url("/short"), false)).kind,
              ArticleClipper::Failure::Kind::nothingFound);
    EXPECT_EQ(store->notes().size(), before);
    // The two pages are those for /nowhere and /short; the ftp address is turned down before one
    // is made.
    EXPECT_EQ(opened, 2) << "no page is made for an address that isn't on the web";

    // Three clips asked for at once run one after another, each answered.
    const QString body = QString("A paragraph of an article. ").repeated(5);
    // Counted by reference from the callbacks, so the wait below has to see all three before this
    // local goes away.
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        const QUrl url = server.url(QString("/a%1").arg(i));
        results.insert(url, extraction(QString("A%1").arg(i), body));
        clipper.clip(url, nullptr, [&](const ArticleClipper::Outcome &o) {
            EXPECT_TRUE(std::holds_alternative<ArticleClipper::Article>(o));
            EXPECT_TRUE(clipper.isBusy() || clipper.queued() >= 0);
            ++answered;
        });
    }
    // The event loop hasn't run since the first request, so all three still count as queued.
    EXPECT_EQ(clipper.queued(), 3);
    ASSERT_TRUE(VellTest::waitFor([&] { return answered == 3; }));
}

TEST_F(ReadingListTest, ClipThatNeverBecomesReadyTimesOut)
{
    clipper.setTimings(2000, 10, 200);
    // Replaces the page maker from SetUp. This page calls neither ready nor finished, so the clip
    // can end only through the clipper's own time limit.
    clipper.setPageMaker([](ClipPage::Events events) {
        struct Silent : ClipPage
        {
            void load(const QUrl &, int) override { }
            void stop() override { }
            QUrl url() const override { return {}; }
            void run(const QString &, std::function<void(const QVariant &, const QString &)>) override { }
        };
        Q_UNUSED(events);
        return std::make_unique<Silent>();
    });
    const auto failed = save(server.url("/page.html"), false);
    EXPECT_EQ(std::get<ArticleClipper::Failure>(failed).description(), "The page took too long to load.");
}

TEST_F(ReadingListTest, SavedRecipeFromDataOrAsTaggedArticle)
{
    // No extraction result is set for this address, so clipping it would fail: the note can come
    // only from the recipe data in the downloaded page.
    const auto fromData = save(server.url("/recipe.html"), true);
    ASSERT_TRUE(std::holds_alternative<Note>(fromData));
    const Note recipe = std::get<Note>(fromData);
    EXPECT_EQ(recipe.folderPath(), "Recipes");
    // The source link is named by the host, 127.0.0.1.
    EXPECT_TRUE(
        textOf(recipe).startsWith("# Fluffy Pancakes\n\n#recipe\n\nServes 4 \u00B7 20 min\n\nFrom [127.0.0.1]("))
        << textOf(recipe).toStdString();

    const QUrl article = server.url("/article.html");
    // With no recipe data to use, the page is clipped like an article, and the tag goes between
    // the title and the text.
    results.insert(article, extraction("Slow Bread", QString("Words of the article. ").repeated(6)));
    const auto clipped = save(article, true);
    ASSERT_TRUE(std::holds_alternative<Note>(clipped));
    const QStringList lines = textOf(std::get<Note>(clipped)).split('\n');
    EXPECT_EQ(lines[0], "# Slow Bread");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "#recipe");
    EXPECT_EQ(std::get<Note>(clipped).folderPath(), "Recipes");

    // Neither way works for this address, so the failure is passed on and no note is returned.
    EXPECT_TRUE(std::holds_alternative<ArticleClipper::Failure>(save(server.url("/gone"), true)));
}

TEST_F(ReadingListTest, RecipesFolderPrefersTheFullestFolderNamedForRecipes)
{
    QDir().mkpath(root + "/Recipes");
    // The trailing space is deliberate: the name is matched without it, but the returned path must
    // keep it to name the real folder.
    QDir().mkpath(root + "/Food/Rezepte ");
    VellTest::writeFile(root + "/Recipes/a.md", "# a");
    // Two notes here against one in Recipes, so the nested folder wins over the one at the top.
    for (int i = 0; i < 2; ++i)
        VellTest::writeFile(root + QString("/Food/Rezepte /r%1.md").arg(i), "# r");
    QDir().mkpath(root + "/My recipes");
    // The files were written behind the store's back, so the folder is opened again. The wait also
    // asks for the new folder, since not loading alone doesn't show that it was found.
    store->openFolder(root);
    ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading() && store->folders().contains("Food/Rezepte "); }));
    EXPECT_EQ(list->recipesFolder(), "Food/Rezepte ");
    // The last part of the path is compared as a whole and without regard to case:
    // "Kitchen/Recetas" fits, "My recipes" doesn't.
    EXPECT_TRUE(ReadingList::isRecipeFolderName("Kitchen/Recetas"));
    EXPECT_TRUE(ReadingList::isRecipeFolderName("RECIPES"));
    EXPECT_FALSE(ReadingList::isRecipeFolderName("My recipes"));
}

TEST_F(ReadingListTest, ImportTurnsPendingItemsIntoNotesAndSkipsFailures)
{
    const SharedInbox inbox(VellTest::homeRoot() + "/inbox");
    const auto shared = [&](SharedItem::Kind kind, int minute) {
        SharedItem i;
        i.id = QUuid::createUuid();
        i.kind = kind;
        i.date = QDateTime(QDate(2026, 3, 1), QTime(9, minute), Qt::UTC);
        return i;
    };
    // Has neither address, title nor text, and still becomes a note, under the title "Shared".
    SharedItem bare = shared(SharedItem::Kind::article, 1);
    SharedItem failing = shared(SharedItem::Kind::article, 2);
    // No result is set for this address, so its clip fails and the item has to stay pending.
    failing.url = server.url("/unreachable");
    SharedItem recipe = shared(SharedItem::Kind::recipe, 3);
    recipe.recipe = WebRecipe{"Soup", {}, {}, {"1 leek"}, {}, {}, {}};
    for (const SharedItem &i : {bare, failing, recipe})
        ASSERT_TRUE(inbox.add(i));

    std::optional<QHash<QUuid, QUuid>> made, refused;
    list->importShared(inbox, [&](const QHash<QUuid, QUuid> &m) { made = m; });
    // Asked for before the event loop has run, so the first import is still under way; the answer
    // is an empty map.
    list->importShared(inbox, [&](const QHash<QUuid, QUuid> &m) { refused = m; });
    ASSERT_TRUE(VellTest::waitFor([&] { return made.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(refused && refused->isEmpty()) << "a second import while one runs does nothing";
    // Maps the id of each imported item to the id of its note: the bare item and the recipe,
    // without the failing one.
    EXPECT_EQ(made->size(), 2);
    EXPECT_EQ(inbox.pending().size(), 1);
    EXPECT_EQ(inbox.pending()[0].id, failing.id);
    const auto bareNote = store->note(made->value(bare.id));
    ASSERT_TRUE(bareNote);
    EXPECT_EQ(textOf(*bareNote), "# Shared\n\n\n");
    EXPECT_EQ(list->sharedNote(recipe.id, inbox), made->value(recipe.id));
    EXPECT_EQ(store->note(made->value(recipe.id))->folderPath(), "Recipes");

    // Redone as an article: the recipe note goes to the Trash, a new note takes its place.
    results.insert(server.url("/soup"), extraction("Soup", QString("An article about soup. ").repeated(6)));
    // The recipe was shared without an address. Its done file is rewritten with one, so that there
    // is a page to clip as an article.
    SharedItem again = *inbox.saved(recipe.id);
    again.url = server.url("/soup");
    VellTest::writeFile(inbox.doneFolder() + "/" + SharedInbox::fileName(recipe.id), again.encoded());
    store->saveNow();
    // The outer optional tells whether the callback has come, the inner one whether it brought a
    // note.
    std::optional<std::optional<QUuid>> switched;
    list->switchShared(recipe.id, SharedItem::Kind::article, inbox, [&](std::optional<QUuid> id) { switched = id; });
    ASSERT_TRUE(VellTest::waitFor([&] { return switched.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(switched->has_value());
    // Either outcome will do: the store no longer lists the note, or lists it as trashed.
    const auto before = store->note(made->value(recipe.id));
    EXPECT_TRUE(!before || before->trashed()) << "the earlier note is in the Trash";
    EXPECT_EQ(store->note(**switched)->folderPath(), "Reading");
    // The done record must point to the new note, or a later lookup by the shared item would lead
    // to the old one.
    EXPECT_EQ(inbox.saved(recipe.id)->noteID, **switched);
}

// The reading list's downloads through the one fetcher: an error page's body still counts for a
// page, never for a picture; a page that isn't UTF-8 reads as Latin 1.
TEST_F(ReadingListTest, DownloadsAreBoundedAndStayOnTheWeb)
{
    // Waits for the outcome and gives the page, or nothing when the fetch failed or didn't answer
    // in time.
    const auto fetch = [&](const QUrl &url, WebFetch::Options options = {}) -> std::optional<WebFetch::Page> {
        std::optional<WebFetch::Outcome> got;
        WebFetch::get(url, options, store.get(), [&](const WebFetch::Outcome &o) { got = o; });
        EXPECT_TRUE(VellTest::waitFor([&] { return got.has_value(); }, std::chrono::seconds(20)));
        if (!got || !std::holds_alternative<WebFetch::Page>(*got))
            return std::nullopt;
        return std::get<WebFetch::Page>(*got);
    };
    const auto errorPage = fetch(server.url("/status/404/page.html"));
    ASSERT_TRUE(errorPage) << "an error page's body still counts";
    EXPECT_TRUE(errorPage->body.contains("not a picture"));
    WebFetch::Options pictures;
    // With this set, the 404 status alone is enough to refuse the answer, whatever its body holds.
    pictures.needsSuccess = true;
    EXPECT_FALSE(fetch(server.url("/status/404/p1.png"), pictures));
    EXPECT_EQ(WebFetch::decodeText(fetch(server.url("/latin1"))->body), "<p>Cr\u00e8me br\u00fbl\u00e9e</p>");
    EXPECT_EQ(fetch(server.url("/redirect/p1.png"))->finalUrl, server.url("/p1.png"));
    EXPECT_FALSE(fetch(server.url("/to-file"))) << "a redirect off the web is refused";
    WebFetch::Options small;
    // The limit is 1,048,576 bytes. A larger body gives no page at all, not a shortened one.
    small.maxBytes = 1024 * 1024;
    EXPECT_FALSE(fetch(server.url("/huge"), small));
}
