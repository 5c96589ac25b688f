#pragma once

#include <QObject>
#include <QString>

class ScriptRunner;

// What a plug-in's script may ask of the host: the six bridge functions, which the prelude turns
// into the plug-in API. Each goes to the host as a message; only a call waits for its answer.
class ScriptBridge : public QObject
{
    Q_OBJECT
public:
    explicit ScriptBridge(ScriptRunner &runner) : m_runner(runner) { }

    Q_INVOKABLE QString call(const QString &method, const QString &params);
    Q_INVOKABLE void registerCommand(const QString &command, const QString &title);
    Q_INVOKABLE void listen(const QString &type);
    Q_INVOKABLE void log(const QString &line);
    Q_INVOKABLE void notify(const QString &text);
    Q_INVOKABLE void ui(const QString &kind, const QString &json);

private:
    ScriptRunner &m_runner;
};
