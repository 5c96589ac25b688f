/*
 * Runs one plug-in's script on messages from a socket and answers each start or call with a "done"
 * line. `exec()` takes one message at a time and `handle()` passes it to `start()` or `call()`,
 * which enter the engine between the clock's `begin()` and `end()`. While the script runs it may
 * come back through the bridge into `tell()`, which only writes, or `ask()`, which reads the same
 * socket until its reply is there. Other messages read in that time go to `m_waiting`, which
 * `exec()` empties before it reads again.
 */
#include "pluginrunner/ScriptRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pluginrunner/PluginPrelude.h"

namespace Op = PluginWire::Op;
namespace Key = PluginWire::Key;

// ---- The bridge ----

QString ScriptBridge::call(const QString &method, const QString &params)
{
    return m_runner.ask(method, params);
}

void ScriptBridge::registerCommand(const QString &command, const QString &title)
{
    m_runner.tell({{Key::op, Op::command}, {Key::id, command}, {Key::title, title}});
}

void ScriptBridge::listen(const QString &type)
{
    m_runner.tell({{Key::op, Op::listen}, {Key::type, type}});
}

void ScriptBridge::log(const QString &line)
{
    m_runner.tell({{Key::op, Op::log}, {Key::line, line}});
}

void ScriptBridge::notify(const QString &text)
{
    m_runner.tell({{Key::op, Op::notify}, {Key::text, text}});
}

void ScriptBridge::ui(const QString &kind, const QString &json)
{
    m_runner.tell({{Key::op, Op::ui}, {Key::kind, kind}, {Key::json, json}});
}

// ---- The runner ----

ScriptRunner::ScriptRunner(int in, int out) : m_in(in), m_out(out) { }

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::limitMemory()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Data, not address space: the libraries' code and the engine's reserved but unused ranges
    // don't count, what a script fills does.
    const rlimit limit{rlim_t(PluginWire::processMemoryLimit), rlim_t(PluginWire::processMemoryLimit)};
    (void)::setrlimit(RLIMIT_DATA, &limit);
#endif
}

int ScriptRunner::exec()
{
    while (!m_gone) {
        std::optional<QJsonObject> message;
        // What was set aside during an ask arrived earlier than anything still in the socket, so
        // it goes first to keep the host's order.
        if (!m_waiting.empty()) {
            message = std::move(m_waiting.front());
            m_waiting.pop_front();
        } else {
            message = read();
        }
        if (!message)
            break;
        handle(*message);
    }
    // A hang-up is the normal end and gives 0; a stream that broke the line format gives 1.
    return m_reader.broken() ? 1 : 0;
}

std::optional<QJsonObject> ScriptRunner::read()
{
    for (;;) {
        // Asked before reading, as one chunk may have brought several lines; reading first could
        // block with a whole message at hand.
        if (std::optional<QJsonObject> message = m_reader.next())
            return message;
        if (m_reader.broken())
            return std::nullopt;
        char chunk[64 * 1024];
        const ssize_t n = ::read(m_in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the stream and a negative count an error; both end the loop in `exec()`.
        if (n <= 0) {
            m_gone = true;
            return std::nullopt;
        }
        m_reader.feed(chunk, n);
    }
}

bool ScriptRunner::write(const QJsonObject &message)
{
    const QByteArray bytes = PluginWire::line(message);
    qsizetype sent = 0;
    // The socket may take only a part: of 100000 bytes perhaps 60000 first, then the loop sends
    // the other 40000.
    while (sent < bytes.size()) {
        // Not a plain write: a host that is gone must end the helper's loop, not the helper.
        const ssize_t n = ::send(m_out, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_gone = true;
            return false;
        }
        sent += n;
    }
    return true;
}

void ScriptRunner::tell(const QJsonObject &message)
{
    (void)write(message);
}

// Runs inside the `start()` or `call()` whose script made the request, and holds that script until
// the reply is in. Without a reply it returns an error in the same JSON form, which the prelude
// throws as an Error.
QString ScriptRunner::ask(const QString &method, const QString &params)
{
    const int number = ++m_asks;
    const auto gone = [] {
        return QStringLiteral(R"({"error":"The application is gone."})");
    };
    if (!write({{Key::op, Op::ask}, {Key::ask, number}, {Key::method, method}, {Key::params, params}}))
        return gone();
    // This holds back only the grace time; the call's own time limit runs on during the wait.
    m_clock.setWaiting(true);
    std::optional<QString> answer;
    while (!answer) {
        std::optional<QJsonObject> message = read();
        if (!message)
            break;
        // With ask 3 open, a reply numbered 3 ends the wait, while a call that comes in between is
        // kept for `exec()`.
        if (message->value(Key::op).toString() == Op::reply && message->value(Key::ask).toInt() == number)
            answer = message->value(Key::answer).toString();
        else
            m_waiting.push_back(std::move(*message));
    }
    m_clock.setWaiting(false);
    return answer.value_or(gone());
}

void ScriptRunner::handle(const QJsonObject &message)
{
    const QString op = message.value(Key::op).toString();
    if (op == Op::start)
        start(message);
    else if (op == Op::call)
        call(message);
    // A reply nothing waits for any more is dropped.
}

void ScriptRunner::start(const QJsonObject &message)
{
    QJsonObject done{{Key::op, Op::done}, {Key::call, 0}};
    if (m_engine) {
        done.insert(Key::error, QStringLiteral("started twice"));
        (void)write(done);
        return;
    }
    // A missing limit leaves the 3000 ms default, and 0 or less becomes 1.
    m_timeLimitMs = std::max(1, message.value(Key::timeLimitMs).toInt(m_timeLimitMs));
    m_engine = std::make_unique<QJSEngine>();
    m_engine->setObjectName(QStringLiteral("Tobu plugin: ") + message.value(Key::name).toString());
    // The bridge is a member of this object, so the engine's garbage collector must not delete it.
    QJSEngine::setObjectOwnership(&m_bridge, QJSEngine::CppOwnership);
    m_engine->globalObject().setProperty(PluginPrelude::hostObject, m_engine->newQObject(&m_bridge));

    const auto evaluate = [&](const QString &program, const QString &source) {
        QStringList trace;
        m_clock.begin(m_engine.get(), m_timeLimitMs);
        // The trace shows that something was thrown even when it is no Error object, as with
        // `throw "x"`.
        const QJSValue result = m_engine->evaluate(program, source, 1, &trace);
        const ScriptClock::Stop stop = m_clock.end();
        // Looked at before the error, since an interrupted evaluation comes back as an error too.
        if (stop != ScriptClock::Stop::none)
            done.insert(Key::stopped,
                        stop == ScriptClock::Stop::time ? PluginWire::stoppedByTime : PluginWire::stoppedByMemory);
        else if (!trace.isEmpty() || result.isError())
            done.insert(Key::error, result.isUndefined() ? QStringLiteral("unknown error") : result.toString());
        return stop == ScriptClock::Stop::none;
    };
    // The main script runs only if the prelude wasn't stopped. Each evaluation has the whole time
    // limit to itself, and both write into the same `done`.
    if (evaluate(PluginPrelude::bridge() + PluginPrelude::api(), PluginPrelude::sourceAddress))
        evaluate(message.value(Key::script).toString(), message.value(Key::source).toString());
    (void)write(done);
}

QJSValue ScriptRunner::function(const QString &name)
{
    // Looked up once: every value held from outside the engine takes a slot of its own, and taking
    // and freeing them at each call costs more than the call.
    auto it = m_functions.find(name);
    if (it == m_functions.end() || !it->isCallable()) {
        // Not kept until it is one: a script may define it later.
        const QJSValue fn = m_engine->globalObject().property(name);
        if (!fn.isCallable())
            return fn;
        it = m_functions.insert(name, fn);
    }
    return *it;
}

void ScriptRunner::call(const QJsonObject &message)
{
    QJsonObject done{{Key::op, Op::done}, {Key::call, message.value(Key::call)}};
    // Before a start there is no engine, and the empty value takes the same way out as an unknown
    // function.
    QJSValue fn = m_engine ? function(message.value(Key::function).toString()) : QJSValue();
    if (!fn.isCallable()) {
        (void)write(done); // no value: there is no such function
        return;
    }
    // Arguments go in as strings; the prelude's entry points parse those that hold JSON.
    QJSValueList args;
    for (const QJsonValue &a : message.value(Key::args).toArray())
        args.append(QJSValue(a.toString()));
    m_clock.begin(m_engine.get(), m_timeLimitMs);
    const QJSValue result = fn.call(args);
    const ScriptClock::Stop stop = m_clock.end();
    if (stop != ScriptClock::Stop::none)
        done.insert(Key::stopped,
                    stop == ScriptClock::Stop::time ? PluginWire::stoppedByTime : PluginWire::stoppedByMemory);
    else if (result.isError())
        done.insert(Key::error, result.toString());
    else
        done.insert(Key::value, result.toString());
    (void)write(done);
}
