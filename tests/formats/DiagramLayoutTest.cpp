// Diagram plans: layers, ordering, boxes on the grid and the routes of forward, long, back and
// looping edges, in both directions.
#include <gtest/gtest.h>

#include "formats/DiagramLayout.h"

namespace {

using Segment = DiagramLayout::Segment;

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

QRectF box(const DiagramLayout &layout, const QString &id)
{
    for (const DiagramLayout::Placed &p : layout.placed())
        if (p.id() == id)
            return p.rect;
    ADD_FAILURE() << "no box " << id.toStdString();
    return {};
}

TEST(DiagramLayoutTest, EmptyAndSingleNodeSizes)
{
    const DiagramLayout emptyDown({}, {edge("a", "b")}, true);
    EXPECT_TRUE(emptyDown.placed().isEmpty());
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
    const double lane = 156 + 18.2;
    const QList<Segment> &back = down.routes()[1];
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].start, QPointF(78, 108 + 44));
    EXPECT_EQ(back[0].end, QPointF(lane, 108 + 44 + 26));
    EXPECT_EQ(back[1].end, QPointF(156, 22)); // a's right side
    EXPECT_EQ(back[1].c1, QPointF(lane, 22));
    const QList<Segment> &loop = down.routes()[2];
    ASSERT_EQ(loop.size(), 2);
    EXPECT_EQ(loop[0].start, QPointF(78, 44));
    EXPECT_EQ(loop[1].end, QPointF(156, 22));

    const DiagramLayout right(nodes({"a", "b"}), {edge("a", "b"), edge("b", "a")}, false);
    const QList<Segment> &rightBack = right.routes()[1];
    ASSERT_EQ(rightBack.size(), 2);
    EXPECT_EQ(rightBack[0].start, QPointF(220 + 156, 22));
    EXPECT_EQ(rightBack[0].end, QPointF(220 + 156 + 26, 44 + 18.2));
    EXPECT_EQ(rightBack[1].end, QPointF(78, 44)); // a's bottom
}

TEST(DiagramLayoutTest, OrderingSweepsUncrossEdges)
{
    const DiagramLayout layout(nodes({"a", "b", "c", "d"}), {edge("a", "d"), edge("b", "c")}, true);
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
    EXPECT_NE(spanning.routes()[2][1].start, spanning.routes()[3][1].start);

    // A repeated id is laid out once; edges to it reach the first.
    QList<ViewSpec::Node> repeated = nodes({"a", "b"});
    repeated.append(node("b", QStringLiteral("second")));
    const DiagramLayout dup(repeated, {edge("a", "b")}, true);
    EXPECT_EQ(layers(dup), QStringList({"a@0", "b@1"}));
    EXPECT_EQ(dup.placed()[1].node.label, "B");
    EXPECT_FALSE(dup.placed()[1].node.detail);
    EXPECT_EQ(box(dup, "b").height(), 62);
    EXPECT_EQ(dup.routes()[0].size(), 1);
}

} // namespace
