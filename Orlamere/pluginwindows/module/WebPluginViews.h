#pragma once

#include <QObject>

#include "pluginwindows/PluginWebEngine.h"

// Plug-in HTML views on Qt's web engine.
class WebPluginViewsModule : public QObject, public PluginWebModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PluginWebModule_iid)
    Q_INTERFACES(PluginWebModule)
public:
    std::unique_ptr<PluginWebEngine> makeEngine() override;
};
