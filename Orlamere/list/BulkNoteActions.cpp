/*
 * Fills the menu for a set of marked notes. The ids are resolved against the store once, to set
 * the titles and to choose between a short restore-or-delete menu, when the whole selection is
 * trashed, and the ordinary one. The actions capture the ids and a guarded store pointer instead
 * of the resolved notes, so they work on what the store holds at the click.
 */
#include "list/BulkNoteActions.h"

#include <QMenu>
#include <QPointer>

#include "base/CommandBus.h"
#include "list/PermanentDelete.h"
#include "notes/Note.h"
#include "store/NoteStore.h"

namespace {
QAction *add(QMenu *menu, const QString &title, std::function<void()> action)
{
    return NoteActions::addItem(menu, title, std::move(action));
}
} // namespace

QList<Note> BulkNoteActions::markedNotes(const NoteStore &store, const QSet<QUuid> &ids)
{
    QList<Note> out;
    // The walk goes over the store and not over the ids, because a QSet has no fixed order.
    for (const Note &n : store.notes())
        if (ids.contains(n.id()))
            out.append(n);
    return out;
}

void BulkNoteActions::fill(QMenu *menu, const NoteMenuContext &context, const QSet<QUuid> &ids,
                           const std::optional<QString> &currentTag)
{
    NoteStore *store = context.store;
    if (!store)
        return;
    const QPointer<NoteStore> s(store);
    const QList<Note> marked = markedNotes(*store, ids);
    const QString n = QString::number(marked.size());
    // One note outside the trash is enough for the ordinary menu. With no note found, all_of is
    // true for the empty list and the trash menu appears with a count of 0.
    const bool allTrashed = std::all_of(marked.cbegin(), marked.cend(), [](const Note &x) { return x.trashed(); });

    if (allTrashed) {
        add(menu, QStringLiteral("Restore ") + n + QStringLiteral(" Notes"), [s, ids] {
            for (const QUuid &id : ids)
                if (s)
                    s->restore(id);
        });
        menu->addSeparator();
        add(menu, QStringLiteral("Delete ") + n + QStringLiteral(" Notes Permanently…"),
            [s, ids, count = int(marked.size()), parent = QPointer<QWidget>(context.dialogParent)] {
                // The store is tested after the confirmation, for each id, in case it went away
                // while the question was open.
                if (!PermanentDelete::confirm(count, std::nullopt, parent))
                    return;
                for (const QUuid &id : ids)
                    if (s)
                        s->deletePermanently(id);
            })
            ->setProperty("destructive", true);
        return;
    }

    // With 2 of 3 notes pinned this is false: the title reads Pin 3 Notes, and the action toggles
    // just the one whose pinned() is also false.
    const bool allPinned = std::all_of(marked.cbegin(), marked.cend(), [](const Note &x) { return x.pinned(); });
    add(menu, (allPinned ? QStringLiteral("Unpin ") : QStringLiteral("Pin ")) + n + QStringLiteral(" Notes"),
        [s, ids, allPinned] {
            if (!s)
                return;
            // Whichever notes differ from the wanted state when the item is chosen are toggled.
            for (const Note &x : markedNotes(*s, ids))
                if (x.pinned() == allPinned)
                    s->togglePin(x.id());
        });
    const bool folders = store->library().isFolder();
    if (!folders)
        add(menu, QStringLiteral("Archive ") + n + QStringLiteral(" Notes"), [s, ids] {
            if (!s)
                return;
            // markedNotes returns its own list, so toggling notes in the store does not disturb
            // the loop. Notes already archived are skipped, since a toggle would bring them back.
            for (const Note &x : markedNotes(*s, ids))
                if (!x.archived())
                    s->toggleArchive(x.id());
        });
    add(menu, QStringLiteral("Add Tag to ") + n + QStringLiteral(" Notes…"),
        [] { sendCommand(QStringLiteral("addTagMarked")); });
    if (currentTag)
        add(menu, QStringLiteral("Remove Tag #") + *currentTag, [s, ids, tag = *currentTag] {
            if (s)
                s->removeTag(tag, ids);
        });
    if (folders)
        add(menu, QStringLiteral("Move ") + n + QStringLiteral(" Notes To…"),
            [] { sendCommand(QStringLiteral("moveMarked")); });
    menu->addSeparator();
    add(menu, QStringLiteral("Copy Links"), [s, ids] {
        if (!s)
            return;
        QStringList lines;
        for (const Note &x : markedNotes(*s, ids))
            lines << QStringLiteral("[[") + x.title() + QStringLiteral("]]");
        NoteActions::copyText(lines.join(u'\n'));
    });
    add(menu, QStringLiteral("Copy Markdown"), [s, ids] {
        if (!s)
            return;
        QStringList texts;
        // A text that can't be loaded counts as empty but keeps its place, so three notes still
        // give two separators.
        for (const Note &x : markedNotes(*s, ids))
            texts << x.loadText(false).value_or(QString());
        NoteActions::copyText(texts.join(QStringLiteral("\n\n---\n\n")));
    });
    menu->addSeparator();
    add(menu, QStringLiteral("Move ") + n + QStringLiteral(" Notes to Trash"), [s, ids] {
        for (const QUuid &id : ids)
            if (s)
                s->trash(id);
    })->setProperty("destructive", true);
}
