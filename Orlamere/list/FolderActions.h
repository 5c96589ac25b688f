#pragma once

#include <QString>

#include "list/NoteActions.h"

class QMenu;

// The context menu of a folder row: open it, make a note or a folder in it, rename it, favour it,
// copy its path, show it in the file manager, trash it. Folders are opened, made and renamed
// through the window's commands; the store does the rest.
class FolderActions
{
public:
    static void fill(QMenu *menu, const NoteMenuContext &context, const QString &path);
};
