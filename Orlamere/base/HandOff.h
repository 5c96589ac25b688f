#pragma once

// Work the main window hands to other parts of the application (windows, files, the coach): the
// note menus ask for it, the application object does it.
enum class HandOff {
    noteWindow,
    postIt,
    reader,
    exportNote,
    exportHTML,
    print,
    reveal,
    // The open library's folder (or the built-in library's file), shown in the file manager.
    revealLibrary,
    shortcuts,
    saveArticle,
    saveRecipe,
};
