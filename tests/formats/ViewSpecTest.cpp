// The agent view format: what decoding accepts and refuses, what encoding writes, and equality.
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "formats/JsonRead.h"
#include "formats/ViewSpec.h"

namespace {

// Holds the five members a strict read asks for and no more. It has to end in its closing brace,
// because the equality test cuts off the last byte to append another member.
const char *const minimal = R"({"schema":"vell.page/1","id":"plan","title":"Plan","kind":"board","groupBy":"state"})";

Result<ViewSpec> decode(const QByteArray &json)
{
    return ViewSpec::fromJsonText(json);
}

// The keys come back sorted, not in the order they were written, so lists compared with this must
// be alphabetical.
QStringList keysOf(const QJsonObject &o)
{
    return o.keys();
}

// A view with every field set, nested records included.
ViewSpec full()
{
    ViewSpec v;
    v.schema = ViewSpec::schemaName;
    v.id = "launch";
    v.title = "Launch";
    v.kind = "page";
    v.groupBy = "state";
    ViewSpec::Block markdown;
    markdown.type = "markdown";
    markdown.text = "## Hi";
    ViewSpec::Item metric;
    metric.label = "Open";
    metric.count = ViewSpec::TodoQuery();
    metric.count->folder = "Work";
    metric.count->includeDone = false;
    ViewSpec::Item button;
    button.label = "Ask";
    button.tone = "warning";
    button.action = "agent.ask";
    button.message = "go";
    ViewSpec::Block metrics;
    metrics.type = "metrics";
    metrics.title = "Numbers";
    metrics.items = QList<ViewSpec::Item>{metric, button};
    ViewSpec::Block todos;
    todos.type = "todos";
    todos.source = ViewSpec::TodoQuery();
    todos.source->tag = "launch";
    todos.display = "list";
    todos.groupBy = "note";
    todos.limit = 8;
    ViewSpec::Node second;
    second.id = "b";
    second.label = "B";
    ViewSpec::Block diagram;
    diagram.type = "diagram";
    // One node has all six members and the other just its id and label, so a single round trip
    // covers optional members that are present and ones that are absent.
    diagram.nodes = QList<ViewSpec::Node>{{"a", "A", "first", "info", "pill", "Plan"}, second};
    diagram.edges = QList<ViewSpec::Edge>{{"a", "b", "then", true}};
    diagram.direction = "down";
    v.blocks = QList<ViewSpec::Block>{markdown, metrics, todos, diagram};
    v.apiVersion = ViewSpec::currentApiVersion;
    v.description = "What ships";
    v.createdBy = ViewSpec::Maker{"codex", "fix-login"};
    // A time on a whole second in UTC. Encoding cuts fractions, so a time with milliseconds would
    // come back different and break the round trip that compares whole views.
    v.updatedAt = QDateTime::fromString("2026-11-21T09:30:00Z", Qt::ISODate);
    v.pinnedTo = QStringList{"today", "6F1B2C3D-0000-4000-8000-000000000001"};
    return v;
}

} // namespace

// The filled view is encoded, decoded and compared as a whole, which catches a field that either
// direction forgets. Key lists of sparse records then show that absent fields are left out, which
// a round trip alone would not reveal if they were written as null.
TEST(ViewSpec, RoundTripsEveryFieldAndWritesOnlyWhatIsPresent)
{
    const ViewSpec v = full();
    const Result<ViewSpec> back = ViewSpec::fromJson(v.toJson());
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_TRUE(back.value() == v);
    EXPECT_EQ(v.toJson().value("updatedAt").toString(), "2026-11-21T09:30:00Z");

    const Result<ViewSpec> small = decode(minimal);
    ASSERT_TRUE(small) << small.error().toStdString();
    EXPECT_EQ(keysOf(small->toJson()), (QStringList{"groupBy", "id", "kind", "schema", "title"}));
    // A block's absent fields are not written either.
    EXPECT_EQ(keysOf(v.blocks->at(0).toJson()), (QStringList{"text", "type"}));
    ViewSpec::Edge edge;
    edge.from = "a";
    edge.to = "b";
    EXPECT_EQ(keysOf(edge.toJson()), (QStringList{"from", "to"}));
}

// Missing required members and wrong types fail, with the path of the member in the message. Words
// are not checked here: a grouping "nope", a block type "x" or a limit of -3 all decode.
TEST(ViewSpec, DecodingIsStrictAboutTypesOnly)
{
    struct Row
    {
        const char *name;
        QByteArray json;
        const char *failure; // empty: decodes
    };
    // Four members without braces and without `groupBy`, so each row closes the object itself and
    // chooses whether to add the fifth. As a QByteArray it also lets + join the literals; two
    // plain char pointers can't be added.
    const QByteArray base = R"("schema":"vell.page/1","id":"p","title":"P","kind":"board")";
    // The number rows mark the edges of a whole number: 2.5 has a fraction, and 1e19 lies above
    // the largest signed 64-bit value, about 9.22e18. Both get the longer sentence, while the text
    // "8" is a wrong type.
    const Row rows[] = {
        {"no groupBy", "{" + base + "}", "groupBy is missing"},
        {"a page without groupBy", R"({"schema":"s","id":"p","title":"P","kind":"page","blocks":[]})",
         "groupBy is missing"},
        {"a null title", R"({"schema":"s","id":"p","title":null,"kind":"board","groupBy":"state"})", "title is null"},
        {"a null description is absent", "{" + base + R"(,"groupBy":"x","description":null})", ""},
        {"unknown keys anywhere", "{" + base + R"(,"groupBy":"x","colour":1,"blocks":[{"type":"t","size":2}]})", ""},
        {"GroupBy is not groupBy", "{" + base + R"(,"GroupBy":"state"})", "groupBy is missing"},
        {"a source without todos", "{" + base + R"(,"groupBy":"state","source":{}})", "source.todos is missing"},
        {"an empty query", "{" + base + R"(,"groupBy":"state","source":{"todos":{}}})", ""},
        {"limit as text", "{" + base + R"(,"groupBy":"s","blocks":[{"type":"todos","limit":"8"}]})",
         "blocks[0].limit must be a whole number"},
        {"limit 2.5", "{" + base + R"(,"groupBy":"s","blocks":[{"type":"todos","limit":2.5}]})",
         "blocks[0].limit must be a whole number that fits in 64 bits"},
        {"limit past 64 bits", "{" + base + R"(,"groupBy":"s","blocks":[{"type":"todos","limit":1e19}]})",
         "blocks[0].limit must be a whole number that fits in 64 bits"},
        {"a negative limit decodes", "{" + base + R"(,"groupBy":"s","blocks":[{"type":"todos","limit":-3}]})", ""},
        {"dashed as 1",
         "{" + base + R"(,"groupBy":"s","blocks":[{"type":"d","edges":[{"from":"a","to":"b","dashed":1}]}]})",
         "blocks[0].edges[0].dashed must be true or false"},
        {"includeDone as text", "{" + base + R"(,"groupBy":"s","source":{"todos":{"includeDone":"yes"}}})",
         "source.todos.includeDone must be true or false"},
        {"words outside the lists",
         "{" + base
             + R"(,"groupBy":"nope","blocks":[{"type":"x","items":[{"label":"a","count":{},"progress":{}}],"nodes":[{"id":"a","label":"b","shape":"star"}]}]})",
         ""},
        {"a date-time that doesn't parse", "{" + base + R"(,"groupBy":"s","updatedAt":"yesterday"})",
         "updatedAt must be an ISO 8601 date-time text"},
        {"a pin that isn't text", "{" + base + R"(,"groupBy":"s","pinnedTo":["today",3]})", "pinnedTo[1] must be text"},
        {"not an object", "[1]", "not a JSON object"},
        {"not JSON", "{", "not JSON"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<ViewSpec> v = decode(row.json);
        // Failures are compared by their beginning, so a row may give just the start of a longer
        // message. An expected text that is itself the start of another sentence matches both.
        if (QByteArray(row.failure).isEmpty())
            EXPECT_TRUE(v) << v.error().toStdString();
        else
            EXPECT_TRUE(v.error().startsWith(QString::fromUtf8(row.failure))) << v.error().toStdString();
    }
    // A block's source is the query itself: "todos" is no key of it.
    const Result<ViewSpec> wrapped
        = decode("{" + base + R"(,"groupBy":"s","blocks":[{"type":"todos","source":{"todos":{"tag":"x"}}}]})");
    ASSERT_TRUE(wrapped);
    EXPECT_TRUE(wrapped->blocks->at(0).source == ViewSpec::TodoQuery());
    // An extra key is dropped on encoding.
    EXPECT_FALSE(decode("{" + base + R"(,"groupBy":"x","colour":1})")->toJson().contains("colour"));
}

// What an agent sends goes through the same decoder, forgiving: it fails on nothing, and what it
// left out (with the sentence a strict read fails on) and the keys no record names are kept by the
// path of their record, for the validator to judge.
TEST(ViewSpec, DecodingWhatAnAgentSendsKeepsWhatItLeavesOut)
{
    // Mixes the cases to be told apart: a wrong type (`schema`, `limit`, `tag`), a null, unknown
    // keys at two depths, a list with one bad entry, and required members that aren't there (`id`,
    // `kind`).
    const QByteArray sent = R"({"title":"T","schema":3,"colour":"red","description":null,"blocks":[
        {"type":"todos","limit":2.5,"source":{"tag":7,"x":1}},
        {"type":"diagram","nodes":[{"id":"a","label":"A"},5],"edges":[{"from":"a","to":"a"}]}]})";
    EXPECT_EQ(decode(sent).error(), "schema must be text") << "the strict read fails on the first";

    JsonLeftovers left;
    // One call gives two results: the view with whatever could be read, and `left`, filled with
    // the rest. The checks below look at the view first and then at `left`.
    const ViewSpec v = ViewSpec::fromAgent(QJsonDocument::fromJson(sent).object(), left);
    EXPECT_EQ(v.title, "T");
    // A required text that can't be read is left empty in the view, so the view alone does not
    // tell why; the sentence kept in `left` does.
    EXPECT_TRUE(v.schema.isEmpty());
    EXPECT_FALSE(v.description);
    ASSERT_TRUE(v.blocks);
    ASSERT_EQ(v.blocks->size(), 2);
    EXPECT_FALSE(v.blocks->at(0).limit);
    // The query itself is still there although its `tag` was the number 7: a bad member costs that
    // member, not the record around it.
    EXPECT_EQ(v.blocks->at(0).source, ViewSpec::TodoQuery());
    EXPECT_FALSE(v.blocks->at(1).nodes) << "a list with anything but records in it is left out whole";
    // The edges are read even though the nodes of the same block were dropped.
    EXPECT_EQ(v.blocks->at(1).edges->size(), 1);

    struct Row
    {
        const char *record;
        const char *key;
        // Null and "" mean different things: null expects no entry at all, while "" expects an
        // entry without a sentence, as for the null `description`, which is no failure but is
        // still kept.
        const char *sentence; // null: not left out
        // True where the key was not sent at all, so there is no value to keep. For a member of
        // the wrong type, the value that was sent stays available.
        bool undefined = false;
    };
    // The path "" stands for the view itself. Nested records go by the same paths the sentences
    // use, such as blocks[0].source.
    const Row rows[] = {
        {"", "schema", "schema must be text"},
        {"", "id", "id is missing", true},
        {"", "kind", "kind is missing", true},
        {"", "description", ""},
        {"", "title", nullptr},
        {"blocks[0]", "limit", "blocks[0].limit must be a whole number that fits in 64 bits"},
        {"blocks[0].source", "tag", "blocks[0].source.tag must be text"},
        {"blocks[1]", "nodes", "blocks[1].nodes[1] must be an object"},
        {"blocks[1]", "edges", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.record) + " " + row.key);
        const JsonLeftovers::Record *record = left.record(QString::fromLatin1(row.record));
        // A record without an entry gives a null member too, so a row that expects nothing left
        // out passes whether its record is kept or not.
        const JsonLeftovers::Member *member = record ? record->member(QLatin1StringView(row.key)) : nullptr;
        if (!row.sentence) {
            EXPECT_FALSE(member);
            // Skips the checks below, which would go through a null pointer.
            continue;
        }
        ASSERT_TRUE(member);
        EXPECT_EQ(member->sentence, QString::fromLatin1(row.sentence));
        EXPECT_EQ(member->value.isUndefined(), row.undefined);
    }
    // Keys that no record names are listed by name in `unread` of the record they were sent in,
    // apart from the members that were left out.
    EXPECT_EQ(left.record("")->unread, QStringList{"colour"});
    EXPECT_EQ(left.record("blocks[0].source")->unread, QStringList{"x"});
    EXPECT_FALSE(left.record("blocks[1].edges[0]")) << "a record that held all it had keeps nothing";
}

TEST(ViewSpec, EqualityComparesEveryFieldTextsUnderCanonicalEquivalence)
{
    ViewSpec a = decode(minimal).value();
    ViewSpec b = a;
    // The same word in two spellings: é as one code point, and e followed by a combining accent.
    // Comparing the QStrings unit by unit would find them different, four units against five.
    a.title = QStringLiteral("Caf\u00E9");
    b.title = QStringLiteral("Cafe\u0301");
    EXPECT_TRUE(a == b);
    // At this point `a` has no `pinnedTo` at all, while `b` has one with nothing in it.
    b.pinnedTo = QStringList();
    EXPECT_FALSE(a == b) << "an empty list is not an absent one";
    a.pinnedTo = QStringList{"x", "today"};
    b.pinnedTo = QStringList{"today", "x"};
    EXPECT_FALSE(a == b) << "order matters";

    // Fractions of a second are cut on encoding: the view that comes back differs once, then holds.
    ViewSpec timed = decode(minimal).value();
    // The time ends in 123 milliseconds, which encoding drops: 1800000000123 comes back as
    // 1800000000000. A second round trip has nothing left to cut, so from then on the view stays
    // equal to itself.
    timed.updatedAt = QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC);
    const ViewSpec once = ViewSpec::fromJson(timed.toJson()).value();
    EXPECT_FALSE(once == timed);
    EXPECT_EQ(once.updatedAt->toMSecsSinceEpoch(), 1'800'000'000'000);
    EXPECT_TRUE(ViewSpec::fromJson(once.toJson()).value() == once);
    // Readers take offsets and fractions as the same instant.
    EXPECT_EQ(decode(QByteArray(minimal).chopped(1) + R"(,"updatedAt":"2026-11-21T10:30:00.5+01:00"})")
                  ->updatedAt->toMSecsSinceEpoch(),
              QDateTime::fromString("2026-11-21T09:30:00.500Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
}

// Pins the fixed lists that decoding does not enforce. The word lists are compared in order, so
// rearranging one fails here as much as adding or removing a word does.
TEST(ViewSpec, BlockTypesAndWordLists)
{
    const auto &types = ViewSpec::Block::types();
    EXPECT_EQ(types.size(), 7);
    EXPECT_FALSE(types.value("markdown").contains("title"));
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        EXPECT_EQ(it.value().contains("limit"), it.key() == "todos") << it.key().toStdString();
    EXPECT_EQ(ViewSpec::kinds(), (QStringList{"board", "list", "summary", "page"}));
    EXPECT_EQ(ViewSpec::groupings(), (QStringList{"state", "section", "session", "assignee", "note", "folder"}));
    EXPECT_EQ(ViewSpec::apiVersions(), QStringList{"2026-11-21"});
}
