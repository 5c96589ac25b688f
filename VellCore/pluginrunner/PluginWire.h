#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// What the plug-in host and the helper process that runs one plug-in's script say to each other:
// one compact JSON object per line, over a socket pair that is the helper's standard input and
// output. The helper runs one thing at a time; the host sends the next call once "done" came.
//
// Host to helper: "start" (the plug-in's name, its main script, the time limit), "call" (one of
// the prelude's entry points, numbered) and "reply" (the answer to the script's "ask").
// Helper to host: "done" (the start or a call ended: its value, its error, or why it was stopped),
// "ask" (an agent API call of the script, which waits for its reply), and what the script
// registers, which waits for nothing: "command", "listen", "log", "notify", "ui".
namespace PluginWire {

namespace Op {
inline const QString start = QStringLiteral("start");
inline const QString call = QStringLiteral("call");
inline const QString reply = QStringLiteral("reply");
inline const QString done = QStringLiteral("done");
inline const QString ask = QStringLiteral("ask");
inline const QString command = QStringLiteral("command");
inline const QString listen = QStringLiteral("listen");
inline const QString log = QStringLiteral("log");
inline const QString notify = QStringLiteral("notify");
inline const QString ui = QStringLiteral("ui");
} // namespace Op

namespace Key {
inline const QString op = QStringLiteral("op");
inline const QString call = QStringLiteral("n"); // a call's number; the start is call 0
inline const QString ask = QStringLiteral("r"); // an ask's number, which its reply carries
inline const QString name = QStringLiteral("name");
inline const QString script = QStringLiteral("script");
inline const QString source = QStringLiteral("source");
inline const QString timeLimitMs = QStringLiteral("timeLimitMs");
inline const QString function = QStringLiteral("function");
inline const QString args = QStringLiteral("args");
inline const QString value = QStringLiteral("value");
inline const QString error = QStringLiteral("error");
inline const QString stopped = QStringLiteral("stopped");
inline const QString method = QStringLiteral("method");
inline const QString params = QStringLiteral("params");
inline const QString answer = QStringLiteral("answer");
inline const QString id = QStringLiteral("id");
inline const QString title = QStringLiteral("title");
inline const QString type = QStringLiteral("type");
inline const QString line = QStringLiteral("line");
inline const QString text = QStringLiteral("text");
inline const QString kind = QStringLiteral("kind");
inline const QString json = QStringLiteral("json");
} // namespace Key

// Why a call was stopped, as "done" says it.
inline const QString stoppedByTime = QStringLiteral("time");
inline const QString stoppedByMemory = QStringLiteral("memory");

// The memory a script may make its helper hold before it is stopped (the resident size, looked at
// while the script runs), and the bound the helper's process can't pass at all, for what grows
// faster than it is looked at; both under the 512 MB a plug-in may take.
constexpr qint64 memoryLimit = 400ll * 1024 * 1024;
constexpr qint64 processMemoryLimit = 480ll * 1024 * 1024;

// How a helper ends when its script can't be stopped (it didn't return to the engine within the
// grace time after it was interrupted) and when memory ran out under its process limit.
constexpr int stuckExit = 70;
constexpr int outOfMemoryExit = 71;

// The largest line either side reads: a plug-in's board or log line beyond it is a broken helper,
// not one to be parsed on the main thread.
constexpr qsizetype maxLineFromHelper = 32 * 1024 * 1024;
constexpr qsizetype maxLineFromHost = 256 * 1024 * 1024;

// The message as one line, its line feed included.
QByteArray line(const QJsonObject &message);
// A "call" line, made in two parts: what the call asks (made once, for an event that goes to
// every plug-in) and the call's number.
QByteArray callBody(const QString &function, const QStringList &args);
QByteArray callLine(qint64 number, const QByteArray &body);

// Cuts a stream of bytes into messages, one per line.
class Reader
{
public:
    explicit Reader(qsizetype maxLine) : m_maxLine(maxLine) { }

    void feed(const char *data, qsizetype size);
    // The next whole message; none when it needs more bytes, or when the stream broke the format
    // (a line over the bound, or one that isn't a JSON object), which broken() then tells.
    std::optional<QJsonObject> next();
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0; // where the next line begins
    qsizetype m_scanned = 0; // the buffer up to here holds no line feed after m_start
    qsizetype m_maxLine;
    bool m_broken = false;
};

} // namespace PluginWire
