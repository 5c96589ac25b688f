#pragma once

#include <QHash>
#include <QJSEngine>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

#include "pluginrunner/PluginWire.h"
#include "pluginrunner/ScriptBridge.h"
#include "pluginrunner/ScriptClock.h"

// One plug-in's script in a helper process of its own: the engine, the bridge and the prelude,
// driven by the host's messages on one socket (PluginWire). The host's "start" makes the engine
// and runs the prelude and the main script; each "call" runs one entry point of the prelude; each
// ends with "done". A script's agent API call is sent to the host and waited for; what arrives
// meanwhile waits its turn. Everything but the clock runs on the helper's one thread.
class ScriptRunner
{
public:
    // Reads from `in` and writes to `out` (file descriptors it doesn't close).
    ScriptRunner(int in, int out);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner &) = delete;
    ScriptRunner &operator=(const ScriptRunner &) = delete;

    // Runs until the host hangs up. The exit status of the helper.
    int exec();

    // Keeps the helper's memory under its bound: the process can't take more than this, whatever
    // the clock sees in time. Not under the sanitizers, whose shadow memory alone is larger.
    static void limitMemory();

    // ---- The bridge's bodies ----
    QString ask(const QString &method, const QString &params);
    void tell(const QJsonObject &message);

private:
    std::optional<QJsonObject> read();
    bool write(const QJsonObject &message);
    void handle(const QJsonObject &message);
    void start(const QJsonObject &message);
    void call(const QJsonObject &message);
    QJSValue function(const QString &name);

    int m_in;
    int m_out;
    bool m_gone = false; // the host hung up
    PluginWire::Reader m_reader{PluginWire::maxLineFromHost};
    std::deque<QJsonObject> m_waiting; // host messages read while the script waited for an answer
    int m_asks = 0;
    int m_timeLimitMs = 3000;
    ScriptClock m_clock;
    ScriptBridge m_bridge{*this}; // before the engine, which holds it, goes after it
    std::unique_ptr<QJSEngine> m_engine;
    QHash<QString, QJSValue> m_functions; // after the engine, so they go first
};
