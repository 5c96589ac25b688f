// The targets: the readers of what comes from outside, each with what it promises about what it
// reads.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>
#include <QUrl>
#include <cmath>

#include "Fuzz.h"
#include "agents/boards/AgentViews.h"
#include "formats/DiagramLayout.h"
#include "formats/PluginManifest.h"
#include "formats/ViewSpec.h"
#include "reader/SharedPage.h"
#include "reader/WebRecipe.h"
#include "reminderimport/ReminderMarkdown.h"
#include "reminderimport/RemindersReader.h"

namespace {

using Fuzz::Rng;

// The most nodes a generated chain has: the diagram that once overflowed the layout's stack from
// about 50,000. Other shapes stay smaller, so that a minute tries many of them.
constexpr qsizetype maxChainNodes = 200000;
// Caps tree, dag, cyclic, star and ladder graphs; a chain uses the larger bound above and a dense
// graph a much smaller one of its own.
constexpr qsizetype maxGraphNodes = 5000;
// Views are laid out up to this many nodes and edges (a view file is far smaller than the bound's
// worth of JSON already).
constexpr qsizetype maxLaidOutNodes = maxChainNodes;

// Builds the text of a broken promise. The checks return it as their optional result, so a value
// means the input exposed a failure and nullopt means it passed. Without a detail the colon is
// left out.
QString fail(const char *what, const QString &detail = QString())
{
    return detail.isEmpty() ? QString::fromLatin1(what) : QString::fromLatin1(what) + QStringLiteral(": ") + detail;
}

// ---- The diagram layout ----

bool onBoundary(const QPointF &p, const QRectF &r)
{
    // Absorbs rounding, since right() and bottom() are computed sums. For a box from x 10 to 110
    // and y 20 to 60, the point (110, 40) lies on the right edge and passes. (110, 70) is level
    // with that edge but beyond its end, and (50, 40) is inside without touching an edge; both
    // fail.
    constexpr double e = 1e-6;
    const bool insideX = p.x() >= r.left() - e && p.x() <= r.right() + e;
    const bool insideY = p.y() >= r.top() - e && p.y() <= r.bottom() + e;
    const bool onX = std::abs(p.x() - r.left()) < e || std::abs(p.x() - r.right()) < e;
    const bool onY = std::abs(p.y() - r.top()) < e || std::abs(p.y() - r.bottom()) < e;
    return (insideX && onY) || (insideY && onX);
}

// Asked before the range checks, because NaN makes every ordered comparison false: a test such as
// r.left() < 0 would let it through.
bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// What a plan promises: every distinct node placed once, on the grid inside the plan's size, no
// two boxes on one place, one route per edge, drawn exactly when both its ends are nodes, from the
// edge of one box to the edge of the other; and (for a diagram small enough to lay out twice in
// the time) the same plan every time.
std::optional<QString> checkLayout(const QList<ViewSpec::Node> &nodes, const QList<ViewSpec::Edge> &edges, bool down)
{
    // The whole plan is computed from the two lists here; what follows only reads placed(),
    // routes() and size().
    const DiagramLayout layout(nodes, edges, down);
    // Ids may repeat in the input, so the plan is measured against the distinct ones: nodes n1,
    // n2, n1 must give two boxes, not three.
    QSet<QString> ids;
    for (const ViewSpec::Node &n : nodes)
        ids.insert(n.id);
    if (layout.placed().size() != ids.size())
        return fail("not every node was placed once",
                    QStringLiteral("%1 placed of %2").arg(layout.placed().size()).arg(ids.size()));
    // Routes are matched to edges by index further down, so the sizes have to agree before
    // routes()[i] is read.
    if (layout.routes().size() != edges.size())
        return fail("not one route per edge");
    const QSizeF size = layout.size();
    // A NaN or infinite size has to be ruled out first, or the comparisons of each box with the
    // plan's right and bottom would mean nothing.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() < 0 || size.height() < 0)
        return fail("the plan's size is no size");
    // Collects the boxes by id, both to notice a node placed twice and to look up the ends of each
    // edge afterwards. It must be complete before the loop over the edges starts.
    QHash<QString, QRectF> boxes;
    QSet<std::pair<double, double>> corners;
    for (const DiagramLayout::Placed &p : layout.placed()) {
        const QRectF &r = p.rect;
        // QRectF stores width and height, so they can be compared exactly with the constants. Two
        // heights are allowed within one plan.
        if (!finite(r.topLeft()) || !finite(r.bottomRight()) || r.width() != DiagramLayout::boxWidth
            || (r.height() != DiagramLayout::boxHeight && r.height() != DiagramLayout::detailBoxHeight))
            return fail("a box isn't a box of the grid", p.id());
        // The right and bottom sides must leave the margin free, the left and top need only not be
        // negative. In a plan 300 wide with a margin of 20, a box may end at 280 but not at 281.
        // The small allowance is for right() and bottom(), which are sums.
        if (r.left() < 0 || r.top() < 0 || r.right() > size.width() - DiagramLayout::margin + 1e-6
            || r.bottom() > size.height() - DiagramLayout::margin + 1e-6)
            return fail("a box lies outside the plan", p.id());
        if (p.layer < 0)
            return fail("a node has no layer", p.id());
        // The count at the top can't see this alone: with nodes a and b, placing a twice also
        // gives two boxes.
        if (boxes.contains(p.id()))
            return fail("a node was placed twice", p.id());
        boxes.insert(p.id(), r);
        // Boxes are one size on a grid wider than a box: apart exactly when their corners are.
        if (corners.contains({r.left(), r.top()}))
            return fail("two boxes share a place", p.id());
        corners.insert({r.left(), r.top()});
    }
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const ViewSpec::Edge &e = edges[i];
        const QList<DiagramLayout::Segment> &route = layout.routes()[i];
        // An edge may name an id that no node has. That is valid input, which still takes up an
        // entry in routes(), but an empty one.
        const bool drawn = boxes.contains(e.from) && boxes.contains(e.to);
        // Catches both mistakes at once: an empty route where both ends have boxes, and segments
        // where an end has none. The message then tells which of the two it was.
        if (route.isEmpty() == drawn)
            return fail(drawn ? "an edge between two nodes isn't drawn" : "an edge to no node is drawn",
                        e.from + QStringLiteral(" → ") + e.to);
        if (!drawn)
            continue;
        // The control points c1 and c2 count as well as the ends, since one bad control point
        // spoils the whole curve.
        for (const DiagramLayout::Segment &s : route)
            if (!finite(s.start) || !finite(s.c1) || !finite(s.c2) || !finite(s.end))
                return fail("a route has a point at no place");
        // Each segment has to start where the one before it ended. A route of a single segment has
        // no joint, so the loop doesn't run for it.
        for (qsizetype k = 1; k < route.size(); ++k)
            if (route[k].start != route[k - 1].end)
                return fail("a route is broken", e.from + QStringLiteral(" → ") + e.to);
        // first() and last() need a route that isn't empty. That holds here, because edges that
        // aren't drawn have been skipped and a drawn one without segments has already failed. For
        // a self-loop both ends are tested against the same box.
        if (!onBoundary(route.first().start, boxes.value(e.from)) || !onBoundary(route.last().end, boxes.value(e.to)))
            return fail("a route doesn't run from box to box", e.from + QStringLiteral(" → ") + e.to);
    }
    // Bounds the cost of the second layout. The longest chain, 200,000 nodes with at least 199,999
    // edges, is far above this and is laid out once; a graph of 5,000 nodes and 15,000 edges is
    // just within it.
    if (nodes.size() + edges.size() > 20000)
        return std::nullopt;
    const DiagramLayout again(nodes, edges, down);
    if (again.size() != layout.size() || again.routes() != layout.routes())
        return fail("the same diagram was laid out twice differently");
    // Compared index by index, so the order in which the boxes are listed is part of what must
    // repeat, not just their places.
    for (qsizetype i = 0; i < layout.placed().size(); ++i)
        if (again.placed()[i].rect != layout.placed()[i].rect || again.placed()[i].id() != layout.placed()[i].id())
            return fail("the same diagram was laid out twice differently");
    return std::nullopt;
}

// Runs checkLayout on each block of a view and stops at the first problem. A block without nodes
// or edges counts as an empty graph, which has to give a valid plan too.
std::optional<QString> layOutDiagrams(const ViewSpec &view)
{
    for (const ViewSpec::Block &b : view.blocks.value_or(QList<ViewSpec::Block>())) {
        const QList<ViewSpec::Node> nodes = b.nodes.value_or(QList<ViewSpec::Node>());
        const QList<ViewSpec::Edge> edges = b.edges.value_or(QList<ViewSpec::Edge>());
        QSet<QString> ids;
        for (const ViewSpec::Node &n : nodes)
            ids.insert(n.id);
        // Counts distinct ids rather than nodes, as repeats share one box. A block beyond the
        // bound is passed over, and the blocks after it are still checked.
        if (ids.size() > maxLaidOutNodes || edges.size() > maxLaidOutNodes)
            continue;
        // Only the exact word "down" turns the plan; a missing or different direction is laid out
        // as not down.
        if (auto problem = checkLayout(nodes, edges, b.direction == QStringLiteral("down")))
            return problem;
    }
    return std::nullopt;
}

// A graph of a shape layouts find hard: chains, trees, dense knots, cycles, self-loops, long
// edges, repeated ids and edges, edges to no node.
QByteArray makeDiagram(Rng &rng, const QList<QByteArray> &, const QList<QByteArray> &)
{
    // The last enumerator is no shape but the number of them, 7, used as the bound of the draw. A
    // new shape therefore goes before it. The ladder has no case in the switch below and is its
    // default branch.
    enum Shape { chain, tree, dag, cyclic, dense, star, ladder, shapes };
    const int shape = int(rng.below(shapes));
    // The dense graph asks about each ordered pair of nodes, so its work grows with the square: 60
    // nodes already make 3,600 pairs, while 5,000 would make 25 million.
    const qsizetype most = shape == chain ? maxChainNodes : shape == dense ? 60 : maxGraphNodes;
    // Either the full size or a size from skewed(). The chain passes 2 instead of 10 to chance(),
    // its full size being 40 times that of the other large shapes.
    const qsizetype n = rng.chance(shape == chain ? 2 : 10) ? most : rng.skewed(most);
    QJsonArray nodes, edges;
    const auto id = [&](qsizetype i) {
        // Now and then a node gets a drawn number instead of its own. If node 3 of five becomes
        // n1, there are two nodes n1 and none called n3, so the chain's edges n2 to n3 and n3 to
        // n4 lead to no node.
        return rng.chance(2) ? QStringLiteral("n%1").arg(rng.below(n + 2)) : QStringLiteral("n%1").arg(i);
    };
    for (qsizetype i = 0; i < n; ++i) {
        QJsonObject node{{QStringLiteral("id"), id(i)}, {QStringLiteral("label"), QStringLiteral("N%1").arg(i)}};
        if (rng.chance(5))
            node.insert(QStringLiteral("detail"), QStringLiteral("d"));
        nodes.append(node);
    }
    // Names its ends by index and doesn't look at the ids the nodes really got, which is how
    // repeated and missing ids reach the edges.
    const auto edge = [&](qsizetype from, qsizetype to) {
        edges.append(QJsonObject{{QStringLiteral("from"), QStringLiteral("n%1").arg(from)},
                                 {QStringLiteral("to"), QStringLiteral("n%1").arg(to)}});
    };
    switch (shape) {
    case chain:
        for (qsizetype i = 1; i < n; ++i)
            edge(i - 1, i);
        // Edges across many layers: in a chain, each crosses as many layers as it jumps.
        for (qsizetype k = rng.chance(20) ? rng.skewed(n / 2) : rng.skewed(20); k > 0 && n > 1; --k)
            edge(rng.below(n), rng.below(n));
        // Closes the chain into one cycle through its whole length: with four nodes, n3 leads back
        // to n0.
        if (rng.chance(30) && n > 1)
            edge(n - 1, 0);
        break;
    case tree:
        // Each node hangs from one with a lower index, so n0 is the root and these edges form no
        // cycle. Starting at 1 also means that below() isn't asked for a number below 0.
        for (qsizetype i = 1; i < n; ++i)
            edge(rng.below(i), i);
        break;
    case dag:
    case cyclic:
        // Draws the ends at random and may draw the same pair again. With fewer than two nodes the
        // loop ends at once.
        for (qsizetype k = rng.skewed(3 * n); k > 0 && n > 1; --k) {
            qsizetype a = rng.below(n), b = rng.below(n);
            // Pointing edges from the lower to the higher index rules out cycles between different
            // nodes: a drawn pair 7, 3 becomes n3 to n7. Equal numbers stay as they are and give a
            // self-loop even here.
            if (shape == dag && a > b)
                std::swap(a, b);
            edge(a, b);
        }
        break;
    case dense:
        for (qsizetype a = 0; a < n; ++a)
            for (qsizetype b = 0; b < n; ++b)
                if (rng.chance(50))
                    edge(a, b);
        break;
    case star:
        // All edges touch n0, some leaving it and some arriving, so the hub can have neighbours on
        // both sides.
        for (qsizetype i = 1; i < n; ++i)
            rng.chance(50) ? edge(0, i) : edge(i, 0);
        break;
    default:
        // Two rails, one over the even and one over the odd indices, joined by rungs: n0, n2, n4
        // and n1, n3, n5, with the rungs n0 to n1, n2 to n3 and n4 to n5.
        for (qsizetype i = 2; i < n; ++i)
            edge(i - 2, i);
        for (qsizetype i = 1; i < n; i += 2)
            edge(i - 1, i);
    }
    for (qsizetype k = rng.skewed(4); k > 0; --k) {
        // Self-loops, repeats and edges to ids no node has.
        const qsizetype a = rng.below(n + 3);
        edge(a, rng.chance(50) ? a : rng.below(n + 3));
    }
    // Only the three members runDiagram reads, not a whole view, so that large graphs reach the
    // layout without passing the view's decoder or validator.
    const QJsonObject diagram{{QStringLiteral("nodes"), nodes},
                              {QStringLiteral("edges"), edges},
                              {QStringLiteral("direction"), rng.chance(50) ? "down" : "right"}};
    return QJsonDocument(diagram).toJson(QJsonDocument::Compact);
}

// Takes nodes and edges one at a time and drops those that don't decode, where refusing the whole
// diagram would hide the rest from the layout. Text that isn't a JSON object becomes an empty
// graph, which is checked like any other.
std::optional<QString> runDiagram(const QByteArray &input)
{
    const QJsonObject diagram = QJsonDocument::fromJson(input).object();
    QList<ViewSpec::Node> nodes;
    QList<ViewSpec::Edge> edges;
    for (const QJsonValue &v : diagram.value(QStringLiteral("nodes")).toArray())
        if (Result<ViewSpec::Node> n = ViewSpec::Node::fromJson(v))
            nodes << n.value();
    for (const QJsonValue &v : diagram.value(QStringLiteral("edges")).toArray())
        if (Result<ViewSpec::Edge> e = ViewSpec::Edge::fromJson(v))
            edges << e.value();
    return checkLayout(nodes, edges, diagram.value(QStringLiteral("direction")).toString() == QLatin1String("down"));
}

// ---- Views: the decoder and the validator ----

// What comes back through encoding and decoding is the view that went in, its moment to the
// whole second it is written in.
std::optional<QString> roundTrip(const ViewSpec &view, const char *what)
{
    // Goes through text rather than only through the JSON object, so that writing and parsing are
    // covered too.
    const QByteArray text = QJsonDocument(view.toJson()).toJson(QJsonDocument::Compact);
    const Result<ViewSpec> again = ViewSpec::fromJsonText(text);
    if (!again)
        return fail(what, QStringLiteral("its encoding doesn't decode: ") + again.error());
    ViewSpec written = view;
    if (written.updatedAt) {
        const qint64 ms = written.updatedAt->toMSecsSinceEpoch();
        // Rounds down to the second, also before 1970, where % gives a negative remainder. 1999
        // becomes 1000; for -1 the remainder is -1, the sum 999, and the result -1000. Subtracting
        // the plain remainder would give 0, a second too late.
        written.updatedAt = QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, QTimeZone::utc());
    }
    if (!(again.value() == written))
        return fail(what, QStringLiteral("it changed through encoding and decoding"));
    return std::nullopt;
}

// Tries the same bytes on two independent paths: the decoder for view files, then the validator
// for what agents send. Being refused is no failure on either; the promises concern what was
// accepted.
std::optional<QString> runView(const QByteArray &input)
{
    if (const Result<ViewSpec> decoded = ViewSpec::fromJsonText(input)) {
        if (auto problem = roundTrip(decoded.value(), "a decoded view"))
            return problem;
        // A view file is drawn as decoded (pinned to Today, among the views).
        if (auto problem = layOutDiagrams(decoded.value()))
            return problem;
        (void)AgentViews::describe(decoded.value());
    }
    // Parsed afresh instead of using the decoded view, because the validator takes the raw object,
    // including one the decoder has just refused.
    const QJsonDocument doc = QJsonDocument::fromJson(input);
    if (!doc.isObject())
        return std::nullopt;
    // Stays the same for all validations of an input, the resent one included. The loop below
    // validates once without an id and once with the id "plan".
    const ViewSpec::Maker maker{QStringLiteral("fuzz"), QStringLiteral("s1")};
    for (const std::optional<QString> &id :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("plan"))}) {
        const Result<ViewSpec> valid = AgentViews::validate(doc.object(), id, maker);
        if (!valid)
            continue;
        if (auto problem = roundTrip(valid.value(), "a validated view"))
            return problem;
        // The validated view is laid out in its own right, as the layout above covered only a view
        // that the decoder accepted.
        if (auto problem = layOutDiagrams(valid.value()))
            return problem;
        // An agent that sends back what it was shown of a view is sent a view again.
        QJsonObject resent = valid->toJson();
        for (const char *key : {"createdBy", "updatedAt", "pinnedTo"})
            resent.remove(QLatin1String(key));
        // The id travels as an argument here, taken from the first result, so the second call
        // refers to the same view even when the first was given none. It only has to be accepted;
        // its content isn't compared.
        const Result<ViewSpec> again = AgentViews::validate(resent, valid->id, maker);
        if (!again)
            return fail("a validated view sent again is refused", again.error());
    }
    return std::nullopt;
}

// Shared by the views and the manifest targets, which differ only in the seeds and dictionary
// handed in.
QByteArray makeJson(Rng &rng, const QList<QByteArray> &seeds, const QList<QByteArray> &dictionary)
{
    return Fuzz::mutateJsonText(rng, rng.pick(seeds), seeds, dictionary, 256 * 1024);
}

// ---- Plug-in manifests ----

std::optional<QString> runManifest(const QByteArray &input)
{
    // A refused manifest is a normal outcome. An accepted one has to survive toJson() and
    // fromJson() unchanged, or saving it again would alter it.
    const Result<PluginManifest> manifest = PluginManifest::fromJsonText(input);
    if (!manifest)
        return std::nullopt;
    const Result<PluginManifest> again = PluginManifest::fromJson(manifest->toJson());
    if (!again)
        return fail("a manifest's encoding doesn't decode", again.error());
    if (!(again.value() == manifest.value()))
        return fail("a manifest changed through encoding and decoding");
    return std::nullopt;
}

// ---- Task lists in iCalendar form ----

QByteArray makeCalendar(Rng &rng, const QList<QByteArray> &seeds, const QList<QByteArray> &dictionary)
{
    QByteArray text = rng.pick(seeds);
    if (rng.chance(20)) {
        // Lines folded, unfolded or ended otherwise.
        static const QList<QByteArray> ends = {"\r\n", "\n", "\r", "\r\n ", "\n\t"};
        text.replace("\r\n", rng.pick(ends));
    }
    return Fuzz::mutateBytes(rng, text, seeds, dictionary, 512 * 1024);
}

std::optional<QString> runCalendar(const QByteArray &input)
{
    // The folders are set up once, at the first input; later inputs overwrite the same two files.
    static const QString dir = QDir::homePath() + QStringLiteral("/calendars");
    static const QString list = dir + QStringLiteral("/Tasks");
    static const bool made = QDir().mkpath(list);
    if (!made)
        return fail("no folder for the calendars");
    // The same text as one file and as a list of a vdir folder.
    const QString file = dir + QStringLiteral("/tasks.ics");
    for (const QString &path : {file, list + QStringLiteral("/item.ics")}) {
        QFile f(path);
        // Truncate removes the tail of a longer earlier input. The flush brings out a failed write
        // here; otherwise it would happen when the file closes at the end of the loop's body,
        // where no result is looked at. Both files must be complete before the reading starts.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size() || !f.flush())
            return fail("can't write the calendar");
    }
    // The options come from the input's length, so a saved input repeats its run without any other
    // record. Length 12 gives a full reading since 2000, 10 a full one without a date, 9 one with
    // the date that isn't full, and 13 neither.
    const bool full = input.size() % 2 == 0;
    const std::optional<QDateTime> since
        = input.size() % 3 == 0 ? std::optional(QDateTime(QDate(2000, 1, 1), QTime(0, 0))) : std::nullopt;
    for (const QString &source : {file, dir}) {
        const RemindersReader::Reading reading = RemindersReader::read(source, since, full);
        // A failure and lists exclude each other, so a caller that sees a failure has no partial
        // result to deal with.
        if (reading.failure && !reading.lists.isEmpty())
            return fail("a failed reading has lists");
        for (const ImportedList &l : reading.lists) {
            // What the import writes, and what it adds to that note again: nothing.
            const QString note = ReminderMarkdown::note(l);
            // The note has just been written from this very list, so merge() must find nothing to
            // add. Any result would mean that the text written isn't recognised when it is read
            // back.
            if (ReminderMarkdown::merge(l, note))
                return fail("a list imported twice adds its tasks again", l.title);
        }
    }
    return std::nullopt;
}

// ---- Recipes of web pages ----

QByteArray makeRecipePage(Rng &rng, const QList<QByteArray> &seeds, const QList<QByteArray> &dictionary)
{
    QByteArray page = rng.pick(seeds);
    static const QByteArray open = "<script type=\"application/ld+json\">";
    const qsizetype from = page.indexOf(open);
    // Searched from the opening tag onward, so a closing tag of an earlier script isn't taken. If
    // either tag is missing, this is -1, the test below fails and the block is left alone.
    const qsizetype to = from < 0 ? -1 : page.indexOf("</script>", from);
    if (to > from && rng.chance(70)) {
        const qsizetype start = from + open.size();
        const QByteArray json = page.mid(start, to - start);
        // Changes only the JSON between the tags and keeps the HTML around it whole, so that the
        // altered data still gets as far as the recipe reader. Only the first such block is
        // touched.
        page = page.left(start) + Fuzz::mutateJsonText(rng, json, {}, dictionary, 256 * 1024) + page.mid(to);
    }
    // Independent of the step above: a page can get both kinds of change, one of them, or none.
    if (rng.chance(40))
        page = Fuzz::mutateBytes(rng, page, seeds, dictionary, 256 * 1024);
    return page;
}

std::optional<QString> runRecipePage(const QByteArray &input)
{
    // Bytes that aren't valid UTF-8 turn into replacement characters, so any input yields a string
    // to read.
    const QString html = QString::fromUtf8(input);
    (void)WebRecipe::plainText(html, input.size() % 2 == 0);
    // What decides whether a shared page without recipe data is one.
    const std::optional<QString> title = SharedPage::titleElement(html);
    const QString text = SharedPage::visibleText(html);
    (void)SharedPage::looksLikeRecipe(QUrl(QStringLiteral("https://example.com/a")), title, text);
    const std::optional<WebRecipe> recipe
        = WebRecipe::parse(html, QUrl(QStringLiteral("https://www.example.com/recipes/soup")));
    if (!recipe)
        return std::nullopt;
    // A page whose data names no ingredients must come back as no recipe rather than as an empty
    // one.
    if (recipe->ingredients.isEmpty())
        return fail("a recipe without ingredients was read");
    const QString note = recipe->markdown();
    if (!note.startsWith(QStringLiteral("# ")))
        return fail("a recipe note doesn't start with its title");
    // The shared form is the recipe's JSON. Reading it back must give an equal recipe, not just
    // one that parses.
    const std::optional<WebRecipe> again = WebRecipe::fromJson(recipe->toJson());
    if (!again)
        return fail("a recipe's shared form doesn't read back");
    if (!(*again == *recipe))
        return fail("a recipe changed through its shared form");
    return std::nullopt;
}

// Lets the table below be written with plain string literals. Each is copied up to its first zero
// byte, so an entry can't contain one.
QList<QByteArray> words(std::initializer_list<const char *> list)
{
    QList<QByteArray> out;
    for (const char *w : list)
        out << QByteArray(w);
    return out;
}

} // namespace

const QList<Fuzz::Target> &Fuzz::targets()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. A row ties a generator to the check that understands its output. The diagram
    // row has nullptr and an empty dictionary because makeDiagram ignores both seeds and
    // dictionary.
    static const QList<Target> all = {
        {"views", "view files and agents' views: ViewSpec's decoder, AgentViews' validator, their diagrams laid out",
         "views", words({"schema",      "vell.page/1", "apiVersion",
                         "2026-11-21",  "id",          "title",
                         "kind",        "board",       "list",
                         "summary",     "page",        "groupBy",
                         "state",       "section",     "session",
                         "assignee",    "note",        "folder",
                         "source",      "todos",       "blocks",
                         "type",        "markdown",    "metrics",
                         "diagram",     "actions",     "add",
                         "text",        "items",       "label",
                         "value",       "count",       "progress",
                         "tone",        "accent",      "danger",
                         "icon",        "action",      "agent.ask",
                         "open.note",   "open.view",   "view",
                         "message",     "display",     "limit",
                         "under",       "placeholder", "nodes",
                         "edges",       "direction",   "down",
                         "right",       "from",        "to",
                         "dashed",      "detail",      "shape",
                         "includeDone", "tag",         "createdBy",
                         "agent",       "updatedAt",   "2025-01-01T00:00:00Z",
                         "pinnedTo",    "today",       "description"}),
         makeJson, runView},
        {"diagram",
         "the diagram layout on generated graphs: chains, trees, knots, cycles, long edges",
         nullptr,
         {},
         makeDiagram,
         runDiagram},
        {"manifest", "plug-in manifests: PluginManifest's reader", "manifest",
         words({"id", "name", "version", "description", "author", "permissions", "notes.read", "notes.write", "main",
                "main.js", "views", "file", "scope", "library", "icon", "commands", "../x", "/etc"}),
         makeJson, runManifest},
        {"calendar", "task lists in iCalendar form: RemindersReader (one file and a vdir) and the import's text",
         "calendar",
         words({"BEGIN:VCALENDAR\r\n",
                "END:VCALENDAR\r\n",
                "BEGIN:VTODO\r\n",
                "END:VTODO\r\n",
                "BEGIN:VALARM\r\n",
                "END:VALARM\r\n",
                "BEGIN:VTIMEZONE\r\n",
                "END:VTIMEZONE\r\n",
                "SUMMARY:",
                "UID:",
                "DUE:",
                "DUE;VALUE=DATE:",
                "DTSTART;TZID=Europe/Berlin:",
                "DTSTART;TZID=Nowhere/Else:",
                "COMPLETED:",
                "STATUS:COMPLETED",
                "STATUS:CANCELLED",
                "CREATED:",
                "PRIORITY:",
                "RRULE:FREQ=WEEKLY;BYDAY=MO,WE",
                "RRULE:FREQ=HOURLY",
                "RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=3",
                "TRIGGER:-PT15M",
                "TRIGGER;VALUE=DATE-TIME:",
                "RELATED-TO:",
                "RELATED-TO;RELTYPE=CHILD:",
                "CATEGORIES:a,b",
                "X-WR-CALNAME:",
                "DESCRIPTION:",
                "URL:",
                "20250307",
                "20250307T093000Z",
                "20251301T250000",
                "99991231T235959",
                "19000101T000000",
                "\\n",
                "\\,",
                "\r\n "}),
         makeCalendar, runCalendar},
        {"recipe", "web pages: WebRecipe's reader of JSON-LD, its note and shared form; SharedPage's title and text",
         "recipe",
         words({"@context",
                "@type",
                "Recipe",
                "@graph",
                "mainEntity",
                "mainEntityOfPage",
                "itemListElement",
                "item",
                "name",
                "headline",
                "recipeIngredient",
                "ingredients",
                "recipeYield",
                "totalTime",
                "PT1H30M",
                "P1DT2H",
                "recipeInstructions",
                "HowToStep",
                "HowToSection",
                "text",
                "publisher",
                "<br>",
                "</p>",
                "</li>",
                "&amp;",
                "&#x1F600;",
                "&#55296;",
                "&frac12;",
                "</script>",
                "<script type=\"application/ld+json\">"}),
         makeRecipePage, runRecipePage},
    };
    return all;
}
