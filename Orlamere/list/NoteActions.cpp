/*
 * Builds the menu for a single note, and supplies the item and clipboard helpers that the bulk and
 * folder menus use too. The note's flags decide which items appear; actions on the store capture
 * the id with a guarded store pointer and do nothing once the store has gone. Window work such as
 * the reader, export and reveal goes through the context's handOff, while adding a tag, renaming
 * the file and moving the note are asked for by command with the id in the text.
 */
#include "list/NoteActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "base/CommandBus.h"
#include "list/PermanentDelete.h"
#include "notes/LockManager.h"
#include "notes/Note.h"
#include "platform/Mnemonics.h"
#include "plugins/PluginHost.h"
#include "pluginwindows/PluginMenus.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"

namespace {
QString noteIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QAction *addNoteAction(QMenu *menu, const QString &title, std::function<void()> action)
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
    // Titles may hold a tag's or a folder's name: shown as written.
    QAction *a = menu->addAction(Mnemonics::literal(title));
    // The menu is the context object, so the connection ends with it and the action can't run
    // after the menu is destroyed.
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

// For the current tag work, a note tagged work/urgent matches and the result is work, not the
// deeper tag. The slash in the test keeps workshop from matching.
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
    // The context is copied because the item runs after fill has returned; without a callback the
    // request is dropped.
    const auto handOff = [context, id](HandOff what) {
        if (context.handOff)
            context.handOff(what, id);
    };
    // Looks the note up again at the click to get the store's current one. The copy taken here
    // serves when the store or the note is gone, and a failed load gives an empty text.
    const auto markdown = [s, id, fallback = note] {
        const auto current = s ? s->note(id) : std::nullopt;
        return (current ? *current : fallback).loadText(false).value_or(QString());
    };

    // A trashed note gets just these items; the return skips the lock, tag, file and plugin parts.
    if (note.trashed()) {
        addNoteAction(menu, QStringLiteral("Restore"), [s, id] {
            if (s)
                s->restore(id);
        });
        addNoteAction(menu, QStringLiteral("Copy Markdown"), [markdown] { copyText(markdown()); });
        menu->addSeparator();
        destructive(addNoteAction(menu, QStringLiteral("Delete Permanently…"),
                                  [s, id, title = note.title(), parent = QPointer<QWidget>(context.dialogParent)] {
                                      // The order of the test matters: the store can go away while
                                      // the dialog is open, so the pointer is read after the
                                      // answer.
                                      if (PermanentDelete::confirm(1, title, parent) && s)
                                          s->deletePermanently(id);
                                  }));
        return;
    }

    // This stays true for a locked note that is unlocked at the moment, as the isUnlocked branch
    // shows, so Post-it and Add Tag are disabled then too.
    const bool locked = note.isLocked();
    if (!locked) {
        addNoteAction(menu, QStringLiteral("Read"), [handOff] { handOff(HandOff::reader); });
        menu->addSeparator();
        addNoteAction(menu, QStringLiteral("Lock Note…"), [note] { LockManager::shared().lock(note); });
    } else {
        // lockAll takes no id: Lock Now is not limited to this note.
        if (LockManager::shared().isUnlocked(id))
            addNoteAction(menu, QStringLiteral("Lock Now"), [] { LockManager::shared().lockAll(); });
        else
            addNoteAction(menu, QStringLiteral("Unlock…"), [note] { LockManager::shared().unlock(note); });
        addNoteAction(menu, QStringLiteral("Remove Lock…"), [note] { LockManager::shared().removeLock(note); });
    }

    menu->addSeparator();
    addNoteAction(menu, QStringLiteral("Open in New Window"), [handOff] { handOff(HandOff::noteWindow); });
    addNoteAction(menu, QStringLiteral("Show as Post-it"), [handOff] {
        handOff(HandOff::postIt);
    })->setEnabled(!locked);

    menu->addSeparator();
    // The title is fixed here, while togglePin gets the id alone and is not told which state was
    // meant.
    addNoteAction(menu, note.pinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"), [s, id] {
        if (s)
            s->togglePin(id);
    })->setEnabled(!note.archived());
    if (!store->library().isFolder())
        addNoteAction(menu, note.archived() ? QStringLiteral("Unarchive") : QStringLiteral("Archive"), [s, id] {
            if (s)
                s->toggleArchive(id);
        });
    addNoteAction(menu, QStringLiteral("Duplicate"), [s, id] {
        if (!s)
            return;
        // The selection is asked to move to the copy, and only when one was made.
        if (const auto copy = s->duplicate(id))
            emit CommandBus::shared().vellSelectNote(copy->id());
    });
    addNoteAction(menu, QStringLiteral("Add Tag…"), [id] {
        sendCommand(QStringLiteral("addTag:") + noteIdText(id));
    })->setEnabled(!locked);
    if (const auto tag = removableTag(note, currentTag))
        addNoteAction(menu, QStringLiteral("Remove Tag #") + *tag, [s, id, tag = *tag] {
            if (s)
                s->removeTag(tag, {id});
        });
    // Notes without a file get no rename, move, path or reveal item.
    const std::optional<QString> file = note.fileURL();
    if (file) {
        addNoteAction(menu, QStringLiteral("Rename File…"),
                      [id] { sendCommand(QStringLiteral("renameFile:") + noteIdText(id)); });
        addNoteAction(menu, QStringLiteral("Move To…"),
                      [id] { sendCommand(QStringLiteral("moveNote:") + noteIdText(id)); });
    }
    // The key is taken once, but membership is read again in the action, which flips what it
    // finds.
    const QString key = store->favoriteKeys().key(note);
    addNoteAction(menu,
                  store->favoriteKeys().contains(key) ? QStringLiteral("Remove from Favorites")
                                                      : QStringLiteral("Add to Favorites"),
                  [s, key] {
                      if (s)
                          s->favoriteKeys().set(key, !s->favoriteKeys().contains(key));
                  });

    menu->addSeparator();
    addNoteAction(menu, QStringLiteral("Copy Link to Note"),
                  [title = note.title()] { copyText(QStringLiteral("[[") + title + QStringLiteral("]]")); });
    if (file)
        addNoteAction(menu, QStringLiteral("Copy Path"), [path = *file] { copyText(path); });
    addNoteAction(menu, QStringLiteral("Copy Markdown"), [markdown] { copyText(markdown()); });
    addNoteAction(menu, QStringLiteral("Export as Markdown…"), [handOff] { handOff(HandOff::exportNote); });
    addNoteAction(menu, QStringLiteral("Export as HTML…"), [handOff] { handOff(HandOff::exportHTML); });
    if (file)
        addNoteAction(menu, QStringLiteral("Show in Files"), [handOff] { handOff(HandOff::reveal); });
    menu->addSeparator();
    destructive(addNoteAction(menu, QStringLiteral("Move to Trash"), [s, id] {
        if (s)
            s->trash(id);
    }));
    PluginMenus::fillNoteCommands(menu, PluginHost::shared(), id);
}
