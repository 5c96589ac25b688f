/*
 * Builds a table from command names to titles and key caps, leaving out commands that do not suit
 * the kind of library and those the shortcut table has no keys for. The first lookup asks the
 * stored callback once and keeps the table for the rest of the run, so setLibraryKind has to come
 * before it. A callback set later is stored but no longer changes what lookup returns.
 */
#include "keys/CommandShortcuts.h"

#include "keys/ShortcutTable.h"

namespace {
std::function<bool()> &kindSource()
{
    // Made on first use, so it is ready whenever setLibraryKind or lookup first needs it.
    static std::function<bool()> source;
    return source;
}
} // namespace

QHash<QString, CommandShortcuts::Entry> CommandShortcuts::build(bool libraryHasFolders)
{
    enum class When { always, folders, builtIn };
    struct Row
    {
        const char *name;
        const char *title;
        When when;
    };
    // The commands with a key in the catalogue, in its order; the others have no entry.
    static const Row rows[] = {
        {"new", "New Note", When::always},
        {"newFolder", "New Folder…", When::folders},
        {"focusNext", "Next Pane", When::always},
        {"back", "Back", When::always},
        {"forward", "Forward", When::always},
        {"next", "Next Note", When::always},
        {"prev", "Previous Note", When::always},
        {"pin", "Pin / Unpin Note", When::always},
        {"duplicate", "Duplicate Note", When::always},
        {"archive", "Archive / Unarchive Note", When::builtIn},
        {"trash", "Move Note to Trash", When::always},
        {"info", "Note Info", When::always},
        {"export", "Export as Markdown…", When::always},
        {"print", "Print…", When::always},
        {"reveal", "Show in Files", When::folders},
        {"layout1", "Show Sidebar, List and Editor", When::always},
        {"layout2", "Show List and Editor", When::always},
        {"layout3", "Show Editor Only", When::always},
    };
    QHash<QString, Entry> table;
    for (const Row &row : rows) {
        // With folders, "archive" is skipped while "newFolder" and "reveal" stay; without folders
        // it is the other way round.
        if ((row.when == When::folders && !libraryHasFolders) || (row.when == When::builtIn && libraryHasFolders))
            continue;
        const QString name = QString::fromUtf8(row.name);
        const QStringList keys = ShortcutTable::keyCaps(name);
        if (keys.isEmpty())
            continue;
        table.insert(name, {QString::fromUtf8(row.title), keys});
    }
    return table;
}

void CommandShortcuts::setLibraryKind(std::function<bool()> hasFolders)
{
    kindSource() = std::move(hasFolders);
}

std::optional<CommandShortcuts::Entry> CommandShortcuts::lookup(const QString &name)
{
    // With no callback set, the library counts as one without folders.
    static const QHash<QString, Entry> table = build(kindSource() && kindSource()());
    const auto it = table.constFind(name);
    if (it == table.cend())
        return std::nullopt;
    return *it;
}
