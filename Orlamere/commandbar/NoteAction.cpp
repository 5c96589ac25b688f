/*
 * Builds the list of things that can be done to a note and finds the one a key press stands for.
 * The list is made afresh on each call, from the note's pinned and archived state, the store's
 * favorites and the kind of library, so titles such as Pin and Unpin follow the present state.
 * Keys from the table and keys from the keyboard both pass through normalized, which is what makes
 * them comparable.
 */
#include "commandbar/NoteAction.h"

#include <QKeySequence>

#include "keys/ShortcutTable.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"

namespace {

// The action's key is the key table's key of its command, so the bar and the window agree.
NoteAction action(const QString &title, const char *symbol, const char *command)
{
    const QString name = QString::fromLatin1(command);
    const QString keys = ShortcutTable::keys(name);
    std::optional<QKeyCombination> key;
    // Only a sequence of exactly one press becomes a key. With no keys or with a chord of several
    // presses `key` stays empty, so matching can't find the action, while `shortcut` still shows
    // the text.
    if (const QKeySequence seq = QKeySequence::fromString(keys, QKeySequence::PortableText); seq.count() == 1)
        key = NoteAction::normalized(seq[0]);
    return NoteAction{title, QString::fromLatin1(symbol), name, keys, key};
}

} // namespace

QKeyCombination NoteAction::normalized(QKeyCombination pressed)
{
    // Other flags, such as the one keypad keys carry, would make an equal press compare as
    // different.
    const Qt::KeyboardModifiers kept
        = pressed.keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return QKeyCombination(kept, pressed.key());
}

QList<NoteAction> NoteAction::all(const Note &note, NoteStore &store)
{
    const bool folderLibrary = store.library().isFolder();
    QList<NoteAction> list;
    list << NoteAction{QStringLiteral("Open"), QStringLiteral("arrow.up.right.square"), QStringLiteral("open"),
                       QStringLiteral("Return"), std::nullopt};
    list << action(QStringLiteral("Open in New Window"), "macwindow", "openWindow");
    list << action(QStringLiteral("Show as Post-it"), "note.text", "postItSelected");
    list << action(QStringLiteral("Copy Link"), "link", "copyLink");
    list << action(note.pinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"), "pin", "pin");
    // The favorites are asked by the note's own key, since that is the form the list of favorites
    // holds.
    list << action(store.favoriteKeys().contains(store.favoriteKeys().key(note))
                       ? QStringLiteral("Remove from Favorites")
                       : QStringLiteral("Add to Favorites"),
                   "star", "favoriteSelected");
    list << action(QStringLiteral("Add Tag…"), "number", "addTagSelected");
    if (folderLibrary)
        list << action(QStringLiteral("Move To…"), "folder", "moveSelected");
    list << action(QStringLiteral("Duplicate"), "plus.square.on.square", "duplicate");
    list << action(QStringLiteral("Note Info"), "info.circle", "info");
    list << action(QStringLiteral("Export as Markdown…"), "square.and.arrow.up", "export");
    if (folderLibrary)
        list << action(QStringLiteral("Show in Files"), "finder", "reveal");
    else
        list << action(note.archived() ? QStringLiteral("Unarchive") : QStringLiteral("Archive"), "archivebox",
                       "archive");
    list << action(QStringLiteral("Move to Trash"), "trash", "trash");
    return list;
}

std::optional<NoteAction> NoteAction::matching(QKeyCombination pressed, const Note &note, NoteStore &store)
{
    const QKeyCombination key = normalized(pressed);
    // A press without a modifier is text for the bar's field, so it is turned away before the list
    // is built. Shift alone does count as a modifier here.
    if (key.keyboardModifiers() == Qt::NoModifier)
        return std::nullopt;
    for (const NoteAction &a : all(note, store))
        if (a.key && *a.key == key)
            return a;
    return std::nullopt;
}
