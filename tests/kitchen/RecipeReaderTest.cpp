/*
 * Checks how RecipeReader has notes read by a language model: which note is asked about next, what
 * an answer leaves behind and what a new reader still knows. Tests built on the fixture give the
 * reader an extractor that only stores the request, then answer it by hand, so the queue can be
 * looked at between two steps. An answer goes from the callback into the results, the recipe file
 * and, where one is set, the synced store. The set of known recipe keys is static, so a test that
 * publishes a key empties the set before it ends.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "KitchenSupport.h"
#include "TestSupport.h"
#include "kitchen/ExtractedRecipe.h"
#include "kitchen/Recipe.h"
#include "kitchen/RecipeReader.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/LanguageModel.h"
#include "store/NoteStore.h"
#include "sync/LocalStore.h"

namespace {

// A reader over a store of its own whose model is a hand of ours: each request waits in `asked`
// until the test answers it.
struct ReaderFixture
{
    NoteStore store{VellTest::homeRoot() + "/lib"};
    Defaults defaults{VellTest::homeRoot() + "/defaults.json"};
    QString path = VellTest::homeRoot() + "/Recipes.json";
    std::unique_ptr<RecipeReader> reader;
    bool available = true;
    // Requests the reader has started and the test hasn't answered, oldest first. Requests the
    // reader still holds back are in its own queue() instead.
    QList<std::pair<RecipeReader::Entry, RecipeReader::Done>> asked;

    ReaderFixture() { makeReader(); }
    // Replaces the reader with a new one over the same file and settings, so what the new one
    // knows must have been stored before. A synced store isn't set again here. Both callbacks
    // capture `this`, so the fixture must stay in place while a reader lives.
    void makeReader()
    {
        reader = std::make_unique<RecipeReader>(path, defaults);
        reader->setAvailability([this] { return available; });
        reader->setExtractor([this](const RecipeReader::Entry &e, QObject *, RecipeReader::Done done) {
            asked.append({e, std::move(done)});
        });
    }
    Note make(const QString &text, const QString &folder = QString()) { return store.create(text, folder); }
    // Looks the note up again by its id, for use after its text has changed in the store. The
    // result is dereferenced unchecked, so the note must still exist.
    Note note(const Note &n) const { return *store.note(n.id()); }
    void answer(const std::optional<ExtractedRecipe> &r)
    {
        // The request is taken out before it is answered, because the callback can start the next
        // queued one at once, and that appends to `asked`. There must be a request waiting.
        auto [entry, done] = asked.takeFirst();
        done(r);
    }
};

// Its tag already marks it as a recipe, so the reader asks the model for the content without a
// verdict.
const QString taggedRecipe = "# Pancakes\n#recipes\n\n## Ingredients\n- 2 eggs\n- 200 g flour\n\n## Steps\n1. Mix.\n";
// Without a tag or headings it only looks like a recipe, so the reader wants a verdict as well.
const QString likelyRecipe = "# Soup\n\n2 carrots\n1 onion\n500 ml stock\nsalt\n";

// Has 300 g of flour where taggedRecipe has 200 g, and two steps where that has one, so a test can
// tell a reading in use from the note's own text.
ExtractedRecipe sampleReading(std::optional<bool> isRecipe)
{
    return ExtractedRecipe{4, {"2 eggs", "300 g flour"}, {"Mix well.", "Bake 20 min."}, isRecipe};
}

} // namespace

TEST(RecipeReader, ReadingsReadAndWriteTheirJsonForm)
{
    const auto bare = ExtractedRecipe::fromJson(R"({"ingredients":["a"],"steps":[]})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->servings, std::nullopt);
    EXPECT_EQ(bare->isRecipe, std::nullopt);
    // Both lists are required, and one step that isn't a string makes the whole reading fail
    // instead of being dropped.
    EXPECT_FALSE(ExtractedRecipe::fromJson(R"({"ingredients":["a"]})"));
    EXPECT_FALSE(ExtractedRecipe::fromJson(R"({"ingredients":["a"],"steps":[1]})"));
    const ExtractedRecipe full = sampleReading(true);
    EXPECT_EQ(ExtractedRecipe::fromJson(full.toJson()), full);
    EXPECT_FALSE(QJsonDocument::fromJson(bare->toJson()).object().contains("servings"));

    // The title comes from the argument, the bold marks and outer blanks go, and the step's
    // minutes are worked out from its text. A verdict of false doesn't keep the content from being
    // converted.
    const Recipe r = Recipe::fromReading("Cake", ExtractedRecipe{2, {" **200 g** flour "}, {"Bake 25 min."}, false});
    EXPECT_EQ(r.title, "Cake");
    EXPECT_EQ(r.servings, 2);
    EXPECT_EQ(r.ingredients, QList<Ingredient>{Ingredient::parsing(u"200 g flour")});
    ASSERT_EQ(r.steps.size(), 1);
    EXPECT_EQ(r.steps[0].minutes, 25);
}

TEST(RecipeReader, UnavailableModelReadsNothingButRecipesStillParse)
{
    ReaderFixture t;
    t.available = false;
    const Note n = t.make(taggedRecipe);
    t.reader->read(n);
    t.reader->notesChanged(t.store);
    EXPECT_TRUE(t.reader->queue().isEmpty());
    EXPECT_TRUE(t.reader->reading().isEmpty());
    EXPECT_FALSE(t.reader->isScreeningPending());
    EXPECT_EQ(t.reader->recipe(n).ingredients.size(), 2);
}

TEST(RecipeReader, ReadsOneAtATimeAndExplicitRequestsGoFirst)
{
    ReaderFixture t;
    // The three notes have different texts, so that each has a reading of its own.
    const Note a = t.make(taggedRecipe), b = t.make(likelyRecipe), c = t.make(taggedRecipe + "more\n");
    t.reader->read(a);
    ASSERT_EQ(t.asked.size(), 1);
    EXPECT_TRUE(t.reader->isReading(a));
    EXPECT_FALSE(t.asked[0].first.ask); // taggedRecipe: no verdict wanted
    t.reader->read(b);
    t.reader->read(c);
    EXPECT_EQ(t.asked.size(), 1);
    ASSERT_EQ(t.reader->queue().size(), 2);
    // b was asked for before c, yet c stands in front: a later explicit request overtakes those
    // that wait, but not the one already running.
    EXPECT_EQ(t.reader->queue()[0].id, c.id());
    EXPECT_TRUE(t.reader->queue()[1].ask);

    t.answer(sampleReading(std::nullopt));
    EXPECT_FALSE(t.reader->isReading(a));
    ASSERT_EQ(t.asked.size(), 1);
    EXPECT_EQ(t.asked[0].first.id, c.id());
    // The reading is used, kept in the file, and a held reading isn't asked for again.
    EXPECT_EQ(t.reader->recipe(a).ingredients[1], Ingredient::parsing(u"300 g flour"));
    t.reader->read(a);
    // Only b is left waiting, as c moved on to the extractor when a was answered.
    EXPECT_EQ(t.reader->queue().size(), 1);
    t.answer(std::nullopt); // a failed request stores nothing and rejects nothing
    EXPECT_FALSE(t.reader->results().contains(RecipeReader::key(c)));
    EXPECT_FALSE(t.reader->isRejected(c.id()));
    t.answer(ExtractedRecipe{std::nullopt, {}, {}, true});
    // A reading without ingredients or steps is kept, but the note's own text is parsed.
    EXPECT_TRUE(t.reader->results().contains(RecipeReader::key(b)));
    EXPECT_EQ(t.reader->recipe(b).ingredients, Recipe::parsing("Soup", likelyRecipe).ingredients);
    EXPECT_TRUE(RecipeReader::isKnownRecipe(RecipeReader::key(b)));
    EXPECT_TRUE(Recipe::isRecipe(b));

    t.makeReader();
    // The two are a and b. The failed request for c left nothing in the file.
    EXPECT_EQ(t.reader->results().size(), 2);
    EXPECT_EQ(t.reader->recipe(a).steps.size(), 2);
    RecipeReader::setKnownRecipeKeys({});
}

TEST(RecipeReader, NoRecipeIsRejectedForAWeekButCanStillBeAskedFor)
{
    ReaderFixture t;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The clock is held so that the end of the rejection can be hit to the second below.
    Clock::setFixedNow(now);
    Note n = t.make(likelyRecipe);
    t.reader->screen(t.store);
    ASSERT_EQ(t.asked.size(), 1);
    EXPECT_TRUE(t.asked[0].first.ask);
    // The verdict alone decides here: the note is rejected although the reading has an ingredient.
    t.answer(ExtractedRecipe{std::nullopt, {"x"}, {}, false});
    EXPECT_TRUE(t.reader->isRejected(n.id()));
    EXPECT_FALSE(RecipeReader::isKnownRecipe(RecipeReader::key(n)));
    EXPECT_TRUE(
        t.defaults.object(RecipeReader::rejectedKey)->contains(n.id().toString(QUuid::WithoutBraces).toUpper()));

    // A rejection belongs to the note's id and not to its text, so an edit doesn't bring the note
    // back into screening. An explicit read() still goes through.
    t.store.updateText(n.id(), likelyRecipe + "pepper\n", true);
    n = t.note(n);
    t.reader->screen(t.store);
    EXPECT_TRUE(t.asked.isEmpty());
    t.reader->read(n);
    EXPECT_EQ(t.asked.size(), 1);
    t.answer(std::nullopt);

    // Seven days on, the rejection has run out; a fresh reader reads it from the settings.
    t.makeReader();
    EXPECT_TRUE(t.reader->isRejected(n.id()));
    // At exactly rejectionSecs after the verdict the rejection no longer holds, so the end of the
    // span is exclusive.
    Clock::setFixedNow(now.addSecs(RecipeReader::rejectionSecs));
    EXPECT_FALSE(t.reader->isRejected(n.id()));
    Clock::reset();
}

TEST(RecipeReader, ScreeningTakesTaggedNotesAndAtMost25CandidatesAPass)
{
    ReaderFixture t;
    const Note recipe = t.make(taggedRecipe);
    for (int i = 0; i < 40; ++i)
        t.make(QStringLiteral("# Dish %1\n\n%2 carrots\n1 onion\n2 cups stock\nsalt\n").arg(i).arg(i + 1));
    t.make("# Plain\n\nJust words here.\n");
    // Counts the started request and the waiting ones together, as a pass leaves one in `asked`
    // and the others in the queue.
    const auto count = [&](bool ask) {
        int n = 0;
        for (const auto &[e, done] : t.asked)
            n += e.ask == ask;
        for (const RecipeReader::Entry &e : t.reader->queue())
            n += e.ask == ask;
        return n;
    };
    t.reader->screen(t.store);
    // The first runs and the rest wait: the taggedRecipe note without a verdict asked for, and of the
    // candidates (the plain note among them) at most 25 examined.
    EXPECT_GE(count(false), 1);
    // There are 41 candidates, 40 dishes and the plain note. If the plain note is among the 25
    // examined, only 24 requests come of them, and the order isn't fixed here, so both numbers
    // pass.
    EXPECT_GE(count(true), 24);
    EXPECT_LE(count(true), 25);
    // A second pass examines the rest, and no candidate twice.
    t.reader->screen(t.store);
    // The 16 candidates left over fit into one pass. The plain note never leads to a request,
    // which makes the total exactly 40.
    EXPECT_EQ(count(true), 40);
}

TEST(RecipeReader, ABurstOfChangesScreensOnceAfterTheLast)
{
    ReaderFixture t;
    t.reader->setScreeningDelay(200);
    t.reader->follow(t.store);
    const Note n = t.make(likelyRecipe);
    // Creating the note and changing it are two changes within one delay. Nothing may be asked
    // until the delay has run out.
    t.store.updateText(n.id(), likelyRecipe + "1 leek\n", true);
    EXPECT_TRUE(t.reader->isScreeningPending());
    EXPECT_TRUE(t.asked.isEmpty());
    ASSERT_TRUE(VellTest::waitFor([&] { return !t.asked.isEmpty(); }));
    EXPECT_EQ(t.asked.size(), 1);
    EXPECT_FALSE(t.reader->isScreeningPending());
}

TEST(RecipeReader, PromptsAreCutAt6000Characters)
{
    const QString prompt = RecipeReader::prompt("Long", QString(20000, u'a'));
    // The limit applies to the note's text alone; the title line comes on top of the 6000
    // characters.
    EXPECT_EQ(prompt, "Title: Long\n\n" + QString(6000, u'a'));
    // Pins the length and line breaks of the instructions, so a change to their wording has to be
    // made here too.
    EXPECT_EQ(RecipeReader::instructions().size(), 638);
    EXPECT_EQ(RecipeReader::instructions().count(u'\n'), 7);
}

TEST(RecipeReader, ReadingsTravelThroughTheSyncedSettings)
{
    ReaderFixture t;
    auto db = LocalStore::inMemory().value();
    t.reader->setSyncedStore([db] { return db; });
    const Note a = t.make(taggedRecipe), b = t.make(likelyRecipe);
    t.reader->read(a);
    t.answer(sampleReading(std::nullopt));
    // The outer value() unwraps the database's result, and what remains is empty if the setting
    // was never written.
    const auto written = db->setting(RecipeReader::settingPrefix + RecipeReader::key(a)).value();
    ASSERT_TRUE(written);
    EXPECT_EQ(ExtractedRecipe::fromJson(written->toUtf8()), sampleReading(std::nullopt));

    // From another computer: a reading for b, one for a (the local one stays) and one that
    // doesn't read.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(db->setSetting(RecipeReader::settingPrefix + RecipeReader::key(b),
                               QString::fromUtf8(sampleReading(true).toJson()), now));
    ASSERT_TRUE(db->setSetting(RecipeReader::settingPrefix + RecipeReader::key(a),
                               QString::fromUtf8(ExtractedRecipe{1, {"z"}, {}, true}.toJson()), now));
    // An empty object lacks both required lists, so it can't become a reading and must be passed
    // over without disturbing the others.
    ASSERT_TRUE(db->setSetting(RecipeReader::settingPrefix + "9-zz", "{}", now));
    t.reader->recipe(a); // starts following the database
    // The stored settings come in through the event loop, so b's reading isn't expected right
    // after the call.
    ASSERT_TRUE(VellTest::waitFor([&] { return t.reader->results().contains(RecipeReader::key(b)); }));
    EXPECT_EQ(t.reader->results().value(RecipeReader::key(a)), sampleReading(std::nullopt));
    EXPECT_FALSE(t.reader->results().contains("9-zz"));
    EXPECT_TRUE(RecipeReader::isKnownRecipe(RecipeReader::key(b)));
    // The new reader has no synced store, so b's reading can only come from the recipe file: what
    // arrives by sync is saved there too.
    t.makeReader();
    EXPECT_TRUE(t.reader->results().contains(RecipeReader::key(b)));
    RecipeReader::setKnownRecipeKeys({});
}

TEST(RecipeReader, KeepsTheNewestReadingsWithinItsBound)
{
    ReaderFixture t;
    QJsonObject many;
    // Writes five readings more than the limit straight into the file, so the reader has to cope
    // with a file that is too long.
    for (int i = 0; i < RecipeReader::resultLimit + 5; ++i)
        many.insert(QStringLiteral("%1-old").arg(i), sampleReading(std::nullopt).toJsonObject());
    VellTest::writeFile(t.path, QJsonDocument(many).toJson(QJsonDocument::Compact));
    t.makeReader();
    const Note n = t.make(taggedRecipe);
    t.reader->read(n);
    t.answer(sampleReading(std::nullopt));
    // The new reading takes a place from an old one: the size stays at the limit and the key just
    // added is among those kept.
    EXPECT_EQ(t.reader->results().size(), RecipeReader::resultLimit);
    EXPECT_TRUE(t.reader->results().contains(RecipeReader::key(n)));
    t.makeReader();
    EXPECT_EQ(t.reader->results().size(), RecipeReader::resultLimit);
}

TEST(RecipeReader, AModelServerOnThisComputerReadsTheRecipe)
{
    ModelServer model;
    // The model's fields are all strings here. A servings value of "0" becomes no servings, and
    // the lists are split at line breaks, trimmed and freed of blank lines, so "  2 eggs \n\n200 g
    // flour" gives two ingredients.
    model.answer = QString::fromUtf8(QJsonDocument(QJsonObject{{"isRecipe", "true"},
                                                               {"servings", "0"},
                                                               {"ingredients", "  2 eggs \n\n200 g flour"},
                                                               {"steps", "Mix.\nBake 20 min."}})
                                         .toJson(QJsonDocument::Compact));
    // The address must be set before the availability is reset, so that the new check finds this
    // server. No extractor is set on the reader, which leaves it to the shared model.
    Defaults::standard().setString(LanguageModel::serverKey, model.url());
    LanguageModel::shared().resetAvailability();
    ASSERT_TRUE(VellTest::waitFor([] { return LanguageModel::shared().isAvailable(); }));

    NoteStore store(VellTest::homeRoot() + "/lib");
    Defaults defaults(VellTest::homeRoot() + "/d.json");
    RecipeReader reader(VellTest::homeRoot() + "/Recipes.json", defaults);
    const Note n = store.create(likelyRecipe, QString());
    reader.read(n);
    EXPECT_TRUE(reader.isReading(n));
    ASSERT_TRUE(VellTest::waitFor([&] { return !reader.isReading(n); }));
    EXPECT_EQ(reader.results().value(RecipeReader::key(n)),
              (ExtractedRecipe{std::nullopt, {"2 eggs", "200 g flour"}, {"Mix.", "Bake 20 min."}, true}));
    ASSERT_EQ(model.prompts.size(), 1);
    EXPECT_TRUE(model.prompts[0].startsWith("Title: Soup\n\n# Soup"));
    RecipeReader::setKnownRecipeKeys({});
    // The settings and the shared model outlive this test, so the server is taken out again and
    // the availability is forgotten.
    Defaults::standard().remove(LanguageModel::serverKey);
    LanguageModel::shared().resetAvailability();
}
