// JavaScript plug-ins: what loading 20 of them adds to a start (beside loading none, in the same
// run), and one agent event handed to 20 listening plug-ins. Each plug-in registers what a small
// real one does: two commands, a sidebar item with its badge, a page and two listeners.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "agents/AgentEvents.h"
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
)JS";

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

} // namespace

// The host's start: scan, read the manifests, make a script engine for each plug-in and run its
// script. 0 plug-ins is the start without any.
static void BM_PluginsLoadAll(benchmark::State &state)
{
    PluginHost host;
    host.setScanFolder(pluginsFolder(int(state.range(0))));
    for (auto _ : state)
        host.loadAll();
    state.counters["plugins"] = double(host.plugins().size());
}
BENCHMARK(BM_PluginsLoadAll)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

// One completed to-do handed to every listening plug-in: the event's JSON made once, then each
// plug-in's two listeners called in its own engine.
static void BM_PluginsEventTo20Listeners(benchmark::State &state)
{
    PluginHost host;
    host.setScanFolder(pluginsFolder(20));
    host.loadAll();
    AgentEvents::Event event;
    event.type = QStringLiteral("todo_completed");
    event.note = QStringLiteral("Plan");
    event.noteID = QUuid::createUuid();
    event.todo = QStringLiteral("Send the invoice");
    event.line = 4;
    event.by = QStringLiteral("Claude Code");
    for (auto _ : state) {
        ++event.seq;
        host.emitEvent(event);
    }
}
BENCHMARK(BM_PluginsEventTo20Listeners)->Unit(benchmark::kMicrosecond);
