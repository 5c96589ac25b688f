/*
 * Keeps one process-wide table of command titles and key caps, and the function that supplies the
 * catalogue it is made from. setCatalogue has to run before the first lookup: lookup builds its
 * table a single time, so without a source by then the table stays empty and a source set later
 * changes nothing.
 */
#include "commandbar/CommandShortcuts.h"

#include "commandbar/BarCommand.h"
#include "keys/ShortcutTable.h"

namespace {
// A function-local static is constructed on first use, so it is ready whenever setCatalogue or
// lookup reaches it.
std::function<QList<BarCommand>()> &catalogueSource()
{
    static std::function<QList<BarCommand>()> source;
    return source;
}
} // namespace

QHash<QString, CommandShortcuts::Entry> CommandShortcuts::build(const QList<BarCommand> &catalogue)
{
    QHash<QString, Entry> table;
    for (const BarCommand &row : catalogue) {
        const auto *command = std::get_if<BarCommand::Command>(&row.action);
        // The theme rows put "Current" where a key would stand.
        if (!command || row.shortcut.isEmpty() || row.shortcut == QLatin1String("Current"))
            continue;
        table.insert(command->name, {row.title, ShortcutTable::splitKeys(row.shortcut)});
    }
    return table;
}

void CommandShortcuts::setCatalogue(std::function<QList<BarCommand>()> catalogue)
{
    catalogueSource() = std::move(catalogue);
    CommandBus::setKeysSource(&CommandShortcuts::lookup);
}

std::optional<CommandShortcuts::Entry> CommandShortcuts::lookup(const QString &name)
{
    static const QHash<QString, Entry> table = build(catalogueSource() ? catalogueSource()() : QList<BarCommand>());
    const auto it = table.constFind(name);
    if (it == table.cend())
        return std::nullopt;
    return *it;
}
