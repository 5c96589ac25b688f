/*
 * Opens plugin views in real windows and checks them from outside: a local TCP listener counts
 * connections, and a spy on the shared command bus sees what the page asks of the app. The first
 * test builds a plugin whose page names the listener's port, then waits for its `vell.open` call
 * to come out as `vellRevealTask`. The second opens a plugin that isn't there. Both need the event
 * loop to turn, since loads and answers come through it.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "PluginWindowsSupport.h"
#include "base/CommandBus.h"
#include "pluginwindows/PluginViewWindow.h"
#include "pluginwindows/PluginWebView.h"

using PluginWebViews = PluginWindowsTest;

namespace {

// A page that asks for the network every way a page can, then reads a note through the page API
// (with a script of its own folder) and reveals its line when the answer comes.
QString networkPage(quint16 port)
{
    // The port replaces each %1 in the one `arg` call, so a percent sign followed by a digit added
    // to this page could be taken for a marker. The reveal is timed last, 300 ms after the note's
    // answer, behind the form, the navigation at 50 ms and the popup at 100 ms: once the test sees
    // it, those have been tried.
    return QString(R"(<!doctype html>
<html><head>
<link rel="stylesheet" href="http://127.0.0.1:%1/style.css">
<style>body { background: url(http://127.0.0.1:%1/bg.png); } @import url(http://127.0.0.1:%1/import.css);</style>
<script src="http://127.0.0.1:%1/remote.js"></script>
<script src="lib.js"></script>
</head><body>
<img src="http://127.0.0.1:%1/img.png">
<img src="https://127.0.0.1:%1/secure.png">
<iframe src="http://127.0.0.1:%1/frame.html"></iframe>
<form id="f" action="http://127.0.0.1:%1/form" method="post"><input name="a" value="b"></form>
<script>
  try { fetch("http://127.0.0.1:%1/fetch").catch(function () {}); } catch (e) {}
  try { var x = new XMLHttpRequest(); x.open("GET", "http://127.0.0.1:%1/xhr"); x.send(); } catch (e) {}
  try { new WebSocket("ws://127.0.0.1:%1/socket"); } catch (e) {}
  try { navigator.sendBeacon("http://127.0.0.1:%1/beacon", "x"); } catch (e) {}
  try { new EventSource("http://127.0.0.1:%1/events"); } catch (e) {}
  try { new Worker("http://127.0.0.1:%1/worker.js"); } catch (e) {}
  fromOwnFolder().then(function (note) {
    document.getElementById("f").submit();
    setTimeout(function () { location.href = "http://127.0.0.1:%1/navigate"; }, 50);
    setTimeout(function () { window.open("http://127.0.0.1:%1/popup"); }, 100);
    setTimeout(function () { vell.open(note.id, 2); }, 300);
  }, function (e) { document.title = "failed: " + e.message; });
</script>
</body></html>)")
        .arg(port);
}

} // namespace

TEST_F(PluginWebViews, NothingLeavesTheMachineAndCallsAreAnswered)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting sockets, so the queue is emptied. A bare
        // connection counts before it sends a byte, so the https address is caught too, although
        // no TLS is spoken here.
        while (QTcpSocket *s = listener.nextPendingConnection()) {
            ++connections;
            s->close();
        }
    });
    addPlugin("net", "",
              {{"views", QJsonArray{QJsonObject{{"id", "v"}, {"name", "Net"}, {"file", "page/index.html"}}}},
               {"permissions", QJsonArray{"notes.read"}}});
    VellTest::writeFile(plugins + "/net/page/index.html", networkPage(listener.serverPort()).toUtf8());
    VellTest::writeFile(plugins + "/net/page/lib.js", "function fromOwnFolder() { return vell.notes.read('Plan'); }");
    load();

    // Listens before the window opens, so a quick answer isn't missed.
    QSignalSpy reveal(&CommandBus::shared(), &CommandBus::vellRevealTask);
    PluginViewWindow *window = PluginViewWindows::shared().open({"net", "v", ""});
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->view(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Net");
    // The same reference brings the same window forward; another folder is another window.
    EXPECT_EQ(PluginViewWindows::shared().open({"net", "v", ""}), window);

    ASSERT_TRUE(VellTest::waitFor([&] { return reveal.size() > 0; }, std::chrono::seconds(60)))
        << "the page's call wasn't answered";
    EXPECT_EQ(reveal[0][0].toMap().value("id").toUuid(), byPath("Plan").id());
    EXPECT_EQ(reveal[0][0].toMap().value("line").toInt(), 2);
    // Time for anything that was let through to arrive.
    VellTest::spin(std::chrono::milliseconds(1500));
    EXPECT_EQ(connections, 0);
    delete window;
}

TEST_F(PluginWebViews, AViewThatIsntThereSaysSo)
{
    load();
    PluginViewWindow *window = PluginViewWindows::shared().open({"missing", "v", ""});
    ASSERT_NE(window->view(), nullptr);
    // Made after `open` returned, so the test counts on the load ending later, in the event loop.
    QSignalSpy loaded(window->view(), &PluginWebView::loaded);
    ASSERT_TRUE(VellTest::waitFor([&] { return loaded.size() > 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(window->windowTitle(), "Plugin");
    delete window;
}
