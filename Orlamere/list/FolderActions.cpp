#include "list/FolderActions.h"

#include <QMenu>
#include <QPointer>

#include "platform/FileManager.h"
#include "store/NoteStore.h"
#include "window/CommandBus.h"

namespace {
QAction *add(QMenu *menu, const QString &title, std::function<void()> action)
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
    add(menu, QStringLiteral("Open"), [path] { sendCommand(QStringLiteral("openFolder:") + path); });
    menu->addSeparator();
    add(menu, QStringLiteral("New Note in Folder"), [path] {
        sendCommand(QStringLiteral("openFolder:") + path);
        sendCommand(QStringLiteral("new"));
    });
    add(menu, QStringLiteral("New Folder Inside…"), [path] { sendCommand(QStringLiteral("newFolderIn:") + path); });
    menu->addSeparator();
    add(menu, QStringLiteral("Rename…"), [path] { sendCommand(QStringLiteral("renameFolder:") + path); });
    // Sharing needs the iCloud sync service, which this build doesn't have: no sharing section.

    const std::optional<QString> url = store->folderURL(path);
    if (const auto favorite = store->favoriteKeyForFolder(path)) {
        const QString key = *favorite;
        add(menu, store->isFavorite(key) ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
            [s, key] {
                if (s)
                    s->setFavorite(key, !s->isFavorite(key));
            });
    }
    add(menu, QStringLiteral("Copy Path"), [url] {
        if (url)
            NoteActions::copyText(*url);
    });
    add(menu, QStringLiteral("Show in Files"), [url] {
        if (url)
            FileManager::showItems({*url});
    });
    menu->addSeparator();
    add(menu, QStringLiteral("Move to Trash"), [s, path] {
        if (s)
            s->trashFolder(path);
    })->setProperty("destructive", true);
}
