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
    shortcuts,
    saveArticle,
    saveRecipe,
};
