#pragma once

#include "settings/SettingsForm.h"

// The "Plugins" tab as a build without the plug-in host shows it: what plug-ins are, that none is
// installed, and the Plugins folder.
class PluginSettingsPage : public SettingsForm
{
    Q_OBJECT
public:
    explicit PluginSettingsPage(QWidget *parent = nullptr);

    // "Plugins" in the application's folder.
    static QString pluginsFolder();
};
