#pragma once

#include <QUuid>
#include <functional>
#include <optional>

#include "base/NoteMenuContext.h"

class Note;
class QAction;
class QMenu;

// The menu of actions on one note, shared by the note list's cards and the editor toolbar's More
// menu. Built afresh each time from the note's flags; every item acts at once, and only the
// permanent deletion asks first.
class NoteActions
{
public:
    static void fill(QMenu *menu, const NoteMenuContext &context, const Note &note,
                     const std::optional<QString> &currentTag);

    // The tag the list is filtered by, when the note carries it or a tag below it.
    static std::optional<QString> removableTag(const Note &note, const std::optional<QString> &currentTag);

    // A menu item that runs `action`; `destructive` gives it the destructive role (the desktop
    // style decides whether that draws it in red).
    static QAction *addItem(QMenu *menu, const QString &title, std::function<void()> action, bool destructive = false);

    // Clears the clipboard and puts a plain text on it.
    static void copyText(const QString &text);
};
