/*
 * Gives the sidebar, page, toolbar, board and page reference values their JSON forms, and hashes
 * to most of them. Each fromJson passes a reader function to decoded, which wraps
 * JsonRead::decode; a board's reader goes on to Column::read and Card::read, and a card's to
 * AgentRef::read. Those nested reads return bare values, not Results, so the outermost call is the
 * one that says whether reading worked. toJson walks the same tree the other way.
 */
#include "formats/PluginUI.h"

#include <QHashFunctions>
#include <QJsonArray>

#include "formats/JsonRead.h"

namespace PluginUI {

using JsonWrite::put;

namespace {

// T is deduced from the reader's return type, so the call needs no template argument as long as a
// plain function is passed; a lambda does not convert during deduction and would need T spelled
// out.
template<class T>
Result<T> decoded(const QJsonValue &value, T (*read)(JsonRead &))
{
    return JsonRead::decode<T>(value, QString(), read);
}

// An absent text hashes apart from an empty one.
size_t hashOptional(const std::optional<QString> &text, size_t seed)
{
    // The presence flag is hashed first: an absent text feeds only false, an empty one feeds true
    // and then the text. Equal optionals feed the same sequence, as a hash beside operator==
    // requires.
    return text ? qHashMulti(seed, true, *text) : qHashMulti(seed, false);
}

SidebarItem readSidebarItem(JsonRead &in)
{
    SidebarItem item;
    item.id = in.text(QLatin1StringView("id"));
    item.name = in.text(QLatin1StringView("name"));
    item.icon = in.text(QLatin1StringView("icon"));
    item.page = in.text(QLatin1StringView("page"));
    item.plugin = in.text(QLatin1StringView("plugin"));
    return item;
}

// kind is kept as it comes, without a check against the known words, so a page with an unknown
// kind still reads.
Page readPage(JsonRead &in)
{
    Page page;
    page.id = in.text(QLatin1StringView("id"));
    page.title = in.text(QLatin1StringView("title"));
    page.kind = in.text(QLatin1StringView("kind"));
    return page;
}

ToolbarItem readToolbarItem(JsonRead &in)
{
    ToolbarItem item;
    item.id = in.text(QLatin1StringView("id"));
    item.title = in.text(QLatin1StringView("title"));
    item.icon = in.text(QLatin1StringView("icon"));
    item.command = in.text(QLatin1StringView("command"));
    item.plugin = in.text(QLatin1StringView("plugin"));
    return item;
}

Board readBoard(JsonRead &in)
{
    Board board;
    // Both lists are required, so a board without cards has to carry "cards": []. A card's column
    // is not matched against the column ids here.
    board.columns = in.list(QLatin1StringView("columns"), [](JsonRead &i) { return Board::Column::read(i); });
    board.cards = in.list(QLatin1StringView("cards"), [](JsonRead &i) { return Board::Card::read(i); });
    return board;
}

PageRef readPageRef(JsonRead &in)
{
    PageRef ref;
    ref.plugin = in.text(QLatin1StringView("plugin"));
    ref.page = in.text(QLatin1StringView("page"));
    ref.folder = in.text(QLatin1StringView("folder"));
    return ref;
}

} // namespace

QJsonObject SidebarItem::toJson() const
{
    // Every member is written, empty texts too, since readSidebarItem requires all five keys.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("page"), page},
            {QStringLiteral("plugin"), plugin}};
}

Result<SidebarItem> SidebarItem::fromJson(const QJsonValue &value)
{
    return decoded(value, readSidebarItem);
}

QJsonObject Page::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("kind"), kind}};
}

Result<Page> Page::fromJson(const QJsonValue &value)
{
    return decoded(value, readPage);
}

QJsonObject ToolbarItem::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("command"), command},
            {QStringLiteral("plugin"), plugin}};
}

Result<ToolbarItem> ToolbarItem::fromJson(const QJsonValue &value)
{
    return decoded(value, readToolbarItem);
}

// ---- Board ----

QJsonObject Board::AgentRef::toJson() const
{
    QJsonObject o{{QStringLiteral("agent"), agent}};
    put(o, QLatin1StringView("session"), session);
    put(o, QLatin1StringView("what"), what);
    return o;
}

// Only agent is required: {"agent": "a"} gives a ref with session and what absent, and toJson
// writes it back as the same one key.
Board::AgentRef Board::AgentRef::read(JsonRead &in)
{
    AgentRef ref;
    ref.agent = in.text(QLatin1StringView("agent"));
    ref.session = in.optionalText(QLatin1StringView("session"));
    ref.what = in.optionalText(QLatin1StringView("what"));
    return ref;
}

QJsonObject Board::Column::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("title"), title}};
    put(o, QLatin1StringView("icon"), icon);
    put(o, QLatin1StringView("tint"), tint);
    put(o, QLatin1StringView("accepts"), accepts);
    put(o, QLatin1StringView("agent"), agent);
    return o;
}

Board::Column Board::Column::read(JsonRead &in)
{
    Column c;
    c.id = in.text(QLatin1StringView("id"));
    c.title = in.text(QLatin1StringView("title"));
    c.icon = in.optionalText(QLatin1StringView("icon"));
    c.tint = in.optionalText(QLatin1StringView("tint"));
    // Kept optional and not folded to a bool here, so an absent key stays distinct from a written
    // true and is not added when the column is written again.
    c.accepts = in.optionalBool(QLatin1StringView("accepts"));
    c.agent = in.optionalText(QLatin1StringView("agent"));
    return c;
}

QJsonObject Board::Card::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("column"), column}, {QStringLiteral("title"), title}};
    put(o, QLatin1StringView("subtitle"), subtitle);
    put(o, QLatin1StringView("note"), note);
    put(o, QLatin1StringView("line"), line);
    put(o, QLatin1StringView("assignee"), assignee);
    put(o, QLatin1StringView("session"), session);
    JsonWrite::putList(o, QLatin1StringView("agents"), agents);
    put(o, QLatin1StringView("tags"), tags);
    put(o, QLatin1StringView("meta"), meta);
    put(o, QLatin1StringView("done"), done);
    return o;
}

Board::Card Board::Card::read(JsonRead &in)
{
    Card c;
    c.id = in.text(QLatin1StringView("id"));
    c.column = in.text(QLatin1StringView("column"));
    c.title = in.text(QLatin1StringView("title"));
    c.subtitle = in.optionalText(QLatin1StringView("subtitle"));
    c.note = in.optionalText(QLatin1StringView("note"));
    c.line = in.optionalInteger(QLatin1StringView("line"));
    c.assignee = in.optionalText(QLatin1StringView("assignee"));
    c.session = in.optionalText(QLatin1StringView("session"));
    c.agents = in.optionalList(QLatin1StringView("agents"), [](JsonRead &i) { return AgentRef::read(i); });
    c.tags = in.optionalTexts(QLatin1StringView("tags"));
    c.meta = in.optionalTexts(QLatin1StringView("meta"));
    c.done = in.optionalBool(QLatin1StringView("done"));
    return c;
}

QJsonObject Board::toJson() const
{
    // Both arrays are inserted even when empty, because readBoard fails without either key.
    QJsonArray columnArray, cardArray;
    for (const Column &c : columns)
        columnArray.append(c.toJson());
    for (const Card &c : cards)
        cardArray.append(c.toJson());
    return {{QStringLiteral("columns"), columnArray}, {QStringLiteral("cards"), cardArray}};
}

Result<Board> Board::fromJson(const QJsonValue &value)
{
    return decoded(value, readBoard);
}

Result<Board> Board::fromJsonText(const QByteArray &bytes)
{
    QString failure;
    const auto value = JsonRead::parse(bytes, &failure);
    if (!value)
        return Result<Board>::failure(failure);
    return fromJson(*value);
}

QJsonObject PageRef::toJson() const
{
    // folder is written even when empty, the form that stands for no folder, because readPageRef
    // requires the key.
    return {{QStringLiteral("plugin"), plugin}, {QStringLiteral("page"), page}, {QStringLiteral("folder"), folder}};
}

Result<PageRef> PageRef::fromJson(const QJsonValue &value)
{
    return decoded(value, readPageRef);
}

size_t qHash(const SidebarItem &item, size_t seed)
{
    // Covers the same five fields as operator==, so equal items hash alike; a field that
    // operator== ignored must not be added.
    return qHashMulti(seed, item.id, item.name, item.icon, item.page, item.plugin);
}

size_t qHash(const Page &page, size_t seed)
{
    return qHashMulti(seed, page.id, page.title, page.kind);
}

size_t qHash(const ToolbarItem &item, size_t seed)
{
    return qHashMulti(seed, item.id, item.title, item.icon, item.command, item.plugin);
}

size_t qHash(const Board::AgentRef &ref, size_t seed)
{
    // Each result seeds the next: agent, then session, then what. The order keeps the places
    // apart: session "x" with no what feeds (true, x), (false), while no session with what "x"
    // feeds (false), (true, x).
    return hashOptional(ref.what, hashOptional(ref.session, qHash(ref.agent, seed)));
}

size_t qHash(const PageRef &ref, size_t seed)
{
    return qHashMulti(seed, ref.plugin, ref.page, ref.folder);
}

} // namespace PluginUI
