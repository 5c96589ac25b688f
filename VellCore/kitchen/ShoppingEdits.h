#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class NoteStore;
class QUndoStack;

// The note store's shopping-list edits. Each reads the note's current text, computes the whole new
// text and ends as a `TextStep`: the store's ordinary text update, with an undo stack one named
// step whose undo keeps what others wrote meanwhile. An edit that can't be made changes nothing
// and registers nothing. Main thread.
class ShoppingEdits
{
public:
    static inline const QString addItem = QStringLiteral("Add Item");
    static inline const QString addItems = QStringLiteral("Add Items");
    static inline const QString clearCart = QStringLiteral("Clear Cart");
    static inline const QString deleteItem = QStringLiteral("Delete Item");
    static inline const QString putInCart = QStringLiteral("Put in Cart");
    static inline const QString putBack = QStringLiteral("Put Back on List");
    static inline const QString editItem = QStringLiteral("Edit Item");

    // The step every edit ends with; false when the store refused the text (it said why).
    static bool setText(NoteStore &store, const QUuid &id, const QString &text, const QString &undoName,
                        QUndoStack *undo);
    // False when the items couldn't be added (a missing note, a text the store refused).
    static bool appendItems(NoteStore &store, const QStringList &items, const QUuid &id, QUndoStack *undo);
    // Every ticked item goes, with the lines indented under it.
    static void removeDoneItems(NoteStore &store, const QUuid &id, QUndoStack *undo);
    static void removeItem(NoteStore &store, const QUuid &id, int line, QUndoStack *undo);
    static void toggleItem(NoteStore &store, const QUuid &id, int line, QUndoStack *undo);
    static void renameItem(NoteStore &store, const QUuid &id, int line, const QString &from, const QString &to,
                           QUndoStack *undo);

    // Where the to-do with this text stands now: the remembered line when it still holds it, else
    // the nearest to-do line with that text; none when the note no longer has one. A row's line is
    // remembered while the user acts (a delayed tick, an open rename) and the note may change
    // meanwhile.
    static std::optional<int> locate(const NoteStore &store, const QUuid &id, int line, const QString &taskText);

    // The note's current text, typed text included; none for a missing note or an unreadable text.
    static std::optional<QString> currentText(const NoteStore &store, const QUuid &id);
};
