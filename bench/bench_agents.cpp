// The agent socket and API on a 10,000-note library: a round trip over the socket, a write saved
// before its reply beside a plain save, a search of every note, 64 clients at once, and an MCP
// tool call through the companion.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "LibraryGenerator.h"
#include "agents/api/AgentAPI.h"
#include "agents/api/AgentBridge.h"
#include "agents/api/TodoRecordTexts.h"
#include "agents/base/AgentBrand.h"
#include "agents/base/AgentStore.h"
#include "agents/log/AgentActivity.h"
#include "agents/log/AgentLog.h"
#include "agents/log/AgentLogDatabase.h"
#include "agents/records/AgentEvents.h"
#include "store/NoteStore.h"

namespace {

constexpr int kNotes = 10000;

bool spinUntil(const std::function<bool()> &done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The generated library, open for agents, with a change log and a socket of its own.
struct Setup
{
    NoteStore *store = nullptr;
    AgentBridge::Server *server = nullptr;
    QString socketDir = VellBench::homeRoot() + "/agent";

    Setup()
    {
        const QString root = LibraryGenerator::generate(VellBench::homeRoot() + "/Library", kNotes);
        store = new NoteStore(VellBench::homeRoot() + "/iso");
        store->openFolder(root);
        spinUntil([this] { return !store->isLoading() && !store->isScanning(); });
        AgentStore::set(store);
        AgentLog::useDatabase(std::make_shared<AgentLogDatabase>(VellBench::homeRoot() + "/agent-changes.sqlite"));
        server = new AgentBridge::Server(socketDir + "/agent.sock");
        server->start();
    }
};

Setup &setup()
{
    static Setup *s = new Setup;
    return *s;
}

int connectTo(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray file = path.toUtf8();
    memcpy(address.sun_path, file.constData(), size_t(file.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one line; false when the connection ended.
bool readLine(int fd, QByteArray &pending, QByteArray &line)
{
    char buffer[65536];
    while (true) {
        const qsizetype end = pending.indexOf('\n');
        if (end >= 0) {
            line = pending.left(end);
            pending.remove(0, end + 1);
            return true;
        }
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        pending.append(buffer, n);
    }
}

// A client whose replies the main thread waits for in its event loop, as the app's thread does.
class LoopClient
{
public:
    explicit LoopClient(const QString &path) : m_fd(connectTo(path))
    {
        if (m_fd < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_loop, &QEventLoop::quit);
    }
    ~LoopClient()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopClient(const LoopClient &) = delete;
    LoopClient &operator=(const LoopClient &) = delete;

    bool connected() const { return m_fd >= 0; }
    // One request line out, its reply line back; none when the connection failed.
    std::optional<QByteArray> ask(const QByteArray &request)
    {
        if (::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            return std::nullopt;
        m_loop.exec();
        QByteArray line;
        if (!readLine(m_fd, m_pending, line))
            return std::nullopt;
        return line;
    }

private:
    int m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QEventLoop m_loop;
    QByteArray m_pending;
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

// One "ping" from a client to its reply, the main thread waiting in its event loop as in the app.
static void BM_PingRoundTrip(benchmark::State &state)
{
    LoopClient client(setup().server->path());
    if (!client.connected())
        return state.SkipWithError("no socket");
    const QByteArray request = R"({"id":1,"method":"ping"})"
                               "\n";
    std::vector<double> micros;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        const std::optional<QByteArray> reply = client.ask(request);
        if (!reply || !reply->startsWith("{\"id\":1,\"result\""))
            return state.SkipWithError("bad reply");
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    state.counters["p50_us"] = VellBench::percentile(micros, 0.5);
    state.counters["p95_us"] = VellBench::percentile(micros, 0.95);
}
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(5000);

// One "append" from a client to its reply, the note's file written before the reply comes (an
// agent's write is one action, not typing), beside BM_PlainSaveOfOneNote below.
static void BM_AgentAppendSavedRoundTrip(benchmark::State &state)
{
    Setup &s = setup();
    const Note &note = s.store->notes()[kNotes / 4];
    const QString path = *note.fileURL();
    const QByteArray id = QUuid(note.id()).toString(QUuid::WithoutBraces).toUpper().toLatin1();
    LoopClient client(s.server->path());
    if (!client.connected())
        return state.SkipWithError("no socket");
    std::vector<double> micros;
    QElapsedTimer clock;
    int n = 0;
    for (auto _ : state) {
        const QByteArray request = R"({"id":1,"method":"append","agent":"Codex","params":{"note":")" + id
            + R"(","text":"agent line )" + QByteArray::number(++n) + "\"}}\n";
        clock.start();
        const std::optional<QByteArray> reply = client.ask(request);
        if (!reply || !reply->startsWith("{\"id\":1,\"result\""))
            return state.SkipWithError(reply.value_or("no reply").left(300).constData());
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.readAll().endsWith("agent line " + QByteArray::number(n) + '\n'))
        return state.SkipWithError("the last append is not on disk");
    state.counters["p50_us"] = VellBench::percentile(micros, 0.5);
    state.counters["p95_us"] = VellBench::percentile(micros, 0.95);
}
BENCHMARK(BM_AgentAppendSavedRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(300);

// The same edit of one note made in the store and written by a plain save, as a pause in typing
// writes it: what an agent's write adds on top is its request, its record and its reply.
static void BM_PlainSaveOfOneNote(benchmark::State &state)
{
    Setup &s = setup();
    const QUuid id = s.store->notes()[kNotes / 4 + 1].id();
    QString text = s.store->note(id)->loadText(true).value();
    std::vector<double> micros;
    QElapsedTimer clock;
    int n = 0;
    for (auto _ : state) {
        text += QStringLiteral("plain line %1\n").arg(++n);
        clock.start();
        s.store->updateText(id, text, true);
        s.store->saveAfterPause();
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    state.counters["p50_us"] = VellBench::percentile(micros, 0.5);
    state.counters["p95_us"] = VellBench::percentile(micros, 0.95);
}
BENCHMARK(BM_PlainSaveOfOneNote)->Unit(benchmark::kMicrosecond)->Iterations(300);

// "notes" with a query over every note, after the first search has read every note once.
static void BM_NotesQuery(benchmark::State &state)
{
    setup();
    const QJsonObject params{{"query", "kitchen 4242"}};
    AgentAPI::listNotes(params);
    for (auto _ : state) {
        const QJsonArray found = AgentAPI::listNotes(params);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NotesQuery)->Unit(benchmark::kMillisecond);

// The first search of a library: every note's text is read once.
static void BM_NotesFirstQuery(benchmark::State &state)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        AgentStore::set(nullptr);
        AgentAPI::listNotes({{"query", "x"}}); // forgets the words of the test library
        AgentStore::set(setup().store);
        state.ResumeTiming();
        benchmark::DoNotOptimize(AgentAPI::listNotes({{"query", "kitchen 4242"}}));
    }
}
BENCHMARK(BM_NotesFirstQuery)->Unit(benchmark::kMillisecond)->Iterations(2);

// 64 clients of 1,000 requests each at once: every reply must carry its own id, and the main
// thread must keep turning its event loop (its longest gap between two 1 ms timer ticks).
static void BM_SixtyFourClients(benchmark::State &state)
{
    Setup &s = setup();
    constexpr int clients = 64, requests = 1000;
    for (auto _ : state) {
        std::atomic<int> mismatched = 0, failed = 0, finished = 0;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                const int fd = connectTo(s.server->path());
                if (fd < 0) {
                    ++failed;
                    ++finished;
                    return;
                }
                QByteArray pending, line;
                for (int r = 0; r < requests; ++r) {
                    const QByteArray id = QByteArray::number(qint64(c) * 1'000'000'000'000LL + r);
                    const QByteArray request = "{\"id\":" + id + ",\"method\":\"presence\"}\n";
                    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()
                        || !readLine(fd, pending, line)) {
                        ++failed;
                        break;
                    }
                    if (!line.startsWith("{\"id\":" + id + ","))
                        ++mismatched;
                }
                ::close(fd);
                ++finished;
            });
        }
        QElapsedTimer sinceTick;
        qint64 longest = 0, busyInLongest = 0, lastCpu = threadCpuNs();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.nsecsElapsed(), cpu = threadCpuNs();
            if (gap > longest) {
                longest = gap;
                busyInLongest = cpu - lastCpu;
            }
            lastCpu = cpu;
            sinceTick.restart();
        });
        sinceTick.start();
        ticker.start(1);
        spinUntil([&] { return finished == clients; });
        ticker.stop();
        for (std::thread &t : threads)
            t.join();
        if (failed || mismatched)
            state.SkipWithError("a reply went missing or to the wrong request");
        state.counters["longest_main_gap_ms"] = double(longest) / 1e6;
        // How much of that gap the main thread itself was running (the rest it waited for a core).
        state.counters["main_busy_in_it_ms"] = double(busyInLongest) / 1e6;
    }
    state.SetItemsProcessed(state.iterations() * clients * requests);
}
BENCHMARK(BM_SixtyFourClients)->Unit(benchmark::kMillisecond)->Iterations(3);

// One MCP tools/call through `tobu mcp` to the socket and back.
static void BM_McpToolCall(benchmark::State &state)
{
    Setup &s = setup();
    QProcess tobu;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOBU_AGENT_DIR", s.socketDir);
    tobu.setProcessEnvironment(env);
    tobu.start(QStringLiteral(TOBU_BINARY), {"mcp"});
    if (!tobu.waitForStarted())
        return state.SkipWithError("tobu didn't start");
    const auto exchange = [&tobu](const QByteArray &message) {
        tobu.write(message + '\n');
        spinUntil([&] { return tobu.canReadLine(); }, 10000);
        return tobu.readLine();
    };
    exchange(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
             R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    std::vector<double> micros;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        const QByteArray reply
            = exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read","arguments":)"
                       R"({"note":"Note 4242"}}})");
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
        if (!reply.contains("\"isError\":false"))
            return state.SkipWithError(reply.left(300).constData());
    }
    tobu.closeWriteChannel();
    tobu.waitForFinished();
    state.counters["p50_us"] = VellBench::percentile(micros, 0.5);
}
BENCHMARK(BM_McpToolCall)->Unit(benchmark::kMicrosecond)->Iterations(500);

// "todos" in list mode over every visible note: the Today group of the whole library.
static void BM_TodosListMode(benchmark::State &state)
{
    setup();
    int records = 0;
    for (auto _ : state) {
        const QJsonObject reply = AgentAPI::handle(
            {{"method", "todos"}, {"params", QJsonObject{{"list", state.range(0) ? "all" : "today"}}}}, std::nullopt);
        if (!reply.contains("result"))
            return state.SkipWithError(reply.value("error").toString().toUtf8().constData());
        records = int(reply.value("result").toArray().size());
    }
    int todos = 0;
    for (const Note &note : setup().store->notes())
        todos += int(note.tasks().size());
    state.counters["records"] = records;
    state.counters["todo_lines"] = todos;
}
BENCHMARK(BM_TodosListMode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// "todos" in list mode as the socket answers it: the reply's text, from the request line to the
// pieces the connection writes back.
static void BM_TodosListReply(benchmark::State &state)
{
    setup();
    const QByteArray line = state.range(0) ? R"({"id":1,"method":"todos","params":{"list":"all"}})"
                                           : R"({"id":1,"method":"todos","params":{"list":"today"}})";
    qsizetype bytes = 0;
    AgentBridge::reply(line, 1); // the first call of a process is timed on its own below
    for (auto _ : state) {
        const QByteArrayList reply = AgentBridge::replyPieces(line, 1);
        if (reply.size() != 3 || reply.first() != R"({"id":1,"result":)")
            return state.SkipWithError(reply.join().left(300).constData());
        bytes = 0;
        for (const QByteArray &piece : reply)
            bytes += piece.size();
    }
    state.counters["reply_kB"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_TodosListReply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// "todos" today as the socket answers it right after one note changed, as when an agent ticks a
// to-do off and lists again: that note's records are written afresh, the rest copied.
static void BM_TodosListAfterEdit(benchmark::State &state)
{
    Setup &s = setup();
    const QByteArray line = R"({"id":1,"method":"todos","params":{"list":"today"}})";
    AgentBridge::reply(line, 1);
    const Note &edited = s.store->notes()[qsizetype(s.store->notes().size() / 2)];
    const QUuid id = edited.id();
    const QString text = *edited.loadText(false);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.store->updateText(id, text + QStringLiteral("- [ ] one more @today %1\n").arg(++step), false);
        state.ResumeTiming();
        const QByteArrayList reply = AgentBridge::replyPieces(line, 1);
        if (reply.size() != 3)
            return state.SkipWithError(reply.join().left(300).constData());
    }
    s.store->updateText(id, text, false);
}
BENCHMARK(BM_TodosListAfterEdit)->Unit(benchmark::kMillisecond);

// The first "todos" of the day's lists in a process: every note's to-dos sorted into the day's
// groups once and every record's text written. The agents' collection is let go of by showing
// them another store in between, and the kept texts are forgotten.
static void BM_TodosFirstToday(benchmark::State &state)
{
    setup();
    const QByteArray line = R"({"id":1,"method":"todos","params":{"list":"today"}})";
    NoteStore empty(VellBench::homeRoot() + "/empty");
    for (auto _ : state) {
        state.PauseTiming();
        AgentStore::set(&empty);
        AgentBridge::reply(line, 1);
        TodoRecordTexts::shared().forget();
        AgentStore::set(setup().store);
        state.ResumeTiming();
        const QByteArrayList reply = AgentBridge::replyPieces(line, 1);
        if (reply.size() != 3)
            return state.SkipWithError(reply.join().left(300).constData());
    }
}
BENCHMARK(BM_TodosFirstToday)->Unit(benchmark::kMillisecond)->Iterations(3);

// Another device's agents as busy as a snapshot shows them: 50 changes and 8 sessions, over
// notes and to-dos of this library.
static AgentActivity busySnapshot()
{
    AgentActivity a;
    for (const Note &note : AgentStore::get().notes()) {
        if (note.tasks().isEmpty())
            continue;
        const QString task = note.tasks().first().text();
        if (a.sessions.size() < 8)
            a.sessions.append({QStringLiteral("s%1").arg(a.sessions.size()), QStringLiteral("claude"),
                               QStringLiteral("web"), QStringLiteral("working"), task, note.title(),
                               QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt});
        a.changes.append({a.changes.size() + 1,
                          QStringLiteral("codex"),
                          QStringLiteral("c%1").arg(a.changes.size()),
                          note.title(),
                          QDateTime::currentDateTimeUtc(),
                          {task},
                          {task},
                          {},
                          {},
                          QStringLiteral("applied"),
                          std::nullopt,
                          std::nullopt});
        if (a.changes.size() == 50)
            break;
    }
    return a;
}

// "todos" every mode, narrowed to the blocked ones: the board views' query. Arg 1: with another
// device's activity snapshot read, which every to-do of the listing is looked up in.
static void BM_TodosEveryMode(benchmark::State &state)
{
    setup();
    AgentActivity::setRemote(state.range(0) ? std::optional<AgentActivity>(busySnapshot()) : std::nullopt);
    for (auto _ : state) {
        const QJsonObject reply = AgentAPI::handle(
            {{"method", "todos"}, {"params", QJsonObject{{"every", true}, {"done", false}}}}, std::nullopt);
        benchmark::DoNotOptimize(reply);
    }
    AgentActivity::setRemote(std::nullopt);
}
BENCHMARK(BM_TodosEveryMode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// "events" with 10,000 events made (the newest 500 kept, as after every pass) and a filter: an agent
// polling for its own assignments in one folder.
static void BM_EventsFiltered(benchmark::State &state)
{
    setup();
    AgentEvents::resetForTesting();
    const QString folders[] = {"Projects", "Work", "Home", "Archive"};
    for (int i = 0; i < 10000; ++i) {
        AgentEvents::Event e;
        e.type = i % 3 ? QStringLiteral("note_changed") : QStringLiteral("todo_assigned");
        e.noteID = QUuid::createUuid();
        e.folder = folders[i % 4] + QStringLiteral("/Sub");
        e.note = e.folder + QStringLiteral("/Note %1").arg(i);
        if (i % 3 == 0) {
            e.todo = QStringLiteral("task %1").arg(i);
            e.assignee = i % 2 ? QStringLiteral("claude") : QStringLiteral("codex");
        }
        AgentEvents::append(e);
    }
    const qsizetype made = AgentEvents::events().size();
    AgentEvents::diffNotes(false); // the pass that cuts the buffer
    int found = 0;
    for (auto _ : state) {
        const QJsonObject reply = AgentAPI::handle(
            {{"method", "events"},
             {"agent", "Claude Code"},
             {"params",
              QJsonObject{{"since", 0}, {"mine", true}, {"folder", "Work"}, {"types", QJsonArray{"todo_assigned"}}}}},
            std::nullopt);
        found = int(reply.value("result").toObject().value("events").toArray().size());
    }
    state.counters["made"] = double(made);
    state.counters["kept"] = double(AgentEvents::events().size());
    state.counters["matched"] = found;
}
BENCHMARK(BM_EventsFiltered)->Unit(benchmark::kMicrosecond);

// The comparison pass when the library arrives after the feed started on an empty store: an event for
// every open to-do and every note. Arg 0: nobody listens (the window today); 1: one listener, which
// hears every event.
static void BM_EventsLibraryArrives(benchmark::State &state)
{
    Setup &s = setup();
    NoteStore empty(VellBench::homeRoot() + "/empty-events");
    int heard = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AgentEvents::resetForTesting();
        AgentStore::set(&empty);
        AgentEvents::start();
        AgentStore::set(s.store);
        if (state.range(0))
            AgentEvents::listeners().insert(QUuid::createUuid(), [&heard](const AgentEvents::Event &) { ++heard; });
        state.ResumeTiming();
        AgentEvents::diffNotes(true);
    }
    state.counters["events"] = double(AgentEvents::latest());
    state.counters["kept"] = double(AgentEvents::events().size());
    AgentEvents::resetForTesting();
}
BENCHMARK(BM_EventsLibraryArrives)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same filter straight over a buffer of all 10,000 events, before any pass cut it.
static void BM_EventsMatchingUncut(benchmark::State &state)
{
    AgentEvents::resetForTesting();
    for (int i = 0; i < 10000; ++i) {
        AgentEvents::Event e;
        e.type = i % 3 ? QStringLiteral("note_changed") : QStringLiteral("todo_assigned");
        e.noteID = QUuid::createUuid();
        e.folder = (i % 4 ? QStringLiteral("Home") : QStringLiteral("Work")) + QStringLiteral("/Sub");
        if (i % 3 == 0)
            e.assignee = QStringLiteral("claude");
        AgentEvents::append(e);
    }
    qsizetype found = 0;
    for (auto _ : state)
        found = AgentEvents::matching(0, QSet<QString>{"todo_assigned"}, std::nullopt, QStringLiteral("Work"),
                                      QStringLiteral("Claude Code"), std::nullopt)
                    .size();
    state.counters["events"] = double(AgentEvents::events().size());
    state.counters["matched"] = double(found);
}
BENCHMARK(BM_EventsMatchingUncut)->Unit(benchmark::kMicrosecond);

// The names "@" offers in a list item: every to-do of the library walked once a minute, when the
// schedule picker asks after the roster's minute has passed.
static void BM_AssigneeRoster(benchmark::State &state)
{
    setup();
    qsizetype names = 0;
    for (auto _ : state) {
        AgentAssignees::resetForTesting();
        names = AgentAssignees::known(setup().store->notes()).size();
    }
    state.counters["names"] = double(names);
}
BENCHMARK(BM_AssigneeRoster)->Unit(benchmark::kMillisecond);
