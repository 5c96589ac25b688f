#include "formats/DiagramLayout.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace {

enum class Visit : quint8 { unvisited, onStack, finished };

quint64 pairKey(int from, int to)
{
    return (quint64(quint32(from)) << 32) | quint32(to);
}

// Every id (the nodes', then those only edges name) and every virtual node is a number here, so
// the work is on arrays rather than on texts; the searches keep their own stacks, so no input can
// make them recurse deeper than a few frames. Each step fills what the next one reads.
struct Plan
{
    // The first node of each id, by number: an index below `nodeCount` is a node.
    std::vector<const ViewSpec::Node *> unique;
    int nodeCount = 0;
    int idCount = 0;
    std::vector<int> from, to; // each edge's ends
    // The edges the cycle breaking kept, and each entry's sources along them. Virtual nodes are
    // appended as entries; a long edge's target then has the last of its chain for its source.
    QSet<quint64> kept;
    std::vector<std::vector<int>> predecessors;
    std::vector<int> layerOf; // by id; -1 for an id no node reaches
    int layerCount = 1;
    // Entries of each layer, in order; the layer of an entry, -1 for an id that has no slot.
    std::vector<std::vector<int>> layers;
    std::vector<int> entryLayer;
    // Each edge's chain of virtual nodes: the first one's number and how many.
    std::vector<int> chainFirst, chainLength;
};

// A repeated id is laid out once, as its first node. Node ids come first.
void number(Plan &plan, const QList<ViewSpec::Node> &nodes, const QList<ViewSpec::Edge> &edges)
{
    QHash<QString, int> index;
    index.reserve(nodes.size());
    plan.unique.reserve(size_t(nodes.size()));
    for (const ViewSpec::Node &n : nodes) {
        if (index.contains(n.id))
            continue;
        index.insert(n.id, int(plan.unique.size()));
        plan.unique.push_back(&n);
    }
    plan.nodeCount = int(plan.unique.size());
    const auto indexOf = [&index](const QString &id) {
        if (const auto it = index.constFind(id); it != index.constEnd())
            return *it;
        const int next = int(index.size());
        index.insert(id, next);
        return next;
    };
    plan.from.resize(static_cast<size_t>(edges.size()));
    plan.to.resize(static_cast<size_t>(edges.size()));
    for (qsizetype i = 0; i < edges.size(); ++i) {
        plan.from[size_t(i)] = indexOf(edges[i].from);
        plan.to[size_t(i)] = indexOf(edges[i].to);
    }
    plan.idCount = int(index.size());
}

// An edge back onto the search's stack is left out, so what is kept is acyclic.
void breakCycles(Plan &plan)
{
    const size_t idCount = size_t(plan.idCount);
    std::vector<std::vector<int>> successors(idCount);
    for (size_t i = 0; i < plan.from.size(); ++i)
        if (plan.from[i] != plan.to[i])
            successors[size_t(plan.from[i])].push_back(plan.to[i]);

    std::vector<Visit> state(idCount, Visit::unvisited);
    std::vector<std::pair<int, int>> keptOrder;
    struct Frame
    {
        int id;
        size_t next;
    };
    std::vector<Frame> stack;
    for (int root = 0; root < plan.nodeCount; ++root) {
        if (state[size_t(root)] != Visit::unvisited)
            continue;
        state[size_t(root)] = Visit::onStack;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            const int id = stack.back().id;
            const std::vector<int> &out = successors[size_t(id)];
            if (stack.back().next == out.size()) {
                state[size_t(id)] = Visit::finished;
                stack.pop_back();
                continue;
            }
            const int next = out[stack.back().next++];
            const Visit s = state[size_t(next)];
            if (s == Visit::onStack)
                continue;
            if (!plan.kept.contains(pairKey(id, next))) {
                plan.kept.insert(pairKey(id, next));
                keptOrder.emplace_back(id, next);
            }
            if (s == Visit::unvisited) {
                state[size_t(next)] = Visit::onStack;
                stack.push_back({next, 0});
            }
        }
    }

    plan.predecessors.resize(idCount);
    for (const auto &[a, b] : keptOrder)
        plan.predecessors[size_t(b)].push_back(a);
}

// Layer numbers by longest path, memoised; an id's entry is set to 0 before its predecessors are
// looked at, as a guard that costs nothing on what is kept (it has no cycle).
void rank(Plan &plan)
{
    std::vector<int> &layerOf = plan.layerOf;
    layerOf.assign(size_t(plan.idCount), -1);
    struct Frame
    {
        int id;
        size_t next;
        int out;
    };
    std::vector<Frame> stack;
    for (int root = 0; root < plan.nodeCount; ++root) {
        if (layerOf[size_t(root)] >= 0)
            continue;
        layerOf[size_t(root)] = 0;
        stack.push_back({root, 0, 0});
        while (!stack.empty()) {
            Frame &f = stack.back();
            const std::vector<int> &in = plan.predecessors[size_t(f.id)];
            if (f.next == in.size()) {
                layerOf[size_t(f.id)] = f.out;
                stack.pop_back();
                continue;
            }
            const int p = in[f.next];
            if (layerOf[size_t(p)] >= 0) {
                f.out = std::max(f.out, layerOf[size_t(p)] + 1);
                ++f.next;
            } else {
                layerOf[size_t(p)] = 0;
                stack.push_back({p, 0, 0}); // `f` is not used past this point
            }
        }
    }
    int largest = -1;
    for (int n = 0; n < plan.nodeCount; ++n)
        largest = std::max(largest, layerOf[size_t(n)]);
    plan.layerCount = largest + 1 > 0 ? largest + 1 : 1;
}

// The nodes into their layers, and a long edge across its layers through virtual nodes, as many as
// the layers it jumps. Their count is bounded, so that edges spanning many layers of a large
// diagram cost no more than the diagram's size: past the bound an edge is drawn straight, without
// slots of its own. The bound is above what any diagram a view may carry can reach.
void slot(Plan &plan, qint64 budget)
{
    const std::vector<int> &layerOf = plan.layerOf;
    plan.layers.resize(static_cast<size_t>(plan.layerCount));
    plan.entryLayer.assign(static_cast<size_t>(plan.idCount), -1);
    for (int n = 0; n < plan.nodeCount; ++n) {
        plan.layers[size_t(layerOf[size_t(n)])].push_back(n);
        plan.entryLayer[size_t(n)] = layerOf[size_t(n)];
    }

    qint64 spent = 0;
    const size_t edgeCount = plan.from.size();
    plan.chainFirst.assign(edgeCount, 0);
    plan.chainLength.assign(edgeCount, 0);
    for (size_t i = 0; i < edgeCount; ++i) {
        const int a = plan.from[i];
        const int b = plan.to[i];
        if (a == b || layerOf[size_t(a)] < 0 || layerOf[size_t(b)] < 0 || !plan.kept.contains(pairKey(a, b)))
            continue;
        const int s = layerOf[size_t(a)];
        const int t = layerOf[size_t(b)];
        if (t - s < 2 || spent + (t - s - 1) > budget)
            continue;
        spent += t - s - 1;
        const int first = int(plan.predecessors.size());
        int previous = a;
        for (int k = s + 1; k < t; ++k) {
            const int v = int(plan.predecessors.size());
            plan.predecessors.push_back({previous});
            plan.entryLayer.push_back(k);
            plan.layers[size_t(k)].push_back(v);
            previous = v;
        }
        std::vector<int> &into = plan.predecessors[size_t(b)];
        if (const auto at = std::find(into.begin(), into.end(), a); at != into.end())
            *at = previous;
        plan.chainFirst[i] = first;
        plan.chainLength[i] = t - s - 1;
    }
}

// Each layer's entries by the mean place of their sources in the layer above, in three sweeps down.
void order(Plan &plan)
{
    std::vector<int> position(plan.predecessors.size(), 0);
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int k = 1; k < plan.layerCount; ++k) {
            const std::vector<int> &above = plan.layers[size_t(k - 1)];
            for (size_t j = 0; j < above.size(); ++j)
                position[size_t(above[j])] = int(j);
            std::vector<int> &layer = plan.layers[size_t(k)];
            std::vector<std::pair<double, int>> entries;
            entries.reserve(layer.size());
            for (size_t j = 0; j < layer.size(); ++j) {
                double sum = 0;
                int count = 0;
                for (const int p : plan.predecessors[size_t(layer[j])])
                    if (plan.entryLayer[size_t(p)] == k - 1) {
                        sum += position[size_t(p)];
                        ++count;
                    }
                entries.emplace_back(count ? sum / count : double(j), layer[j]);
            }
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
            for (size_t j = 0; j < entries.size(); ++j)
                layer[j] = entries[j].second;
        }
    }
}

// Every entry's box on the grid, each layer centred on the widest.
struct Grid
{
    std::vector<QRectF> boxes; // by entry
    double crossExtent = 0, flowExtent = 0;
};

Grid place(const Plan &plan, bool down, double h, QList<DiagramLayout::Placed> &placed)
{
    using L = DiagramLayout;
    size_t widest = 0;
    for (const std::vector<int> &l : plan.layers)
        widest = std::max(widest, l.size());
    const double crossPitch = down ? L::boxWidth + L::entryGap : h + L::entryGap;
    const double flowPitch = down ? h + L::layerGap : L::boxWidth + L::layerGap;
    Grid grid;
    grid.boxes.resize(plan.predecessors.size());
    placed.reserve(plan.nodeCount);
    for (int k = 0; k < plan.layerCount; ++k) {
        const std::vector<int> &layer = plan.layers[size_t(k)];
        const double offset = double(widest - layer.size()) * crossPitch * 0.5;
        for (size_t j = 0; j < layer.size(); ++j) {
            const double cross = double(j) * crossPitch + offset;
            const double flow = k * flowPitch;
            const QRectF box = down ? QRectF(cross, flow, L::boxWidth, h) : QRectF(flow, cross, L::boxWidth, h);
            grid.boxes[size_t(layer[j])] = box;
            if (layer[j] < plan.nodeCount)
                placed.append({*plan.unique[size_t(layer[j])], box, k});
        }
    }
    grid.crossExtent = double(widest) * crossPitch - L::entryGap;
    grid.flowExtent = plan.layerCount * flowPitch - L::layerGap;
    return grid;
}

// A kept edge curves from box to box through its chain; a back edge or a loop goes round over the
// lane beyond the widest layer; an edge with an end that names no node isn't drawn.
QList<QList<DiagramLayout::Segment>> route(const Plan &plan, const Grid &grid, bool down)
{
    using L = DiagramLayout;
    const QPointF forward = down ? QPointF(0, L::curve) : QPointF(L::curve, 0);
    auto exitOf = [&](const QRectF &r) {
        return down ? QPointF(r.center().x(), r.bottom()) : QPointF(r.right(), r.center().y());
    };
    auto entryOf = [&](const QRectF &r) {
        return down ? QPointF(r.center().x(), r.top()) : QPointF(r.left(), r.center().y());
    };
    const std::vector<QRectF> &boxes = grid.boxes;
    const double lane = grid.crossExtent + L::laneOffset;
    QList<QList<L::Segment>> routes;
    routes.reserve(qsizetype(plan.from.size()));
    for (size_t i = 0; i < plan.from.size(); ++i) {
        const int a = plan.from[i];
        const int b = plan.to[i];
        QList<L::Segment> route;
        if (a < plan.nodeCount && b < plan.nodeCount) {
            const QRectF source = boxes[size_t(a)];
            const QRectF target = boxes[size_t(b)];
            if (a != b && plan.kept.contains(pairKey(a, b))) {
                route.reserve(2 * plan.chainLength[i] + 1);
                QPointF p = exitOf(source);
                for (int c = 0; c < plan.chainLength[i]; ++c) {
                    const QRectF &box = boxes[size_t(plan.chainFirst[i] + c)];
                    const QPointF in = entryOf(box);
                    const QPointF out = exitOf(box);
                    route.append({p, p + forward, in - forward, in});
                    route.append({in, in, out, out});
                    p = out;
                }
                const QPointF end = entryOf(target);
                route.append({p, p + forward, end - forward, end});
            } else if (down) {
                const QPointF start(source.center().x(), source.bottom());
                const QPointF turn(lane, source.bottom() + L::backDrop);
                const QPointF bend(source.center().x(), source.bottom() + L::backDrop);
                const QPointF end(target.right(), target.center().y());
                const QPointF approach(lane, target.center().y());
                route = {{start, bend, bend, turn}, {turn, approach, approach, end}};
            } else {
                const QPointF start(source.right(), source.center().y());
                const QPointF turn(source.right() + L::backDrop, lane);
                const QPointF bend(source.right() + L::backDrop, source.center().y());
                const QPointF end(target.center().x(), target.bottom());
                const QPointF approach(target.center().x(), lane);
                route = {{start, bend, bend, turn}, {turn, approach, approach, end}};
            }
        }
        routes.append(route);
    }
    return routes;
}

} // namespace

DiagramLayout::DiagramLayout(const QList<ViewSpec::Node> &nodes, const QList<ViewSpec::Edge> &edges, bool down)
    : m_edges(edges)
    , m_down(down)
{
    const bool anyDetail = std::any_of(nodes.begin(), nodes.end(), [](const auto &n) { return n.detail.has_value(); });
    const double h = anyDetail ? detailBoxHeight : boxHeight;

    Plan plan;
    number(plan, nodes, edges);
    breakCycles(plan);
    rank(plan);
    slot(plan, virtualBudget(plan.nodeCount, edges.size()));
    order(plan);
    const Grid grid = place(plan, down, h, m_placed);
    m_size = down ? QSizeF(grid.crossExtent + margin, grid.flowExtent + margin)
                  : QSizeF(grid.flowExtent + margin, grid.crossExtent + margin);
    m_routes = route(plan, grid, down);
}
