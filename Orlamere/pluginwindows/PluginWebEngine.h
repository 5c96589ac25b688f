#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

// What plug-in HTML views need of a web engine: a view that shows one file of a plug-in's folder
// with a script run before the page's own, a way to run scripts in it and the messages its page
// posts. The engine lives in a module of its own (tobu-pluginviews), loaded with the first view,
// so a start never pays for the web engine. Main thread.
class PluginWebPage
{
public:
    virtual ~PluginWebPage() = default;
    virtual QWidget *widget() = 0;
    // Shows `relative` of `folder`; the page may read that folder's files and nothing else.
    virtual void load(const QString &folder, const QString &relative) = 0;
    virtual void setHtml(const QString &html) = 0;
    virtual void runJavaScript(const QString &script) = 0;
    // Replaces the script run before every document's own (the page API and its colours).
    virtual void setStartScript(const QString &script) = 0;
};

class PluginWebEngine
{
public:
    struct Events
    {
        // A message the page posted (window.webkit.messageHandlers.vell.postMessage).
        std::function<void(const QJsonObject &)> message;
        std::function<void(bool ok)> loaded;
    };
    virtual ~PluginWebEngine() = default;
    // A view on the engine's one private, off-the-record profile: no request leaves the machine,
    // files come only from the folder its page was loaded from, and nothing is kept on disk.
    virtual std::unique_ptr<PluginWebPage> openView(const QString &startScript, Events events, QWidget *parent) = 0;
};

class PluginWebModule
{
public:
    virtual ~PluginWebModule() = default;
    virtual std::unique_ptr<PluginWebEngine> makeEngine() = 0;
};

#define PluginWebModule_iid "app.tobu.PluginWebModule/1"
Q_DECLARE_INTERFACE(PluginWebModule, PluginWebModule_iid)
