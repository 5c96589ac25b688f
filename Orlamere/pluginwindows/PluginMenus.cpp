/*
 * Fills menus the caller owns with entries for the plug-ins' views, pages and commands, as the
 * host lists them at that moment. The fill functions only append, so a menu that is filled again
 * has to be cleared by its owner first. Views and pages open through the shared PluginUIState,
 * while commands, reloading and turning a plug-in on go to the host. Those actions hold the host
 * by reference, so it must outlive the menus.
 */
#include "pluginwindows/PluginMenus.h"

#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <functional>

#include "plugins/PluginHost.h"
#include "plugins/PluginUIState.h"

void PluginMenus::openPluginsFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(PluginHost::folder()));
}

void PluginMenus::fillPluginsMenu(QMenu *menu, PluginHost &host, const std::function<void()> &openSettings)
{
    for (const PluginHost::ViewEntry &v : host.views()) {
        const PluginViewRef ref{v.plugin.id, v.view.id, QString()};
        QObject::connect(menu->addAction(QStringLiteral("Open ") + v.view.name), &QAction::triggered, menu,
                         [ref] { PluginUIState::shared().openView(ref); });
    }
    for (const PluginHost::Plugin &p : host.plugins()) {
        if (!p.enabled)
            continue;
        for (const PluginUI::Page &page : p.pages) {
            const PluginUI::PageRef ref{p.manifest.id, page.id, QString()};
            QObject::connect(menu->addAction(QStringLiteral("Show ") + page.title), &QAction::triggered, menu,
                             [ref] { PluginUIState::shared().setPage(ref); });
        }
    }
    if (host.commands().isEmpty())
        menu->addAction(QStringLiteral("No plugin commands"))->setEnabled(false);
    for (const PluginHost::Plugin &p : host.plugins()) {
        // Skipped before the heading is added, so no plug-in gets a heading with nothing under it.
        if (!p.enabled || p.commands.isEmpty())
            continue;
        menu->addSection(p.manifest.name);
        // The command is copied into the action, as c is only a loop reference and the click comes
        // later.
        for (const PluginHost::Command &c : p.commands)
            QObject::connect(menu->addAction(c.title), &QAction::triggered, menu,
                             [&host, c] { host.run(c, std::nullopt); });
    }
    // A plug-in the host turned off says so where its commands were, with the way back.
    for (const PluginHost::Plugin &p : host.plugins()) {
        if (!p.turnedOff)
            continue;
        menu->addSection(p.manifest.name);
        menu->addAction(
                QStringLiteral("Turned off: it was stopped %1 times in a row").arg(PluginHost::stopsBeforeTurningOff))
            ->setEnabled(false);
        const QString id = p.manifest.id;
        QObject::connect(menu->addAction(QStringLiteral("Turn On Again")), &QAction::triggered, menu,
                         [&host, id] { host.setEnabled(id, true); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Plugins Folder")), &QAction::triggered, menu,
                     [] { openPluginsFolder(); });
    QObject::connect(menu->addAction(QStringLiteral("Reload Plugins")), &QAction::triggered, menu,
                     [&host] { host.loadAll(); });
    QObject::connect(menu->addAction(QStringLiteral("Plugin Settings\u2026")), &QAction::triggered, menu,
                     [openSettings] {
                         // Calling an empty std::function would throw, so without a handler the
                         // item does nothing.
                         if (openSettings)
                             openSettings();
                     });
}

void PluginMenus::fillNoteCommands(QMenu *menu, PluginHost &host, const QUuid &note)
{
    // Returns before anything is added, so without commands the note's menu gets neither a
    // separator nor an empty submenu. The note's id goes along with the command, where the Plugins
    // menu passes none.
    const QList<PluginHost::Command> commands = host.commands();
    if (commands.isEmpty())
        return;
    menu->addSeparator();
    QMenu *sub = menu->addMenu(QStringLiteral("Plugins"));
    for (const PluginHost::Command &c : commands)
        QObject::connect(sub->addAction(c.title), &QAction::triggered, sub, [&host, c, note] { host.run(c, note); });
}

void PluginMenus::fillFolderMenu(QMenu *menu, PluginHost &host, const QString &path)
{
    // Pages and views are gathered first, so the separator is added only when an entry will follow
    // it.
    QList<std::pair<QString, PluginUI::Page>> pages;
    for (const PluginHost::Plugin &p : host.plugins())
        if (p.enabled)
            for (const PluginUI::Page &page : p.pages)
                pages.append({p.manifest.id, page});
    QList<PluginHost::ViewEntry> views;
    // Views with the scope "library" are not offered for a single folder.
    for (const PluginHost::ViewEntry &v : host.views())
        if (v.view.scope != QStringLiteral("library"))
            views.append(v);
    if (pages.isEmpty() && views.isEmpty())
        return;
    menu->addSeparator();
    for (const auto &[plugin, page] : pages) {
        // The third field carries the folder's path here. A page titled "Board" gets the item
        // "Open Board for This Folder".
        const PluginUI::PageRef ref{plugin, page.id, path};
        QObject::connect(menu->addAction(QStringLiteral("Open ") + page.title + QStringLiteral(" for This Folder")),
                         &QAction::triggered, menu, [ref] { PluginUIState::shared().setPage(ref); });
    }
    for (const PluginHost::ViewEntry &v : views) {
        const PluginViewRef ref{v.plugin.id, v.view.id, path};
        QObject::connect(menu->addAction(QStringLiteral("Open ") + v.view.name + QStringLiteral(" for This Folder")),
                         &QAction::triggered, menu, [ref] { PluginUIState::shared().openView(ref); });
    }
}
