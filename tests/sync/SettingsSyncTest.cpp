#include <gtest/gtest.h>

#include "SyncSupport.h"
#include "TestSupport.h"
#include "platform/VolatileDefaults.h"
#include "sync/FavoritesSync.h"
#include "sync/SettingsSync.h"

namespace {

using namespace std::chrono_literals;

TEST(SettingsSync, ValueTextsReadAndWriteByType)
{
    EXPECT_EQ(SettingsSync::encode(QJsonValue(true)), QStringLiteral("b:1"));
    EXPECT_EQ(SettingsSync::encode(QJsonValue(false)), QStringLiteral("b:0"));
    EXPECT_EQ(SettingsSync::encode(QJsonValue(1.0)), QStringLiteral("n:1")) << "a number one is no truth value";
    EXPECT_EQ(SettingsSync::encode(QJsonValue(16.0)), QStringLiteral("n:16"));
    EXPECT_EQ(SettingsSync::encode(QJsonValue(1.5)), QStringLiteral("n:1.5"));
    EXPECT_EQ(SettingsSync::encode(QJsonValue(QString())), QStringLiteral("s:"));
    EXPECT_FALSE(SettingsSync::encode(QJsonValue(QJsonArray{1})));
    EXPECT_FALSE(SettingsSync::encode(QJsonValue()));

    const struct
    {
        const char *text;
        std::optional<QJsonValue> value;
    } cases[] = {
        {"b:1", QJsonValue(true)},
        {"b:0", QJsonValue(false)},
        {"b:yes", QJsonValue(false)},
        {"b:", QJsonValue(false)},
        {"n:16", QJsonValue(16.0)},
        {"n:1.5", QJsonValue(1.5)},
        {"n:x", std::nullopt},
        {"n: 3", std::nullopt},
        {"n:", std::nullopt},
        {"s:", QJsonValue(QString())},
        {"s:a:b", QJsonValue(QStringLiteral("a:b"))},
        {"s", std::nullopt},
        {"x:1", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsSync::decode(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(SettingsSync, SeedsOncePushesSyncedKeysAndNeverEchoes)
{
    auto store = SyncTest::memoryStore();
    VolatileDefaults defaults;
    defaults.setString(QStringLiteral("theme"), QStringLiteral("nord"));
    ASSERT_TRUE(store->setSetting(QStringLiteral("linkStyle"), QStringLiteral("s:markdown"), SyncTest::at(10)));
    defaults.setString(QStringLiteral("linkStyle"), QStringLiteral("wiki"));
    {
        SettingsSync sync(store, defaults, SyncTest::at(100));
        EXPECT_EQ(store->setting(QStringLiteral("theme")).value(), QStringLiteral("s:nord"));
        EXPECT_EQ(store->setting(QStringLiteral("linkStyle")).value(), QStringLiteral("s:markdown"))
            << "seeding never overwrites a row";
        ASSERT_TRUE(VellTest::waitFor(
            [&] { return defaults.stringValue(QStringLiteral("linkStyle")) == QStringLiteral("markdown"); }));

        // A local preference that stays here writes nothing; a synced one writes its row.
        ASSERT_TRUE(
            store->writer()->write([](Database &db) { return db.execute("UPDATE setting SET needsUpload = 0"); }));
        defaults.setDouble(QStringLiteral("editorFontSize"), 18);
        EXPECT_EQ(store->pendingChangeCount().value(), 0);
        defaults.setDouble(QStringLiteral("lineHeight"), 1.4);
        EXPECT_EQ(store->setting(QStringLiteral("lineHeight")).value(), QStringLiteral("n:1.4"));
        EXPECT_EQ(store->pendingChangeCount().value(), 1);

        // A row from elsewhere lands in the settings and isn't written back.
        ASSERT_TRUE(store->writer()->write([](Database &db) {
            return db.execute("INSERT OR REPLACE INTO setting (key, value, modifiedAt, needsUpload) "
                              "VALUES ('hideMarkup', 'b:1', 5, 0)");
        }));
        ASSERT_TRUE(VellTest::waitFor([&] { return defaults.boolValue(QStringLiteral("hideMarkup")); }));
        VellTest::spin(50ms);
        EXPECT_EQ(store->pendingChangeCount().value(), 1);

        // A removed value is written nowhere, and comes back from its row at the next delivery.
        defaults.remove(QStringLiteral("hideMarkup"));
        ASSERT_TRUE(store->setSetting(QStringLiteral("theme"), QStringLiteral("s:paper"), SyncTest::at(200)));
        ASSERT_TRUE(VellTest::waitFor([&] { return defaults.boolValue(QStringLiteral("hideMarkup")); }));
        EXPECT_EQ(defaults.stringValue(QStringLiteral("theme")), QStringLiteral("paper"));
    }
    // A second start on the same settings seeds nothing.
    ASSERT_TRUE(
        store->writer()->write([](Database &db) { return db.execute("DELETE FROM setting WHERE key = 'theme'"); }));
    SettingsSync again(store, defaults, SyncTest::at(300));
    EXPECT_FALSE(store->setting(QStringLiteral("theme")).value());
}

TEST(FavoritesSync, KeysMapBetweenFoldersOfTwoComputers)
{
    const struct
    {
        const char *key;
        const char *portable; // none: stays on this computer
    } cases[] = {
        {"folder:/home/a/Notes/Projects", "folder:Projects"},
        {"folder:/home/a/Notes", "folder:"},
        {"file:/home/a/Notes/x/y.md", "file:x/y.md"},
        {"folder:/home/a/NotesOther", nullptr},
        {"note:6F1C", nullptr},
        {"file:/elsewhere.md", nullptr},
    };
    for (const auto &c : cases) {
        const auto portable = FavoritesMapping::portableKey(QString::fromUtf8(c.key), QStringLiteral("/home/a/Notes"));
        EXPECT_EQ(portable, c.portable ? std::optional(QString::fromUtf8(c.portable)) : std::nullopt) << c.key;
    }
    EXPECT_EQ(FavoritesMapping::localKey(QStringLiteral("folder:Projects"), QStringLiteral("/srv/b/Synced")),
              QStringLiteral("folder:/srv/b/Synced/Projects"));
    EXPECT_EQ(FavoritesMapping::localKey(QStringLiteral("folder:"), QStringLiteral("/srv/b/Synced")),
              QStringLiteral("folder:/srv/b/Synced"));
    EXPECT_FALSE(FavoritesMapping::localKey(QStringLiteral("tag:x"), QStringLiteral("/srv/b")));
    EXPECT_EQ(FavoritesSync::decode(FavoritesSync::encode({QStringLiteral("folder:a/b")})),
              QStringList{QStringLiteral("folder:a/b")});
    EXPECT_FALSE(FavoritesSync::decode(QStringLiteral("[1]")));
    EXPECT_FALSE(FavoritesSync::decode(QStringLiteral("{}")));
}

} // namespace
