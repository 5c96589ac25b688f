#include "formats/DiagramLayout.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>

namespace {

enum class Visit { unvisited, onStack, finished };

using Pair = std::pair<QString, QString>;

QString virtualID(qsizetype edge, int layer)
{
    return QChar(0x0001) + QString::number(edge) + u'.' + QString::number(layer);
}

} // namespace

DiagramLayout::DiagramLayout(const QList<ViewSpec::Node> &nodes, const QList<ViewSpec::Edge> &edges, bool down)
    : m_edges(edges)
    , m_down(down)
{
    const bool anyDetail = std::any_of(nodes.begin(), nodes.end(), [](const auto &n) { return n.detail.has_value(); });
    const double h = anyDetail ? detailBoxHeight : boxHeight;

    // A repeated id is laid out once, as its first node.
    QList<const ViewSpec::Node *> unique;
    QHash<QString, const ViewSpec::Node *> byID;
    for (const ViewSpec::Node &n : nodes) {
        if (byID.contains(n.id))
            continue;
        byID.insert(n.id, &n);
        unique.append(&n);
    }

    QHash<QString, QStringList> successors;
    for (const ViewSpec::Edge &e : edges)
        if (e.from != e.to)
            successors[e.from].append(e.to);

    // Cycle breaking: an edge back onto the search's stack is left out, so what is kept is acyclic.
    QHash<QString, Visit> state;
    QSet<Pair> kept;
    QList<Pair> keptOrder;
    std::function<void(const QString &)> visit = [&](const QString &id) {
        state[id] = Visit::onStack;
        for (const QString &next : successors.value(id)) {
            const Visit s = state.value(next, Visit::unvisited);
            if (s == Visit::onStack)
                continue;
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
    std::function<int(const QString &)> layer = [&](const QString &id) -> int {
        if (auto it = layerOf.constFind(id); it != layerOf.constEnd())
            return *it;
        layerOf.insert(id, 0);
        int out = 0;
        for (const QString &p : predecessors.value(id))
            out = std::max(out, layer(p) + 1);
        layerOf.insert(id, out);
        return out;
    };
    int largest = -1;
    for (const ViewSpec::Node *n : unique)
        largest = std::max(largest, layer(n->id));
    const int layerCount = largest + 1 > 0 ? largest + 1 : 1;

    QList<QStringList> layers(layerCount);
    for (const ViewSpec::Node *n : unique)
        layers[layerOf.value(n->id)].append(n->id);

    QHash<qsizetype, QStringList> chains;
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const ViewSpec::Edge &e = edges[i];
        if (e.from == e.to || !layerOf.contains(e.from) || !layerOf.contains(e.to) || !kept.contains({e.from, e.to}))
            continue;
        const int s = layerOf.value(e.from);
        const int t = layerOf.value(e.to);
        if (t - s < 2)
            continue;
        QStringList chain;
        QString previous = e.from;
        for (int k = s + 1; k < t; ++k) {
            const QString v = virtualID(i, k);
            layers[k].append(v);
            predecessors[v] = {previous};
            chain.append(v);
            previous = v;
        }
        QStringList &into = predecessors[e.to];
        if (const qsizetype at = into.indexOf(e.from); at >= 0)
            into[at] = previous;
        chains.insert(i, chain);
    }

    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int k = 1; k < layerCount; ++k) {
            QHash<QString, int> position;
            for (int j = 0; j < layers[k - 1].size(); ++j)
                position.insert(layers[k - 1][j], j);
            QList<std::pair<double, QString>> entries;
            for (int j = 0; j < layers[k].size(); ++j) {
                const QString &id = layers[k][j];
                double sum = 0;
                int count = 0;
                for (const QString &p : predecessors.value(id))
                    if (auto it = position.constFind(p); it != position.constEnd()) {
                        sum += *it;
                        ++count;
                    }
                entries.append({count ? sum / count : double(j), id});
            }
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            for (int j = 0; j < entries.size(); ++j)
                layers[k][j] = entries[j].second;
        }
    }

    qsizetype widest = 0;
    for (const QStringList &l : layers)
        widest = std::max(widest, l.size());
    const double crossPitch = down ? boxWidth + entryGap : h + entryGap;
    const double flowPitch = down ? h + layerGap : boxWidth + layerGap;
    QHash<QString, QRectF> boxes;
    for (int k = 0; k < layerCount; ++k) {
        const double offset = double(widest - layers[k].size()) * crossPitch * 0.5;
        for (int j = 0; j < layers[k].size(); ++j) {
            const double cross = j * crossPitch + offset;
            const double flow = k * flowPitch;
            const QRectF box = down ? QRectF(cross, flow, boxWidth, h) : QRectF(flow, cross, boxWidth, h);
            const QString &id = layers[k][j];
            boxes.insert(id, box);
            if (const ViewSpec::Node *n = byID.value(id); n && !id.startsWith(QChar(0x0001)))
                m_placed.append({*n, box, k});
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
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const ViewSpec::Edge &e = edges[i];
        QList<Segment> route;
        if (byID.contains(e.from) && byID.contains(e.to)) {
            const QRectF from = boxes.value(e.from);
            const QRectF to = boxes.value(e.to);
            if (e.from != e.to && kept.contains({e.from, e.to})) {
                QPointF p = exitOf(from);
                for (const QString &v : chains.value(i)) {
                    const QRectF box = boxes.value(v);
                    const QPointF in = entryOf(box);
                    const QPointF out = exitOf(box);
                    route.append({p, p + forward, in - forward, in});
                    route.append({in, in, out, out});
                    p = out;
                }
                const QPointF target = entryOf(to);
                route.append({p, p + forward, target - forward, target});
            } else if (down) {
                const QPointF start(from.center().x(), from.bottom());
                const QPointF turn(lane, from.bottom() + backDrop);
                const QPointF bend(from.center().x(), from.bottom() + backDrop);
                const QPointF end(to.right(), to.center().y());
                const QPointF approach(lane, to.center().y());
                route = {{start, bend, bend, turn}, {turn, approach, approach, end}};
            } else {
                const QPointF start(from.right(), from.center().y());
                const QPointF turn(from.right() + backDrop, lane);
                const QPointF bend(from.right() + backDrop, from.center().y());
                const QPointF end(to.center().x(), to.bottom());
                const QPointF approach(to.center().x(), lane);
                route = {{start, bend, bend, turn}, {turn, approach, approach, end}};
            }
        }
        m_routes.append(route);
    }
}
