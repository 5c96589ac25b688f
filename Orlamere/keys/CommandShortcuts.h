#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A command's title and its keys as key caps, for the coach to show a user who picked the
// command with the mouse. Built once, on the first lookup, for the library open then.
class CommandShortcuts
{
public:
    struct Entry
    {
        QString title;
        QStringList keys; // "Ctrl", "Shift", "N"
        bool operator==(const Entry &) const = default;
    };

    static std::optional<Entry> lookup(const QString &name);
    // The table for a library with folders or without; what the first lookup keeps.
    static QHash<QString, Entry> build(bool libraryHasFolders);
    // Says whether the open library has folders when the table is built (the window sets it).
    static void setLibraryKind(std::function<bool()> hasFolders);
};
