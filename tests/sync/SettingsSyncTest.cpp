/*
 * Exercises how preferences, favourites and agent views travel through the store's setting rows,
 * each row being a key with a text. Each test acts as this computer by changing the local side,
 * and as another computer by writing rows into the store. Rows reach the local side through the
 * event loop, so the tests wait for that direction, while changed preferences and favourites are
 * expected in their rows at once. Much of the checking is about what must not happen: a received
 * value sent back, a local-only entry uploaded or a request handled twice.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "SyncSupport.h"
#include "TestSupport.h"
#include "agents/boards/AgentViews.h"
#include "agents/records/AgentEvents.h"
#include "platform/VolatileDefaults.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"
#include "sync/FavoritesSync.h"
#include "sync/SettingsSync.h"
#include "sync/ViewsSync.h"

namespace {

using namespace std::chrono_literals;

// A value's text is a type letter, a colon and the value, so the type survives the trip: true
// becomes b:1 while the number one becomes n:1. Arrays and null have no such text and encode to
// nothing.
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

    // Reading is lenient for truth values, where b:yes and b: give false, and strict for numbers,
    // where a leading space or an empty rest gives nothing. Only the first colon separates, so
    // s:a:b reads as a:b, and a lone s without its colon is refused.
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
        // The two keys start out differently: theme exists only as a preference and gets a row,
        // while linkStyle has both a row and a preference, and there the row wins. The preference
        // therefore changes from wiki to markdown, which arrives through the event loop.
        SettingsSync sync(store, defaults, SyncTest::at(100));
        EXPECT_EQ(store->setting(QStringLiteral("theme")).value(), QStringLiteral("s:nord"));
        EXPECT_EQ(store->setting(QStringLiteral("linkStyle")).value(), QStringLiteral("s:markdown"))
            << "seeding never overwrites a row";
        ASSERT_TRUE(VellTest::waitFor(
            [&] { return defaults.stringValue(QStringLiteral("linkStyle")) == QStringLiteral("markdown"); }));

        // A local preference that stays here writes nothing; a synced one writes its row.
        ASSERT_TRUE(
            store->writer()->write([](Database &db) { return db.execute("UPDATE setting SET needsUpload = 0"); }));
        // Seeding left rows waiting for upload, so the flags were cleared above to let the count
        // start from 0. The font size keeps it at 0 and the line height raises it to 1.
        defaults.setDouble(QStringLiteral("editorFontSize"), 18);
        EXPECT_EQ(store->pendingChangeCount().value(), 0);
        defaults.setDouble(QStringLiteral("lineHeight"), 1.4);
        EXPECT_EQ(store->setting(QStringLiteral("lineHeight")).value(), QStringLiteral("n:1.4"));
        EXPECT_EQ(store->pendingChangeCount().value(), 1);

        // A row from elsewhere lands in the settings and isn't written back.
        ASSERT_TRUE(store->writer()->write([](Database &db) {
            // Plain SQL puts the row in with needsUpload 0, as already uploaded, so the pending
            // count can rise above 1 only if applying the row makes the sync write it again.
            return db.execute("INSERT OR REPLACE INTO setting (key, value, modifiedAt, needsUpload) "
                              "VALUES ('hideMarkup', 'b:1', 5, 0)");
        }));
        ASSERT_TRUE(VellTest::waitFor([&] { return defaults.boolValue(QStringLiteral("hideMarkup")); }));
        // An unwanted echo would come late, so the loop runs a little longer before the count is
        // read. The one pending row is still lineHeight.
        VellTest::spin(50ms);
        EXPECT_EQ(store->pendingChangeCount().value(), 1);

        // A removed value is written nowhere, and comes back from its row at the next delivery.
        defaults.remove(QStringLiteral("hideMarkup"));
        // The write to theme only serves to set off a delivery. That hideMarkup returns with it
        // shows that a delivery applies the other rows too, not just the one that changed.
        ASSERT_TRUE(store->setSetting(QStringLiteral("theme"), QStringLiteral("s:paper"), SyncTest::at(200)));
        ASSERT_TRUE(VellTest::waitFor([&] { return defaults.boolValue(QStringLiteral("hideMarkup")); }));
        EXPECT_EQ(defaults.stringValue(QStringLiteral("theme")), QStringLiteral("paper"));
    }
    // A second start on the same settings seeds nothing.
    ASSERT_TRUE(
        store->writer()->write([](Database &db) { return db.execute("DELETE FROM setting WHERE key = 'theme'"); }));
    // The preference still holds paper, so seeding again would bring the deleted row back as
    // s:paper. The note that seeding is done must outlive the first object, whose scope has ended
    // by now.
    SettingsSync again(store, defaults, SyncTest::at(300));
    EXPECT_FALSE(store->setting(QStringLiteral("theme")).value());
}

TEST(FavoritesSync, KeysMapBetweenFoldersOfTwoComputers)
{
    // A portable key is the path relative to the notes folder, with an empty rest for the folder
    // itself. NotesOther begins with the same letters as the folder but isn't inside it, so the
    // comparison has to respect the path separator.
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
    // An empty rest maps back to the folder itself, without a trailing slash, so the key equals
    // the one this computer would store for that folder.
    EXPECT_EQ(FavoritesMapping::localKey(QStringLiteral("folder:"), QStringLiteral("/srv/b/Synced")),
              QStringLiteral("folder:/srv/b/Synced"));
    EXPECT_FALSE(FavoritesMapping::localKey(QStringLiteral("tag:x"), QStringLiteral("/srv/b")));
    // The row's text is a JSON array of strings. An array holding a number and an object are both
    // refused as a whole, which keeps them apart from a valid empty list.
    EXPECT_EQ(FavoritesSync::decode(FavoritesSync::encode({QStringLiteral("folder:a/b")})),
              QStringList{QStringLiteral("folder:a/b")});
    EXPECT_FALSE(FavoritesSync::decode(QStringLiteral("[1]")));
    EXPECT_FALSE(FavoritesSync::decode(QStringLiteral("{}")));
}

TEST(FavoritesSync, FolderFavouritesTravelAndLocalOnesStay)
{
    auto store = SyncTest::memoryStore();
    VolatileDefaults defaults;
    NoteStore &notes = NoteStore::shared();
    const QString root = QStringLiteral("/home/a/Notes");
    // The note store is shared by the process, so the list is replaced here and nothing left by an
    // earlier test counts. Of the two entries only the folder is portable, and the seeded row
    // holds it alone.
    notes.favoriteKeys().store({QStringLiteral("folder:/home/a/Notes/Projects"), QStringLiteral("note:6F1C")});
    FavoritesSync sync(store, notes, FavoritesMapping::forFolder(root), defaults, SyncTest::at(100));
    EXPECT_EQ(store->setting(QStringLiteral("favorites")).value(), QStringLiteral(R"(["folder:Projects"])"));

    // Another computer's list: its entries first, then the ones only this computer has.
    ASSERT_TRUE(store->setSetting(QStringLiteral("favorites"),
                                  QStringLiteral(R"(["folder:Trip","folder:Projects","tag:x"])"), SyncTest::at(200)));
    // The received order is kept for Trip and Projects, and note:6F1C follows because no row
    // mentions it. The entry tag:x has no local key, so it is missing here although it stays in
    // the row.
    const QStringList merged = {QStringLiteral("folder:/home/a/Notes/Trip"),
                                QStringLiteral("folder:/home/a/Notes/Projects"), QStringLiteral("note:6F1C")};
    ASSERT_TRUE(VellTest::waitFor([&] { return notes.favorites() == merged; }));
    EXPECT_EQ(store->setting(QStringLiteral("favorites")).value(),
              QStringLiteral(R"(["folder:Trip","folder:Projects","tag:x"])"))
        << "a received list isn't written back";

    // A change here goes out with the entry that names nothing here carried along.
    notes.favoriteKeys().set(QStringLiteral("folder:/home/a/Notes/Trip"), false);
    // Building the row from the local favourites alone would drop tag:x and so delete it for the
    // other computers. It has to be remembered from the last received list.
    EXPECT_EQ(store->setting(QStringLiteral("favorites")).value(), QStringLiteral(R"(["folder:Projects","tag:x"])"));

    // An empty list takes the favourites inside the folder away and keeps the others.
    ASSERT_TRUE(store->setSetting(QStringLiteral("favorites"), QStringLiteral("[]"), SyncTest::at(300)));
    ASSERT_TRUE(VellTest::waitFor([&] { return notes.favorites() == QStringList{QStringLiteral("note:6F1C")}; }));
}

TEST(ViewsSync, ViewsTravelAsRowsAndRequestsAreHandledOnce)
{
    auto store = SyncTest::memoryStore();
    const QString folder = AgentViews::folderURL();
    const QString plan
        = QStringLiteral(R"({"schema":"vell.page/1","id":"plan","title":"Plan","kind":"list","groupBy":"note"})");
    // The view and its backup are in the folder before the sync starts, so the first scan has to
    // tell them apart. Cutting only the last suffix off plan.json.previous would leave the id
    // plan.json, which is the key looked up below.
    AgentViews::applySynced(QStringLiteral("plan"), plan);
    VellTest::writeFile(folder + QStringLiteral("/plan.json.previous"), plan.toUtf8());
    AgentEvents::resetForTesting();

    ViewsSync::start(store);
    ASSERT_TRUE(VellTest::waitFor([&] { return store->setting(QStringLiteral("view:plan")).value() == plan; }));
    EXPECT_FALSE(store->setting(QStringLiteral("view:plan.json")).value()) << "a backup is no view";

    // A view from elsewhere is written here; a deletion from elsewhere removes it.
    const QString trip
        = QStringLiteral(R"({"schema":"vell.page/1","id":"trip","title":"Trip","kind":"list","groupBy":"note"})");
    ASSERT_TRUE(store->setSetting(QStringLiteral("view:trip"), trip, QDateTime::currentDateTimeUtc().addSecs(60)));
    ASSERT_TRUE(VellTest::waitFor([&] { return QFileInfo::exists(AgentViews::fileOf(QStringLiteral("trip"))); }));
    // An empty text marks a deletion. This one is stamped about a minute earlier than the view it
    // replaces and must still take effect.
    ASSERT_TRUE(store->setSetting(QStringLiteral("view:trip"), QString(), QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(VellTest::waitFor([&] { return !QFileInfo::exists(AgentViews::fileOf(QStringLiteral("trip"))); }));
    // The row stays with an empty text, which differs from a missing row, where value() holds
    // nothing.
    EXPECT_EQ(store->setting(QStringLiteral("view:trip")).value(), QString())
        << "its deletion isn't sent back as a view";

    // A view that was never here, deleted elsewhere, changes nothing and isn't answered.
    ASSERT_TRUE(store->setSetting(QStringLiteral("view:ghost"), QString(), QDateTime::currentDateTimeUtc()));
    // A request for a view here posts one event and is cleared; one for a missing view none.
    ASSERT_TRUE(store->setSetting(QStringLiteral("viewask:1"), QStringLiteral(R"({"view":"plan","message":"do it"})"),
                                  QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(store->setSetting(QStringLiteral("viewask:2"), QStringLiteral(R"({"view":"nope","message":"x"})"),
                                  QDateTime::currentDateTimeUtc()));
    // Both requests are cleared to an empty text, the one for the missing view included. Waiting
    // for both also means that each has been handled before the events are counted.
    ASSERT_TRUE(VellTest::waitFor([&] {
        return store->setting(QStringLiteral("viewask:1")).value() == QString()
            && store->setting(QStringLiteral("viewask:2")).value() == QString();
    }));
    // Gives a second event for the same request time to show up, since clearing the row is itself
    // a change to the store.
    VellTest::spin(50ms);
    ASSERT_EQ(AgentEvents::events().size(), 1);
    EXPECT_EQ(AgentEvents::events().first().todo, QStringLiteral("do it"));

    // Deleting a view here sends its deletion.
    AgentViews::deleteView(QStringLiteral("plan"));
    ASSERT_TRUE(VellTest::waitFor([&] { return store->setting(QStringLiteral("view:plan")).value() == QString(); }));
    ViewsSync::stop();
}

// Views from other computers pass the gate the agent methods use: one the validator refuses is
// kept and listed with its problem, never drawn; one larger than a view may take isn't written.
TEST(ViewsSync, ViewsFromOtherComputersPassTheSameGate)
{
    auto store = SyncTest::memoryStore();
    ViewsSync::start(store);
    QJsonArray nodes, edges;
    // 3000 nodes are far beyond the 40 a diagram may have, and the edges run across the whole
    // list, from n0 to n2999, n1 to n2998 and so on.
    for (int i = 0; i < 3000; ++i) {
        nodes.append(QJsonObject{{"id", QString("n%1").arg(i)}, {"label", "N"}});
        edges.append(QJsonObject{{"from", QString("n%1").arg(i)}, {"to", QString("n%1").arg(2999 - i)}});
    }
    const QJsonObject diagram{{"type", "diagram"}, {"nodes", nodes}, {"edges", edges}};
    const QString longEdges = QString::fromUtf8(QJsonDocument(QJsonObject{{"schema", "vell.page/1"},
                                                                          {"id", "long"},
                                                                          {"title", "Long edges"},
                                                                          {"kind", "page"},
                                                                          {"groupBy", "state"},
                                                                          {"pinnedTo", QJsonArray{"today"}},
                                                                          {"blocks", QJsonArray{diagram}}})
                                                    .toJson(QJsonDocument::Compact));
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
    ASSERT_TRUE(store->setSetting(QStringLiteral("view:long"), longEdges, later));
    ASSERT_TRUE(VellTest::waitFor([] { return AgentViews::stored(QStringLiteral("long")).has_value(); }));
    const AgentViews::Stored stored = *AgentViews::stored(QStringLiteral("long"));
    ASSERT_TRUE(stored.problem);
    EXPECT_TRUE(stored.problem->startsWith(QStringLiteral("blocks[0]: a diagram needs nodes (1 to 40)")));
    // The refused view keeps its place among the views pinned to today, so its problem can be
    // shown there, but its blocks are gone and view() doesn't return it.
    EXPECT_FALSE(stored.view.blocks);
    EXPECT_EQ(AgentViews::pinned(AgentViews::today).size(), 1);
    EXPECT_FALSE(AgentViews::view(QStringLiteral("long")));

    // The description alone is maxBytes long, so the JSON around it takes the whole text over the
    // limit.
    const QString huge = QStringLiteral(R"({"schema":"vell.page/1","id":"huge","title":"Huge","kind":"page",)"
                                        R"("groupBy":"state","description":")")
        + QString(int(AgentViews::maxBytes), u'x') + QStringLiteral("\"}");
    ASSERT_TRUE(store->setSetting(QStringLiteral("view:huge"), huge, later));
    // Nothing signals that a view was turned down, so there is no condition to wait for and the
    // test allows a fixed time instead.
    VellTest::spin(200ms);
    EXPECT_FALSE(QFileInfo::exists(AgentViews::fileOf(QStringLiteral("huge"))));
    EXPECT_FALSE(AgentViews::stored(QStringLiteral("huge")));
    // The sync is started and stopped for the whole process, so it is stopped before the view's
    // file is removed and before another test starts it on its own store.
    ViewsSync::stop();
    AgentViews::deleteView(QStringLiteral("long"));
}

} // namespace
