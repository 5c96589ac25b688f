#pragma once

#include <algorithm>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "formats/ViewSpec.h"

// The finished plan of one diagram: a box for every node and a chain of cubic curves for every
// edge, in one space whose origin is the top-left corner, y growing downwards. Layered: cycles
// broken by a depth-first search, layers numbered by longest path, long edges given a virtual
// node per layer they cross, layers ordered by barycentres, boxes on a fixed grid. No text is
// measured, so the plan depends only on the ids, whether details are present, the edges and the
// direction. A pure value, usable on any thread; its time grows with nodes plus edges (times
// their logarithm), whatever the input's shape, and nothing in it recurses.
class DiagramLayout
{
public:
    struct Placed
    {
        ViewSpec::Node node;
        QRectF rect;
        int layer = 0;
        const QString &id() const { return node.id; }
    };

    struct Segment
    {
        QPointF start, c1, c2, end;
        friend bool operator==(const Segment &, const Segment &) = default;
    };

    DiagramLayout() = default;
    DiagramLayout(const QList<ViewSpec::Node> &nodes, const QList<ViewSpec::Edge> &edges, bool down);

    const QList<Placed> &placed() const { return m_placed; }
    const QList<ViewSpec::Edge> &edges() const { return m_edges; }
    QSizeF size() const { return m_size; }
    bool down() const { return m_down; }
    // One entry per edge, same index; empty for an edge that isn't drawn.
    const QList<QList<Segment>> &routes() const { return m_routes; }

    static constexpr double boxWidth = 156;
    static constexpr double boxHeight = 44;
    static constexpr double detailBoxHeight = 62;
    static constexpr double entryGap = 20;
    static constexpr double layerGap = 64;
    static constexpr double curve = 35.2;
    static constexpr double backDrop = 26;
    static constexpr double laneOffset = 18.2;
    static constexpr double margin = 26;
    // How many virtual nodes a layout makes before it draws further long edges straight: as many
    // as it has nodes and edges, and never fewer than the 80 edges across 40 nodes of the largest
    // diagram a view may hold can need.
    static constexpr qint64 virtualBudget(qint64 nodes, qint64 edges) { return std::max<qint64>(4096, nodes + edges); }

private:
    QList<Placed> m_placed;
    QList<ViewSpec::Edge> m_edges;
    QSizeF m_size;
    bool m_down = false;
    QList<QList<Segment>> m_routes;
};
