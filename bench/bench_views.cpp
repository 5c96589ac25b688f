// Agent views over the generated 10,000-note folder (about 167,000 to-do lines): validating a page
// of ten blocks, alone and with its saving, the whole "create_view" an agent sends (its live check
// included), and a board of every to-do for each grouping, beside the To-Dos pane's own grouping of
// the same notes in the same run; and the gate a view from another computer passes, for the ten-block page
// beside the largest text a view may be. Run with QT_QPA_PLATFORM=offscreen.
#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "agents/api/AgentAPI.h"
#include "agents/base/AgentSessions.h"
#include "agents/boards/AgentViews.h"
#include "store/NoteStore.h"
#include "todos/TodoGroups.h"

namespace {

// A status page as an agent writes one: ten blocks, three of them with live queries over one
// folder and two naming a note of it.
QJsonObject tenBlockPage()
{
    static const char *text = R"({
      "title": "Folder 7 status",
      "blocks": [
        {"type": "markdown", "text": "## This week\nThe **budget** review moved to Friday."},
        {"type": "metrics", "items": [
          {"label": "Open", "count": {"folder": "Folder 7"}},
          {"label": "Done", "progress": {"folder": "Folder 7"}, "tone": "success"},
          {"label": "Budget left", "value": "4.2k", "tone": "warning"}]},
        {"type": "todos", "title": "Needs you", "source": {"folder": "Folder 7", "tag": "plan"}, "limit": 8},
        {"type": "note", "note": "Note 7", "section": "Risks"},
        {"type": "add", "note": "Note 7", "under": "Next", "placeholder": "A new to-do"},
        {"type": "actions", "items": [
          {"label": "Draft the invite", "action": "agent.ask", "message": "Draft the invite"},
          {"label": "Open the board", "action": "view.open", "view": "launch"}]},
        {"type": "diagram", "nodes": [
          {"id": "a", "label": "Plan"}, {"id": "b", "label": "Build", "shape": "round"},
          {"id": "c", "label": "Ship", "tone": "success"}],
         "edges": [{"from": "a", "to": "b"}, {"from": "b", "to": "c", "dashed": true}]},
        {"type": "markdown", "text": "Risks are in the plan's own section."},
        {"type": "todos", "title": "Working", "source": {"folder": "Folder 7"}, "groupBy": "assignee"},
        {"type": "markdown", "text": "_Updated by the agent._"}
      ]})";
    return QJsonDocument::fromJson(text).object();
}

const char *const groupings[] = {"state", "section", "session", "assignee", "note", "folder"};

// Two agent sessions at work on the first open to-do of 200 notes, so the session board has
// columns and cards to build.
void startSessions()
{
    static const bool started = [] {
        const QList<Note> notes = VellBench::openGeneratedLibrary().notes();
        for (int connection : {1, 2})
            AgentAPI::handle({{QStringLiteral("method"), QStringLiteral("hello")},
                              {QStringLiteral("params"),
                               QJsonObject{{QStringLiteral("name"), QStringLiteral("s%1").arg(connection)}}},
                              {QStringLiteral("agent"), QStringLiteral("Claude Code")}},
                             connection);
        for (int i = 0; i < 200 && i < notes.size(); ++i) {
            for (const NoteTask &task : notes[i].tasks()) {
                if (!task.done) {
                    (void)AgentSessions::claim(notes[i], task, 1 + i % 2, false);
                    break;
                }
            }
        }
        return true;
    }();
    (void)started;
}

} // namespace

// The validator alone: the ten-block page decoded and judged, nothing saved.
static void BM_ViewValidate(benchmark::State &state)
{
    const QJsonObject page = tenBlockPage();
    for (auto _ : state) {
        Result<ViewSpec> view = AgentViews::validate(page, QStringLiteral("folder-7-status"), std::nullopt);
        if (!view) {
            state.SkipWithError("the view was refused");
            return;
        }
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_ViewValidate)->Unit(benchmark::kMicrosecond);

// The validator and the store: the object checked and made a view, its file written.
static void BM_ViewValidateAndSave(benchmark::State &state)
{
    VellBench::openGeneratedLibrary();
    const QJsonObject page = tenBlockPage();
    for (auto _ : state) {
        Result<ViewSpec> view = AgentViews::validate(page, QStringLiteral("folder-7-status"), std::nullopt);
        if (!view || !AgentViews::save(view.value())) {
            state.SkipWithError("the view was refused");
            return;
        }
    }
}
BENCHMARK(BM_ViewValidateAndSave)->Unit(benchmark::kMillisecond);

// "update_view" as an agent sends it: merged with the stored view, validated, run against the
// library (four boards over one folder, two notes found) and saved.
static void BM_ViewUpdateThroughTheAPI(benchmark::State &state)
{
    VellBench::openGeneratedLibrary();
    QJsonObject params = tenBlockPage();
    // The view it changes, saved once.
    const Result<ViewSpec> stored = AgentViews::validate(params, QStringLiteral("folder-7-status"), std::nullopt);
    if (!stored || !AgentViews::save(stored.value())) {
        state.SkipWithError("the view was refused");
        return;
    }
    params.insert(QStringLiteral("id"), QStringLiteral("folder-7-status"));
    const QJsonObject request{{QStringLiteral("method"), QStringLiteral("update_view")},
                              {QStringLiteral("params"), params}};
    for (auto _ : state) {
        const QJsonObject reply = AgentAPI::handle(request, std::nullopt);
        if (!reply.contains(QStringLiteral("result"))) {
            state.SkipWithError(reply.value(QStringLiteral("error")).toString().toUtf8().constData());
            return;
        }
    }
}
BENCHMARK(BM_ViewUpdateThroughTheAPI)->Unit(benchmark::kMillisecond);

// A board of every to-do of the library for each grouping (the widest query a view can make).
static void BM_ViewBoard(benchmark::State &state)
{
    startSessions();
    const QString groupBy = QString::fromLatin1(groupings[state.range(0)]);
    state.SetLabel(groupBy.toStdString());
    qsizetype cards = 0;
    for (auto _ : state) {
        const Result<PluginUI::Board> board = AgentViews::board(ViewSpec::TodoQuery(), groupBy);
        if (!board) {
            state.SkipWithError("the board failed");
            return;
        }
        cards = board.value().cards.size();
        benchmark::DoNotOptimize(cards);
    }
    state.counters["cards"] = double(cards);
}
BENCHMARK(BM_ViewBoard)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The To-Dos pane's own list of the same notes: every to-do grouped from scratch.
static void BM_TodoPaneGroups(benchmark::State &state)
{
    const QList<Note> notes = VellBench::openGeneratedLibrary().notes();
    qsizetype lines = 0;
    for (const Note &n : notes)
        lines += n.tasks().size();
    for (auto _ : state) {
        const TodoGroups groups(notes);
        benchmark::DoNotOptimize(groups.today().size());
    }
    state.counters["todoLines"] = double(lines);
}
BENCHMARK(BM_TodoPaneGroups)->Unit(benchmark::kMillisecond);

// What judging a received view's text costs where it arrives: the ten-block page as a file holds
// it, and a text just under the bound (a page whose node id takes nearly all of it), which the
// decoder reads and the validator refuses only at its size.
static void BM_ViewGate(benchmark::State &state)
{
    QByteArray text;
    if (state.range(0) == 0) {
        const Result<ViewSpec> view = AgentViews::validate(tenBlockPage(), QStringLiteral("status"), std::nullopt);
        text = AgentViews::fileText(view.value());
    } else {
        const QByteArray head = R"({"schema":"vell.page/1","id":"big","title":"Big","kind":"page","groupBy":"state",)"
                                R"("blocks":[{"type":"diagram","nodes":[{"label":"N","id":")";
        const QByteArray tail = R"("}]}]})";
        text = head + QByteArray(AgentViews::maxBytes - head.size() - tail.size(), 'n') + tail;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AgentViews::judge(QStringLiteral("v"), text));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ViewGate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
