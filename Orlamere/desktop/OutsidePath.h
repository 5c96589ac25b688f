#pragma once

#include <QString>

// What a path from outside the application (a command line, a second start) names on disk. Only
// absolute paths count, and only folders and regular files are opened: a device, a pipe or a
// socket is never read as a note.
struct OutsidePath
{
    enum class Kind { missing, folder, file, other };

    static Kind kind(const QString &path);
};
