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

} // namespace

// Every id (the nodes', then those only edges name) and every virtual node is a number here, so
// the work is on arrays rather than on texts; the searches keep their own stacks, so no input can
// make them recurse deeper than a few frames.
DiagramLayout::DiagramLayout(const QList<ViewSpec::Node> &nodes, const QList<ViewSpec::Edge> &edges, bool down)
    : m_edges(edges)
    , m_down(down)
{
    const bool anyDetail = std::any_of(nodes.begin(), nodes.end(), [](const auto &n) { return n.detail.has_value(); });
    const double h = anyDetail ? detailBoxHeight : boxHeight;

    // A repeated id is laid out once, as its first node. Node ids come first, so an index below
    // `nodeCount` is a node.
    QHash<QString, int> index;
    index.reserve(nodes.size());
    std::vector<const ViewSpec::Node *> unique;
    unique.reserve(size_t(nodes.size()));
    for (const ViewSpec::Node &n : nodes) {
        if (index.contains(n.id))
            continue;
        index.insert(n.id, int(unique.size()));
        unique.push_back(&n);
    }
    const int nodeCount = int(unique.size());
    const auto indexOf = [&index](const QString &id) {
        if (const auto it = index.constFind(id); it != index.constEnd())
            return *it;
        const int next = int(index.size());
        index.insert(id, next);
        return next;
    };
    std::vector<int> from(static_cast<size_t>(edges.size())), to(static_cast<size_t>(edges.size()));
    for (qsizetype i = 0; i < edges.size(); ++i) {
        from[size_t(i)] = indexOf(edges[i].from);
        to[size_t(i)] = indexOf(edges[i].to);
    }
    const int idCount = int(index.size());

    std::vector<std::vector<int>> successors(static_cast<size_t>(idCount));
    for (size_t i = 0; i < from.size(); ++i)
        if (from[i] != to[i])
            successors[size_t(from[i])].push_back(to[i]);

    // Cycle breaking: an edge back onto the search's stack is left out, so what is kept is acyclic.
    std::vector<Visit> state(static_cast<size_t>(idCount), Visit::unvisited);
    QSet<quint64> kept;
    std::vector<std::pair<int, int>> keptOrder;
    {
        struct Frame
        {
            int id;
            size_t next;
        };
        std::vector<Frame> stack;
        for (int root = 0; root < nodeCount; ++root) {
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
                if (!kept.contains(pairKey(id, next))) {
                    kept.insert(pairKey(id, next));
                    keptOrder.emplace_back(id, next);
                }
                if (s == Visit::unvisited) {
                    state[size_t(next)] = Visit::onStack;
                    stack.push_back({next, 0});
                }
            }
        }
    }

    std::vector<std::vector<int>> predecessors(static_cast<size_t>(idCount));
    for (const auto &[a, b] : keptOrder)
        predecessors[size_t(b)].push_back(a);

    // Layer numbers by longest path, memoised; an id's entry is set to 0 before its predecessors
    // are looked at, as a guard that costs nothing on what is kept (it has no cycle).
    std::vector<int> layerOf(static_cast<size_t>(idCount), -1);
    {
        struct Frame
        {
            int id;
            size_t next;
            int out;
        };
        std::vector<Frame> stack;
        for (int root = 0; root < nodeCount; ++root) {
            if (layerOf[size_t(root)] >= 0)
                continue;
            layerOf[size_t(root)] = 0;
            stack.push_back({root, 0, 0});
            while (!stack.empty()) {
                Frame &f = stack.back();
                const std::vector<int> &in = predecessors[size_t(f.id)];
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
    }
    int largest = -1;
    for (int n = 0; n < nodeCount; ++n)
        largest = std::max(largest, layerOf[size_t(n)]);
    const int layerCount = largest + 1 > 0 ? largest + 1 : 1;

    // Entries of the layers: nodes, then virtual nodes numbered from `idCount` on. The layer of an
    // entry, -1 for an id that has no slot.
    std::vector<std::vector<int>> layers(static_cast<size_t>(layerCount));
    std::vector<int> entryLayer(static_cast<size_t>(idCount), -1);
    for (int n = 0; n < nodeCount; ++n) {
        layers[size_t(layerOf[size_t(n)])].push_back(n);
        entryLayer[size_t(n)] = layerOf[size_t(n)];
    }

    // A long edge crosses its layers through virtual nodes, as many as the layers it jumps. Their
    // count is bounded, so that edges spanning many layers of a large diagram cost no more than
    // the diagram's size: past the bound an edge is drawn straight, without slots of its own. The
    // bound is above what any diagram a view may carry can reach.
    const qint64 budget = virtualBudget(nodeCount, edges.size());
    qint64 spent = 0;
    std::vector<int> chainFirst(static_cast<size_t>(edges.size()), 0),
        chainLength(static_cast<size_t>(edges.size()), 0);
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const int a = from[size_t(i)];
        const int b = to[size_t(i)];
        if (a == b || layerOf[size_t(a)] < 0 || layerOf[size_t(b)] < 0 || !kept.contains(pairKey(a, b)))
            continue;
        const int s = layerOf[size_t(a)];
        const int t = layerOf[size_t(b)];
        if (t - s < 2 || spent + (t - s - 1) > budget)
            continue;
        spent += t - s - 1;
        const int first = int(predecessors.size());
        int previous = a;
        for (int k = s + 1; k < t; ++k) {
            const int v = int(predecessors.size());
            predecessors.push_back({previous});
            entryLayer.push_back(k);
            layers[size_t(k)].push_back(v);
            previous = v;
        }
        std::vector<int> &into = predecessors[size_t(b)];
        if (const auto at = std::find(into.begin(), into.end(), a); at != into.end())
            *at = previous;
        chainFirst[size_t(i)] = first;
        chainLength[size_t(i)] = t - s - 1;
    }
    const size_t entryCount = predecessors.size();

    std::vector<int> position(entryCount, 0);
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int k = 1; k < layerCount; ++k) {
            const std::vector<int> &above = layers[size_t(k - 1)];
            for (size_t j = 0; j < above.size(); ++j)
                position[size_t(above[j])] = int(j);
            std::vector<int> &layer = layers[size_t(k)];
            std::vector<std::pair<double, int>> entries;
            entries.reserve(layer.size());
            for (size_t j = 0; j < layer.size(); ++j) {
                double sum = 0;
                int count = 0;
                for (const int p : predecessors[size_t(layer[j])])
                    if (entryLayer[size_t(p)] == k - 1) {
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

    size_t widest = 0;
    for (const std::vector<int> &l : layers)
        widest = std::max(widest, l.size());
    const double crossPitch = down ? boxWidth + entryGap : h + entryGap;
    const double flowPitch = down ? h + layerGap : boxWidth + layerGap;
    std::vector<QRectF> boxes(entryCount);
    m_placed.reserve(nodeCount);
    for (int k = 0; k < layerCount; ++k) {
        const std::vector<int> &layer = layers[size_t(k)];
        const double offset = double(widest - layer.size()) * crossPitch * 0.5;
        for (size_t j = 0; j < layer.size(); ++j) {
            const double cross = double(j) * crossPitch + offset;
            const double flow = k * flowPitch;
            const QRectF box = down ? QRectF(cross, flow, boxWidth, h) : QRectF(flow, cross, boxWidth, h);
            boxes[size_t(layer[j])] = box;
            if (layer[j] < nodeCount)
                m_placed.append({*unique[size_t(layer[j])], box, k});
        }
    }

    const double crossExtent = double(widest) * crossPitch - entryGap;
    const double flowExtent = layerCount * flowPitch - layerGap;
    m_size
        = down ? QSizeF(crossExtent + margin, flowExtent + margin) : QSizeF(flowExtent + margin, crossExtent + margin);

    const QPointF forward = down ? QPointF(0, curve) : QPointF(curve, 0);
    auto exitOf = [&](const QRectF &r) {
        return down ? QPointF(r.center().x(), r.bottom()) : QPointF(r.right(), r.center().y());
    };
    auto entryOf = [&](const QRectF &r) {
        return down ? QPointF(r.center().x(), r.top()) : QPointF(r.left(), r.center().y());
    };
    const double lane = crossExtent + laneOffset;
    m_routes.reserve(edges.size());
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const int a = from[size_t(i)];
        const int b = to[size_t(i)];
        QList<Segment> route;
        if (a < nodeCount && b < nodeCount) {
            const QRectF source = boxes[size_t(a)];
            const QRectF target = boxes[size_t(b)];
            if (a != b && kept.contains(pairKey(a, b))) {
                route.reserve(2 * chainLength[size_t(i)] + 1);
                QPointF p = exitOf(source);
                for (int c = 0; c < chainLength[size_t(i)]; ++c) {
                    const QRectF &box = boxes[size_t(chainFirst[size_t(i)] + c)];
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
                const QPointF turn(lane, source.bottom() + backDrop);
                const QPointF bend(source.center().x(), source.bottom() + backDrop);
                const QPointF end(target.right(), target.center().y());
                const QPointF approach(lane, target.center().y());
                route = {{start, bend, bend, turn}, {turn, approach, approach, end}};
            } else {
                const QPointF start(source.right(), source.center().y());
                const QPointF turn(source.right() + backDrop, lane);
                const QPointF bend(source.right() + backDrop, source.center().y());
                const QPointF end(target.center().x(), target.bottom());
                const QPointF approach(target.center().x(), lane);
                route = {{start, bend, bend, turn}, {turn, approach, approach, end}};
            }
        }
        m_routes.append(route);
    }
}
