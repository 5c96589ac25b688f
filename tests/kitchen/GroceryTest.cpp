/*
 * Checks how grocery names are sorted into aisles. A keyword table answers what it knows at once,
 * and a name it doesn't know counts as "other" until the user, a synced value or a language model
 * says more. The classifier keeps the user's choices and the model's answers in two maps, stored
 * both in a JSON file and in a synced setting, and the tests follow these maps through loading,
 * merging, trimming and saving. The model tests talk to a local server through the event loop, so
 * they wait for a state instead of checking right after the call.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "KitchenSupport.h"
#include "TestSupport.h"
#include "kitchen/GroceryCategory.h"
#include "kitchen/GroceryClassifier.h"
#include "platform/Defaults.h"
#include "platform/LanguageModel.h"
#include "sync/LocalStore.h"

namespace {

QString path()
{
    return VellTest::homeRoot() + "/GroceryCategories.json";
}

} // namespace

TEST(Grocery, AislesAndKeywordGuessesAsTheTableSays)
{
    QStringList raws, titles;
    for (GroceryCategory c : Grocery::allCases()) {
        raws.append(Grocery::rawValue(c));
        EXPECT_EQ(Grocery::fromRaw(Grocery::rawValue(c)), c);
    }
    // Pins the order of the aisles as well as their raw names, which are what the file and the
    // synced setting hold.
    EXPECT_EQ(
        raws,
        QString("produce bakery meat dairy frozen pantry spices snacks drinks household personal other").split(' '));
    EXPECT_EQ(Grocery::title(GroceryCategory::personal), "Personal Care");
    EXPECT_EQ(Grocery::symbol(GroceryCategory::pantry), "takeoutbag.and.cup.and.straw");
    // Raw names match by exact case. The file test below relies on this when it stores "Produce"
    // as a bad value.
    EXPECT_EQ(Grocery::fromRaw("Produce"), std::nullopt);

    // Keywords match whole words, not parts of them: "milkshake" gives nothing and "eggplant"
    // isn't taken for egg. Plurals, umlauts, hyphens and a leading amount don't hinder a match,
    // and "Peanut butter" goes to the pantry although "butter" alone is dairy.
    const std::pair<const char *, std::optional<GroceryCategory>> guesses[] = {
        {"", std::nullopt},
        {" -- !", std::nullopt},
        {"Band-Aid", GroceryCategory::personal},
        {"2 kg Äpfel", GroceryCategory::produce},
        {"Brühe", GroceryCategory::pantry},
        {"Sweet-Potatoes", GroceryCategory::produce},
        {"milkshake", std::nullopt},
        {"Peanut butter", GroceryCategory::pantry},
        {"butter", GroceryCategory::dairy},
        {"eggplant", GroceryCategory::produce},
        {"2 eggs", GroceryCategory::dairy},
        {"Eier", GroceryCategory::dairy},
        {"chocolates", GroceryCategory::snacks},
        {"pineapples", GroceryCategory::produce},
        {"Weißbrot", std::nullopt},
        {"papel higiénico", GroceryCategory::household},
    };
    for (const auto &[text, aisle] : guesses) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Grocery::guess(QString::fromUtf8(text)), aisle);
    }
}

TEST(Grocery, ClassifierPrefersTheUsersChoiceAndKeepsItInItsFile)
{
    GroceryClassifier c(path());
    EXPECT_EQ(c.category("2 eggs"), GroceryCategory::dairy);
    // A keyword guess is worked out on each lookup and not stored, so both maps stay empty.
    EXPECT_TRUE(c.saved().model.isEmpty());
    EXPECT_TRUE(c.saved().user.isEmpty());
    // Without a model the unknown stay under "other", and nothing is asked.
    EXPECT_EQ(c.category("Zzyzx"), GroceryCategory::other);
    EXPECT_TRUE(c.pending().isEmpty());

    c.set(GroceryCategory::frozen, "Peas");
    // Case and outer spaces don't count. The stored key is "peas", still in the plural, unlike the
    // "pea" that Ingredient::key makes.
    EXPECT_EQ(c.category("  peas "), GroceryCategory::frozen);
    // The first classifier is still alive here, so set() must have written the file before it
    // returned.
    GroceryClassifier again(path());
    EXPECT_EQ(again.saved().user.value("peas"), GroceryCategory::frozen);

    // A file that doesn't read whole starts empty.
    for (const char *bad : {R"({"user":{}})", R"({"model":{},"user":{"tofu":"Produce"}})", "not json"}) {
        SCOPED_TRACE(bad);
        // In turn: "model" is missing, a raw name has the wrong case, the text isn't JSON. One bad
        // value is enough to drop the whole file.
        VellTest::writeFile(path(), bad);
        EXPECT_TRUE(GroceryClassifier(path()).saved().user.isEmpty());
    }
}

TEST(Grocery, SyncedAnswersMergeAndAreWrittenOnlyWhenChanged)
{
    auto store = LocalStore::inMemory().value();
    // The setting is filled before the classifier gets the store, so the answer below can only
    // come from reading it.
    ASSERT_TRUE(store->setSetting(GroceryClassifier::settingKey, R"({"model":{"tofu":"pantry"},"user":{}})",
                                  QDateTime::currentDateTimeUtc()));
    GroceryClassifier c(path());
    c.setSyncedStore([store] { return store; });
    // The first lookup takes in what the sync database holds.
    EXPECT_EQ(c.category("Tofu"), GroceryCategory::pantry);

    // "tofu" is now in both maps as pantry, which lets the next call show that the two maps settle
    // a conflict in opposite ways.
    c.set(GroceryCategory::pantry, "tofu");
    const QString written = store->setting(GroceryClassifier::settingKey).value().value();
    c.receiveSynced(R"({"model":{"tofu":"frozen","miso":"pantry"},"user":{"tofu":"produce"}})");
    EXPECT_EQ(c.saved().user.value("tofu"), GroceryCategory::produce); // the remote choice wins
    EXPECT_EQ(c.saved().model.value("tofu"), GroceryCategory::pantry); // the local answer stays
    EXPECT_EQ(c.saved().model.value("miso"), GroceryCategory::pantry);
    // The union goes back so the other computers get it.
    const QString merged = store->setting(GroceryClassifier::settingKey).value().value();
    EXPECT_NE(merged, written);
    // Compared after parsing, so the test doesn't depend on how the JSON text is laid out.
    EXPECT_EQ(GroceryClassifier::Saved::fromJson(merged.toUtf8()), c.saved());

    // Nothing changes for a value without "user", nor for the value last written; saving an
    // unchanged map writes the setting once.
    const GroceryClassifier::Saved before = c.saved();
    // "kale" would show up in the model map if this half value were merged.
    c.receiveSynced(R"({"model":{"kale":"produce"}})");
    c.receiveSynced(merged);
    EXPECT_EQ(c.saved(), before);
    // A marker written past the classifier: had save() written the unchanged map again, the marker
    // would be gone.
    ASSERT_TRUE(store->setSetting(GroceryClassifier::settingKey, "elsewhere", QDateTime::currentDateTimeUtc()));
    c.save();
    EXPECT_EQ(store->setting(GroceryClassifier::settingKey).value().value(), "elsewhere");
}

TEST(Grocery, FollowsWhatSyncWritesIntoTheSetting)
{
    auto store = LocalStore::inMemory().value();
    GroceryClassifier c(path());
    c.setSyncedStore([store] { return store; });
    // This lookup uses up the first read while the setting is still empty, so "frozen" below has
    // to arrive by following later changes.
    EXPECT_EQ(c.category("Tempeh"), GroceryCategory::other);
    // Another computer's choice arrives through sync while the classifier runs.
    ASSERT_TRUE(store->setSetting(GroceryClassifier::settingKey, R"({"model":{},"user":{"tempeh":"frozen"}})",
                                  QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(VellTest::waitFor([&] { return c.category("Tempeh") == GroceryCategory::frozen; }));
}

TEST(Grocery, MapsKeepTheNewestAnswers)
{
    GroceryClassifier c(path());
    QJsonObject many;
    // Ten entries more than the map may hold, so exactly ten have to go in the merge.
    for (int i = 0; i < GroceryClassifier::mapLimit + 10; ++i)
        many.insert(QStringLiteral("item %1").arg(i), "other");
    c.receiveSynced(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"model", QJsonObject{}}, {"user", many}}).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(c.saved().user.size(), GroceryClassifier::mapLimit);
    // The map is full now: the new choice must push out an older entry and not be dropped itself.
    c.set(GroceryCategory::frozen, "Mine");
    EXPECT_EQ(c.saved().user.size(), GroceryClassifier::mapLimit);
    EXPECT_EQ(c.saved().user.value("mine"), GroceryCategory::frozen);
    EXPECT_EQ(GroceryClassifier(path()).saved().user.size(), GroceryClassifier::mapLimit);
}

TEST(Grocery, AsksALocalModelOncePerItemAndRemembersItsAnswer)
{
    ModelServer model;
    // The server address has to be in place before availability is reset and waited for. Without
    // an available model category() asks nothing, and the counts below would stay at 0.
    Defaults::standard().setString(LanguageModel::serverKey, model.url());
    LanguageModel::shared().resetAvailability();
    ASSERT_TRUE(VellTest::waitFor([] { return GroceryClassifier::modelIsAvailable(); }));

    GroceryClassifier c(path());
    int changes = 0;
    QObject::connect(&c, &GroceryClassifier::changed, [&] { ++changes; });
    // The lookup doesn't wait for the model: it returns "other" now, and changed() tells when a
    // better answer is in.
    EXPECT_EQ(c.category("Skyr"), GroceryCategory::other);
    EXPECT_EQ(c.category("skyr "), GroceryCategory::other); // under way: no second request
    EXPECT_EQ(c.pending(), QSet<QString>{"skyr"});
    ASSERT_TRUE(VellTest::waitFor([&] { return c.pending().isEmpty(); }));
    EXPECT_EQ(model.asked, 1);
    // The prompt carries the name as first typed, "Skyr", while the pending set holds the
    // lowercase key.
    EXPECT_EQ(model.prompts, QStringList{"Item: Skyr\nSection:"});
    // The server answered "Dairy.", so capital and full stop are dropped before the aisle is
    // looked up.
    EXPECT_EQ(c.category("Skyr"), GroceryCategory::dairy);
    EXPECT_EQ(changes, 1);

    // An answer naming no aisle is not remembered; a known keyword never reaches the model.
    model.answer = "I don't know";
    EXPECT_EQ(c.category("Quark-like thing"), GroceryCategory::dairy);
    EXPECT_EQ(c.category("Glorp"), GroceryCategory::other);
    ASSERT_TRUE(VellTest::waitFor([&] { return c.pending().isEmpty(); }));
    EXPECT_FALSE(c.saved().model.contains("glorp"));
    // One request for Skyr and one for Glorp; the keyword match in between added none.
    EXPECT_EQ(model.asked, 2);
}

TEST(Grocery, AHungModelServerIsGivenUp)
{
    ModelServer model;
    // Holds back chat replies only. The model list is still served, so the wait for availability
    // below succeeds.
    model.hang = true;
    Defaults::standard().setString(LanguageModel::serverKey, model.url());
    LanguageModel::shared().resetAvailability();
    ASSERT_TRUE(VellTest::waitFor([] { return GroceryClassifier::modelIsAvailable(); }));
    GroceryClassifier c(path());
    bool answered = false;
    // Giving up is reported as an empty optional; a text, even an empty one, would leave
    // "answered" false.
    LanguageModel::shared().ask("x", "y", 300, &c, [&](const std::optional<QString> &a) { answered = !a; });
    EXPECT_TRUE(VellTest::waitFor([&] { return answered; }, std::chrono::seconds(3)));
}
