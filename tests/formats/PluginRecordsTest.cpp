// The plug-in records' JSON: boards, page references and the items plug-ins register, and the
// manifest of a plug-in.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "formats/PluginManifest.h"
#include "formats/PluginUI.h"

using PluginUI::Board;

// A table of board texts is read first. After that one card read from JSON is copied and filled
// field by field, so the later statements depend on their order: `ticked` goes into the board with
// what each earlier step gave it.
TEST(PluginUI, BoardsReadStrictlyAndWriteOnlyWhatIsPresent)
{
    struct Row
    {
        const char *name;
        QByteArray json;
        const char *failure; // empty: reads
    };
    const Row rows[] = {
        {"empty", R"({"columns":[],"cards":[]})", ""},
        {"no cards", R"({"columns":[]})", "cards is missing"},
        {"a line as text", R"({"columns":[],"cards":[{"id":"a","column":"c","title":"t","line":"3"}]})",
         "cards[0].line must be a whole number"},
        {"meta as an object", R"({"columns":[],"cards":[{"id":"a","column":"c","title":"t","meta":{}}]})",
         "cards[0].meta must be a list of texts"},
        {"an agent without a name", R"({"columns":[],"cards":[{"id":"a","column":"c","title":"t","agents":[{}]}]})",
         "cards[0].agents[0].agent is missing"},
        {"unknown members", R"({"columns":[{"id":"c","title":"C","wide":true}],"cards":[],"x":1})", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<Board> board = Board::fromJsonText(row.json);
        // The text goes into a QByteArray so that its content is tested, not the pointer, which is
        // non-null for "" too. A row with a failure compares the whole message, so the path in
        // front of the sentence, such as cards[0].agents[0], is pinned as well.
        if (QByteArray(row.failure).isEmpty())
            EXPECT_TRUE(board) << board.error().toStdString();
        else
            EXPECT_EQ(board.error(), QString::fromUtf8(row.failure));
    }

    // `done` is given as null here, which has to read the same as a key that isn't there.
    const Board::Card plain = Board::fromJsonText(R"({"columns":[],"cards":[{"id":"a","column":"c","title":"t",
        "done":null}]})")
                                  ->cards.first();
    EXPECT_FALSE(plain.done.has_value());
    // Setting `done` to false on the copy must make it unequal: absent and false are different
    // states, and equality has to see that.
    Board::Card ticked = plain;
    ticked.done = false;
    EXPECT_FALSE(plain == ticked);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The null `done`
    // that was read leaves no key behind.
    EXPECT_EQ(plain.toJson().keys(), (QStringList{"column", "id", "title"}));

    Board board;
    board.columns = {{"todo", "Todo", "circle", "gray", false, "claude"}};
    ticked.agents = QList<Board::AgentRef>{{"claude", "fix", std::nullopt}};
    ticked.tags = QStringList{"launch"};
    // The list is present but empty, unlike one that was never set. It must survive the round trip
    // and be written as [], since a key left out would give an undefined value, which does not
    // equal an empty array.
    ticked.meta = QStringList{};
    ticked.line = 4;
    board.cards = {ticked};
    EXPECT_TRUE(Board::fromJson(board.toJson()).value() == board);
    EXPECT_EQ(board.toJson().value("cards")[0].toObject().value("meta"), QJsonArray());
}

TEST(PluginUI, PageReferencesAndRegisteredItems)
{
    EXPECT_FALSE(
        PluginUI::SidebarItem::fromJson(QJsonObject{{"id", "a"}, {"name", "A"}, {"icon", "i"}, {"plugin", ""}}))
        << "a sidebar item without its page";
    // The two references differ in their last member alone, "" against "Work". Equality and the
    // hash must both take it in, or the two would be mixed up as keys of a hash table.
    const PluginUI::PageRef a{PluginUI::PageRef::viewsPlugin, "launch", ""};
    const PluginUI::PageRef b{PluginUI::PageRef::viewsPlugin, "launch", "Work"};
    EXPECT_FALSE(a == b);
    EXPECT_NE(qHash(a), qHash(b));
    EXPECT_TRUE(PluginUI::PageRef::fromJson(b.toJson()).value() == b);
    // An absent text hashes apart from an empty one.
    EXPECT_NE(qHash(Board::AgentRef{"claude", std::nullopt, std::nullopt}),
              qHash(Board::AgentRef{"claude", QString(""), std::nullopt}));
    const PluginUI::ToolbarItem item{"t", "Tidy", "sparkles", "tidy", "p"};
    EXPECT_TRUE(PluginUI::ToolbarItem::fromJson(item.toJson()).value() == item);
    EXPECT_TRUE(PluginUI::Page::fromJson(QJsonObject{{"id", "p"}, {"title", "P"}, {"kind", "list"}}));
}

TEST(PluginManifest, ReadsAWholeManifestOrNone)
{
    // Besides full records, the text carries two special cases: a null `description`, which reads
    // as absent, and `homepage`, a key the manifest doesn't know, which is accepted and then
    // dropped on writing.
    const Result<PluginManifest> full = PluginManifest::fromJsonText(R"({
        "id": "kanban", "name": "Kanban", "version": "1.2", "description": null, "permissions": ["notes.read"],
        "main": "src/main.js", "views": [{"id": "v", "name": "V", "file": "v.html", "scope": "library"}],
        "commands": [{"id": "tidy", "name": "Tidy"}], "homepage": "ignored"})");
    // An ASSERT, not an EXPECT, because the lines after it reach into the manifest and have
    // nothing to reach into when the read fails.
    ASSERT_TRUE(full) << full.error().toStdString();
    EXPECT_FALSE(full->description.has_value());
    EXPECT_EQ(full->views->first().scope, "library");
    EXPECT_TRUE(PluginManifest::fromJson(full->toJson()).value() == *full);
    EXPECT_FALSE(full->toJson().contains("author"));
    EXPECT_FALSE(full->toJson().contains("homepage"));

    EXPECT_EQ(
        PluginManifest::fromJsonText(R"({"id":"k","name":"K","version":"1","views":[{"id":"v","name":"V"}]})").error(),
        "views[0].file is missing")
        << "a view without its file fails the whole manifest";
    // For a required text, null is reported apart from a missing key, and the number 1 is not
    // turned into the text "1".
    EXPECT_EQ(PluginManifest::fromJsonText(R"({"id":"k","name":null,"version":"1"})").error(), "name is null");
    EXPECT_EQ(PluginManifest::fromJsonText(R"({"id":"k","name":"K","version":1})").error(), "version must be text");
    // Three members are enough for a manifest. What was not given stays absent instead of becoming
    // an empty list or text, so a caller can tell the two apart.
    const PluginManifest bare = PluginManifest::fromJsonText(R"({"id":"k","name":"K","version":"1"})").value();
    EXPECT_FALSE(bare.permissions.has_value());
    EXPECT_FALSE(bare.main.has_value());
}
