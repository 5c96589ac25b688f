// JavaScript plug-ins, each in a helper process of its own: what loading 20 of them adds to a start
// (beside loading none, in the same run), one agent event handed to 20 listening plug-ins (what it
// costs the window, and until all of them have run their listeners), and one agent API call of a
// script (its way to the main thread and back). The waits for the helpers sleep, so the CPU column
// is what the main thread spent. Each plug-in registers what a small real one does:
// two commands, a sidebar item with its badge, a page and two listeners.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <chrono>

#include "BenchSupport.h"
#include "agents/records/AgentEvents.h"
#include "platform/FileIO.h"
#include "plugins/PluginHost.h"

namespace {

const char *const script = R"JS(
var seen = 0, ticked = [];
vell.commands.add({id: "count", name: "Count", run: function (ctx) { vell.ui.notify(seen + " events"); }});
vell.commands.add({id: "stamp", name: "Stamp", run: function (ctx) { vell.notes.append(ctx.note, "x"); }});
vell.ui.pages.add({id: "board", title: "Board", load: function (ctx) {
  return {columns: [{id: "a", title: "A"}], cards: ticked.map(function (t, i) { return {id: "" + i, column: "a", title: t}; })};
}});
vell.ui.sidebar.add({id: "board", name: "Board", page: "board", badge: function () { return ticked.length; }});
vell.events.on("todo_completed", function (e) { ticked.push(e.todo); if (ticked.length > 50) ticked.shift(); });
vell.events.on("*", function (e) { seen++; });
vell.commands.add({id: "ask", name: "Ask", run: function () { for (var i = 0; i < 100; i++) vell.notes.current(); }});
)JS";
constexpr int callsPerAsk = 100;

// A Plugins folder of its own holding `count` plug-ins.
QString pluginsFolder(int count)
{
    const QString root = VellBench::homeRoot() + QStringLiteral("/Plugins-%1").arg(count);
    if (QDir(root).exists())
        return root;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("plugin-%1").arg(i, 2, 10, QLatin1Char('0'));
        const QJsonObject manifest{
            {"id", id}, {"name", id}, {"version", "1"}, {"permissions", QJsonArray{"notes.read"}}};
        (void)FileIO::createDirectory(root + "/" + id);
        (void)FileIO::writeData(QJsonDocument(manifest).toJson(), root + "/" + id + "/manifest.json");
        (void)FileIO::writeData(QByteArray(script), root + "/" + id + "/main.js");
    }
    (void)FileIO::createDirectory(root);
    return root;
}

// Until the plug-ins did what they were given, their answers handled.
void settle(PluginHost &host)
{
    while (host.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// The host's start: scan, read the manifests, start a helper for each plug-in and run its script,
// until every one has run. 0 plug-ins is the start without any.
static void BM_PluginsLoadAll(benchmark::State &state)
{
    PluginHost host;
    host.setScanFolder(pluginsFolder(int(state.range(0))));
    for (auto _ : state) {
        host.loadAll();
        settle(host);
    }
    state.counters["plugins"] = double(host.plugins().size());
}
BENCHMARK(BM_PluginsLoadAll)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

// One completed to-do handed to every listening plug-in: the event's JSON made once, then each
// plug-in's two listeners called in its own engine. "window" is what the main thread spends (the
// event put in each plug-in's queue), "delivered" lasts until all 20 have run their listeners.
static void BM_PluginsEventTo20Listeners(benchmark::State &state)
{
    const bool delivered = state.range(0) == 1;
    state.SetLabel(delivered ? "delivered" : "window");
    PluginHost host;
    host.setScanFolder(pluginsFolder(20));
    host.loadAll();
    settle(host);
    AgentEvents::Event event;
    event.type = QStringLiteral("todo_completed");
    event.note = QStringLiteral("Plan");
    event.noteID = QUuid::createUuid();
    event.todo = QStringLiteral("Send the invoice");
    event.line = 4;
    event.by = QStringLiteral("Claude Code");
    for (auto _ : state) {
        ++event.seq;
        const auto start = std::chrono::steady_clock::now();
        host.emitEvent(event);
        if (delivered)
            settle(host);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        settle(host);
    }
}
BENCHMARK(BM_PluginsEventTo20Listeners)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A script's agent API calls, each to the main thread and back with its answer: a command that
// makes a hundred cheap ones ("current", with no note open), timed to its end.
static void BM_PluginsApiCall(benchmark::State &state)
{
    PluginHost host;
    host.setScanFolder(pluginsFolder(1));
    host.loadAll();
    settle(host);
    const PluginHost::Command ask{QStringLiteral("plugin-00"), QStringLiteral("ask"), QString()};
    for (auto _ : state) {
        host.run(ask, std::nullopt);
        settle(host);
    }
    state.counters["call"] = benchmark::Counter(double(state.iterations() * callsPerAsk),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PluginsApiCall)->UseRealTime()->Unit(benchmark::kMillisecond);
