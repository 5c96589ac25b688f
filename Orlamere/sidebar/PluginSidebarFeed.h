#pragma once

#include <QObject>
#include <QTimer>
#include <optional>

class PluginHost;
class PluginUIState;
class SidebarSources;

// The sidebar's "Plugins" section: one row per sidebar item of the enabled plug-ins, with its
// badge as the count when that reads as a whole number, highlighted while its page is shown.
class PluginSidebarFeed : public QObject
{
    Q_OBJECT
public:
    PluginSidebarFeed(PluginHost &host, PluginUIState &ui, SidebarSources &sources, QObject *parent = nullptr);

    // A badge as a row's count: an optional sign and digits, nothing else.
    static std::optional<int> count(const std::optional<QString> &badge);
    void reload();

private:
    PluginHost &m_host;
    PluginUIState &m_ui;
    SidebarSources &m_sources;
    QTimer m_pending;
};
