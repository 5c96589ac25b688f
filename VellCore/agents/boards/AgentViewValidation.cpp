// The two gates a view from an agent passes before it is stored: the validator, which judges the
// view the decoder made (its shape, words, counts and lengths) and writes its defaults out, and
// the live check, which runs it against the library.
#include "agents/boards/AgentViews.h"

#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "agents/base/AgentSessions.h"
#include "agents/boards/AgentViewCatalogue.h"
#include "agents/boards/DS.h"
#include "agents/records/AgentRecords.h"
#include "formats/JsonRead.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"

namespace {

// T has to be given at each call, as invalid<ViewSpec>(...), because the sentence alone doesn't
// tell the compiler which result is meant.
template<class T>
Result<T> invalid(const QString &sentence)
{
    return Result<T>::failure(sentence);
}

// Lengths are in user-perceived characters.
int characters(const QString &text)
{
    // Below U+0300, where the combining marks begin, one code unit is one character, so the size
    // is the answer and the slower finder isn't needed. A carriage return is the exception: with a
    // line feed after it the two count as one character. An empty text passes here with 0.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; }))
        return int(text.size());
    // Counts clusters rather than code units: "e" followed by U+0301 is two units but one
    // character, so accented letters and emoji don't use up a limit faster than the user would
    // expect.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    // The finder starts at 0 and answers -1 once it is past the end, which is what stops the
    // count.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

// The place of an element of a record's list (of the view's own when `record` is empty), as the
// decoder names it. Made for every block, item, node and edge, so made in one piece.
QString element(const QString &record, QLatin1StringView list, qsizetype index)
{
    // Large enough for a 64-bit index, which takes at most 19 digits and a sign.
    char digits[24];
    // to_chars writes no terminator, so the end pointer is the only record of how many digits
    // there are.
    const auto end = std::to_chars(std::begin(digits), std::end(digits), index).ptr;
    QString place;
    // The 26 covers the dot, the two brackets and the digits, so the appends below don't have to
    // grow the string again.
    place.reserve(record.size() + list.size() + 26);
    if (!record.isEmpty())
        place.append(record).append(u'.');
    // An empty record with "blocks" and 2 gives "blocks[2]"; that as the record with "items" and 0
    // gives "blocks[2].items[0]". The same text is looked up among the leftovers and put into
    // sentences, so a change of its form would break both uses.
    place.append(list).append(u'[').append(QLatin1StringView(digits, end - digits)).append(u']');
    return place;
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Keys listed in sentences sort by character code.
QString sortedKeys(const QSet<QString> &keys)
{
    // A QSet has no dependable order, so without the sort the same mistake could be answered with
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

// A metric's fixed value sent as a number or a truth value: a text as the platform writes numbers.
std::optional<QString> valueText(const QJsonValue &value)
{
    // true becomes "1" and false "0". Null, a list or an object gives no text, and the metric then
    // fails in item().
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (!value.isDouble())
        return std::nullopt;
    // A whole number is kept as a 64-bit integer by the variant, so a large one such as
    // 9007199254740993 keeps its last digit, which a double would lose.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return QString::number(number.toLongLong());
    // The fewest digits that read back as the same number: 0.1 gives "0.1", not a long tail of
    // digits. That matters because item() measures the result against 24 characters.
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// These three lists only fill in sentences. What is accepted is decided by DS::Tone,
// ViewSpec::groupings() and Block::types(), so a word added there has to be added here too, or
// agents are told an incomplete list.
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
    // Callers trim first, since a title of blanks alone isn't empty and would pass. The limit
    // includes its end: 60 characters pass and 61 fail.
    return !title.isEmpty() && characters(title) <= 60;
}

// Shared by the validator and admitPage(), so agents' views and plug-ins' pages fail in the same
// words.
QString titleSentence()
{
    return QStringLiteral("a view needs a title (at most 60 characters)");
}

// The title problems of plug-in pages, by plug-in and page id. admitPage() adds or removes an
// entry and pageProblem() reads it; no entry means the page as last admitted had a good title, or
// wasn't admitted at all.
struct PageProblems
{
    // Guards byPage, and is held for each read or write of it, since both functions may be called
    // on any thread.
    QMutex lock;
    QHash<std::pair<QString, QString>, QString> byPage;
};

PageProblems &pageProblems()
{
    // Made at the first call, which C++ does once even when several threads arrive together.
    static PageProblems p;
    return p;
}

using Record = JsonLeftovers::Record;
using Leftover = JsonLeftovers::Member;

// What the decoder left out of a record's member: missing though required, null, or not of the
// type the format takes.
const Leftover *leftOut(const Record *record, const char *key)
{
    // A null record means the decoder left nothing out there, or that a stored view is being
    // judged; either way the answer is "nothing left out".
    return record ? record->member(QLatin1StringView(key)) : nullptr;
}

// Whether a record holds the key: decoded, or sent as null or as another type.
bool holds(bool decoded, const Record *record, const char *key)
{
    // An undefined value marks a member that wasn't sent, so it doesn't count as held. For "tone":
    // a known or unknown word is held through `decoded`, 5 and null are held through the leftover,
    // and a tone that is absent isn't held.
    const Leftover *left = decoded ? nullptr : leftOut(record, key);
    return decoded || (left && !left->value.isUndefined());
}

// A member's name paired with whether the decoded view has a value for it, since the decoded
// fields don't carry their JSON names.
struct Held
{
    const char *key;
    bool decoded;
};

// The first key a record holds outside `allowed`, by character code: of its decoded members
// (`held`), those the decoder left out and those the format doesn't name.
std::optional<QString> unknownKey(std::initializer_list<Held> held, const Record *record, const QSet<QString> &allowed)
{
    // Keeping the smallest name makes the answer independent of the order the keys arrive in: with
    // "zeta" and "alpha" both unknown, the sentence names "alpha".
    std::optional<QString> first;
    const auto consider = [&](const QString &key) {
        if ((!first || key < *first) && !allowed.contains(key))
            first = key;
    };
    // A decoded member can still be out of place, because one Block holds the members of all block
    // types and one Item those of metrics and buttons alike.
    for (const Held &h : held) {
        if (h.decoded)
            consider(QString::fromLatin1(h.key));
    }
    if (record) {
        for (const auto &[key, left] : record->members) {
            // A required member that is missing has a leftover too. It wasn't sent, so it can't be
            // an unknown key.
            if (!left.value.isUndefined())
                consider(key);
        }
        for (const QString &key : record->unread)
            consider(key);
    }
    return first;
}

// The validator: judges a decoded view and makes it the view it takes (its defaults written out,
// its title trimmed), failing with the first problem it meets in a sentence that names its place.
// Beside what an agent sends are the leftovers of its forgiving decoding: a member left out stands
// for its default, is dropped or fails, as each member's rule says. A stored view was decoded
// strictly and holds all it had in its fields. Touches nothing shared, so stored views are judged
// on any thread.
class Judge
{
public:
    // A null `leftovers` means a stored view: record() then finds nothing, and the rules about
    // members left out don't come into play.
    explicit Judge(const JsonLeftovers *leftovers) : m_leftovers(leftovers) { }

    // Answers the first problem, or none when the view passes. It writes into `view` as it goes,
    // so after a failure the view may be half changed: validate() throws it away and check() hands
    // in a copy.
    std::optional<QString> view(ViewSpec &view) const;

private:
    // Looks up by place: the empty path is the view itself, and element() makes the paths below
    // it.
    const Record *record(const QString &path) const { return m_leftovers ? m_leftovers->record(path) : nullptr; }
    std::optional<QString> source(const ViewSpec &view) const;
    std::optional<QString> blocks(ViewSpec &view) const;
    std::optional<QString> block(ViewSpec::Block &block, const QString &place) const;
    std::optional<QString> item(ViewSpec::Item &item, const QString &place, bool actions) const;
    std::optional<QString> diagram(ViewSpec::Block &block, const QString &place) const;
    // Adds the node's id to `ids`, which is how a later node with the same id is found out.
    std::optional<QString> node(const ViewSpec::Node &node, const QString &place, QSet<QString> &ids) const;
    std::optional<QString> edge(const ViewSpec::Edge &edge, const QString &place, const QSet<QString> &ids) const;
    // The query of member `key` of the record `parent`.
    std::optional<QString> query(const std::optional<ViewSpec::TodoQuery> &query, const Record *parent, const char *key,
                                 const QString &place) const;

    // Borrowed, and may be null. It has to outlive the judge, as the local in validate() does.
    const JsonLeftovers *m_leftovers;
};

// Goes from the general to the particular: unknown keys, then the words with their defaults, then
// what the kind demands. Since the first problem ends it, this order decides which mistake an
// agent hears about first.
std::optional<QString> Judge::view(ViewSpec &view) const
{
    static const QSet<QString> viewKeys
        = setOf({"schema", "apiVersion", "title", "kind", "groupBy", "source", "blocks", "description", "id"});
    const Record *top = record(QString());
    // What the store adds to a view is no part of what an agent sends.
    const bool sent = m_leftovers != nullptr;
    // These three names aren't in viewKeys, so sending any of them fails. They are counted only
    // for a sent view, as a stored one holds them rightfully.
    if (const auto key = unknownKey({{"createdBy", sent && view.createdBy},
                                     {"updatedAt", sent && view.updatedAt},
                                     {"pinnedTo", sent && view.pinnedTo}},
                                    top, viewKeys))
        return QStringLiteral("unknown key ") + quoted(*key)
            + QStringLiteral("; a view has apiVersion, blocks, description, groupBy, id, kind, schema, source, "
                             "title (see ui_catalog)");

    // A word that wasn't sent as text stands for its default.
    if (leftOut(top, "schema"))
        view.schema = ViewSpec::schemaName;
    // A stored view gets no default above, so its schema has to be right as it stands.
    if (view.schema != ViewSpec::schemaName)
        return QStringLiteral("schema must be \"vell.page/1\"");
    // Filled in before the test below, which reads the value. A version that was sent as text but
    // isn't supported still fails.
    if (!view.apiVersion)
        view.apiVersion = ViewSpec::currentApiVersion;
    if (!ViewSpec::apiVersions().contains(*view.apiVersion))
        return QStringLiteral("apiVersion ") + quoted(*view.apiVersion)
            + QStringLiteral(" isn't supported; use one of ") + ViewSpec::apiVersions().join(QStringLiteral(", "));

    // Trimmed before it is judged, so that blanks neither count towards the 60 nor pass for a
    // title. The trimmed form is what gets stored.
    view.title = trimmedHorizontal(view.title);
    if (!isTitle(view.title))
        return titleSentence();

    // Blocks sent as null or as something other than a list count as sent. Such a view is then
    // taken for a page and told what blocks look like, instead of being asked for a source it
    // didn't mean to have.
    const bool hasBlocks = holds(view.blocks.has_value(), top, "blocks");
    // With no kind sent, a view with blocks becomes a "page" and one without becomes a "board". A
    // kind sent as a word is left for the next test.
    if (leftOut(top, "kind"))
        view.kind = hasBlocks ? QStringLiteral("page") : QStringLiteral("board");
    if (!ViewSpec::kinds().contains(view.kind))
        return QStringLiteral("kind must be one of board, list, summary, page (see ui_catalog)");
    if (leftOut(top, "groupBy"))
        view.groupBy = QStringLiteral("state");
    if (!ViewSpec::groupings().contains(view.groupBy))
        return QStringLiteral("groupBy must be one of ") + groupingWords;

    // The two shapes exclude each other: a page has blocks and no source, and the other kinds have
    // a source and no blocks. Even a null for the wrong one is refused, as holds() counts it.
    if (view.kind == QLatin1String("page")) {
        if (holds(view.source.has_value(), top, "source"))
            return QStringLiteral("a page has blocks, not a source: put to-dos in a { \"type\": \"todos\", "
                                  "\"source\": \u2026 } block");
        if (auto problem = blocks(view))
            return problem;
    } else {
        if (hasBlocks)
            return QStringLiteral("blocks are for kind \"page\"");
        if (auto problem = source(view))
            return problem;
    }

    // A description that isn't text is dropped.
    if (view.description && characters(*view.description) > 300)
        return QStringLiteral("description: at most 300 characters");
    return std::nullopt;
}

std::optional<QString> Judge::source(const ViewSpec &view) const
{
    const Record *source = record(QStringLiteral("source"));
    const Leftover *todos = leftOut(source, "todos");
    if (!view.source || (source && !source->unread.isEmpty()) || (todos && todos->value.isUndefined()))
        return QStringLiteral("source must be { \"todos\": { \u2026 } } (see ui_catalog)");
    return query(view.source->todos, source, "todos", QStringLiteral("source.todos"));
}

std::optional<QString> Judge::blocks(ViewSpec &view) const
{
    // Blocks that aren't a list of records are none.
    if (!view.blocks || view.blocks->isEmpty())
        return QStringLiteral("a page needs blocks: [ { \"type\": \u2026 } ] with types ") + blockTypeWords
            + QStringLiteral(" (see ui_catalog)");
    if (view.blocks->size() > 50)
        return QStringLiteral("a page has at most 50 blocks");
    // Each block is handed over to be changed, since block() writes defaults into it.
    for (qsizetype i = 0; i < view.blocks->size(); ++i) {
        if (auto problem = block((*view.blocks)[i], element(QString(), QLatin1StringView("blocks"), i)))
            return problem;
    }
    return std::nullopt;
}

std::optional<QString> Judge::block(ViewSpec::Block &block, const QString &place) const
{
    using Block = ViewSpec::Block;
    // Maps each type to the keys it allows, so the type has to be known before the keys can be
    // judged.
    const auto type = Block::types().constFind(block.type);
    if (type == Block::types().constEnd())
        return place + QStringLiteral(".type must be one of ") + blockTypeWords;
    const QSet<QString> &keys = type.value();
    const Record *held = record(place);
    // Judged before any value, so a member that doesn't belong to this type is reported as unknown
    // and not for its length or its type.
    if (const auto key = unknownKey({{"title", block.title.has_value()},
                                     {"text", block.text.has_value()},
                                     {"items", block.items.has_value()},
                                     {"source", block.source.has_value()},
                                     {"display", block.display.has_value()},
                                     {"groupBy", block.groupBy.has_value()},
                                     {"limit", block.limit.has_value()},
                                     {"note", block.note.has_value()},
                                     {"section", block.section.has_value()},
                                     {"under", block.under.has_value()},
                                     {"placeholder", block.placeholder.has_value()},
                                     {"nodes", block.nodes.has_value()},
                                     {"edges", block.edges.has_value()},
                                     {"direction", block.direction.has_value()}},
                                    held, keys))
        return QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place + QStringLiteral(" (")
            + block.type + QStringLiteral("); allowed: ") + sortedKeys(keys);

    // A text member sent as another type, or too long.
    const auto text = [&](const char *key, const std::optional<QString> &value, int max) -> std::optional<QString> {
        // An optional member that wasn't sent passes. Where one is needed, the branches below test
        // for it after this, so a member of the wrong type and one that is missing get different
        // sentences.
        if (leftOut(held, key) || (value && characters(*value) > max))
            return place + u'.' + QLatin1String(key) + QStringLiteral(" must be text (at most %1 characters)").arg(max);
        return std::nullopt;
    };
    if (auto problem = text("title", block.title, 60))
        return problem;

    // Needs no final else: a type outside Block::types() has already failed above.
    if (block.type == QLatin1String("markdown")) {
        if (auto problem = text("text", block.text, 4000))
            return problem;
        if (!block.text || block.text->isEmpty())
            return place + QStringLiteral(": markdown needs text (at most 4000 characters)");
    } else if (block.type == QLatin1String("metrics") || block.type == QLatin1String("actions")) {
        // Items that aren't a list of records are none.
        if (!block.items || block.items->isEmpty() || block.items->size() > 8)
            return place + QStringLiteral(": ") + block.type + QStringLiteral(" needs items (1 to 8)");
        // Metrics and buttons share the Item type, and the flag passed to item() says by which
        // rules to judge it.
        for (qsizetype i = 0; i < block.items->size(); ++i) {
            if (auto problem = item((*block.items)[i], element(place, QLatin1StringView("items"), i),
                                    block.type == QLatin1String("actions")))
                return problem;
        }
    } else if (block.type == QLatin1String("todos")) {
        // The source is required here: query() fails when there is none.
        if (auto problem = query(block.source, held, "source", place + QStringLiteral(".source")))
            return problem;
        if (auto problem = text("display", block.display, 120))
            return problem;
        // Set only after text() has run, so a display sent as a number fails instead of quietly
        // turning into "list".
        block.display = block.display.value_or(QStringLiteral("list"));
        if (block.display != QLatin1String("list") && block.display != QLatin1String("summary"))
            return place + QStringLiteral(".display must be list or summary");
        if (auto problem = text("groupBy", block.groupBy, 120))
            return problem;
        // Written into the block so that the stored view says how it is grouped, and the test
        // below can read a value in any case.
        block.groupBy = block.groupBy.value_or(QStringLiteral("state"));
        if (!ViewSpec::groupings().contains(*block.groupBy))
            return place + QStringLiteral(".groupBy must be one of ") + groupingWords;
        // A limit that wasn't sent stays unset; no default is written for it. The sentence spells
        // out the 300, so it has to change along with maxCards.
        if (leftOut(held, "limit") || (block.limit && (*block.limit < 1 || *block.limit > AgentViews::maxCards)))
            return place + QStringLiteral(".limit: 1 to 300");
    } else if (block.type == QLatin1String("diagram")) {
        if (auto problem = diagram(block, place))
            return problem;
    } else if (block.type == QLatin1String("note")) {
        if (auto problem = text("note", block.note, 300))
            return problem;
        // Asks only that a note is named. Whether it names one in the library is for
        // AgentViews::problem(), which resolves it.
        if (!block.note)
            return place + QStringLiteral(": a note block needs note (its title, Folder/Title or id)");
        if (auto problem = text("section", block.section, 120))
            return problem;
    } else if (block.type == QLatin1String("add")) {
        if (auto problem = text("note", block.note, 300))
            return problem;
        if (!block.note)
            return place + QStringLiteral(": an add block needs the note new to-dos go to");
        // The heading is optional and is judged for its length alone.
        if (auto problem = text("under", block.under, 120))
            return problem;
        if (auto problem = text("placeholder", block.placeholder, 60))
            return problem;
    }
    return std::nullopt;
}

// Judges one entry of a metrics block, or of an actions block when `actions` is set. A metric's
// value may be rewritten as text on the way.
std::optional<QString> Judge::item(ViewSpec::Item &item, const QString &place, bool actions) const
{
    static const QSet<QString> metricKeys = setOf({"label", "value", "count", "progress", "tone", "icon"});
    static const QSet<QString> actionKeys = setOf({"label", "action", "icon", "tone", "note", "view", "message"});
    const QSet<QString> &keys = actions ? actionKeys : metricKeys;
    const Record *held = record(place);
    // The label isn't listed because both sets of keys allow it.
    if (const auto key = unknownKey({{"value", item.value.has_value()},
                                     {"count", item.count.has_value()},
                                     {"progress", item.progress.has_value()},
                                     {"tone", item.tone.has_value()},
                                     {"icon", item.icon.has_value()},
                                     {"action", item.action.has_value()},
                                     {"note", item.note.has_value()},
                                     {"view", item.view.has_value()},
                                     {"message", item.message.has_value()}},
                                    held, keys))
        return QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
            + QStringLiteral("; allowed: ") + sortedKeys(keys);
    if (item.label.isEmpty() || characters(item.label) > 40)
        return place + QStringLiteral(" needs a label (at most 40 characters)");
    // A tone that wasn't sent passes. One that was has to be a known word, so null, a number and
    // an unknown word fail alike.
    if (holds(item.tone.has_value(), held, "tone") && !(item.tone && isTone(*item.tone)))
        return place + QStringLiteral(".tone must be one of ") + toneWords;
    // An icon, and a button's note, view or message, that isn't text is dropped.

    if (actions) {
        if (!item.action || !ViewSpec::Item::actions().contains(*item.action))
            return place + QStringLiteral(".action must be one of note.open, view.open, agent.ask");
        // Each action needs its own companion member: note.open a note, view.open a view,
        // agent.ask a message that isn't empty.
        if (*item.action == QLatin1String("note.open") && !item.note)
            return place + QStringLiteral(": note.open needs note");
        if (*item.action == QLatin1String("view.open") && !item.view)
            return place + QStringLiteral(": view.open needs view (its id)");
        if (*item.action == QLatin1String("agent.ask") && (!item.message || item.message->isEmpty()))
            return place + QStringLiteral(": agent.ask needs message (what you'll be told when the user presses it)");
        // Holds for each of the three actions, not just for agent.ask, as a message may be sent
        // with any of them.
        if (item.message && characters(*item.message) > 500)
            return place + QStringLiteral(".message: at most 500 characters");
        return std::nullopt;
    }

    const bool value = holds(item.value.has_value(), held, "value");
    const bool count = holds(item.count.has_value(), held, "count");
    const bool progress = holds(item.progress.has_value(), held, "progress");
    // Sent members are counted even when their type is wrong: a value of 3 beside a count makes
    // two and fails, and an item with none of them makes zero and fails too.
    if (int(value) + int(count) + int(progress) != 1)
        return place
            + QStringLiteral(": a metric has one of value (text you keep up to date), count or progress "
                             "(a to-do query, live)");
    if (value) {
        // A value sent as 42 or true was left out by the decoder because it isn't text. It is
        // turned into "42" or "1" here, before its length is measured; what can't be turned leaves
        // no value and fails below.
        if (const Leftover *left = leftOut(held, "value"))
            item.value = valueText(left->value);
        if (!item.value || characters(*item.value) > 24)
            return place + QStringLiteral(".value: text, at most 24 characters");
    }
    if (count)
        return query(item.count, held, "count", place + QStringLiteral(".count"));
    if (progress)
        return query(item.progress, held, "progress", place + QStringLiteral(".progress"));
    return std::nullopt;
}

// Nodes are judged before edges, because an edge may name any node of the diagram and the full set
// of ids has to be there first.
std::optional<QString> Judge::diagram(ViewSpec::Block &block, const QString &place) const
{
    if (!block.nodes || block.nodes->isEmpty() || block.nodes->size() > 40)
        return place
            + QStringLiteral(": a diagram needs nodes (1 to 40): [{ id, label, detail?, tone?, shape?, note? }]");
    QSet<QString> ids;
    for (qsizetype i = 0; i < block.nodes->size(); ++i) {
        if (auto problem = node(block.nodes->at(i), element(place, QLatin1StringView("nodes"), i), ids))
            return problem;
    }
    // Edges that aren't a list of records are no edges: nothing to report.
    if (!block.edges)
        block.edges.emplace();
    if (block.edges->size() > 80)
        return place + QStringLiteral(": at most 80 edges");
    for (qsizetype i = 0; i < block.edges->size(); ++i) {
        if (auto problem = edge(block.edges->at(i), element(place, QLatin1StringView("edges"), i), ids))
            return problem;
    }
    // Unlike a block's display, a direction that isn't text takes the default, since no text()
    // check comes before this. A word other than the two still fails.
    block.direction = block.direction.value_or(QStringLiteral("right"));
    if (block.direction != QLatin1String("right") && block.direction != QLatin1String("down"))
        return place + QStringLiteral(".direction must be right or down");
    return std::nullopt;
}

std::optional<QString> Judge::node(const ViewSpec::Node &node, const QString &place, QSet<QString> &ids) const
{
    static const QSet<QString> keys = setOf({"id", "label", "detail", "tone", "shape", "note"});
    const Record *held = record(place);
    // No decoded members are passed, as a node has one set of keys whatever its block: only what
    // the decoder left out or didn't know can be unknown.
    if (const auto key = unknownKey({}, held, keys))
        return QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
            + QStringLiteral("; allowed: detail, id, label, note, shape, tone");
    if (node.id.isEmpty())
        return place + QStringLiteral(" needs an id");
    // Tested before the insert, or a node would clash with itself. An edge could not tell two
    // nodes with one id apart.
    if (ids.contains(node.id))
        return place + QStringLiteral(": id ") + quoted(node.id) + QStringLiteral(" is used twice");
    ids.insert(node.id);
    if (node.label.isEmpty() || characters(node.label) > 40)
        return place + QStringLiteral(" needs a label (at most 40 characters)");
    // An absent detail passes, while one sent as null or as another type fails. The note below is
    // treated more leniently.
    if (holds(node.detail.has_value(), held, "detail") && !(node.detail && characters(*node.detail) <= 80))
        return place + QStringLiteral(".detail: at most 80 characters");
    if (holds(node.tone.has_value(), held, "tone") && !(node.tone && isTone(*node.tone)))
        return place + QStringLiteral(".tone must be one of ") + toneWords;
    if (holds(node.shape.has_value(), held, "shape") && !(node.shape && ViewSpec::Node::shapes().contains(*node.shape)))
        return place + QStringLiteral(".shape must be one of box, round, pill, diamond");
    // A note that isn't text is dropped.
    return std::nullopt;
}

std::optional<QString> Judge::edge(const ViewSpec::Edge &edge, const QString &place, const QSet<QString> &ids) const
{
    static const QSet<QString> keys = setOf({"from", "to", "label", "dashed"});
    // As for nodes, only the leftovers can hold an unknown key.
    if (const auto key = unknownKey({}, record(place), keys))
        return QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
            + QStringLiteral("; allowed: dashed, from, label, to");
    // No node has an empty id, so ends that weren't text name none.
    if (!ids.contains(edge.from) || !ids.contains(edge.to))
        return place + QStringLiteral(" needs from and to: ids of nodes in this diagram");
    // A label or dashed that isn't of its type is dropped.
    if (edge.label && characters(*edge.label) > 30)
        return place + QStringLiteral(".label: at most 30 characters");
    // An edge from a node to itself passes, as both its ends are known ids.
    return std::nullopt;
}

// Shared by a page's to-do blocks, by metrics and by the source of the other kinds. `place` is
// both the path of the query's own record and what the sentences name, while `parent` and `key`
// tell whether the query itself was left out.
std::optional<QString> Judge::query(const std::optional<ViewSpec::TodoQuery> &query, const Record *parent,
                                    const char *key, const QString &place) const
{
    static const QSet<QString> keys = setOf({"folder", "note", "tag", "assignee", "text", "includeDone"});
    if (!query || leftOut(parent, key))
        return place + QStringLiteral(" must be a to-do query { folder, note, tag, assignee, text, includeDone }");
    const Record *held = record(place);
    if (const auto key = unknownKey({}, held, keys))
        return QStringLiteral("unknown key ") + quoted(*key) + QStringLiteral(" in ") + place
            + QStringLiteral("; allowed: assignee, folder, includeDone, note, tag, text");
    // The values' types are the format's to judge, in its words; the library judges the rest (the
    // live check). A null is no value.
    if (held) {
        // A leftover without a sentence, such as a null, is passed over; the first one that has a
        // sentence ends the check with it.
        for (const auto &[name, left] : held->members) {
            if (!left.sentence.isEmpty())
                return left.sentence;
        }
    }
    return std::nullopt;
}

// Stored, a view is at most maxBytes: what the store writes it can read again.
bool fits(const ViewSpec &view)
{
    // Measured in the bytes of the written text, indentation included, and not in characters, so
    // the whole view is made into JSON to find out.
    return AgentViews::fileText(view).size() <= AgentViews::maxBytes;
}

} // namespace

// Decodes forgivingly, judges, then adds what the store needs. The result isn't saved here and
// hasn't been run against the library, which is what problem() does.
Result<ViewSpec> AgentViews::validate(const QJsonObject &object, const std::optional<QString> &id,
                                      const std::optional<ViewSpec::Maker> &maker)
{
    // Filled by the decoder and read by the judge, so it has to live through both calls.
    JsonLeftovers leftovers;
    ViewSpec view = ViewSpec::fromAgent(object, leftovers);
    if (const auto problem = Judge(&leftovers).view(view))
        return invalid<ViewSpec>(*problem);
    // An agent may send "id" without an error, but one of the three branches replaces it: the
    // caller's id for an update, else the first 40 characters of the key made from the title, else
    // a random id when the title yields no key.
    if (id) {
        view.id = *id;
    } else if (const auto slug = AgentSessions::sessionKey(view.title)) {
        view.id = slug->left(40);
    } else {
        view.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    // Set after judging, since the judge treats createdBy and updatedAt in a sent view as unknown
    // keys.
    view.createdBy = maker;
    view.updatedAt = Clock::now();
    // Comes last because the defaults, the id, the maker and the time all take up room in the
    // stored text.
    if (!fits(view))
        return invalid<ViewSpec>(tooLargeSentence());
    return view;
}

std::optional<QString> AgentViews::check(const ViewSpec &view)
{
    // The judge writes defaults and trims the title, and the caller's view must stay as it was.
    ViewSpec judged = view;
    if (auto problem = Judge(nullptr).view(judged))
        return problem;
    // Measures the view as given, not the copy, which may have grown by its defaults.
    if (!fits(view))
        return tooLargeSentence();
    return std::nullopt;
}

AgentViews::Stored AgentViews::judge(const QString &id, const QByteArray &text)
{
    // Comes before decoding, so a text over the limit isn't parsed at all.
    if (text.size() > maxBytes)
        return ViewCatalogue::unread(id);
    const Result<ViewSpec> decoded = ViewSpec::fromJsonText(text);
    if (!decoded) {
        // The entry made for a view that can't be read is kept, and only its problem is replaced
        // by the decoder's own reason.
        Stored named = ViewCatalogue::unread(id);
        named.problem = QStringLiteral("This view\u2019s file isn\u2019t a view Tobu can read: ") + decoded.error();
        return named;
    }
    return judge(id, decoded.value());
}

AgentViews::Stored AgentViews::judge(const QString &id, const ViewSpec &decoded)
{
    const std::optional<QString> problem = check(decoded);
    // A view that passes is handed back as it was decoded: check() worked on a copy, so the
    // defaults aren't written into this one.
    if (!problem)
        return {decoded, std::nullopt, true};
    // Only what names and lists it, and only as much of that as a view may hold.
    ViewSpec named;
    named.schema = ViewSpec::schemaName;
    named.id = id;
    const QString title = trimmedHorizontal(decoded.title);
    // A title that is empty or too long gives way to the id, so a list has something to show.
    named.title = isTitle(title) ? title : id;
    // An unknown kind or grouping is replaced by a known one, because code that lists views would
    // otherwise meet a word it has no case for.
    named.kind = ViewSpec::kinds().contains(decoded.kind) ? decoded.kind : QStringLiteral("page");
    named.groupBy = ViewSpec::groupings().contains(decoded.groupBy) ? decoded.groupBy : QStringLiteral("state");
    if (decoded.description && characters(*decoded.description) <= 300)
        named.description = decoded.description;
    named.createdBy = decoded.createdBy;
    named.updatedAt = decoded.updatedAt;
    // Keeping the pins lets a refused view still be found where it was pinned, along with its
    // problem.
    named.pinnedTo = decoded.pinnedTo;
    // The last value says that the text did decode, which tells a refused view from one that
    // couldn't be read.
    return {named, problem, true};
}

QByteArray AgentViews::fileText(const ViewSpec &view)
{
    // fits() measures this same text, so a change of the format here also moves the point at which
    // a view is too large.
    return QJsonDocument(view.toJson()).toJson(QJsonDocument::Indented);
}

void AgentViews::admitPage(const QString &plugin, PluginUI::Page &page)
{
    PageProblems &problems = pageProblems();
    // Held to the end of the function, so both the removal and the insertion below are covered.
    const QMutexLocker locked(&problems.lock);
    const QString title = trimmedHorizontal(page.title);
    if (isTitle(title)) {
        // A page registered again with a good title loses its old problem. Its title is then left
        // exactly as the plug-in gave it, blanks included.
        problems.byPage.remove({plugin, page.id});
        return;
    }
    problems.byPage.insert({plugin, page.id}, titleSentence());
    // Listed under as much of its name as a title may hold.
    QString shown = title.isEmpty() ? page.id : title;
    // The id that stands in for an empty title can be too long as well, so the cut applies to
    // either.
    if (characters(shown) > 60) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown);
        // Stops after 59 characters to leave room for the ellipsis: a title of 75 is shown as its
        // first 59 and "…", which makes 60. The cut falls on a boundary the finder gave, so it
        // can't split an accented letter or an emoji.
        for (int n = 0; n < 59 && finder.toNextBoundary() > 0; ++n) { }
        shown = shown.left(finder.position()) + QChar(0x2026);
    }
    page.title = shown;
}

std::optional<QString> AgentViews::pageProblem(const QString &plugin, const QString &page)
{
    PageProblems &problems = pageProblems();
    const QMutexLocker locked(&problems.lock);
    const auto it = problems.byPage.constFind({plugin, page});
    // The sentence is copied out while the lock is still held, as the iterator may not be used
    // once another thread can change the table.
    return it == problems.byPage.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QString AgentViews::tooLargeSentence()
{
    // The size is written out in words, so it has to be changed together with maxBytes.
    return QStringLiteral("a view is at most 4 MB of JSON as Tobu saves it");
}

// Goes through the view in order and stops at the first failure. The boards it builds are thrown
// away; all that counts is whether they can be built. It checks no shapes or lengths, which is the
// validator's part.
std::optional<QString> AgentViews::problem(const ViewSpec &view)
{
    const auto resolves = [](const QString &reference) {
        return AgentRecords::resolveNote(reference).ok();
    };
    // A view without blocks is a board, list or summary, which has a single query to try. With no
    // source either, there is nothing to build.
    if (!view.blocks) {
        if (!view.source)
            return QStringLiteral("A page isn\u2019t a board.");
        const Result<PluginUI::Board> made = board(view.source->todos, view.groupBy);
        return made ? std::nullopt : std::optional<QString>(made.error());
    }
    for (qsizetype i = 0; i < view.blocks->size(); ++i) {
        const ViewSpec::Block &block = view.blocks->at(i);
        const QString place = element(QString(), QLatin1StringView("blocks"), i);
        if (block.source) {
            // The fallback is needed for views that were stored without a grouping, as judging a
            // stored view doesn't write its defaults into it.
            const Result<PluginUI::Board> made = board(*block.source, block.groupBy.value_or(QStringLiteral("state")));
            if (!made)
                return place + QStringLiteral(": ") + made.error();
        }
        // A block without items gives an empty list and the loop is skipped. value_or() returns a
        // list of its own, which the loop keeps alive.
        for (const ViewSpec::Item &item : block.items.value_or(QList<ViewSpec::Item>())) {
            // A metric that passed the validator has at most one of the two, and a button has
            // neither.
            for (const auto &query : {item.count, item.progress}) {
                if (!query)
                    continue;
                // A metric has no grouping of its own, so "state" stands in; the board serves only
                // to see whether the query works.
                const Result<PluginUI::Board> made = board(*query, QStringLiteral("state"));
                if (!made)
                    return place + u' ' + item.label + QStringLiteral(": ") + made.error();
            }
            // Names the item by its label after the block's place, as in: blocks[1] Open: no note
            // "Plans".
            if (item.note && !resolves(*item.note))
                return place + u' ' + item.label + QStringLiteral(": no note ") + quoted(*item.note);
        }
        // Covers the blocks that carry a note of their own, both those that show one and those
        // that add to-dos to one.
        if (block.note && !resolves(*block.note))
            return place + QStringLiteral(": no note ") + quoted(*block.note);
    }
    return std::nullopt;
}
