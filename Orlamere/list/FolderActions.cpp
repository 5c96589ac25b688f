/*
 * Fills the context menu of one folder from its path. Opening, creating and renaming are sent as
 * text commands with the path after a colon, while favourites and trashing go to the store, tested
 * again at the click through a guarded pointer. The folder's URL and its place on disk are looked
 * up once, while the menu is built, and decide what the sharing, copying and file manager items
 * can do.
 */
#include "list/FolderActions.h"

#include <QMenu>
#include <QPointer>

#include "base/CommandBus.h"
#include "changes/AgentAccessMenu.h"
#include "platform/FileManager.h"
#include "plugins/PluginHost.h"
#include "pluginwindows/PluginMenus.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"

namespace {
QAction *addFolderAction(QMenu *menu, const QString &title, std::function<void()> action)
{
    return NoteActions::addItem(menu, title, std::move(action));
}
} // namespace

void FolderActions::fill(QMenu *menu, const NoteMenuContext &context, const QString &path)
{
    NoteStore *store = context.store;
    if (!store)
        return;
    const QPointer<NoteStore> s(store);
    addFolderAction(menu, QStringLiteral("Open"), [path] { sendCommand(QStringLiteral("openFolder:") + path); });
    menu->addSeparator();
    // The second command names no folder, so the folder is opened first.
    addFolderAction(menu, QStringLiteral("New Note in Folder"), [path] {
        sendCommand(QStringLiteral("openFolder:") + path);
        sendCommand(QStringLiteral("new"));
    });
    addFolderAction(menu, QStringLiteral("New Folder Inside…"),
                    [path] { sendCommand(QStringLiteral("newFolderIn:") + path); });
    menu->addSeparator();
    addFolderAction(menu, QStringLiteral("Rename…"), [path] { sendCommand(QStringLiteral("renameFolder:") + path); });
    AgentAccessMenu::add(menu, path);
    const std::optional<QString> url = store->folderURL(path);
    // An empty std::function tests false, so without a sharing section or a URL nothing is added
    // here.
    if (sharingSection && url)
        sharingSection(menu, *url);
    // A folder without a key gets no favourites item. The title shows the state at build time, but
    // the action flips the state it finds at the click.
    if (const auto favorite = store->favoriteKeys().keyForFolder(path)) {
        const QString key = *favorite;
        addFolderAction(menu,
                        store->favoriteKeys().contains(key) ? QStringLiteral("Remove from Favorites")
                                                            : QStringLiteral("Add to Favorites"),
                        [s, key] {
                            if (s)
                                s->favoriteKeys().set(key, !s->favoriteKeys().contains(key));
                        });
    }
    addFolderAction(menu, QStringLiteral("Copy Path"), [url] {
        if (url)
            NoteActions::copyText(*url);
    });
    // Without a URL or a place on disk this is empty, and the item below stays visible but
    // disabled.
    const std::optional<QString> place = url ? store->placeOnDisk(*url) : std::nullopt;
    addFolderAction(menu, QStringLiteral("Show in Files"), [place] {
        if (place)
            FileManager::showItems({*place});
    })->setEnabled(place.has_value());
    menu->addSeparator();
    addFolderAction(menu, QStringLiteral("Move to Trash"), [s, path] {
        if (s)
            s->trashFolder(path);
    })->setProperty("destructive", true);
    PluginMenus::fillFolderMenu(menu, PluginHost::shared(), path);
}
