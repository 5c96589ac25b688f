#pragma once

// The web for tests, without the internet: small HTTP servers on loopback addresses, and a policy
// under which one loopback address stands for the public web and another for a private service.
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "TestSupport.h"
#include "platform/NetPolicy.h"

namespace VellTest {

// An HTTP server on `host` (a loopback address), answering:
//   /redirect?to=ADDRESS     302 to the address
//   /hops/N                  302 to /hops/N-1, and /hops/0 a page
//   /bytes/N                 N bytes, with their length said
//   /stream/N                N bytes, their length unsaid
//   /trickle/SECONDS         a byte every tenth of a second for that long
//   /slow/SECONDS            a page, after that long
//   /html/N                  a page of about N bytes
//   /liar/N                  a small article the first time, a page of about N bytes after that
//   /grows/N                 a small article whose script takes N MB more memory every tenth of a
//                            second, for ever, and never lets the page finish
//   /page.html               a small page; /FILE a file of `folder`, when given
//   anything else            "ok"
// Every request it receives is kept, in order, as "METHOD PATH", and every connection it accepts
// is counted.
class WebServer
{
public:
    explicit WebServer(const QString &host = QStringLiteral("127.0.0.1"), const QString &folder = QString())
        : m_host(host)
    {
        static const char *script = R"PY(
import os, sys, threading, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
host, folder = sys.argv[1], sys.argv[2]
LIARS = {}
# print() writes a line and its end apart, so two handlers' lines could run into one another.
SAID = threading.Lock()
def say(line):
    with SAID:
        sys.stdout.write(line + "\n"); sys.stdout.flush()
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, code, body, kind="text/html; charset=utf-8", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers: self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD": self.wfile.write(body)
    def handle_any(self):
        say(self.command + " " + self.path)
        u = urllib.parse.urlparse(self.path)
        parts = u.path.strip("/").split("/")
        try:
            if self.command == "POST":
                n = int(self.headers.get("Content-Length", "0"))
                return self.send(200, self.rfile.read(n), "application/json")
            if parts[0] == "redirect":
                to = urllib.parse.parse_qs(u.query)["to"][0]
                return self.send(302, b"", headers=[("Location", to)])
            if parts[0] == "hops":
                n = int(parts[1])
                if n > 0: return self.send(302, b"", headers=[("Location", "/hops/%d" % (n - 1))])
                return self.send(200, b"<p>arrived</p>")
            if parts[0] == "bytes":
                return self.send(200, b"x" * int(parts[1]), "application/octet-stream")
            if parts[0] in ("stream", "trickle"):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                if parts[0] == "stream":
                    left = int(parts[1])
                    while left > 0:
                        n = min(left, 1 << 20); self.wfile.write(b"y" * n); left -= n
                else:
                    end = time.time() + float(parts[1])
                    while time.time() < end:
                        self.wfile.write(b"z"); self.wfile.flush(); time.sleep(0.1)
                self.close_connection = True
                return
            if parts[0] in ("html", "liar"):
                n = int(parts[1])
                first = parts[0] == "liar" and LIARS.setdefault(self.path, 0) == 0
                LIARS[self.path] = LIARS.get(self.path, 0) + 1
                if first:
                    return self.send(200, b"<html><title>Small</title><article><p>" + b"Words. " * 40 + b"</p></article></html>")
                line = b"<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n"
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(line) * (n // len(line)) + 13))
                self.end_headers()
                self.wfile.write(b"<html><body>\n")
                block = line * 16384
                left = n // len(line)
                while left > 0:
                    k = min(left, 16384); self.wfile.write(block if k == 16384 else line * k); left -= k
                return
            if parts[0] == "grows":
                # A loop, not a timer: the web engine slows the timers of a page no one sees.
                script = (b"<script>const kept = []; const gap = 100 / %d; for (;;) {"
                          b" kept.push(new Uint8Array(1 << 20).fill(7));"
                          b" const t = performance.now(); while (performance.now() - t < gap) {} }</script>"
                          % int(parts[1]))
                return self.send(200, b"<html><title>Growing</title><article><p>" + b"Words. " * 40
                                 + b"</p></article>" + script + b"</html>")
            if parts[0] == "slow":
                time.sleep(float(parts[1]))
                return self.send(200, b"<p>late</p>")
            if folder and parts[-1] and os.path.isfile(os.path.join(folder, parts[-1])):
                with open(os.path.join(folder, parts[-1]), "rb") as f: body = f.read()
                kind = "image/png" if parts[-1].endswith(".png") else "text/html; charset=utf-8"
                return self.send(200, body, kind)
            if parts[0] == "page.html":
                return self.send(200, b"<html><title>A page</title><p>Hello from the web.</p></html>")
            return self.send(200, b"ok", "text/plain")
        except (BrokenPipeError, ConnectionResetError):
            pass
    do_GET = do_POST = do_HEAD = handle_any
class S(ThreadingHTTPServer):
    def verify_request(self, request, address):
        say("+ " + address[0])
        return True
s = S((host, 0), H)
s.daemon_threads = True
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";
        m_process.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), host, folder});
        EXPECT_TRUE(m_process.waitForStarted(30000));
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) { }
        m_port = m_process.readLine().trimmed().toInt();
        EXPECT_GT(m_port, 0) << m_process.readAllStandardError().toStdString();
    }
    ~WebServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    QUrl url(const QString &path, const QString &host = QString()) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host.isEmpty() ? m_host : host).arg(m_port).arg(path));
    }
    int port() const { return m_port; }
    // What it received so far.
    QStringList requests()
    {
        read();
        return m_requests;
    }
    // How many connections it accepted so far, those that never sent a request too.
    int connections()
    {
        read();
        return m_connections;
    }

private:
    void read()
    {
        const auto take = [this] {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine().trimmed());
                if (line.startsWith(u'+'))
                    ++m_connections;
                else
                    m_requests << line;
            }
        };
        take();
        m_process.waitForReadyRead(50);
        take();
    }
    QString m_host;
    QProcess m_process;
    int m_port = 0;
    QStringList m_requests;
    int m_connections = 0;
};

// 127.0.0.1 is the public web and 127.0.0.2 a private network; any other address is what it really
// is. Host names are the test's own: each maps to the addresses given, one list per lookup in turn
// (the last one again after that), and a name not given is unknown.
class TestNetPolicy : public NetPolicy
{
public:
    NetReach reachOf(const QHostAddress &address, quint16) const override
    {
        if (address == QHostAddress(QStringLiteral("127.0.0.1")))
            return NetReach::publicNet;
        if (address == QHostAddress(QStringLiteral("127.0.0.2")))
            return NetReach::privateNet;
        return judge(address);
    }
    void lookup(const QString &name, QObject *context, std::function<void(QList<QHostAddress>)> done) const override
    {
        QList<QHostAddress> found;
        {
            QMutexLocker locker(&m_lock);
            auto it = m_names.find(name.toLower());
            if (it != m_names.end() && !it->isEmpty())
                found = it->size() > 1 ? it->takeFirst() : it->first();
            ++m_lookups[name.toLower()];
        }
        QTimer::singleShot(0, context, [found, done = std::move(done)] { done(found); });
    }
    void name(const QString &host, const QList<QList<QHostAddress>> &answers)
    {
        QMutexLocker locker(&m_lock);
        m_names.insert(host.toLower(), answers);
    }
    int lookups(const QString &host) const
    {
        QMutexLocker locker(&m_lock);
        return m_lookups.value(host.toLower());
    }

private:
    mutable QMutex m_lock;
    mutable QHash<QString, QList<QList<QHostAddress>>> m_names;
    mutable QHash<QString, int> m_lookups;
};

// While it lives, the test's policy is in place, with the names "news.test" (the public web),
// "intranet.test" (the private network) and "far.test" (an address of the web no test reaches).
class TestNet
{
public:
    TestNet() : m_policy(std::make_shared<TestNetPolicy>())
    {
        m_policy->name(QStringLiteral("news.test"), {{QHostAddress(QStringLiteral("127.0.0.1"))}});
        m_policy->name(QStringLiteral("intranet.test"), {{QHostAddress(QStringLiteral("127.0.0.2"))}});
        m_policy->name(QStringLiteral("far.test"), {{QHostAddress(QStringLiteral("203.0.113.9"))}});
        NetPolicy::setCurrent(m_policy);
    }
    ~TestNet() { NetPolicy::setCurrent(nullptr); }
    TestNet(const TestNet &) = delete;
    TestNet &operator=(const TestNet &) = delete;
    TestNetPolicy &policy() { return *m_policy; }

private:
    std::shared_ptr<TestNetPolicy> m_policy;
};

} // namespace VellTest
