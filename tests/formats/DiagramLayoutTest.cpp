// Diagram plans: layers, ordering, boxes on the grid and the routes of forward, long, back and
// looping edges, in both directions; the same plans as the plain recursive form of the steps on
// random small diagrams, and chains and long edges far larger than a view may hold.
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

#include "formats/DiagramLayout.h"

namespace {

using Segment = DiagramLayout::Segment;

// The label is the id in capitals, so a test can tell the two apart. A detail passed as QString()
// is still a detail: what counts is that the optional holds a value, not that the text has
// content.
ViewSpec::Node node(const QString &id, std::optional<QString> detail = std::nullopt)
{
    ViewSpec::Node n;
    n.id = id;
    n.label = id.toUpper();
    n.detail = std::move(detail);
    return n;
}

QList<ViewSpec::Node> nodes(const QStringList &ids)
{
    QList<ViewSpec::Node> out;
    for (const QString &id : ids)
        out.append(node(id));
    return out;
}

ViewSpec::Edge edge(const QString &from, const QString &to)
{
    ViewSpec::Edge e;
    e.from = from;
    e.to = to;
    return e;
}

// "id@layer" for every placed node, in placed order.
QStringList layers(const DiagramLayout &layout)
{
    QStringList out;
    for (const DiagramLayout::Placed &p : layout.placed())
        out.append(p.id() + u'@' + QString::number(p.layer));
    return out;
}

// The rectangle of the first placed node with this id. A missing id fails the test but returns an
// empty rectangle, so the remaining checks still run.
QRectF box(const DiagramLayout &layout, const QString &id)
{
    for (const DiagramLayout::Placed &p : layout.placed())
        if (p.id() == id)
            return p.rect;
    ADD_FAILURE() << "no box " << id.toStdString();
    return {};
}

// The steps as plainly written: recursive searches, ids as texts, a virtual node for every layer
// a long edge crosses. Fine for the small diagrams a view holds; the oracle the layout is held to.
struct Reference
{
    QList<DiagramLayout::Placed> placed;
    QSizeF size;
    // One route for each input edge at the same index, empty when an end names no node.
    QList<QList<Segment>> routes;
};

// Builds the expected plan in the order the steps depend on: drop repeated ids, find the edges
// that close cycles, assign layers, split long edges with virtual nodes, order each layer, place
// boxes, then draw the routes. The recursion goes as deep as the longest path, so this suits small
// diagrams alone.
Reference reference(const QList<ViewSpec::Node> &nodes, const QList<ViewSpec::Edge> &edges, bool down)
{
    using Pair = std::pair<QString, QString>;
    enum class Visit { unvisited, onStack, finished };
    Reference out;
    // Looks at the full list before repeats are dropped, so the detail of a repeated node that is
    // never placed still makes the boxes taller.
    const bool anyDetail = std::any_of(nodes.begin(), nodes.end(), [](const auto &n) { return n.detail.has_value(); });
    const double h = anyDetail ? DiagramLayout::detailBoxHeight : DiagramLayout::boxHeight;
    QList<const ViewSpec::Node *> unique;
    QHash<QString, const ViewSpec::Node *> byID;
    for (const ViewSpec::Node &n : nodes)
        if (!byID.contains(n.id)) {
            byID.insert(n.id, &n);
            unique.append(&n);
        }
    // Loops are left out here, but ends that name no node stay in. Such an id, when reached from a
    // real node, passes its depth on: with a→ghost→b, ghost counts as layer 1 and b lands on layer
    // 2, though ghost gets no box.
    QHash<QString, QStringList> successors;
    for (const ViewSpec::Edge &e : edges)
        if (e.from != e.to)
            successors[e.from].append(e.to);
    QHash<QString, Visit> state;
    QSet<Pair> kept;
    QList<Pair> keptOrder;
    // Depth-first search that decides which edges point forward. A successor still on the stack is
    // an ancestor, so that edge would close a cycle and isn't kept; one already finished is kept.
    // With a→b and b→a, starting at a, the second edge finds a on the stack and becomes a back
    // edge. The result depends on the order of nodes and edges.
    std::function<void(const QString &)> visit = [&](const QString &id) {
        state[id] = Visit::onStack;
        for (const QString &next : successors.value(id)) {
            const Visit s = state.value(next, Visit::unvisited);
            if (s == Visit::onStack)
                continue;
            // A repeated edge is kept once, so it weighs once in the ordering. The list beside the
            // set preserves the order of discovery, which a hash set would lose.
            if (!kept.contains({id, next})) {
                kept.insert({id, next});
                keptOrder.append({id, next});
            }
            if (s == Visit::unvisited)
                visit(next);
        }
        state[id] = Visit::finished;
    };
    for (const ViewSpec::Node *n : unique)
        if (state.value(n->id, Visit::unvisited) == Visit::unvisited)
            visit(n->id);
    QHash<QString, QStringList> predecessors;
    for (const Pair &p : keptOrder)
        predecessors[p.second].append(p.first);
    QHash<QString, int> layerOf;
    // The layer is the longest kept path leading to the node, remembered after its first
    // computation. For a→b, b→c and a→c, c gets max(0 + 1, 1 + 1) = 2. The recursion ends because
    // the kept edges have no cycle.
    std::function<int(const QString &)> layer = [&](const QString &id) -> int {
        if (auto it = layerOf.constFind(id); it != layerOf.constEnd())
            return *it;
        layerOf.insert(id, 0);
        int result = 0;
        for (const QString &p : predecessors.value(id))
            result = std::max(result, layer(p) + 1);
        layerOf.insert(id, result);
        return result;
    };
    int largest = -1;
    for (const ViewSpec::Node *n : unique)
        largest = std::max(largest, layer(n->id));
    // An empty diagram still has one layer, which gives it a size along the flow.
    const int layerCount = largest + 1 > 0 ? largest + 1 : 1;
    QList<QStringList> layers(layerCount);
    for (const ViewSpec::Node *n : unique)
        layers[layerOf.value(n->id)].append(n->id);
    // Keyed by the edge's index rather than its ends, so two equal long edges each get a chain of
    // their own.
    QHash<qsizetype, QStringList> chains;
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const ViewSpec::Edge &e = edges[i];
        if (e.from == e.to || !layerOf.contains(e.from) || !layerOf.contains(e.to) || !kept.contains({e.from, e.to}))
            continue;
        const int s = layerOf.value(e.from), t = layerOf.value(e.to);
        // Neighbouring layers have nothing between them to cross; an edge from layer 0 to 2 gets
        // one virtual node, on layer 1.
        if (t - s < 2)
            continue;
        QStringList chain;
        QString previous = e.from;
        for (int k = s + 1; k < t; ++k) {
            // The leading control character marks a virtual node and is tested again when boxes
            // are placed. Edge index and layer together make the id unique.
            const QString v = QChar(0x0001) + QString::number(i) + u'.' + QString::number(k);
            layers[k].append(v);
            predecessors[v] = {previous};
            chain.append(v);
            previous = v;
        }
        // The target now follows the last virtual node instead of the distant source, because the
        // sweeps look up positions in the layer directly above. For a second equal edge the source
        // has already been replaced, so its chain doesn't enter the target's average.
        QStringList &into = predecessors[e.to];
        if (const qsizetype at = into.indexOf(e.from); at >= 0)
            into[at] = previous;
        chains.insert(i, chain);
    }
    // Three passes from the top down. Each node moves to the mean position of its predecessors in
    // the layer above, and each layer uses the order just given to the one before it.
    for (int sweep = 0; sweep < 3; ++sweep)
        for (int k = 1; k < layerCount; ++k) {
            QHash<QString, int> position;
            for (int j = 0; j < layers[k - 1].size(); ++j)
                position.insert(layers[k - 1][j], j);
            QList<std::pair<double, QString>> entries;
            for (int j = 0; j < layers[k].size(); ++j) {
                double sum = 0;
                int count = 0;
                for (const QString &p : predecessors.value(layers[k][j]))
                    if (position.contains(p)) {
                        sum += position.value(p);
                        ++count;
                    }
                // With no predecessor in the layer above, the node's present index serves as its
                // mean, which tends to hold it in place.
                entries.append({count ? sum / count : double(j), layers[k][j]});
            }
            // The sort must be stable: nodes with equal means keep their order, so the plan is the
            // same each time.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            for (int j = 0; j < entries.size(); ++j)
                layers[k][j] = entries[j].second;
        }
    // Virtual nodes count towards the width, since each takes a full slot in its layer.
    qsizetype widest = 0;
    for (const QStringList &l : layers)
        widest = std::max(widest, l.size());
    // Boxes are 156 wide, with 20 between neighbours in a layer and 64 between layers. Downwards
    // that makes 156 + 20 = 176 across and h + 64 along; to the right it is h + 20 across and 156
    // + 64 = 220 along.
    const double crossPitch = down ? 176 : h + 20;
    const double flowPitch = down ? h + 64 : 220;
    QHash<QString, QRectF> boxes;
    for (int k = 0; k < layerCount; ++k) {
        // Centres a narrower layer against the widest: one node under a layer of two, flowing
        // down, starts at (2 - 1) × 176 / 2 = 88.
        const double offset = double(widest - layers[k].size()) * crossPitch * 0.5;
        for (int j = 0; j < layers[k].size(); ++j) {
            const double cross = j * crossPitch + offset, flow = k * flowPitch;
            const QRectF r = down ? QRectF(cross, flow, 156, h) : QRectF(flow, cross, 156, h);
            boxes.insert(layers[k][j], r);
            // Virtual nodes get a box because the routes pass through it, but they aren't part of
            // the placed result.
            if (!layers[k][j].startsWith(QChar(0x0001)))
                out.placed.append({*byID.value(layers[k][j]), r, k});
        }
    }
    // The last pitch in each direction ends in a gap that is taken off again, and then 26 is
    // added. Two nodes side by side in one layer, flowing down, span 2 × 176 - 20 + 26 = 358.
    const double crossExtent = double(widest) * crossPitch - 20, flowExtent = layerCount * flowPitch - 64;
    out.size = down ? QSizeF(crossExtent + 26, flowExtent + 26) : QSizeF(flowExtent + 26, crossExtent + 26);
    // Offset of a curve's middle points from its ends, along the flow, so that curves leave and
    // enter boxes straight on.
    const QPointF forward = down ? QPointF(0, 35.2) : QPointF(35.2, 0);
    auto exitOf = [&](const QRectF &r) {
        return down ? QPointF(r.center().x(), r.bottom()) : QPointF(r.right(), r.center().y());
    };
    auto entryOf = [&](const QRectF &r) {
        return down ? QPointF(r.center().x(), r.top()) : QPointF(r.left(), r.center().y());
    };
    // The lane for back edges and loops lies past the widest layer but within the 26 added to the
    // size.
    const double lane = crossExtent + 18.2;
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const ViewSpec::Edge &e = edges[i];
        QList<Segment> route;
        if (byID.contains(e.from) && byID.contains(e.to)) {
            const QRectF a = boxes.value(e.from), b = boxes.value(e.to);
            // Kept edges run forward from exit to entry. What remains with two known ends is a
            // loop or an edge that closes a cycle, and goes around by the lane.
            if (e.from != e.to && kept.contains({e.from, e.to})) {
                QPointF p = exitOf(a);
                for (const QString &v : chains.value(i)) {
                    const QPointF in = entryOf(boxes.value(v)), o = exitOf(boxes.value(v));
                    route.append({p, p + forward, in - forward, in});
                    // Both middle points lie on the ends, which makes this segment a straight line
                    // through the virtual slot.
                    route.append({in, in, o, o});
                    p = o;
                }
                route.append({p, p + forward, entryOf(b) - forward, entryOf(b)});
            } else if (down) {
                // Leaves by the bottom, turns 26 below the box, inside the 64 gap, follows the
                // lane and enters the target from its right side. The repeated bend and approach
                // points round the two corners.
                const QPointF turn(lane, a.bottom() + 26), bend(a.center().x(), a.bottom() + 26);
                const QPointF approach(lane, b.center().y());
                route = {{QPointF(a.center().x(), a.bottom()), bend, bend, turn},
                         {turn, approach, approach, QPointF(b.right(), b.center().y())}};
            } else {
                const QPointF turn(a.right() + 26, lane), bend(a.right() + 26, a.center().y());
                const QPointF approach(b.center().x(), lane);
                route = {{QPointF(a.right(), a.center().y()), bend, bend, turn},
                         {turn, approach, approach, QPointF(b.center().x(), b.bottom())}};
            }
        }
        // Appended even when empty, so that routes and edges keep matching indices.
        out.routes.append(route);
    }
    return out;
}

QList<ViewSpec::Node> chainNodes(int count)
{
    QList<ViewSpec::Node> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(node(QStringLiteral("n%1").arg(i)));
    return out;
}

// Links each node to the next, so count nodes give count - 1 edges, and a count of 0 or 1 gives
// none.
QList<ViewSpec::Edge> chainEdges(int count)
{
    QList<ViewSpec::Edge> out;
    out.reserve(count);
    for (int i = 0; i + 1 < count; ++i)
        out.append(edge(QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i + 1)));
    return out;
}

TEST(DiagramLayoutTest, EmptyAndSingleNodeSizes)
{
    const DiagramLayout emptyDown({}, {edge("a", "b")}, true);
    EXPECT_TRUE(emptyDown.placed().isEmpty());
    // One layer of no boxes: across it is 0 × 176 - 20 + 26 = 6, along it 108 - 64 + 26 = 70.
    // Flowing right, the length is 220 - 64 + 26 = 182.
    EXPECT_EQ(emptyDown.size(), QSizeF(6, 70));
    ASSERT_EQ(emptyDown.routes().size(), 1);
    EXPECT_TRUE(emptyDown.routes()[0].isEmpty());
    EXPECT_EQ(DiagramLayout({}, {}, false).size(), QSizeF(182, 6));

    for (bool down : {true, false}) {
        const DiagramLayout one(nodes({"a"}), {}, down);
        EXPECT_EQ(box(one, "a"), QRectF(0, 0, 156, 44));
        EXPECT_EQ(one.size(), QSizeF(182, 70));
    }
    // One detail anywhere makes every box the taller one.
    const DiagramLayout detailed({node("a"), node("b", QString())}, {}, true);
    // Node b's detail is a null QString, which is enough to make both boxes taller.
    EXPECT_EQ(box(detailed, "a").height(), 62);
    EXPECT_EQ(box(detailed, "b").height(), 62);
}

TEST(DiagramLayoutTest, LongEdgeGetsAVirtualNodeAndLayersAreCentred)
{
    const DiagramLayout layout(nodes({"a", "b", "c"}), {edge("a", "b"), edge("b", "c"), edge("a", "c")}, true);
    EXPECT_EQ(layers(layout), QStringList({"a@0", "b@1", "c@2"}));
    // Layer 1 holds b and the virtual node, so layers 0 and 2 sit half a pitch in.
    EXPECT_EQ(box(layout, "a"), QRectF(88, 0, 156, 44));
    EXPECT_EQ(box(layout, "c"), QRectF(88, 216, 156, 44));
    EXPECT_EQ(layout.size(), QSizeF(2 * 176 - 20 + 26, 3 * 108 - 64 + 26));
    ASSERT_EQ(layout.routes()[0].size(), 1);
    ASSERT_EQ(layout.routes()[2].size(), 3);
    // The long edge: down into the virtual slot, straight through it, on into c's top.
    const QList<Segment> &longRoute = layout.routes()[2];
    // The box of a starts at 88 and is 156 wide, so its exit is at 88 + 78 = 166, on its bottom
    // edge at 44.
    EXPECT_EQ(longRoute[0].start, QPointF(166, 44));
    EXPECT_EQ(longRoute[0].c1, QPointF(166, 44 + 35.2));
    EXPECT_EQ(longRoute[1].start, longRoute[1].c1);
    EXPECT_EQ(longRoute[1].end, longRoute[1].c2);
    EXPECT_EQ(longRoute[1].end.y() - longRoute[1].start.y(), 44);
    EXPECT_EQ(longRoute[2].end, QPointF(166, 216));
    EXPECT_EQ(longRoute[2].c2, QPointF(166, 216 - 35.2));
}

TEST(DiagramLayoutTest, BackEdgesAndLoopsGoOverTheLane)
{
    const DiagramLayout down(nodes({"a", "b"}), {edge("a", "b"), edge("b", "a"), edge("a", "a")}, true);
    EXPECT_EQ(layers(down), QStringList({"a@0", "b@1"}));
    EXPECT_EQ(down.routes()[0].size(), 1);
    // One box per layer makes the widest extent 156, and the lane runs 18.2 beyond it.
    const double lane = 156 + 18.2;
    const QList<Segment> &back = down.routes()[1];
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].start, QPointF(78, 108 + 44));
    EXPECT_EQ(back[0].end, QPointF(lane, 108 + 44 + 26));
    EXPECT_EQ(back[1].end, QPointF(156, 22)); // a's right side
    EXPECT_EQ(back[1].c1, QPointF(lane, 22));
    // A loop takes the same way as a back edge, with source and target being one box: out at the
    // bottom of a, in at its right side.
    const QList<Segment> &loop = down.routes()[2];
    ASSERT_EQ(loop.size(), 2);
    EXPECT_EQ(loop[0].start, QPointF(78, 44));
    EXPECT_EQ(loop[1].end, QPointF(156, 22));

    const DiagramLayout right(nodes({"a", "b"}), {edge("a", "b"), edge("b", "a")}, false);
    const QList<Segment> &rightBack = right.routes()[1];
    ASSERT_EQ(rightBack.size(), 2);
    EXPECT_EQ(rightBack[0].start, QPointF(220 + 156, 22));
    // Flowing right, the lane lies below the boxes: one row is 64 - 20 = 44 high, so it runs at 44
    // + 18.2. The turn is 26 past b's right side at 376.
    EXPECT_EQ(rightBack[0].end, QPointF(220 + 156 + 26, 44 + 18.2));
    EXPECT_EQ(rightBack[1].end, QPointF(78, 44)); // a's bottom
}

TEST(DiagramLayoutTest, OrderingSweepsUncrossEdges)
{
    const DiagramLayout layout(nodes({"a", "b", "c", "d"}), {edge("a", "d"), edge("b", "c")}, true);
    // Layer 1 starts as c, d, in node order. The predecessor of d is at position 0 and that of c
    // at 1, so the first sweep swaps them and the edges no longer cross.
    EXPECT_EQ(layers(layout), QStringList({"a@0", "b@0", "d@1", "c@1"}));
    EXPECT_EQ(box(layout, "d").x(), 0);
    EXPECT_EQ(box(layout, "c").x(), 176);
    // Equal barycentres and nodes without predecessors above keep their order.
    const DiagramLayout kept(nodes({"a", "x", "y", "z"}), {edge("a", "y"), edge("a", "z")}, true);
    EXPECT_EQ(layers(kept), QStringList({"a@0", "x@0", "y@1", "z@1"}));
}

TEST(DiagramLayoutTest, UnknownEndsRepeatsAndDuplicateIDs)
{
    // An edge naming no node keeps its place with an empty route.
    const DiagramLayout unknown(nodes({"a", "b"}), {edge("a", "ghost"), edge("a", "b")}, false);
    EXPECT_TRUE(unknown.routes()[0].isEmpty());
    EXPECT_EQ(unknown.routes()[1].size(), 1);
    EXPECT_EQ(unknown.edges().size(), 2);

    // The same edge twice: one curve each between adjacent layers, a chain each across layers.
    const DiagramLayout twice(nodes({"a", "b"}), {edge("a", "b"), edge("a", "b")}, true);
    EXPECT_EQ(twice.routes()[0], twice.routes()[1]);
    const DiagramLayout spanning(nodes({"a", "b", "c"}),
                                 {edge("a", "b"), edge("b", "c"), edge("a", "c"), edge("a", "c")}, true);
    ASSERT_EQ(spanning.routes()[2].size(), 3);
    ASSERT_EQ(spanning.routes()[3].size(), 3);
    // Each chain has its own slot in layer 1 beside b, so the two curves don't cover each other.
    EXPECT_NE(spanning.routes()[2][1].start, spanning.routes()[3][1].start);

    // A repeated id is laid out once; edges to it reach the first.
    QList<ViewSpec::Node> repeated = nodes({"a", "b"});
    repeated.append(node("b", QStringLiteral("second")));
    const DiagramLayout dup(repeated, {edge("a", "b")}, true);
    EXPECT_EQ(layers(dup), QStringList({"a@0", "b@1"}));
    EXPECT_EQ(dup.placed()[1].node.label, "B");
    EXPECT_FALSE(dup.placed()[1].node.detail);
    // The second b isn't placed, yet its detail still makes the boxes 62 high.
    EXPECT_EQ(box(dup, "b").height(), 62);
    EXPECT_EQ(dup.routes()[0].size(), 1);
}

TEST(DiagramLayoutTest, PlansMatchThePlainStepsOnRandomSmallDiagrams)
{
    // Up to the validator's 40 nodes and 80 edges: cycles, loops, repeats, a repeated id, ends that
    // name no node, details or none, both directions.
    for (quint32 seed = 1; seed <= 400; ++seed) {
        // A generator seeded per round lets a failure be repeated from the seed in the trace.
        QRandomGenerator rng(seed);
        const int nodeCount = rng.bounded(1, 41);
        QList<ViewSpec::Node> ns;
        const bool details = rng.bounded(4) == 0;
        // About a quarter of the nodes draw their id from 0 to i, which produces repeats and
        // leaves some numbers without a node.
        for (int i = 0; i < nodeCount; ++i)
            ns.append(node(QStringLiteral("n%1").arg(rng.bounded(4) == 0 ? rng.bounded(i + 1) : i),
                           details && rng.bounded(3) == 0 ? std::optional<QString>(QString()) : std::nullopt));
        QList<ViewSpec::Edge> es;
        const int edgeCount = rng.bounded(81);
        for (int i = 0; i < edgeCount; ++i) {
            // Two numbers beyond the last node index, so some ends name no node.
            const int a = rng.bounded(nodeCount + 2), b = rng.bounded(nodeCount + 2);
            ViewSpec::Edge e = edge(QStringLiteral("n%1").arg(a), QStringLiteral("n%1").arg(b));
            // Mostly forward, so long edges and their virtual nodes are common.
            if (rng.bounded(3) != 0 && a > b)
                std::swap(e.from, e.to);
            es.append(e);
        }
        const bool down = seed % 2 == 0;
        SCOPED_TRACE(seed);
        const DiagramLayout layout(ns, es, down);
        const Reference expected = reference(ns, es, down);
        // A fatal check, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(layout.placed().size(), expected.placed.size());
        for (qsizetype i = 0; i < expected.placed.size(); ++i) {
            EXPECT_EQ(layout.placed()[i].id(), expected.placed[i].id());
            EXPECT_EQ(layout.placed()[i].layer, expected.placed[i].layer);
            EXPECT_EQ(layout.placed()[i].rect, expected.placed[i].rect);
        }
        EXPECT_EQ(layout.size(), expected.size);
        EXPECT_EQ(layout.routes(), expected.routes);
    }
}

// Checks known sizes and counts instead of comparing with the reference, whose search would
// recurse once for each node of the chain.
TEST(DiagramLayoutTest, DeepChainsAndLongEdgesStayWithinTheirSize)
{
    // Far deeper than any stack a recursive search would have.
    const int count = 200000;
    const DiagramLayout chain(chainNodes(count), chainEdges(count), true);
    ASSERT_EQ(chain.placed().size(), count);
    EXPECT_EQ(chain.placed().last().layer, count - 1);
    EXPECT_EQ(chain.routes().size(), count - 1);
    EXPECT_EQ(chain.routes().last().size(), 1);
    // A cycle back to the start of that chain is one back edge over the lane.
    QList<ViewSpec::Edge> looped = chainEdges(count);
    looped.append(edge(QStringLiteral("n%1").arg(count - 1), QStringLiteral("n0")));
    // The chain's edges are all kept before the last one meets n0 on the stack, so that last edge
    // gets the two segments of a lane route.
    EXPECT_EQ(DiagramLayout(chainNodes(count), looped, false).routes().last().size(), 2);

    // Long edges across a chain: virtual nodes up to the bound, then straight curves, so the plan
    // stays the size of the input.
    const int nodes = 3000;
    QList<ViewSpec::Edge> edges = chainEdges(nodes);
    // Edges nest inwards from n0→n2999 to n999→n2000. They all point forward and would need
    // 1,999,000 virtual nodes if each were split.
    for (int i = 0; i < 1000; ++i)
        edges.append(edge(QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(nodes - 1 - i)));
    const DiagramLayout spanned(chainNodes(nodes), edges, true);
    qsizetype segments = 0;
    for (const QList<Segment> &route : spanned.routes())
        segments += route.size();
    const qint64 budget = DiagramLayout::virtualBudget(nodes, edges.size());
    // A route has one segment to begin with and two more for each virtual node, a curve into the
    // slot and a line through it; hence the edge count plus twice the budget.
    EXPECT_LE(segments, edges.size() + 2 * budget);
    // The first long edge fits the bound: a chain through each layer it crosses; the last one is
    // past it and drawn as one curve from its source's exit to its target's entry.
    EXPECT_EQ(spanned.routes()[nodes - 1].size(), 2 * (nodes - 2) + 1);
    const QList<Segment> &straight = spanned.routes().last();
    ASSERT_EQ(straight.size(), 1);
    const QRectF a = box(spanned, QStringLiteral("n999")), b = box(spanned, QStringLiteral("n2000"));
    EXPECT_EQ(straight[0].start, QPointF(a.center().x(), a.bottom()));
    EXPECT_EQ(straight[0].end, QPointF(b.center().x(), b.top()));
}

} // namespace
