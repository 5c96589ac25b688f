// The validator's sentences, what it builds, the catalogue's examples and the descriptions agents
// see of views.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "agents/boards/AgentViews.h"
#include "platform/Clock.h"
#include "theme/SymbolSet.h"

namespace {

// Checks AgentViews::validate from both sides: JSON objects that must be refused, with the exact
// sentence expected, and objects that must pass, with the defaults and derived ids in the ViewSpec
// they become. The catalogue's examples are then run back through the validator and its lists
// compared with the card limit and the icon set, and describe is compared with whole JSON objects.
// The small helpers turn literals into objects; a literal that doesn't parse becomes an empty
// object, so a typo in one shows as a wrong result, not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Passes neither a fixed id nor a maker and reads the error directly, so it's meant for objects
// the validator refuses.
QString problemOf(const QJsonObject &object)
{
    return AgentViews::validate(object, std::nullopt, std::nullopt).error();
}

// A page of one block.
QJsonObject page(const char *block)
{
    // The title is in order and no kind is given, so the problem found is the block's own and its
    // sentence names blocks[0]. Blocks without a kind are enough to make a page.
    return json((std::string(R"({"title":"T","blocks":[)") + block + "]}").c_str());
}

} // namespace

TEST(AgentViewValidation, EachProblemHasItsSentence)
{
    struct Row
    {
        const char *name;
        QJsonObject object;
        const char *sentence;
    };
    // One block more than a page may have; the blocks are fine on their own, so the count is what
    // fails. The test of the defaults below covers exactly 50.
    QJsonArray fiftyOne;
    for (int i = 0; i < 51; ++i)
        fiftyOne.append(QJsonObject{{"type", "markdown"}, {"text", "x"}});
    // 61 characters against a limit of 60; a title of exactly 60 is accepted in the test of the
    // defaults below.
    const QString sixtyOne(61, u'x');
    // Some rows also fix the order of the checks. The first has an empty title too, but the
    // unknown key is reported; the page with a source also has no blocks, but the source is
    // reported. Lengths sit one past their limit: 25 against 24 for a metric's value, 31 against
    // 30 for an edge's label, 301 against 300 for a description. For limit, 0 and 301 are just
    // outside the range, and 2.5 is inside it but not whole.
    const Row rows[] = {
        {"an unknown key before anything else", json(R"({"title":"","colour":"red"})"),
         "unknown key \"colour\"; a view has apiVersion, blocks, description, groupBy, id, kind, schema, source, "
         "title (see ui_catalog)"},
        {"a wrong schema", json(R"({"schema":"vell.page/2","title":"T"})"), "schema must be \"vell.page/1\""},
        {"a wrong version", json(R"({"apiVersion":"2020-01-01","title":"T"})"),
         "apiVersion \"2020-01-01\" isn't supported; use one of 2026-11-21"},
        {"no title", json(R"({"source":{"todos":{}}})"), "a view needs a title (at most 60 characters)"},
        {"a title of spaces", json(R"({"title":" \t "})"), "a view needs a title (at most 60 characters)"},
        {"a title too long", QJsonObject{{"title", sixtyOne}}, "a view needs a title (at most 60 characters)"},
        {"a wrong kind", json(R"({"title":"T","kind":"grid"})"),
         "kind must be one of board, list, summary, page (see ui_catalog)"},
        {"a wrong grouping", json(R"({"title":"T","groupBy":"colour"})"),
         "groupBy must be one of state, section, session, assignee, note, folder"},
        {"a page with a source", json(R"({"title":"T","kind":"page","source":{"todos":{}},"blocks":[]})"),
         "a page has blocks, not a source: put to-dos in a { \"type\": \"todos\", \"source\": \u2026 } block"},
        {"a board with blocks", json(R"({"title":"T","kind":"board","blocks":[]})"), "blocks are for kind \"page\""},
        {"a source with more than todos", json(R"({"title":"T","source":{"todos":{},"extra":1}})"),
         "source must be { \"todos\": { \u2026 } } (see ui_catalog)"},
        {"an unknown query key", json(R"({"title":"T","source":{"todos":{"colour":1}}})"),
         "unknown key \"colour\" in source.todos; allowed: assignee, folder, includeDone, note, tag, text"},
        {"no blocks", json(R"({"title":"T","blocks":[]})"),
         "a page needs blocks: [ { \"type\": \u2026 } ] with types actions, add, diagram, markdown, metrics, note, "
         "todos (see ui_catalog)"},
        {"51 blocks", QJsonObject{{"title", "T"}, {"blocks", fiftyOne}}, "a page has at most 50 blocks"},
        {"an unknown block type", page(R"({"type":"chart"})"),
         "blocks[0].type must be one of actions, add, diagram, markdown, metrics, note, todos"},
        {"a titled markdown block", page(R"({"type":"markdown","title":"x","text":"y"})"),
         "unknown key \"title\" in blocks[0] (markdown); allowed: text, type"},
        {"markdown without text", page(R"({"type":"markdown","text":""})"),
         "blocks[0]: markdown needs text (at most 4000 characters)"},
        {"a display that isn't text", page(R"({"type":"todos","source":{},"display":1})"),
         "blocks[0].display must be text (at most 120 characters)"},
        {"a display outside the words", page(R"({"type":"todos","source":{},"display":"tiles"})"),
         "blocks[0].display must be list or summary"},
        {"limit 0", page(R"({"type":"todos","source":{},"limit":0})"), "blocks[0].limit: 1 to 300"},
        {"limit 301", page(R"({"type":"todos","source":{},"limit":301})"), "blocks[0].limit: 1 to 300"},
        {"limit 2.5", page(R"({"type":"todos","source":{},"limit":2.5})"), "blocks[0].limit: 1 to 300"},
        {"a todos block without a query", page(R"({"type":"todos"})"),
         "blocks[0].source must be a to-do query { folder, note, tag, assignee, text, includeDone }"},
        {"no items", page(R"({"type":"metrics","items":[]})"), "blocks[0]: metrics needs items (1 to 8)"},
        {"a metric with value and count", page(R"({"type":"metrics","items":[{"label":"a","value":"1","count":{}}]})"),
         "blocks[0].items[0]: a metric has one of value (text you keep up to date), count or progress (a to-do "
         "query, live)"},
        {"a metric without a label", page(R"({"type":"metrics","items":[{"value":"1"}]})"),
         "blocks[0].items[0] needs a label (at most 40 characters)"},
        {"an unknown metric key", page(R"({"type":"metrics","items":[{"label":"a","action":"x"}]})"),
         "unknown key \"action\" in blocks[0].items[0]; allowed: count, icon, label, progress, tone, value"},
        {"a colour word as tone", page(R"({"type":"metrics","items":[{"label":"a","value":"1","tone":"red"}]})"),
         "blocks[0].items[0].tone must be one of accent, neutral, success, warning, danger, info"},
        {"a value too long", page(R"({"type":"metrics","items":[{"label":"a","value":"1234567890123456789012345"}]})"),
         "blocks[0].items[0].value: text, at most 24 characters"},
        {"a wrong action", page(R"({"type":"actions","items":[{"label":"a","action":"run"}]})"),
         "blocks[0].items[0].action must be one of note.open, view.open, agent.ask"},
        {"note.open without a note", page(R"({"type":"actions","items":[{"label":"a","action":"note.open"}]})"),
         "blocks[0].items[0]: note.open needs note"},
        {"view.open without a view", page(R"({"type":"actions","items":[{"label":"a","action":"view.open"}]})"),
         "blocks[0].items[0]: view.open needs view (its id)"},
        {"agent.ask without a message",
         page(R"({"type":"actions","items":[{"label":"a","action":"agent.ask","message":""}]})"),
         "blocks[0].items[0]: agent.ask needs message (what you'll be told when the user presses it)"},
        {"a note block without a note", page(R"({"type":"note"})"),
         "blocks[0]: a note block needs note (its title, Folder/Title or id)"},
        {"an add block without a note", page(R"({"type":"add"})"),
         "blocks[0]: an add block needs the note new to-dos go to"},
        {"a diagram without nodes", page(R"({"type":"diagram","nodes":[]})"),
         "blocks[0]: a diagram needs nodes (1 to 40): [{ id, label, detail?, tone?, shape?, note? }]"},
        {"an edge to a missing node",
         page(R"({"type":"diagram","nodes":[{"id":"a","label":"A"}],"edges":[{"from":"a","to":"b"}]})"),
         "blocks[0].edges[0] needs from and to: ids of nodes in this diagram"},
        {"a node id twice", page(R"({"type":"diagram","nodes":[{"id":"a","label":"A"},{"id":"a","label":"B"}]})"),
         "blocks[0].nodes[1]: id \"a\" is used twice"},
        {"a wrong shape", page(R"({"type":"diagram","nodes":[{"id":"a","label":"A","shape":"star"}]})"),
         "blocks[0].nodes[0].shape must be one of box, round, pill, diamond"},
        {"a wrong direction", page(R"({"type":"diagram","nodes":[{"id":"a","label":"A"}],"direction":"up"})"),
         "blocks[0].direction must be right or down"},
        {"a long edge label",
         page(
             R"({"type":"diagram","nodes":[{"id":"a","label":"A"}],"edges":[{"from":"a","to":"a","label":"0123456789012345678901234567890"}]})"),
         "blocks[0].edges[0].label: at most 30 characters"},
        {"a long description",
         QJsonObject{{"title", "T"}, {"source", json(R"({"todos":{}})")}, {"description", QString(301, u'd')}},
         "description: at most 300 characters"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Compared whole, so rewording a sentence or adding an allowed key or type means changing
        // its row here. The texts are read as UTF-8 because some hold an ellipsis.
        EXPECT_EQ(problemOf(row.object), QString::fromUtf8(row.sentence));
    }
    // With two unknown keys either may be named.
    const QString either = problemOf(json(R"({"title":"T","colour":1,"size":2})"));
    EXPECT_TRUE(either.startsWith("unknown key \"colour\"") || either.startsWith("unknown key \"size\""))
        << either.toStdString();
    // A query's values of the wrong type fail with the format's own sentence.
    EXPECT_EQ(problemOf(json(R"({"title":"T","source":{"todos":{"folder":3}}})")), "source.todos.folder must be text");
}

// The fields the limits leave unbounded can't make a view larger than the store reads back.
TEST(AgentViewValidation, AViewIsAtMostItsSizeBoundAsSaved)
{
    // A node's id has no length limit of its own, so one of maxBytes characters takes the JSON
    // past the whole view's bound, whatever surrounds it.
    const QString longID(int(AgentViews::maxBytes), u'n');
    const QJsonObject big{
        {"title", "T"},
        {"blocks",
         QJsonArray{
             QJsonObject{{"type", "diagram"}, {"nodes", QJsonArray{QJsonObject{{"id", longID}, {"label", "N"}}}}}}}};
    EXPECT_EQ(problemOf(big), "a view is at most 4 MB of JSON as Tobu saves it");
    // A stored view is held to the same bound.
    Result<ViewSpec> made = AgentViews::validate(page(R"({"type":"diagram","nodes":[{"id":"a","label":"A"}]})"),
                                                 QString("v"), std::nullopt);
    // The view is built small and valid first, since validate wouldn't hand back an oversized one
    // to try check with; the id is lengthened in the finished ViewSpec afterwards.
    ASSERT_TRUE(made);
    // check returns an empty optional when it finds no problem, so false here means the view
    // passes.
    EXPECT_FALSE(AgentViews::check(made.value()));
    (*made.value().blocks->first().nodes)[0].id = longID;
    EXPECT_EQ(AgentViews::check(made.value()), "a view is at most 4 MB of JSON as Tobu saves it");
}

TEST(AgentViewValidation, BuildsTheViewWithItsDefaultsWrittenOut)
{
    const QDateTime now = QDateTime::fromString("2026-11-21T09:30:00Z", Qt::ISODate);
    // updatedAt comes from Clock, so the time is held still to compare it exactly.
    Clock::setFixedNow(now);
    // A shared_ptr made from a null pointer and a deleter still runs the deleter, so the clock is
    // reset when the test ends, also when an ASSERT returns early. Without it later tests in the
    // process would run on the fixed time.
    const std::shared_ptr<void> clockBack(nullptr, [](void *) { Clock::reset(); });
    const ViewSpec::Maker maker{"codex", "fix-login"};
    const QString title = QString(60, u'a');
    // The title is 63 characters with its padding and 60 once trimmed, so trimming must come
    // before the length check. schema 3 and description 42 aren't text and are passed over rather
    // than refused, and the id inside the object doesn't count: the id is made from the title, cut
    // to 40 characters.
    const Result<ViewSpec> board = AgentViews::validate(QJsonObject{{"schema", 3},
                                                                    {"title", "  " + title + "\t"},
                                                                    {"source", json(R"({"todos":{"tag":"x"}})")},
                                                                    {"description", 42},
                                                                    {"id", "ignored"}},
                                                        std::nullopt, maker);
    ASSERT_TRUE(board) << board.error().toStdString();
    EXPECT_EQ(board->schema, "vell.page/1");
    EXPECT_EQ(board->apiVersion, "2026-11-21");
    EXPECT_EQ(board->title, title);
    EXPECT_EQ(board->id, title.left(40));
    EXPECT_EQ(board->kind, "board");
    EXPECT_EQ(board->groupBy, "state");
    EXPECT_EQ(board->source->todos.tag, "x");
    EXPECT_FALSE(board->description.has_value()) << "a description that isn't text is dropped";
    EXPECT_TRUE(board->createdBy == maker);
    EXPECT_EQ(board->updatedAt, now);
    EXPECT_FALSE(board->pinnedTo.has_value());

    // Ids from titles, or a new UUID where the title leaves no slug.
    EXPECT_EQ(
        AgentViews::validate(json(R"({"title":"Launch: Q3 Plan!","source":{"todos":{}}})"), std::nullopt, std::nullopt)
            ->id,
        "launch-q3-plan");
    // None of these letters goes into a slug, unlike those of Launch: Q3 Plan!, where lower case
    // and hyphens give launch-q3-plan.
    const QString greek
        = AgentViews::validate(QJsonObject{{"title", QStringLiteral("\u03A3\u03C7\u03AD\u03B4\u03B9\u03BF")},
                                           {"source", json(R"({"todos":{}})")}},
                               std::nullopt, std::nullopt)
              ->id;
    EXPECT_FALSE(QUuid::fromString(greek).isNull());
    EXPECT_EQ(greek, greek.toUpper());
    // An id passed in wins over the title, which would have given t.
    EXPECT_EQ(AgentViews::validate(json(R"({"title":"T","source":{"todos":{}}})"), QString("kept"), std::nullopt)->id,
              "kept");

    // A page: its blocks with their defaults, 50 of them allowed, its grouping kept.
    QJsonArray fifty;
    for (int i = 0; i < 49; ++i)
        fifty.append(QJsonObject{{"type", "markdown"}, {"text", "x"}});
    fifty.append(json(R"({"type":"todos","source":{}})"));
    const Result<ViewSpec> made
        = AgentViews::validate(QJsonObject{{"title", "P"}, {"blocks", fifty}}, std::nullopt, std::nullopt);
    ASSERT_TRUE(made) << made.error().toStdString();
    EXPECT_EQ(made->kind, "page");
    EXPECT_EQ(made->groupBy, "state");
    EXPECT_FALSE(made->source.has_value());
    const ViewSpec::Block &todos = made->blocks->last();
    // Two defaults are written into the block, list and state, while a missing limit stays unset
    // instead of getting a number.
    EXPECT_EQ(todos.display, "list");
    EXPECT_EQ(todos.groupBy, "state");
    EXPECT_FALSE(todos.limit.has_value());

    const Result<ViewSpec> metric = AgentViews::validate(
        page(
            R"({"type":"metrics","items":[{"label":"a","value":42},{"label":"b","value":4.5},{"label":"c","value":true}]})"),
        std::nullopt, std::nullopt);
    ASSERT_TRUE(metric) << metric.error().toStdString();
    // Values needn't come as text: 42 becomes "42", 4.5 becomes "4.5" and true becomes "1", so the
    // built items hold text in all three cases.
    const QList<ViewSpec::Item> items = *metric->blocks->first().items;
    EXPECT_EQ(items[0].value, "42");
    EXPECT_EQ(items[1].value, "4.5");
    EXPECT_EQ(items[2].value, "1");

    // An edge may name a node listed after it; edges that are no list are no edges.
    const Result<ViewSpec> diagram = AgentViews::validate(
        page(
            R"({"type":"diagram","edges":[{"from":"b","to":"a","label":7}],"nodes":[{"id":"a","label":"A"},{"id":"b","label":"B"}]})"),
        std::nullopt, std::nullopt);
    ASSERT_TRUE(diagram) << diagram.error().toStdString();
    EXPECT_EQ(diagram->blocks->first().direction, "right");
    // The label is the number 7 and is dropped, unlike a metric's number, which is turned into
    // text. The edge itself stays.
    EXPECT_FALSE(diagram->blocks->first().edges->first().label.has_value());
    // The text none gives an empty list of edges, not an error and not an unset field.
    EXPECT_TRUE(AgentViews::validate(page(R"({"type":"diagram","edges":"none","nodes":[{"id":"a","label":"A"}]})"),
                                     std::nullopt, std::nullopt)
                    ->blocks->first()
                    .edges->isEmpty());
}

TEST(AgentViewCatalog, TeachesWhatTheValidatorTakes)
{
    const QJsonObject catalog = AgentViews::catalog();
    // Counts the top-level keys, so adding or removing a section of the catalogue means changing
    // the number here.
    EXPECT_EQ(catalog.keys().size(), 13);
    // Both examples go through validate like any view an agent sends, so a new rule that they
    // break fails here.
    for (const char *key : {"example", "pageExample"}) {
        SCOPED_TRACE(key);
        const Result<ViewSpec> made = AgentViews::validate(catalog.value(key).toObject(), std::nullopt, std::nullopt);
        EXPECT_TRUE(made) << made.error().toStdString();
    }
    const QJsonObject limits = catalog.value("limits").toObject();
    // isDouble is true for any JSON number, so this holds cards, blocks and items to be numbers
    // and the other limits to be something else.
    for (const QString &name : limits.keys())
        EXPECT_EQ(limits.value(name).isDouble(), name == "cards" || name == "blocks" || name == "items")
            << name.toStdString();
    EXPECT_EQ(limits.value("cards").toInt(), AgentViews::maxCards);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order the
    // catalogue is built in. These are the same seven types the validator's sentences name.
    EXPECT_EQ(catalog.value("blocks").toObject().keys(),
              (QStringList{"actions", "add", "diagram", "markdown", "metrics", "note", "todos"}));
    EXPECT_EQ(catalog.value("groupBy").toObject().keys().size(), 6);
    // Indexing a QJsonValue by a missing key gives an undefined value whose toString is empty, so
    // a renamed entry fails the check instead of crashing.
    EXPECT_TRUE(catalog.value("blocks")["diagram"]["nodes"].toString().startsWith("1 to 40: "));
    EXPECT_TRUE(catalog.value("blocks")["diagram"]["edges"].toString().startsWith("up to 80: "));
    // Icons are named from the set the window draws, which the catalogue lists.
    QStringList icons;
    for (const QJsonValue &name : catalog.value("icons").toArray())
        icons << name.toString();
    EXPECT_EQ(icons, SymbolSet::names());
    EXPECT_TRUE(icons.contains("doc.text"));
    EXPECT_TRUE(catalog.value("blocks")["metrics"]["items"].toString().contains("icon (one of icons, e.g. "));
    // Every icon the catalogue's examples and texts name is one of the set, and no text names a
    // coding agent of another maker.
    QStringList named;
    // A std::function, because the lambda has to call itself by name. It gathers text found under
    // the key icon at any depth, through objects and arrays alike.
    const std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &v) {
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            if (o.value("icon").isString())
                named << o.value("icon").toString();
            for (const QJsonValue &inner : o)
                walk(inner);
        } else if (v.isArray()) {
            for (const QJsonValue &inner : v.toArray())
                walk(inner);
        }
    };
    walk(catalog.value("pageExample"));
    const QString metrics = catalog.value("blocks")["metrics"]["items"].toString();
    // Matches lower-case letters and dots between double quotes, such as "doc.text". An icon name
    // with other characters would need a wider pattern.
    static const QRegularExpression quoted(R"re("([a-z.]+)")re");
    // Starts at the words one of icons, so that quoted words earlier in the metrics text aren't
    // taken for icon names.
    for (auto it = quoted.globalMatch(metrics.mid(metrics.indexOf("one of icons"))); it.hasNext();)
        named << it.next().captured(1);
    // Without a floor, a walk or a pattern that found nothing would let the loop below pass over
    // an empty list.
    EXPECT_GE(named.size(), 5);
    for (const QString &name : named)
        EXPECT_TRUE(icons.contains(name)) << name.toStdString();
    const QString text = QString::fromUtf8(QJsonDocument(catalog).toJson(QJsonDocument::Compact));
    for (const char *maker : {"Claude", "Codex", "opencode", "SF Symbol"})
        EXPECT_FALSE(text.contains(maker, Qt::CaseInsensitive)) << maker;
}

TEST(AgentViewCatalog, DescriptionsLeaveOutWhatAgentsDontNeed)
{
    ViewSpec board = AgentViews::validate(json(R"({"title":"B","groupBy":"note","source":{"todos":{"tag":"x"}}})"),
                                          std::nullopt, ViewSpec::Maker{"codex", "fix-login"})
                         .value();
    // Validating leaves pinnedTo unset; it's filled here to show that describe leaves it out, as
    // it does schema, apiVersion and updatedAt.
    board.pinnedTo = QStringList{"today"};
    // The raw strings use the delimiter j because the text has a closing bracket right before a
    // quote, after fix-login, which would end a plain raw string early.
    const QJsonObject described = json(R"j({"id":"b","title":"B","kind":"board","source":{"todos":{"tag":"x"}},)j"
                                       R"j("groupBy":"note","createdBy":"codex (fix-login)"})j");
    EXPECT_EQ(AgentViews::describe(board), described);
    board.createdBy = ViewSpec::Maker{"codex", std::nullopt};
    EXPECT_EQ(AgentViews::describe(board).value("createdBy"), "codex");
    const ViewSpec pageView
        = AgentViews::validate(page(R"({"type":"markdown","text":"hi"})"), std::nullopt, std::nullopt).value();
    // No groupBy, although validate sets it to state for a page, and no createdBy, as no maker was
    // given.
    const QJsonObject pageDescribed
        = json(R"({"id":"t","title":"T","kind":"page","blocks":[{"type":"markdown","text":"hi"}]})");
    EXPECT_EQ(AgentViews::describe(pageView), pageDescribed);
}
