#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "base/CommandBus.h"

struct BarCommand;

// A command's title and its keys as key caps, for the coach to show a user who picked the
// command with the mouse: the command bar's own titles and keys, so the coach says what the bar
// shows. Built once, on the first lookup, from the catalogue of the library open then.
class CommandShortcuts
{
public:
    using Entry = CommandBus::Keys;

    static std::optional<Entry> lookup(const QString &name);
    // The catalogue's rows that send a command and show keys, by command name; a later row of a
    // name replaces an earlier one.
    static QHash<QString, Entry> build(const QList<BarCommand> &catalogue);
    // Where the first lookup reads the catalogue (the window sets it); the command bus reads its
    // titles and keys here from then on.
    static void setCatalogue(std::function<QList<BarCommand>()> catalogue);
};
