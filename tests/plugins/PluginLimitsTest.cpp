#include <QDirIterator>
#include <signal.h>
#include <unistd.h>

#include "PluginSupport.h"
#include "pluginrunner/PluginWire.h"
#include "plugins/PluginRunners.h"

using Limits = PluginTest;

namespace {

// The helpers this process started, with the most memory each has held so far (VmHWM).
QHash<int, qint64> helpers()
{
    QHash<int, qint64> found;
    const QString program = QFileInfo(PluginRunners::program()).canonicalFilePath();
    for (const QString &name : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = name.toInt(&isPid);
        if (!isPid || QFileInfo("/proc/" + name + "/exe").canonicalFilePath() != program)
            continue;
        QFile status("/proc/" + name + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        qint64 peak = 0;
        bool ours = false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                ours = line.mid(5).trimmed().toInt() == int(::getpid());
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
        if (ours)
            found.insert(pid, peak);
    }
    return found;
}

} // namespace

// A listener that loops is stopped at every event and turned off at the third stop in a row; a
// call that ends in time between stops starts the count again. Meanwhile the other plug-ins hear
// every event, as the looping one holds only its own helper. Turned off is kept, and said, until
// the user turns it on.
TEST_F(Limits, APluginStoppedThreeTimesInARowIsTurnedOff)
{
    host->setTimeLimitMs(200);
    addPlugin("loop", R"(
        vell.events.on("note_changed", function () { for (;;) {} });
        vell.commands.add({id: "ok", name: "OK", run: function () { console.log("ok"); }});
    )");
    addPlugin("calm", "vell.events.on('note_changed', function (e) { console.log('heard ' + e.seq); });");
    load();
    AgentEvents::Event e;
    e.type = "note_changed";
    e.note = "Plan";
    const auto send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++e.seq;
            host->emitEvent(e);
        }
    };

    send(2);
    // The calm plug-in has heard both while the looping one is still on its first.
    ASSERT_TRUE(VellTest::waitFor([&] { return log("calm").size() == 2; }));
    EXPECT_TRUE(host->busy());
    settle();
    EXPECT_TRUE(record("loop").enabled);
    run("loop", "ok");
    send(2);
    settle();
    EXPECT_TRUE(record("loop").enabled) << "a call in time between stops starts the count again";
    send(2); // the third stop in a row, and one more the plug-in never gets
    settle();

    const PluginHost::Plugin off = record("loop");
    EXPECT_FALSE(off.enabled);
    EXPECT_TRUE(off.turnedOff);
    EXPECT_EQ(off.error, PluginHost::turnedOffMessage());
    EXPECT_EQ(off.log.last(), "error: " + PluginHost::turnedOffMessage());
    EXPECT_EQ(off.log.count("error: stopped: the script ran longer than 0.2 s"), 5);
    EXPECT_FALSE(host->isRunning("loop"));
    EXPECT_TRUE(std::none_of(host->commands().begin(), host->commands().end(),
                             [](const PluginHost::Command &c) { return c.plugin == "loop"; }));
    EXPECT_EQ(log("calm").size(), 6);
    EXPECT_EQ(Defaults::standard().stringList("pluginsDisabled"), QStringList({"loop"}));
    EXPECT_EQ(Defaults::standard().stringList("pluginsTurnedOff"), QStringList({"loop"}));

    load();
    EXPECT_TRUE(record("loop").turnedOff);
    EXPECT_EQ(record("loop").error, PluginHost::turnedOffMessage());
    EXPECT_FALSE(host->isRunning("loop"));

    setEnabled("loop", true);
    EXPECT_TRUE(host->isRunning("loop"));
    EXPECT_FALSE(record("loop").turnedOff);
    EXPECT_FALSE(record("loop").error.has_value());
    EXPECT_EQ(Defaults::standard().stringList("pluginsDisabled"), QStringList());
    EXPECT_EQ(Defaults::standard().stringList("pluginsTurnedOff"), QStringList());
}

// A script that takes memory without end is stopped before its helper holds 512 MB, whether it
// grows in steps or asks for too much at once; its helper ends, which gives the memory back whole,
// and the plug-in is started afresh in a new one.
TEST_F(Limits, APluginThatTakesMemoryWithoutEndIsStoppedUnder512MB)
{
    struct Row
    {
        const char *name;
        QString body;
    };
    QList<Row> rows{
        {"texts in steps", "var a = []; for (;;) a.push('x'.repeat(1000000) + a.length);"},
        {"buffers in steps", "var a = []; for (;;) a.push(new ArrayBuffer(50000000));"},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Only the process's own bound stops one step that takes it all, and the sanitizers' helpers
    // have none.
    rows.append(Row{"one text too large", "var s = 'x'.repeat(700 * 1024 * 1024); console.log(s.length);"});
#endif
    const QString memory
        = QString("stopped: the script used more than %1 MB of memory").arg(PluginWire::memoryLimit / (1024 * 1024));
    // The memory watch alone must stop it: on a busy machine a script can't take 400 MB in the
    // usual 3 s, and the time limit would stop it first, which says nothing of the memory bound.
    host->setTimeLimitMs(60000);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        addPlugin("hog",
                  QString("console.log('started'); vell.commands.add({id: 'eat', name: 'Eat', run: function () { "
                          "%1 }});")
                      .arg(row.body));
        load();
        const QHash<int, qint64> before = helpers();
        ASSERT_EQ(before.size(), 1);
        host->run({"hog", "eat", QString()}, std::nullopt);
        // One step that takes it all may end the helper before the first look at its memory.
        qint64 peak = *before.constBegin();
        ASSERT_TRUE(VellTest::waitFor(
            [&] {
                for (const qint64 held : helpers())
                    peak = std::max(peak, held);
                return record("hog").error == memory;
            },
            std::chrono::seconds(60)));
        settle();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 512ll * 1024 * 1024);
        // Its helper is gone, and a new one runs the plug-in again.
        const QHash<int, qint64> after = helpers();
        EXPECT_EQ(after.size(), 1);
        EXPECT_FALSE(after.contains(*before.keyBegin()));
        EXPECT_EQ(log("hog").count("started"), 2);
        EXPECT_TRUE(host->isRunning("hog"));
        EXPECT_TRUE(record("hog").enabled);
    }
}
