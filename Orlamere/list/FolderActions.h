#pragma once

#include <QString>
#include <functional>

#include "list/NoteActions.h"

class QMenu;

// The context menu of a folder row: open it, make a note or a folder in it, rename it, favour it,
// copy its path, show it in the file manager, trash it. Folders are opened, made and renamed
// through the window's commands; the store does the rest.
class FolderActions
{
public:
    static void fill(QMenu *menu, const NoteMenuContext &context, const QString &path);
    // Adds the sharing items for the folder at this absolute path; set by the sync side when the
    // build has a sync service.
    static inline std::function<void(QMenu *menu, const QString &folder)> sharingSection;
};
