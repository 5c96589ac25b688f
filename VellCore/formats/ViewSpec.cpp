/*
 * Converts view specs between JSON and C++ values and compares them. Each record has a read that
 * takes its keys from a JsonRead and a toJson that writes the same keys, and outer records call
 * inner ones: the spec its source, blocks and maker, a block its items, nodes and edges. fromJson
 * runs read through JsonRead::decode and yields a Result; fromAgent runs it through
 * JsonRead::forgive. Equality goes through the same overloads, so texts at any depth match under
 * canonical equivalence. A new field has to be added to toJson, read and operator== together.
 */
#include "formats/ViewSpec.h"

#include <QJsonArray>

#include "formats/JsonRead.h"
#include "platform/Canonical.h"

namespace {

// Texts are equal under canonical equivalence: a precomposed accent equals a letter followed by
// a combining accent.
bool same(const QString &a, const QString &b)
{
    // Exact equality is tried first, which spares identical texts the two canonicalText calls. Any
    // hash kept for such texts would have to use the canonical form too, or equal texts could land
    // apart.
    return a == b || canonicalText(a) == canonicalText(b);
}

bool same(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

// For lists of records. The elements' own operator== runs, and for the records below that is the
// canonical comparison, so two block lists whose accents are composed differently still compare
// equal. QStringList takes the overload above instead, because a non-template is preferred over a
// template for the same type.
template<class T>
bool same(const QList<T> &a, const QList<T> &b)
{
    return a == b;
}

template<class T>
bool same(const T &a, const T &b)
{
    return a == b;
}

// Absent and present differ, two absent ones are equal, and two present ones go to the overload
// for their type. It has to stay below the others: a text overload declared after it would not be
// found for QString, and optional texts would quietly fall to the exact comparison of the generic
// one.
template<class T>
bool same(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || same(*a, *b);
}

template<class T>
Result<T> decoded(const QJsonValue &value, const QString &path = QString())
{
    return JsonRead::decode<T>(value, path, [](JsonRead &in) { return T::read(in); });
}

auto readQuery = [](JsonRead &in) {
    return ViewSpec::TodoQuery::read(in);
};

} // namespace

using JsonWrite::put;
using JsonWrite::putList;
using JsonWrite::putRecord;

// ---- TodoQuery ----

QJsonObject ViewSpec::TodoQuery::toJson() const
{
    // Every field is optional, so an empty query is written as {} and read accepts {} as a query
    // with nothing set.
    QJsonObject o;
    put(o, QLatin1StringView("folder"), folder);
    put(o, QLatin1StringView("note"), note);
    put(o, QLatin1StringView("tag"), tag);
    put(o, QLatin1StringView("assignee"), assignee);
    put(o, QLatin1StringView("text"), text);
    put(o, QLatin1StringView("includeDone"), includeDone);
    return o;
}

ViewSpec::TodoQuery ViewSpec::TodoQuery::read(JsonRead &in)
{
    TodoQuery q;
    q.folder = in.optionalText(QLatin1StringView("folder"));
    q.note = in.optionalText(QLatin1StringView("note"));
    q.tag = in.optionalText(QLatin1StringView("tag"));
    q.assignee = in.optionalText(QLatin1StringView("assignee"));
    q.text = in.optionalText(QLatin1StringView("text"));
    q.includeDone = in.optionalBool(QLatin1StringView("includeDone"));
    return q;
}

Result<ViewSpec::TodoQuery> ViewSpec::TodoQuery::fromJson(const QJsonValue &value, const QString &path)
{
    return decoded<TodoQuery>(value, path);
}

bool operator==(const ViewSpec::TodoQuery &a, const ViewSpec::TodoQuery &b)
{
    // includeDone is compared as an optional, so an absent value and a written false make two
    // queries unequal.
    return same(a.folder, b.folder) && same(a.note, b.note) && same(a.tag, b.tag) && same(a.assignee, b.assignee)
        && same(a.text, b.text) && a.includeDone == b.includeDone;
}

// ---- Source ----

QJsonObject ViewSpec::Source::toJson() const
{
    return {{QStringLiteral("todos"), todos.toJson()}};
}

ViewSpec::Source ViewSpec::Source::read(JsonRead &in)
{
    return Source{in.record(QLatin1StringView("todos"), readQuery)};
}

Result<ViewSpec::Source> ViewSpec::Source::fromJson(const QJsonValue &value)
{
    return decoded<Source>(value);
}

bool operator==(const ViewSpec::Source &a, const ViewSpec::Source &b)
{
    return a.todos == b.todos;
}

// ---- Item ----

const QStringList &ViewSpec::Item::actions()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Item::read doesn't consult it and keeps whatever action text it is given.
    static const QStringList words
        = {QStringLiteral("note.open"), QStringLiteral("view.open"), QStringLiteral("agent.ask")};
    return words;
}

QJsonObject ViewSpec::Item::toJson() const
{
    QJsonObject o{{QStringLiteral("label"), label}};
    put(o, QLatin1StringView("value"), value);
    putRecord(o, QLatin1StringView("count"), count);
    putRecord(o, QLatin1StringView("progress"), progress);
    put(o, QLatin1StringView("tone"), tone);
    put(o, QLatin1StringView("icon"), icon);
    put(o, QLatin1StringView("action"), action);
    put(o, QLatin1StringView("note"), note);
    put(o, QLatin1StringView("view"), view);
    put(o, QLatin1StringView("message"), message);
    return o;
}

ViewSpec::Item ViewSpec::Item::read(JsonRead &in)
{
    Item i;
    i.label = in.text(QLatin1StringView("label"));
    i.value = in.optionalText(QLatin1StringView("value"));
    // A present {} gives a query with nothing set, which is not the same as no count.
    i.count = in.optionalRecord(QLatin1StringView("count"), readQuery);
    i.progress = in.optionalRecord(QLatin1StringView("progress"), readQuery);
    i.tone = in.optionalText(QLatin1StringView("tone"));
    i.icon = in.optionalText(QLatin1StringView("icon"));
    i.action = in.optionalText(QLatin1StringView("action"));
    i.note = in.optionalText(QLatin1StringView("note"));
    i.view = in.optionalText(QLatin1StringView("view"));
    i.message = in.optionalText(QLatin1StringView("message"));
    return i;
}

Result<ViewSpec::Item> ViewSpec::Item::fromJson(const QJsonValue &value)
{
    return decoded<Item>(value);
}

bool operator==(const ViewSpec::Item &a, const ViewSpec::Item &b)
{
    return same(a.label, b.label) && same(a.value, b.value) && same(a.count, b.count) && same(a.progress, b.progress)
        && same(a.tone, b.tone) && same(a.icon, b.icon) && same(a.action, b.action) && same(a.note, b.note)
        && same(a.view, b.view) && same(a.message, b.message);
}

// ---- Node ----

const QStringList &ViewSpec::Node::shapes()
{
    // Node::read does not hold shape to these words; a caller that wants only known shapes has to
    // check against the list.
    static const QStringList words
        = {QStringLiteral("box"), QStringLiteral("round"), QStringLiteral("pill"), QStringLiteral("diamond")};
    return words;
}

QJsonObject ViewSpec::Node::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("label"), label}};
    put(o, QLatin1StringView("detail"), detail);
    put(o, QLatin1StringView("tone"), tone);
    put(o, QLatin1StringView("shape"), shape);
    put(o, QLatin1StringView("note"), note);
    return o;
}

ViewSpec::Node ViewSpec::Node::read(JsonRead &in)
{
    Node n;
    n.id = in.text(QLatin1StringView("id"));
    n.label = in.text(QLatin1StringView("label"));
    n.detail = in.optionalText(QLatin1StringView("detail"));
    n.tone = in.optionalText(QLatin1StringView("tone"));
    n.shape = in.optionalText(QLatin1StringView("shape"));
    n.note = in.optionalText(QLatin1StringView("note"));
    return n;
}

Result<ViewSpec::Node> ViewSpec::Node::fromJson(const QJsonValue &value)
{
    return decoded<Node>(value);
}

bool operator==(const ViewSpec::Node &a, const ViewSpec::Node &b)
{
    return same(a.id, b.id) && same(a.label, b.label) && same(a.detail, b.detail) && same(a.tone, b.tone)
        && same(a.shape, b.shape) && same(a.note, b.note);
}

// ---- Edge ----

QJsonObject ViewSpec::Edge::toJson() const
{
    QJsonObject o{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}};
    put(o, QLatin1StringView("label"), label);
    put(o, QLatin1StringView("dashed"), dashed);
    return o;
}

ViewSpec::Edge ViewSpec::Edge::read(JsonRead &in)
{
    Edge e;
    e.from = in.text(QLatin1StringView("from"));
    e.to = in.text(QLatin1StringView("to"));
    e.label = in.optionalText(QLatin1StringView("label"));
    e.dashed = in.optionalBool(QLatin1StringView("dashed"));
    return e;
}

Result<ViewSpec::Edge> ViewSpec::Edge::fromJson(const QJsonValue &value)
{
    return decoded<Edge>(value);
}

bool operator==(const ViewSpec::Edge &a, const ViewSpec::Edge &b)
{
    return same(a.from, b.from) && same(a.to, b.to) && same(a.label, b.label) && a.dashed == b.dashed;
}

// ---- Block ----

const QHash<QString, QSet<QString>> &ViewSpec::Block::types()
{
    // Each row is a block type followed by the keys that go with it, so {"markdown", "type",
    // "text"} becomes the entry markdown with the set {type, text}; cbegin() + 1 skips the type's
    // own name. The words have to match the keys in toJson and read, and a new key needs a place
    // in both and in its rows.
    static const QHash<QString, QSet<QString>> map = [] {
        const QList<QStringList> rows = {
            {"markdown", "type", "text"},
            {"metrics", "type", "title", "items"},
            {"todos", "type", "title", "source", "display", "groupBy", "limit"},
            {"note", "type", "title", "note", "section"},
            {"add", "type", "title", "note", "under", "placeholder"},
            {"actions", "type", "title", "items"},
            {"diagram", "type", "title", "nodes", "edges", "direction"},
        };
        QHash<QString, QSet<QString>> out;
        for (const QStringList &row : rows)
            out.insert(row.first(), QSet<QString>(row.cbegin() + 1, row.cend()));
        return out;
    }();
    return map;
}

QJsonObject ViewSpec::Block::toJson() const
{
    QJsonObject o{{QStringLiteral("type"), type}};
    put(o, QLatin1StringView("title"), title);
    put(o, QLatin1StringView("text"), text);
    putList(o, QLatin1StringView("items"), items);
    putRecord(o, QLatin1StringView("source"), source);
    put(o, QLatin1StringView("display"), display);
    put(o, QLatin1StringView("groupBy"), groupBy);
    put(o, QLatin1StringView("limit"), limit);
    put(o, QLatin1StringView("note"), note);
    put(o, QLatin1StringView("section"), section);
    put(o, QLatin1StringView("under"), under);
    put(o, QLatin1StringView("placeholder"), placeholder);
    putList(o, QLatin1StringView("nodes"), nodes);
    putList(o, QLatin1StringView("edges"), edges);
    put(o, QLatin1StringView("direction"), direction);
    return o;
}

// One reader serves all block types: it takes any of the keys whatever type says and doesn't
// consult types(), so a markdown block with a limit keeps both. Only type is required.
ViewSpec::Block ViewSpec::Block::read(JsonRead &in)
{
    Block b;
    b.type = in.text(QLatin1StringView("type"));
    b.title = in.optionalText(QLatin1StringView("title"));
    b.text = in.optionalText(QLatin1StringView("text"));
    b.items = in.optionalList(QLatin1StringView("items"), [](JsonRead &i) { return Item::read(i); });
    b.source = in.optionalRecord(QLatin1StringView("source"), readQuery);
    b.display = in.optionalText(QLatin1StringView("display"));
    b.groupBy = in.optionalText(QLatin1StringView("groupBy"));
    b.limit = in.optionalInteger(QLatin1StringView("limit"));
    b.note = in.optionalText(QLatin1StringView("note"));
    b.section = in.optionalText(QLatin1StringView("section"));
    b.under = in.optionalText(QLatin1StringView("under"));
    b.placeholder = in.optionalText(QLatin1StringView("placeholder"));
    b.nodes = in.optionalList(QLatin1StringView("nodes"), [](JsonRead &i) { return Node::read(i); });
    b.edges = in.optionalList(QLatin1StringView("edges"), [](JsonRead &i) { return Edge::read(i); });
    b.direction = in.optionalText(QLatin1StringView("direction"));
    return b;
}

Result<ViewSpec::Block> ViewSpec::Block::fromJson(const QJsonValue &value)
{
    return decoded<Block>(value);
}

bool operator==(const ViewSpec::Block &a, const ViewSpec::Block &b)
{
    // All fifteen fields take part, whether the block's type uses them or not. A field left out
    // here would let two different blocks, and so two different specs, compare equal.
    return same(a.type, b.type) && same(a.title, b.title) && same(a.text, b.text) && same(a.items, b.items)
        && same(a.source, b.source) && same(a.display, b.display) && same(a.groupBy, b.groupBy) && a.limit == b.limit
        && same(a.note, b.note) && same(a.section, b.section) && same(a.under, b.under)
        && same(a.placeholder, b.placeholder) && same(a.nodes, b.nodes) && same(a.edges, b.edges)
        && same(a.direction, b.direction);
}

// ---- Maker ----

QJsonObject ViewSpec::Maker::toJson() const
{
    QJsonObject o{{QStringLiteral("agent"), agent}};
    put(o, QLatin1StringView("session"), session);
    return o;
}

ViewSpec::Maker ViewSpec::Maker::read(JsonRead &in)
{
    Maker m;
    m.agent = in.text(QLatin1StringView("agent"));
    m.session = in.optionalText(QLatin1StringView("session"));
    return m;
}

Result<ViewSpec::Maker> ViewSpec::Maker::fromJson(const QJsonValue &value)
{
    return decoded<Maker>(value);
}

bool operator==(const ViewSpec::Maker &a, const ViewSpec::Maker &b)
{
    return same(a.agent, b.agent) && same(a.session, b.session);
}

// ---- ViewSpec ----

const QStringList &ViewSpec::apiVersions()
{
    // Lists the current version alone, so changing currentApiVersion drops the former one unless
    // it is added here.
    static const QStringList versions = {currentApiVersion};
    return versions;
}

const QStringList &ViewSpec::kinds()
{
    // ViewSpec::read takes kind and groupBy as they come and compares neither with this list nor
    // with groupings().
    static const QStringList words
        = {QStringLiteral("board"), QStringLiteral("list"), QStringLiteral("summary"), QStringLiteral("page")};
    return words;
}

const QStringList &ViewSpec::groupings()
{
    static const QStringList words = {QStringLiteral("state"),    QStringLiteral("section"), QStringLiteral("session"),
                                      QStringLiteral("assignee"), QStringLiteral("note"),    QStringLiteral("folder")};
    return words;
}

QJsonObject ViewSpec::toJson() const
{
    // The five required keys, written even when empty. The order of the inserts has no effect on
    // the output, as QJsonObject keeps its keys sorted.
    QJsonObject o{{QStringLiteral("schema"), schema},
                  {QStringLiteral("id"), id},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("kind"), kind},
                  {QStringLiteral("groupBy"), groupBy}};
    putRecord(o, QLatin1StringView("source"), source);
    putList(o, QLatin1StringView("blocks"), blocks);
    put(o, QLatin1StringView("apiVersion"), apiVersion);
    put(o, QLatin1StringView("description"), description);
    putRecord(o, QLatin1StringView("createdBy"), createdBy);
    // The time is stored as text in the form momentText gives; read takes it back through
    // optionalMoment, so the two must agree on that form.
    if (updatedAt)
        o.insert(QStringLiteral("updatedAt"), JsonRead::momentText(*updatedAt));
    if (pinnedTo)
        o.insert(QStringLiteral("pinnedTo"), QJsonArray::fromStringList(*pinnedTo));
    return o;
}

ViewSpec ViewSpec::read(JsonRead &in)
{
    ViewSpec v;
    v.schema = in.text(QLatin1StringView("schema"));
    v.id = in.text(QLatin1StringView("id"));
    v.title = in.text(QLatin1StringView("title"));
    v.kind = in.text(QLatin1StringView("kind"));
    v.groupBy = in.text(QLatin1StringView("groupBy"));
    v.source = in.optionalRecord(QLatin1StringView("source"), [](JsonRead &i) { return Source::read(i); });
    v.blocks = in.optionalList(QLatin1StringView("blocks"), [](JsonRead &i) { return Block::read(i); });
    v.apiVersion = in.optionalText(QLatin1StringView("apiVersion"));
    v.description = in.optionalText(QLatin1StringView("description"));
    v.createdBy = in.optionalRecord(QLatin1StringView("createdBy"), [](JsonRead &i) { return Maker::read(i); });
    v.updatedAt = in.optionalMoment(QLatin1StringView("updatedAt"));
    v.pinnedTo = in.optionalTexts(QLatin1StringView("pinnedTo"));
    return v;
}

Result<ViewSpec> ViewSpec::fromJson(const QJsonValue &value)
{
    return decoded<ViewSpec>(value);
}

// Runs the same read as fromJson, but through forgive, and returns a spec and not a Result, so the
// return value does not tell whether the object fitted. leftovers is passed on by reference for
// forgive to report into, and a caller who needs to know has to look there.
ViewSpec ViewSpec::fromAgent(const QJsonObject &object, JsonLeftovers &leftovers)
{
    return JsonRead::forgive(object, leftovers, [](JsonRead &in) { return read(in); });
}

Result<ViewSpec> ViewSpec::fromJsonText(const QByteArray &bytes)
{
    QString failure;
    const auto value = JsonRead::parse(bytes, &failure);
    if (!value)
        return Result<ViewSpec>::failure(failure);
    return fromJson(*value);
}

bool operator==(const ViewSpec &a, const ViewSpec &b)
{
    // updatedAt takes part, so two specs alike but for their time are unequal. It is compared by
    // its own operator==, the rest through same, which carries the canonical comparison down from
    // the blocks to their items, nodes and edges.
    return same(a.schema, b.schema) && same(a.id, b.id) && same(a.title, b.title) && same(a.kind, b.kind)
        && same(a.groupBy, b.groupBy) && same(a.source, b.source) && same(a.blocks, b.blocks)
        && same(a.apiVersion, b.apiVersion) && same(a.description, b.description) && same(a.createdBy, b.createdBy)
        && a.updatedAt == b.updatedAt && same(a.pinnedTo, b.pinnedTo);
}
