#pragma once

#include <QSet>
#include <QUuid>
#include <optional>

#include "list/NoteActions.h"

class Note;
class QMenu;

// The menu of actions on the marked notes: their number in every counted title, the notes read
// from the store when the menu opens and again when a note-based item is chosen.
class BulkNoteActions
{
public:
    static void fill(QMenu *menu, const NoteMenuContext &context, const QSet<QUuid> &ids,
                     const std::optional<QString> &currentTag);

    // The marked notes the store still has, in the store's order.
    static QList<Note> markedNotes(const NoteStore &store, const QSet<QUuid> &ids);
};
