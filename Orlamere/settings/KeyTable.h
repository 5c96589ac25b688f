#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// How the shortcuts list reads the application's one table of keys: the keys of a command name
// ("new"), an editor action ("qBold:") or an application action ("settings"), written the way the
// menus write them ("Ctrl+Shift+N"), or nothing when the table gives it none. The key table
// installs its lookup at start; until it does, the list shows its own written keys.
class KeyTable
{
public:
    using Lookup = std::function<QStringList(const QString &id)>;

    static void install(Lookup lookup);
    static bool isInstalled();
    static QStringList keys(const QString &id);
};
