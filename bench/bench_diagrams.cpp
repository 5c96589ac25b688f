// Diagram plans far larger than a view may hold, as a view file from elsewhere could carry: a
// web of nodes with short, long and back edges beside a chain of the same count (10,000 and
// 100,000 nodes, in one run), and 3,000 nodes in a chain crossed by 1,000 edges that each span
// most of it.
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include "formats/DiagramLayout.h"

namespace {

QString id(int i)
{
    return QStringLiteral("n%1").arg(i);
}

QList<ViewSpec::Node> nodes(int count)
{
    QList<ViewSpec::Node> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        ViewSpec::Node n;
        n.id = id(i);
        n.label = QStringLiteral("Step %1").arg(i);
        out.append(n);
    }
    return out;
}

ViewSpec::Edge edge(int from, int to)
{
    ViewSpec::Edge e;
    e.from = id(from);
    e.to = id(to);
    return e;
}

QList<ViewSpec::Edge> chain(int count)
{
    QList<ViewSpec::Edge> out;
    out.reserve(count);
    for (int i = 0; i + 1 < count; ++i)
        out.append(edge(i, i + 1));
    return out;
}

// Every node leads to one of the next eight; every tenth also to any later node, and every
// fiftieth back to an earlier one.
QList<ViewSpec::Edge> web(int count)
{
    QRandomGenerator rng(7);
    QList<ViewSpec::Edge> out;
    for (int i = 0; i + 1 < count; ++i) {
        out.append(edge(i, std::min(count - 1, i + 1 + int(rng.bounded(8)))));
        if (i % 10 == 0)
            out.append(edge(i, i + 1 + int(rng.bounded(count - i - 1))));
        if (i % 50 == 49)
            out.append(edge(i, int(rng.bounded(i))));
    }
    return out;
}

void run(benchmark::State &state, const QList<ViewSpec::Node> &ns, const QList<ViewSpec::Edge> &es)
{
    qsizetype segments = 0;
    for (auto _ : state) {
        const DiagramLayout layout(ns, es, true);
        segments = 0;
        for (const auto &route : layout.routes())
            segments += route.size();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["nodes"] = double(ns.size());
    state.counters["edges"] = double(es.size());
    state.counters["segments"] = double(segments);
}

} // namespace

static void BM_DiagramLayoutChain(benchmark::State &state)
{
    const int count = int(state.range(0));
    run(state, nodes(count), chain(count));
}
BENCHMARK(BM_DiagramLayoutChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_DiagramLayoutWeb(benchmark::State &state)
{
    const int count = int(state.range(0));
    run(state, nodes(count), web(count));
}
BENCHMARK(BM_DiagramLayoutWeb)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_DiagramLayoutLongEdges(benchmark::State &state)
{
    const int count = 3000;
    QList<ViewSpec::Edge> es = chain(count);
    for (int i = 0; i < 1000; ++i)
        es.append(edge(i, count - 1 - i));
    run(state, nodes(count), es);
}
BENCHMARK(BM_DiagramLayoutLongEdges)->Unit(benchmark::kMillisecond);

// The largest diagram a view may hold: 40 nodes, 80 edges, many of them long.
static void BM_DiagramLayoutLargestAllowed(benchmark::State &state)
{
    QList<ViewSpec::Edge> es = chain(40);
    for (int i = 0; i < 41; ++i)
        es.append(edge(i % 20, 39 - i % 20));
    run(state, nodes(40), es);
}
BENCHMARK(BM_DiagramLayoutLargestAllowed)->Unit(benchmark::kMicrosecond);
