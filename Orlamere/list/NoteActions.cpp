#include "list/NoteActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "list/PermanentDelete.h"
#include "notes/LockManager.h"
#include "notes/Note.h"
#include "store/NoteStore.h"
#include "window/CommandBus.h"

namespace {
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QAction *add(QMenu *menu, const QString &title, std::function<void()> action)
{
    return NoteActions::addItem(menu, title, std::move(action));
}

void destructive(QAction *a)
{
    a->setProperty("destructive", true);
}
} // namespace

QAction *NoteActions::addItem(QMenu *menu, const QString &title, std::function<void()> action, bool destructive)
{
    QAction *a = menu->addAction(title);
    QObject::connect(a, &QAction::triggered, menu, std::move(action));
    if (destructive)
        a->setProperty("destructive", true);
    return a;
}

void NoteActions::copyText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

std::optional<QString> NoteActions::removableTag(const Note &note, const std::optional<QString> &currentTag)
{
    if (!currentTag)
        return std::nullopt;
    for (const QString &t : note.tags())
        if (t == *currentTag || t.startsWith(*currentTag + u'/'))
            return currentTag;
    return std::nullopt;
}

void NoteActions::fill(QMenu *menu, const NoteMenuContext &context, const Note &note,
                       const std::optional<QString> &currentTag)
{
    NoteStore *store = context.store;
    if (!store)
        return;
    const QUuid id = note.id();
    const QPointer<NoteStore> s(store);
    const auto handOff = [context, id](ContentView::HandOff what) {
        if (context.handOff)
            context.handOff(what, id);
    };
    const auto markdown = [s, id, fallback = note] {
        const auto current = s ? s->note(id) : std::nullopt;
        return (current ? *current : fallback).loadText(false).value_or(QString());
    };

    if (note.trashed()) {
        add(menu, QStringLiteral("Restore"), [s, id] {
            if (s)
                s->restore(id);
        });
        add(menu, QStringLiteral("Copy Markdown"), [markdown] { copyText(markdown()); });
        menu->addSeparator();
        destructive(add(menu, QStringLiteral("Delete Permanently…"),
                        [s, id, title = note.title(), parent = QPointer<QWidget>(context.dialogParent)] {
                            if (PermanentDelete::confirm(1, title, parent) && s)
                                s->deletePermanently(id);
                        }));
        return;
    }

    const bool locked = note.isLocked();
    if (!locked) {
        add(menu, QStringLiteral("Read"), [handOff] { handOff(ContentView::HandOff::reader); });
        menu->addSeparator();
        add(menu, QStringLiteral("Lock Note…"), [note] { LockManager::shared().lock(note); });
    } else {
        if (LockManager::shared().isUnlocked(id))
            add(menu, QStringLiteral("Lock Now"), [] { LockManager::shared().lockAll(); });
        else
            add(menu, QStringLiteral("Unlock…"), [note] { LockManager::shared().unlock(note); });
        add(menu, QStringLiteral("Remove Lock…"), [note] { LockManager::shared().removeLock(note); });
    }

    menu->addSeparator();
    add(menu, QStringLiteral("Open in New Window"), [handOff] { handOff(ContentView::HandOff::noteWindow); });
    add(menu, QStringLiteral("Show as Post-it"), [handOff] {
        handOff(ContentView::HandOff::postIt);
    })->setEnabled(!locked);

    menu->addSeparator();
    add(menu, note.pinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"), [s, id] {
        if (s)
            s->togglePin(id);
    })->setEnabled(!note.archived());
    if (!store->library().isFolder())
        add(menu, note.archived() ? QStringLiteral("Unarchive") : QStringLiteral("Archive"), [s, id] {
            if (s)
                s->toggleArchive(id);
        });
    add(menu, QStringLiteral("Duplicate"), [s, id] {
        if (!s)
            return;
        if (const auto copy = s->duplicate(id))
            emit CommandBus::shared().vellSelectNote(copy->id());
    });
    add(menu, QStringLiteral("Add Tag…"), [id] {
        sendCommand(QStringLiteral("addTag:") + idText(id));
    })->setEnabled(!locked);
    if (const auto tag = removableTag(note, currentTag))
        add(menu, QStringLiteral("Remove Tag #") + *tag, [s, id, tag = *tag] {
            if (s)
                s->removeTag(tag, {id});
        });
    const std::optional<QString> file = note.fileURL();
    if (file) {
        add(menu, QStringLiteral("Rename File…"), [id] { sendCommand(QStringLiteral("renameFile:") + idText(id)); });
        add(menu, QStringLiteral("Move To…"), [id] { sendCommand(QStringLiteral("moveNote:") + idText(id)); });
    }
    const QString key = store->favoriteKey(note);
    add(menu, store->isFavorite(key) ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
        [s, key] {
            if (s)
                s->setFavorite(key, !s->isFavorite(key));
        });

    menu->addSeparator();
    add(menu, QStringLiteral("Copy Link to Note"),
        [title = note.title()] { copyText(QStringLiteral("[[") + title + QStringLiteral("]]")); });
    if (file)
        add(menu, QStringLiteral("Copy Path"), [path = *file] { copyText(path); });
    add(menu, QStringLiteral("Copy Markdown"), [markdown] { copyText(markdown()); });
    add(menu, QStringLiteral("Export as Markdown…"), [handOff] { handOff(ContentView::HandOff::exportNote); });
    add(menu, QStringLiteral("Export as HTML…"), [handOff] { handOff(ContentView::HandOff::exportHTML); });
    if (file)
        add(menu, QStringLiteral("Show in Files"), [handOff] { handOff(ContentView::HandOff::reveal); });
    menu->addSeparator();
    destructive(add(menu, QStringLiteral("Move to Trash"), [s, id] {
        if (s)
            s->trash(id);
    }));
}
