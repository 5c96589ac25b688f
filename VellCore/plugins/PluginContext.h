#pragma once

#include <QHash>
#include <QJSEngine>
#include <QObject>
#include <QString>

#include "formats/PluginManifest.h"

class PluginHost;

// What a plug-in's script may ask of the host: the six bridge functions, bound to the plug-in
// they were made for and to its manifest as it read when the plug-in started.
class PluginBridge : public QObject
{
    Q_OBJECT
public:
    PluginBridge(PluginHost &host, const QString &id, const PluginManifest &manifest);

    Q_INVOKABLE QString call(const QString &method, const QString &params);
    Q_INVOKABLE void registerCommand(const QString &command, const QString &title);
    Q_INVOKABLE void listen(const QString &type);
    Q_INVOKABLE void log(const QString &line);
    Q_INVOKABLE void notify(const QString &text);
    Q_INVOKABLE void ui(const QString &kind, const QString &json);

private:
    PluginHost &m_host;
    QString m_id;
    PluginManifest m_manifest;
};

// One started plug-in: an engine of its own with the bridge installed.
class PluginContext
{
public:
    PluginContext(PluginHost &host, const QString &id, const PluginManifest &manifest);
    ~PluginContext();

    QJSEngine &engine() { return m_engine; }
    // A global function of the script, looked up once: every value held from outside the engine
    // takes a slot of its own, and taking and freeing them at each call costs more than the call.
    QJSValue function(const QString &name);

private:
    PluginBridge m_bridge; // before the engine, which holds it, goes after it
    QJSEngine m_engine;
    QHash<QString, QJSValue> m_functions; // after the engine, so they go first
};
