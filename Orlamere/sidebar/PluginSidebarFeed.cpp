/*
 * Turns the plug-ins' sidebar items into rows and hands the full list to SidebarSources. Plug-in
 * and badge changes go through a timer, page changes call reload() directly, and each row's
 * closure sets the page in PluginUIState, whose change signal brings the highlight up to date.
 */
#include "sidebar/PluginSidebarFeed.h"

#include <QRegularExpression>

#include "base/SidebarSources.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginUIState.h"
#include "theme/SymbolSet.h"

PluginSidebarFeed::PluginSidebarFeed(PluginHost &host, PluginUIState &ui, SidebarSources &sources, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_ui(ui)
    , m_sources(sources)
{
    // A reload registers item after item: the section is rebuilt once they are in.
    m_pending.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop. Starting a running timer
    // restarts it, so a burst of signals ends in one reload.
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &PluginSidebarFeed::reload);
    for (auto signal : {&PluginHost::pluginsChanged, &PluginHost::badgesChanged})
        connect(&m_host, signal, &m_pending, qOverload<>(&QTimer::start));
    connect(&m_ui, &PluginUIState::pageChanged, this, &PluginSidebarFeed::reload);
    reload();
}

std::optional<int> PluginSidebarFeed::count(const std::optional<QString> &badge)
{
    static const QRegularExpression whole(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    // "12" and "+5" give 12 and 5, "3 new" gives no count. The pattern also turns away surrounding
    // blanks, which toLongLong() would accept.
    if (!badge || !whole.match(*badge).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = badge->toLongLong(&ok);
    // Digits alone aren't enough: "3000000000" fits 64 bits but not an int, and casting it would
    // show a wrong number.
    if (!ok || n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(n);
}

void PluginSidebarFeed::reload()
{
    QList<SidebarSources::Page> rows;
    for (const PluginUI::SidebarItem &item : m_host.sidebarItems()) {
        const PluginUI::PageRef ref{item.plugin, item.page, QString()};
        SidebarSources::Page row;
        row.title = item.name;
        row.icon = SymbolSet::orElse(item.icon, QStringLiteral("square.grid.2x2"));
        row.count = count(m_host.badge(item));
        row.selected = m_ui.page() == ref;
        const std::optional<PluginHost::Plugin> plugin = m_host.plugin(item.plugin);
        // If the host no longer knows the plug-in, its id stands in for the name.
        row.toolTip = QStringLiteral("From the plugin ") + (plugin ? plugin->manifest.name : item.plugin);
        row.open = [ui = &m_ui, ref] {
            ui->setPage(ref);
        };
        rows.append(row);
    }
    m_sources.setPluginPages(rows);
}
