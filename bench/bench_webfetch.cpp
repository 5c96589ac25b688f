// A page through the one fetcher and its gate (a lookup, a judgement, a tunnel), beside the same
// page fetched straight with Qt's network access (the floor), from a server on 127.0.0.1.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <optional>

#include "BenchSupport.h"
#include "platform/WebFetch.h"

namespace {

// A server whose /bytes/N answers N bytes; started once for the program, ended with it.
struct Server
{
    QProcess process;
    // The one instance is a static in serverPort(), so this runs at program exit. The wait, at
    // most three seconds, lets the child end before its QProcess is destroyed.
    ~Server()
    {
        process.kill();
        process.waitForFinished(3000);
    }
};

int serverPort()
{
    static Server running;
    // Zero means the port is not known yet; once it is read, later calls return it without
    // starting anything.
    static int port = 0;
    QProcess *server = &running.process;
    if (port == 0) {
        // Binding to port 0 lets the system pick a free port, which the script prints as its first
        // line. Without the flush that line could sit in the pipe's buffer while the benchmark
        // waits for it.
        server->start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"PY(
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        n = int(self.path.rsplit("/", 1)[-1])
        self.send_response(200)
        self.send_header("Content-Length", str(n))
        self.end_headers()
        self.wfile.write(b"x" * n)
s = ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY")});
        server->waitForStarted(30000);
        // Output may arrive in pieces, so this waits for a whole line and stops when a wait fails
        // or times out.
        while (!server->canReadLine() && server->waitForReadyRead(30000)) { }
        port = server->readLine().trimmed().toInt();
    }
    return port;
}

QUrl page(qint64 bytes)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/bytes/%2").arg(serverPort()).arg(bytes));
}

void BM_WebFetchPage(benchmark::State &state)
{
    // Building the address starts the server on first use, before timing begins.
    const QUrl url = page(state.range(0));
    for (auto _ : state) {
        std::optional<WebFetch::Outcome> outcome;
        QObject context;
        // The result arrives through a callback that writes to a local by reference, so the loop
        // below must run events until it is filled before the iteration ends.
        WebFetch::get(url, {}, &context, [&](const WebFetch::Outcome &o) { outcome = o; });
        while (!outcome)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!std::holds_alternative<WebFetch::Page>(*outcome))
            state.SkipWithError("the fetch failed");
    }
}
BENCHMARK(BM_WebFetchPage)->Arg(100 * 1024)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_DirectFetchPage(benchmark::State &state)
{
    const QUrl url = page(state.range(0));
    for (auto _ : state) {
        // A new manager for each pass means no connection is reused from the pass before.
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A reply also finishes when it fails, so the byte count is what shows success: 102400 for
        // the smaller page.
        if (reply->readAll().size() != state.range(0))
            state.SkipWithError("the fetch failed");
        delete reply;
    }
}
BENCHMARK(BM_DirectFetchPage)->Arg(100 * 1024)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond);

} // namespace
