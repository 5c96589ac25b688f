/*
 * Gives a plug-in an engine within the host's process, where each bridge function is a direct call
 * into `PluginHost` that adds the plug-in's id. The constructor only installs the bridge object;
 * no script is evaluated here, so `function()` finds a script's functions only after the engine's
 * user has run it. The bridge keeps a reference to the host, which must outlive it.
 */
#include "plugins/PluginContext.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginPrelude.h"

PluginBridge::PluginBridge(PluginHost &host, const QString &id, const PluginManifest &manifest)
    : m_host(host)
    , m_id(id)
    , m_manifest(manifest)
{ }

QString PluginBridge::call(const QString &method, const QString &params)
{
    return m_host.bridgeCall(m_id, m_manifest, method, params);
}

void PluginBridge::registerCommand(const QString &command, const QString &title)
{
    m_host.registerCommand(m_id, command, title);
}

void PluginBridge::listen(const QString &type)
{
    m_host.listen(m_id, type);
}

void PluginBridge::log(const QString &line)
{
    m_host.appendLog(m_id, line);
}

void PluginBridge::notify(const QString &text)
{
    m_host.notify(m_id, m_manifest.name, text);
}

void PluginBridge::ui(const QString &kind, const QString &json)
{
    m_host.registerUI(m_id, kind, json);
}

PluginContext::PluginContext(PluginHost &host, const QString &id, const PluginManifest &manifest)
    : m_bridge(host, id, manifest)
{
    m_engine.setObjectName(QStringLiteral("Tobu plugin: ") + manifest.name);
    // Without this the engine's garbage collector could delete the bridge, which is a member here.
    QJSEngine::setObjectOwnership(&m_bridge, QJSEngine::CppOwnership);
    m_engine.globalObject().setProperty(PluginPrelude::hostObject, m_engine.newQObject(&m_bridge));
}

PluginContext::~PluginContext() = default;

QJSValue PluginContext::function(const QString &name)
{
    auto it = m_functions.find(name);
    if (it == m_functions.end() || !it->isCallable()) {
        // Not kept until it is one: a script may define it later.
        const QJSValue fn = m_engine.globalObject().property(name);
        if (!fn.isCallable())
            return fn;
        // From now on this function is used, even if the script gives the name to another.
        it = m_functions.insert(name, fn);
    }
    return *it;
}
