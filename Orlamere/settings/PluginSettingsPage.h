#pragma once

#include <QTimer>

#include "settings/SettingsForm.h"

class PluginHost;
class QVBoxLayout;

// The "Plugins" tab: every installed plug-in with its switch, what it may do, its commands, its
// last error and its log, and the buttons that add the examples, open the Plugins folder and
// reload. Rebuilt from the host whenever its plug-ins change.
class PluginSettingsPage : public SettingsForm
{
    Q_OBJECT
public:
    explicit PluginSettingsPage(QWidget *parent = nullptr);
    PluginSettingsPage(PluginHost &host, QWidget *parent = nullptr);

    // "Plugins" in the application's folder.
    static QString pluginsFolder();
    // What a plug-in may do, as its row says it.
    static QString permissionLine(const std::optional<QStringList> &permissions);
    static constexpr int shownLogLines = 30;

private:
    void rebuild();

    PluginHost &m_host;
    QVBoxLayout *m_rows = nullptr;
    QTimer m_rebuild;
};
