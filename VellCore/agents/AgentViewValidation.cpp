// The two gates a view from an agent passes before it is stored: the validator, which checks
// its shape, words, counts and lengths and builds the view, and the live check, which runs it
// against the library.
#include "agents/AgentViews.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "agents/AgentAPI.h"
#include "agents/AgentSessions.h"
#include "agents/AgentViewCatalogue.h"
#include "agents/DS.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"

namespace {

// Every refusal goes through here as a whole sentence for the caller to read, so the parsers put
// the place in it, such as blocks[2].items[0].
template<class T>
Result<T> invalid(const QString &sentence)
{
    return Result<T>::failure(sentence);
}

// Lengths are in user-perceived characters.
int characters(const QString &text)
{
    // Below U+0300 there are no combining marks, so each QChar is one character and the size is
    // the count. The exception is a carriage return, which forms a single character with a
    // following line feed, so text holding one takes the slower path.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; }))
        return int(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    // toNextBoundary() returns -1 past the end, which stops the loop. An "e" followed by U+0301
    // has one boundary after position 0 and so counts as 1, though its size is 2.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Keys listed in sentences sort by character code.
QString sortedKeys(const QSet<QString> &keys)
{
    // A QSet has no fixed order; without the sort the same mistake could be answered with
    // differently ordered sentences.
    QStringList list(keys.cbegin(), keys.cend());
    std::sort(list.begin(), list.end());
    return list.join(QStringLiteral(", "));
}

QSet<QString> setOf(std::initializer_list<const char *> keys)
{
    QSet<QString> out;
    for (const char *key : keys)
        out.insert(QString::fromLatin1(key));
    return out;
}

// The first key outside `allowed`, in the object's own (sorted) order.
std::optional<QString> unknownKey(const QJsonObject &object, const QSet<QString> &allowed)
{
    // QJsonObject iterates in key order, so an object with the unknown keys "b" and "a" is always
    // refused for "a". The sender learns of one unknown key at a time.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!allowed.contains(it.key()))
            return it.key();
    }
    return std::nullopt;
}

std::optional<QString> textValue(const QJsonObject &object, const QString &key)
{
    // A missing key and a value of the wrong type both give nullopt. Callers that must refuse the
    // wrong type, rather than treat it as absent, test contains() first.
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

bool isListOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // An empty array passes, since all_of holds over nothing. Callers that need at least one entry
    // check isEmpty() themselves.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
}

// A whole number in the JSON sense: any number without a fraction.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toVariant() yields a LongLong when the value is held as an integer. Taking it from there
    // keeps large numbers exact, where a double would lose digits above 2^53.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double d = value.toDouble();
    // The range test comes before the cast because converting a double outside qint64's range is
    // undefined. So 2.5 fails on its fraction and 1e19 on its size, and both give nullopt.
    if (d != std::floor(d) || !(d >= -9.2e18 && d <= 9.2e18))
        return std::nullopt;
    return qint64(d);
}

// A metric's fixed value: a text, or a number written as the platform writes numbers.
std::optional<QString> valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // A boolean is accepted as a number would be: true shows as "1" and false as "0". Null, arrays
    // and objects give nullopt.
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (!value.isDouble())
        return std::nullopt;
    // Only values held as integers are written this way. A whole number held as a double, such as
    // one too large for qint64, goes on to the floating-point form below.
    if (const auto whole = wholeNumber(value); whole && value.toVariant().typeId() == QMetaType::LongLong)
        return QString::number(*whole);
    // The shortest form that reads back as the same double, so 0.1 is shown as 0.1 and not with a
    // tail of digits.
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// These three lists serve only the sentences. The checks themselves use DS::Tone,
// ViewSpec::groupings() and Block::types(), so a word added there has to be added here too, or the
// sentence won't offer it.
const QString toneWords = QStringLiteral("accent, neutral, success, warning, danger, info");
const QString groupingWords = QStringLiteral("state, section, session, assignee, note, folder");
const QString blockTypeWords = QStringLiteral("actions, add, diagram, markdown, metrics, note, todos");

bool isTone(const QString &word)
{
    return DS::Tone::fromRawValue(word).has_value();
}

// A title already trimmed.
bool isTitle(const QString &title)
{
    // The caller trims first, so a title of nothing but spaces arrives empty and is refused, and
    // spaces around a title don't count towards the 60.
    return !title.isEmpty() && characters(title) <= 60;
}

// Shared by agents' views and plugin pages, so both are told of a bad title in the same words.
QString titleSentence()
{
    return QStringLiteral("a view needs a title (at most 60 characters)");
}

// Keyed by plugin and page id together, since two plugins may use the same page id. Every access
// to byPage must hold lock.
struct PageProblems
{
    QMutex lock;
    QHash<std::pair<QString, QString>, QString> byPage;
};

PageProblems &pageProblems()
{
    // Made on first use, and the language guarantees that happens once even when threads race for
    // it. The mutex inside covers everything after that.
    static PageProblems p;
    return p;
}

} // namespace

// The answer has two layers. A missing key is a success holding nullopt, while a value that isn't
// text, null included, or is too long is a failure. Callers check the Result first and then the
// optional. Empty text passes, so a caller that needs words must test for that as well.
Result<std::optional<QString>> AgentViews::optionalText(const QJsonObject &object, const QString &key, int max,
                                                        const QString &place)
{
    if (!object.contains(key))
        return std::optional<QString>();
    const QJsonValue value = object.value(key);
    if (!value.isString() || characters(value.toString()) > max)
        return invalid<std::optional<QString>>(place + u'.' + key
                                               + QStringLiteral(" must be text (at most %1 characters)").arg(max));
    return std::optional<QString>(value.toString());
}

namespace {

// The validator without the moment it stamps: the same for an agent's object and a stored view,
// and touching nothing shared, so stored views are judged on any thread.
Result<ViewSpec> build(const QJsonObject &object, const std::optional<QString> &id,
                       const std::optional<ViewSpec::Maker> &maker)
{
    using namespace AgentViews;
    // "id" is allowed but its value isn't read here: the id comes from the parameter or is made
    // from the title. check() relies on this set too, because it sends a stored view's own JSON
    // through build().
    static const QSet<QString> viewKeys
        = setOf({"schema", "apiVersion", "title", "kind", "groupBy", "source", "blocks", "description", "id"});
    if (const auto key = unknownKey(object, viewKeys))
        return invalid<ViewSpec>(QStringLiteral("unknown key ") + quoted(*key)
                                 + QStringLiteral("; a view has apiVersion, blocks, description, groupBy, id, kind, "
                                                  "schema, source, title (see ui_catalog)"));

    ViewSpec view;
    // Left out or not text, the schema counts as the current one; only a different text is
    // refused. apiVersion, kind and groupBy fall back to their defaults in the same way.
    view.schema = textValue(object, QStringLiteral("schema")).value_or(ViewSpec::schemaName);
    if (view.schema != ViewSpec::schemaName)
        return invalid<ViewSpec>(QStringLiteral("schema must be \"vell.page/1\""));
    const QString apiVersion = textValue(object, QStringLiteral("apiVersion")).value_or(ViewSpec::currentApiVersion);
    if (!ViewSpec::apiVersions().contains(apiVersion))
        return invalid<ViewSpec>(QStringLiteral("apiVersion ") + quoted(apiVersion)
                                 + QStringLiteral(" isn't supported; use one of ")
                                 + ViewSpec::apiVersions().join(QStringLiteral(", ")));
    view.apiVersion = apiVersion;

    const auto title = textValue(object, QStringLiteral("title"));
    // The trimmed title is what gets stored and what the id is made from. A missing title becomes
    // an empty one, so it fails with the same sentence as one that is too long.
    view.title = title ? trimmedHorizontal(*title) : QString();
    if (!isTitle(view.title))
        return invalid<ViewSpec>(titleSentence());

    const bool hasBlocks = object.contains(QStringLiteral("blocks"));
    // Without a kind, the presence of blocks decides: a title with blocks is a page, and a title
    // with a source is a board.
    view.kind = textValue(object, QStringLiteral("kind"))
                    .value_or(hasBlocks ? QStringLiteral("page") : QStringLiteral("board"));
    if (!ViewSpec::kinds().contains(view.kind))
        return invalid<ViewSpec>(QStringLiteral("kind must be one of board, list, summary, page (see ui_catalog)"));
    view.groupBy = textValue(object, QStringLiteral("groupBy")).value_or(QStringLiteral("state"));
    if (!ViewSpec::groupings().contains(view.groupBy))
        return invalid<ViewSpec>(QStringLiteral("groupBy must be one of ") + groupingWords);

    // A page ends up with blocks and no source, every other kind with a source and no blocks.
    // problem() relies on this when it picks its path by whether blocks is set.
    if (view.kind == QLatin1String("page")) {
        if (object.contains(QStringLiteral("source")))
            return invalid<ViewSpec>(QStringLiteral("a page has blocks, not a source: put to-dos in a { \"type\": "
                                                    "\"todos\", \"source\": \u2026 } block"));
        // If the blocks key is missing, value() gives an undefined value, which parseBlocks()
        // refuses with the sentence listing the block types.
        Result<QList<ViewSpec::Block>> blocks = parseBlocks(object.value(QStringLiteral("blocks")));
        if (!blocks)
            return invalid<ViewSpec>(blocks.error());
        view.blocks = std::move(blocks).value();
    } else {
        if (hasBlocks)
            return invalid<ViewSpec>(QStringLiteral("blocks are for kind \"page\""));
        const QJsonValue source = object.value(QStringLiteral("source"));
        if (!source.isObject() || source.toObject().size() != 1 || !source.toObject().contains(QStringLiteral("todos")))
            return invalid<ViewSpec>(QStringLiteral("source must be { \"todos\": { \u2026 } } (see ui_catalog)"));
        const Result<ViewSpec::TodoQuery> query
            = parseQuery(source.toObject().value(QStringLiteral("todos")), QStringLiteral("source.todos"));
        if (!query)
            return invalid<ViewSpec>(query.error());
        view.source = ViewSpec::Source{query.value()};
    }

    const QJsonValue description = object.value(QStringLiteral("description"));
    // A description that isn't text is dropped without a word, unlike a title. Only its length can
    // make the view fail.
    if (description.isString()) {
        if (characters(description.toString()) > 300)
            return invalid<ViewSpec>(QStringLiteral("description: at most 300 characters"));
        view.description = description.toString();
    }

    // An id handed in wins, so a view judged again keeps its own. Otherwise the title's key is
    // used, cut to 40 UTF-16 units, and a random UUID stands in when the title yields no key.
    if (id) {
        view.id = *id;
    } else if (const auto slug = AgentSessions::sessionKey(view.title)) {
        view.id = slug->left(40);
    } else {
        view.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    view.createdBy = maker;
    return view;
}

// Stored, a view is at most maxBytes: what the store writes it can read again.
bool fits(const ViewSpec &view)
{
    // The indented text is measured, not the object as it was sent, so a compact object a little
    // under the limit can go over it once laid out.
    return AgentViews::fileText(view).size() <= AgentViews::maxBytes;
}

} // namespace

// Runs build() for the rules, then adds the two things build() leaves out: the moment and the size
// check. Nothing is stored here; the caller gets the finished view or the first problem found.
Result<ViewSpec> AgentViews::validate(const QJsonObject &object, const std::optional<QString> &id,
                                      const std::optional<ViewSpec::Maker> &maker)
{
    Result<ViewSpec> made = build(object, id, maker);
    if (!made)
        return made;
    ViewSpec view = std::move(made).value();
    // Stamped before fits(), because the moment is written to the file and its bytes count towards
    // the limit.
    view.updatedAt = Clock::now();
    if (!fits(view))
        return invalid<ViewSpec>(tooLargeSentence());
    return view;
}

std::optional<QString> AgentViews::check(const ViewSpec &view)
{
    // What the store adds to an agent's view is no part of what an agent sends.
    QJsonObject object = view.toJson();
    // build() refuses unknown keys, so any of these left in would make a stored view that carries
    // it fail.
    for (const char *key : {"createdBy", "updatedAt", "pinnedTo"})
        object.remove(QLatin1String(key));
    if (const Result<ViewSpec> made = build(object, view.id, view.createdBy); !made)
        return made.error();
    // Measured on the view itself, with the keys removed above still in it, because those are part
    // of the file.
    if (!fits(view))
        return tooLargeSentence();
    return std::nullopt;
}

// Always gives back an entry, even for a file that can't be used, so a broken view can still be
// listed under its id with the reason beside it.
AgentViews::Stored AgentViews::judge(const QString &id, const QByteArray &text)
{
    // Tested before parsing, so an oversized file costs no decoding.
    if (text.size() > maxBytes)
        return ViewCatalogue::unread(id);
    const Result<ViewSpec> decoded = ViewSpec::fromJsonText(text);
    if (!decoded) {
        Stored named = ViewCatalogue::unread(id);
        // Replaces the general problem with the decoder's own reason, while the rest of the entry
        // stays as unread() made it.
        named.problem = QStringLiteral("This view\u2019s file isn\u2019t a view Tobu can read: ") + decoded.error();
        return named;
    }
    return judge(id, decoded.value());
}

// A view that passes is returned whole. One that fails comes back as a reduced copy together with
// its problem, without its blocks or source, so nothing that failed the rules is drawn.
AgentViews::Stored AgentViews::judge(const QString &id, const ViewSpec &decoded)
{
    const std::optional<QString> problem = check(decoded);
    if (!problem)
        return {decoded, std::nullopt, true};
    // Only what names and lists it, and only as much of that as a view may hold.
    ViewSpec named;
    named.schema = ViewSpec::schemaName;
    named.id = id;
    const QString title = trimmedHorizontal(decoded.title);
    // Each fallback keeps the entry within the rules. A title of 80 characters is replaced by the
    // id, not cut; an unknown kind becomes page and an unknown grouping becomes state.
    named.title = isTitle(title) ? title : id;
    named.kind = ViewSpec::kinds().contains(decoded.kind) ? decoded.kind : QStringLiteral("page");
    named.groupBy = ViewSpec::groupings().contains(decoded.groupBy) ? decoded.groupBy : QStringLiteral("state");
    // A longer description is left out, not shortened.
    if (decoded.description && characters(*decoded.description) <= 300)
        named.description = decoded.description;
    named.createdBy = decoded.createdBy;
    named.updatedAt = decoded.updatedAt;
    named.pinnedTo = decoded.pinnedTo;
    return {named, problem, true};
}

QByteArray AgentViews::fileText(const ViewSpec &view)
{
    // fits() measures exactly these bytes. A file written in another layout could pass the limit
    // when saved and fail it in judge() when read back.
    return QJsonDocument(view.toJson()).toJson(QJsonDocument::Indented);
}

// Plugin pages are never refused for a bad title: the page is kept, its problem is noted for
// pageProblem(), and its title is changed in place to something that can be listed. A page with a
// good title is left untouched.
void AgentViews::admitPage(const QString &plugin, PluginUI::Page &page)
{
    PageProblems &problems = pageProblems();
    const QMutexLocker locked(&problems.lock);
    const QString title = trimmedHorizontal(page.title);
    if (isTitle(title)) {
        // Clears what an earlier version of the same page left behind, so a plugin that mends its
        // title stops being reported.
        problems.byPage.remove({plugin, page.id});
        return;
    }
    problems.byPage.insert({plugin, page.id}, titleSentence());
    // Listed under as much of its name as a title may hold.
    QString shown = title.isEmpty() ? page.id : title;
    if (characters(shown) > 60) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown);
        // Steps over 59 characters, leaving one of the 60 for the ellipsis: a title of 75
        // characters becomes its first 59 and the ellipsis. The end can't be reached, as the text
        // is known to be longer than 60.
        for (int n = 0; n < 59 && finder.toNextBoundary() > 0; ++n) { }
        // position() is an index into the QString, and it sits on a character boundary, so left()
        // can't split an emoji or an accented letter.
        shown = shown.left(finder.position()) + QChar(0x2026);
    }
    page.title = shown;
}

// nullopt means either that the page's title was fine or that no such page was admitted. The
// sentence is copied out while the lock is still held.
std::optional<QString> AgentViews::pageProblem(const QString &plugin, const QString &page)
{
    PageProblems &problems = pageProblems();
    const QMutexLocker locked(&problems.lock);
    const auto it = problems.byPage.constFind({plugin, page});
    return it == problems.byPage.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QString AgentViews::tooLargeSentence()
{
    // The size is written out by hand, so it has to change together with maxBytes.
    return QStringLiteral("a view is at most 4 MB of JSON as Tobu saves it");
}

// Stops at the first bad block and returns its sentence, so a sender with several mistakes meets
// them one by one. The order of the blocks is kept, and each index goes into the place named in
// the sentences.
Result<QList<ViewSpec::Block>> AgentViews::parseBlocks(const QJsonValue &value)
{
    if (!isListOfObjects(value) || value.toArray().isEmpty())
        return invalid<QList<ViewSpec::Block>>(
            QStringLiteral("a page needs blocks: [ { \"type\": \u2026 } ] with types ") + blockTypeWords
            + QStringLiteral(" (see ui_catalog)"));
    const QJsonArray array = value.toArray();
    if (array.size() > 50)
        return invalid<QList<ViewSpec::Block>>(QStringLiteral("a page has at most 50 blocks"));
    QList<ViewSpec::Block> blocks;
    for (qsizetype i = 0; i < array.size(); ++i) {
        Result<ViewSpec::Block> block = parseBlock(array[i].toObject(), int(i));
        if (!block)
            return invalid<QList<ViewSpec::Block>>(block.error());
        blocks.append(std::move(block).value());
    }
    return blocks;
}

// The type is settled first because it decides which keys are allowed and which branch reads them.
// Fields that belong to other types stay unset.
Result<ViewSpec::Block> AgentViews::parseBlock(const QJsonObject &object, int index)
{
    using Block = ViewSpec::Block;
    const QString place = QStringLiteral("blocks[%1]").arg(index);
    const auto type = textValue(object, QStringLiteral("type"));
    if (!type || !Block::types().contains(*type))
        return invalid<Block>(place + QStringLiteral(".type must be one of ") + blockTypeWords);
    const QSet<QString> &keys = Block::types().value(*type);
    if (const auto key = unknownKey(object, keys))
        return invalid<Block>(QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
                              + QStringLiteral(" (") + *type + QStringLiteral("); allowed: ") + sortedKeys(keys));

    Block block;
    block.type = *type;
    // Carries the object and the place, so each field below needs only its key and its limit.
    const auto text = [&](const char *key, int max) {
        return optionalText(object, QLatin1String(key), max, place);
    };
    const auto title = text("title", 60);
    if (!title)
        return invalid<Block>(title.error());
    block.title = title.value();

    if (*type == QLatin1String("markdown")) {
        const auto markdown = text("text", 4000);
        if (!markdown)
            return invalid<Block>(markdown.error());
        // The first test catches a missing key, the second an empty text; optionalText() lets both
        // through.
        if (!markdown.value() || markdown.value()->isEmpty())
            return invalid<Block>(place + QStringLiteral(": markdown needs text (at most 4000 characters)"));
        block.text = markdown.value();
    } else if (*type == QLatin1String("metrics") || *type == QLatin1String("actions")) {
        const QJsonValue items = object.value(QStringLiteral("items"));
        if (!isListOfObjects(items) || items.toArray().isEmpty() || items.toArray().size() > 8)
            return invalid<Block>(place + QStringLiteral(": ") + *type + QStringLiteral(" needs items (1 to 8)"));
        QList<ViewSpec::Item> parsed;
        const QJsonArray array = items.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // Metrics and actions share this loop and its limit of 8; the last argument tells
            // parseItem() which of the two key sets to apply.
            Result<ViewSpec::Item> item = parseItem(array[i].toObject(), place + QStringLiteral(".items[%1]").arg(i),
                                                    *type == QLatin1String("actions"));
            if (!item)
                return invalid<Block>(item.error());
            parsed.append(std::move(item).value());
        }
        block.items = parsed;
    } else if (*type == QLatin1String("todos")) {
        const Result<ViewSpec::TodoQuery> query
            = parseQuery(object.value(QStringLiteral("source")), place + QStringLiteral(".source"));
        if (!query)
            return invalid<Block>(query.error());
        block.source = query.value();
        // The 120 only bounds the text; the comparison below decides which words count. A display
        // that isn't text is refused here, while a missing one becomes list.
        const auto display = text("display", 120);
        if (!display)
            return invalid<Block>(display.error());
        block.display = display.value().value_or(QStringLiteral("list"));
        if (block.display != QLatin1String("list") && block.display != QLatin1String("summary"))
            return invalid<Block>(place + QStringLiteral(".display must be list or summary"));
        const auto groupBy = text("groupBy", 120);
        if (!groupBy)
            return invalid<Block>(groupBy.error());
        block.groupBy = groupBy.value().value_or(QStringLiteral("state"));
        if (!ViewSpec::groupings().contains(*block.groupBy))
            return invalid<Block>(place + QStringLiteral(".groupBy must be one of ") + groupingWords);
        // contains() separates a missing limit, which stays unset, from a wrong one. So "limit":
        // "5" is refused, as are 0 and 2.5.
        if (object.contains(QStringLiteral("limit"))) {
            const auto limit = wholeNumber(object.value(QStringLiteral("limit")));
            // The bound is maxCards but the sentence says 300, so the two must be kept equal.
            if (!limit || *limit < 1 || *limit > maxCards)
                return invalid<Block>(place + QStringLiteral(".limit: 1 to 300"));
            block.limit = *limit;
        }
    } else if (*type == QLatin1String("diagram")) {
        // Nodes, edges and direction sit directly in the block beside its type, so the whole block
        // object is handed over.
        Result<Diagram> diagram = parseDiagram(object, place);
        if (!diagram)
            return invalid<Block>(diagram.error());
        block.nodes = diagram->nodes;
        block.edges = diagram->edges;
        block.direction = diagram->direction;
    } else if (*type == QLatin1String("note")) {
        const auto note = text("note", 300);
        if (!note)
            return invalid<Block>(note.error());
        // Only a missing note is refused here. Whether the text names a real note is found out in
        // problem(), which asks the library.
        if (!note.value())
            return invalid<Block>(place + QStringLiteral(": a note block needs note (its title, Folder/Title or id)"));
        block.note = note.value();
        const auto section = text("section", 120);
        if (!section)
            return invalid<Block>(section.error());
        block.section = section.value();
    } else if (*type == QLatin1String("add")) {
        const auto note = text("note", 300);
        if (!note)
            return invalid<Block>(note.error());
        if (!note.value())
            return invalid<Block>(place + QStringLiteral(": an add block needs the note new to-dos go to"));
        block.note = note.value();
        const auto under = text("under", 120);
        if (!under)
            return invalid<Block>(under.error());
        block.under = under.value();
        const auto placeholder = text("placeholder", 60);
        if (!placeholder)
            return invalid<Block>(placeholder.error());
        block.placeholder = placeholder.value();
    }
    // A type that Block::types() lists but no branch above handles would get here with only its
    // keys and title checked, so a new type needs its own branch.
    return block;
}

// Reads both kinds of item. The label, tone and icon are common to them; after those an action
// returns early, and the rest deals with metrics alone.
Result<ViewSpec::Item> AgentViews::parseItem(const QJsonObject &object, const QString &place, bool actions)
{
    using Item = ViewSpec::Item;
    static const QSet<QString> metricKeys = setOf({"label", "value", "count", "progress", "tone", "icon"});
    static const QSet<QString> actionKeys = setOf({"label", "action", "icon", "tone", "note", "view", "message"});
    const QSet<QString> &keys = actions ? actionKeys : metricKeys;
    if (const auto key = unknownKey(object, keys))
        return invalid<Item>(QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
                             + QStringLiteral("; allowed: ") + sortedKeys(keys));
    Item item;
    const auto label = textValue(object, QStringLiteral("label"));
    if (!label || label->isEmpty() || characters(*label) > 40)
        return invalid<Item>(place + QStringLiteral(" needs a label (at most 40 characters)"));
    item.label = *label;
    // Testing contains() first makes a tone that isn't text an error; textValue() alone would pass
    // it off as absent.
    if (object.contains(QStringLiteral("tone"))) {
        const auto tone = textValue(object, QStringLiteral("tone"));
        if (!tone || !isTone(*tone))
            return invalid<Item>(place + QStringLiteral(".tone must be one of ") + toneWords);
        item.tone = tone;
    }
    // An icon that isn't text is simply dropped.
    item.icon = textValue(object, QStringLiteral("icon"));

    if (actions) {
        item.action = textValue(object, QStringLiteral("action"));
        if (!item.action || !ViewSpec::Item::actions().contains(*item.action))
            return invalid<Item>(place + QStringLiteral(".action must be one of note.open, view.open, agent.ask"));
        // Values that aren't text count as missing, so a note.open item with "note": 5 is told
        // that it needs a note.
        item.note = textValue(object, QStringLiteral("note"));
        item.view = textValue(object, QStringLiteral("view"));
        item.message = textValue(object, QStringLiteral("message"));
        if (*item.action == QLatin1String("note.open") && !item.note)
            return invalid<Item>(place + QStringLiteral(": note.open needs note"));
        if (*item.action == QLatin1String("view.open") && !item.view)
            return invalid<Item>(place + QStringLiteral(": view.open needs view (its id)"));
        if (*item.action == QLatin1String("agent.ask") && (!item.message || item.message->isEmpty()))
            return invalid<Item>(
                place + QStringLiteral(": agent.ask needs message (what you'll be told when the user presses it)"));
        // Applies whatever the action is, so an unused message on a note.open item is held to the
        // same 500.
        if (item.message && characters(*item.message) > 500)
            return invalid<Item>(place + QStringLiteral(".message: at most 500 characters"));
        return item;
    }

    // Counts the keys that are there, not the ones that are valid: a null value beside a count
    // makes 2 and is refused. It also means only one of the branches below can run.
    const int present = int(object.contains(QStringLiteral("value"))) + int(object.contains(QStringLiteral("count")))
        + int(object.contains(QStringLiteral("progress")));
    if (present != 1)
        return invalid<Item>(
            place
            + QStringLiteral(": a metric has one of value (text you keep up to date), count or progress "
                             "(a to-do query, live)"));
    if (object.contains(QStringLiteral("value"))) {
        const auto value = valueText(object.value(QStringLiteral("value")));
        // Counted on the text as it will be shown, so numbers are measured after formatting;
        // -1.7976931348623157e+308 just fits at 24.
        if (!value || characters(*value) > 24)
            return invalid<Item>(place + QStringLiteral(".value: text, at most 24 characters"));
        item.value = value;
    }
    // At most one pass gets beyond the continue, and the key picks which of the item's two queries
    // is filled.
    for (const char *key : {"count", "progress"}) {
        if (!object.contains(QLatin1String(key)))
            continue;
        const Result<ViewSpec::TodoQuery> query
            = parseQuery(object.value(QLatin1String(key)), place + u'.' + QLatin1String(key));
        if (!query)
            return invalid<Item>(query.error());
        (qstrcmp(key, "count") == 0 ? item.count : item.progress) = query.value();
    }
    return item;
}

// Reads all nodes before any edge. The ids gathered on the way are what parseEdge() checks
// against, so an edge can join any two nodes in whatever order they are listed.
Result<AgentViews::Diagram> AgentViews::parseDiagram(const QJsonObject &block, const QString &place)
{
    const QJsonValue nodes = block.value(QStringLiteral("nodes"));
    if (!isListOfObjects(nodes) || nodes.toArray().isEmpty() || nodes.toArray().size() > 40)
        return invalid<Diagram>(place
                                + QStringLiteral(": a diagram needs nodes (1 to 40): [{ id, label, detail?, tone?, "
                                                 "shape?, note? }]"));
    Diagram diagram;
    QSet<QString> ids;
    const QJsonArray nodeArray = nodes.toArray();
    for (qsizetype i = 0; i < nodeArray.size(); ++i) {
        Result<ViewSpec::Node> node
            = parseNode(nodeArray[i].toObject(), place + QStringLiteral(".nodes[%1]").arg(i), ids);
        if (!node)
            return invalid<Diagram>(node.error());
        diagram.nodes.append(std::move(node).value());
    }
    // Edges that aren't a list of objects are no edges: nothing to report.
    const QJsonValue edges = block.value(QStringLiteral("edges"));
    const QJsonArray edgeArray = isListOfObjects(edges) ? edges.toArray() : QJsonArray();
    if (edgeArray.size() > 80)
        return invalid<Diagram>(place + QStringLiteral(": at most 80 edges"));
    for (qsizetype i = 0; i < edgeArray.size(); ++i) {
        Result<ViewSpec::Edge> edge
            = parseEdge(edgeArray[i].toObject(), place + QStringLiteral(".edges[%1]").arg(i), ids);
        if (!edge)
            return invalid<Diagram>(edge.error());
        diagram.edges.append(std::move(edge).value());
    }
    // Missing or not text, the direction becomes right; any other word is refused.
    diagram.direction = textValue(block, QStringLiteral("direction")).value_or(QStringLiteral("right"));
    if (diagram.direction != QLatin1String("right") && diagram.direction != QLatin1String("down"))
        return invalid<Diagram>(place + QStringLiteral(".direction must be right or down"));
    return diagram;
}

// ids is shared by all nodes of one diagram and grows with each call, which is how a repeated id
// is noticed. A new diagram must start with an empty set.
Result<ViewSpec::Node> AgentViews::parseNode(const QJsonObject &object, const QString &place, QSet<QString> &ids)
{
    using Node = ViewSpec::Node;
    static const QSet<QString> keys = setOf({"id", "label", "detail", "tone", "shape", "note"});
    if (const auto key = unknownKey(object, keys))
        return invalid<Node>(QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
                             + QStringLiteral("; allowed: detail, id, label, note, shape, tone"));
    Node node;
    const auto id = textValue(object, QStringLiteral("id"));
    if (!id || id->isEmpty())
        return invalid<Node>(place + QStringLiteral(" needs an id"));
    // Edges name nodes by id alone, so two nodes with the same id would leave an edge's end
    // unclear.
    if (ids.contains(*id))
        return invalid<Node>(place + QStringLiteral(": id ") + quoted(*id) + QStringLiteral(" is used twice"));
    ids.insert(*id);
    node.id = *id;
    const auto label = textValue(object, QStringLiteral("label"));
    if (!label || label->isEmpty() || characters(*label) > 40)
        return invalid<Node>(place + QStringLiteral(" needs a label (at most 40 characters)"));
    node.label = *label;
    if (object.contains(QStringLiteral("detail"))) {
        // A detail that is there but isn't text gives nullopt and is refused by the next test. An
        // empty one is allowed.
        node.detail = textValue(object, QStringLiteral("detail"));
        if (!node.detail || characters(*node.detail) > 80)
            return invalid<Node>(place + QStringLiteral(".detail: at most 80 characters"));
    }
    if (object.contains(QStringLiteral("tone"))) {
        node.tone = textValue(object, QStringLiteral("tone"));
        if (!node.tone || !isTone(*node.tone))
            return invalid<Node>(place + QStringLiteral(".tone must be one of ") + toneWords);
    }
    if (object.contains(QStringLiteral("shape"))) {
        node.shape = textValue(object, QStringLiteral("shape"));
        if (!node.shape || !ViewSpec::Node::shapes().contains(*node.shape))
            return invalid<Node>(place + QStringLiteral(".shape must be one of box, round, pill, diamond"));
    }
    node.note = textValue(object, QStringLiteral("note"));
    return node;
}

// Needs the finished set of ids, so it runs after the last node. An edge from a node to itself
// passes, since both ends are only looked up in the set.
Result<ViewSpec::Edge> AgentViews::parseEdge(const QJsonObject &object, const QString &place, const QSet<QString> &ids)
{
    using Edge = ViewSpec::Edge;
    static const QSet<QString> keys = setOf({"from", "to", "label", "dashed"});
    if (const auto key = unknownKey(object, keys))
        return invalid<Edge>(QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
                             + QStringLiteral("; allowed: dashed, from, label, to"));
    Edge edge;
    const auto from = textValue(object, QStringLiteral("from"));
    const auto to = textValue(object, QStringLiteral("to"));
    if (!from || !to || !ids.contains(*from) || !ids.contains(*to))
        return invalid<Edge>(place + QStringLiteral(" needs from and to: ids of nodes in this diagram"));
    edge.from = *from;
    edge.to = *to;
    // A label that isn't text is dropped.
    if (const auto label = textValue(object, QStringLiteral("label"))) {
        if (characters(*label) > 30)
            return invalid<Edge>(place + QStringLiteral(".label: at most 30 characters"));
        edge.label = label;
    }
    // Anything but true or false leaves dashed at its default.
    if (const QJsonValue dashed = object.value(QStringLiteral("dashed")); dashed.isBool())
        edge.dashed = dashed.toBool();
    return edge;
}

Result<ViewSpec::TodoQuery> AgentViews::parseQuery(const QJsonValue &value, const QString &place)
{
    using Query = ViewSpec::TodoQuery;
    static const QSet<QString> keys = setOf({"folder", "note", "tag", "assignee", "text", "includeDone"});
    if (!value.isObject())
        return invalid<Query>(
            place + QStringLiteral(" must be a to-do query { folder, note, tag, assignee, text, includeDone }"));
    if (const auto key = unknownKey(value.toObject(), keys))
        return invalid<Query>(QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
                              + QStringLiteral("; allowed: assignee, folder, includeDone, note, tag, text"));
    // The values' types are the format's to judge; the library judges the rest (the live check).
    return Query::fromJson(value, place);
}

// The live check. It assumes build() has already passed the view and asks only what the library
// can answer: whether each query makes a board and each note resolves. It returns the first
// failure, or nullopt if there is none.
std::optional<QString> AgentViews::problem(const ViewSpec &view)
{
    const auto resolves = [](const QString &reference) {
        return AgentAPI::resolveNote(reference).ok();
    };
    if (!view.blocks) {
        // build() gives every view either blocks or a source, so this is met only by a view made
        // some other way, such as the reduced copy from judge().
        if (!view.source)
            return QStringLiteral("A page isn\u2019t a board.");
        // The board is made in full and then dropped; only whether it could be made matters here.
        const Result<PluginUI::Board> made = board(view.source->todos, view.groupBy);
        return made ? std::nullopt : std::optional<QString>(made.error());
    }
    for (qsizetype i = 0; i < view.blocks->size(); ++i) {
        const ViewSpec::Block &block = view.blocks->at(i);
        const QString place = QStringLiteral("blocks[%1]").arg(i);
        if (block.source) {
            const Result<PluginUI::Board> made = board(*block.source, block.groupBy.value_or(QStringLiteral("state")));
            if (!made)
                return place + QStringLiteral(": ") + made.error();
        }
        for (const ViewSpec::Item &item : block.items.value_or(QList<ViewSpec::Item>())) {
            // At most one of the two is set in a parsed metric, and neither in an action. A metric
            // has no grouping of its own, so board() is given state just to run the query.
            for (const auto &query : {item.count, item.progress}) {
                if (!query)
                    continue;
                const Result<PluginUI::Board> made = board(*query, QStringLiteral("state"));
                if (!made)
                    return place + u' ' + item.label + QStringLiteral(": ") + made.error();
            }
            // Looks up the note of any item that has one, not only note.open. The label goes into
            // the sentence to single out the item, as in: blocks[2] Plan: no note "Ideas".
            if (item.note && !resolves(*item.note))
                return place + u' ' + item.label + QStringLiteral(": no note ") + quoted(*item.note);
        }
        // Covers both note and add blocks, as both keep their reference in this field.
        if (block.note && !resolves(*block.note))
            return place + QStringLiteral(": no note ") + quoted(*block.note);
    }
    return std::nullopt;
}
