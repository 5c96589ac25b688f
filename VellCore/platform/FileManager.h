#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <functional>

// Shows files in the desktop's file manager with the files selected (org.freedesktop.FileManager1).
// Where no file manager answers on the bus, the first file's folder is opened instead.
class FileManager
{
public:
    FileManager() = delete;

    static void showItems(const QStringList &paths);
    // On the given bus; `done` learns whether the file manager took the request (false: the
    // folder was opened instead). Returns at once; main thread.
    static void showItems(const QStringList &paths, const QDBusConnection &bus, std::function<void(bool)> done);
};
