/*
 * Builds the list of what the command bar can offer and carries out the entry that was chosen.
 * all() reads the preferences, the library, the post-it board and the plug-in host, and makes rows
 * whose action is one of several variant kinds. The result is a snapshot: titles, keys and the
 * Current mark stay as they were until the list is built again. run() acts by kind, sending a
 * named command, formatting in the focused editor, opening a section or calling a stored function
 * with the BarContext. A format chosen while no editor has the focus first asks for it and is then
 * retried on a timer.
 */
#include "commandbar/BarCommand.h"

#include <QTimer>

#include "base/CommandBus.h"
#include "editor/NoteEditor.h"
#include "keys/ShortcutTable.h"
#include "platform/Defaults.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginUIState.h"
#include "postits/PostItBoard.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"
#include "theme/Theme.h"

namespace {

// The values are given by position: title, symbol, shortcut, common, action, theme id, keywords.
// Titles are read as UTF-8 because some contain an ellipsis; symbols and command names are plain
// ASCII.
BarCommand command(const char *title, const char *symbol, const QString &shortcut, const char *name,
                   bool common = false)
{
    return BarCommand{QString::fromUtf8(title),
                      QString::fromLatin1(symbol),
                      shortcut,
                      common,
                      BarCommand::Command{QString::fromLatin1(name)},
                      std::nullopt,
                      QString()};
}

// A command whose key is the key table's key of the same name.
BarCommand bus(const char *title, const char *symbol, const char *name, bool common = false)
{
    return command(title, symbol, BarCommand::keysOf(QString::fromLatin1(name)), name, common);
}

// For rows that call a function instead of sending a named command. Such a row isn't subject to
// the isBuilt() filter at the end of all().
BarCommand doing(const char *title, const char *symbol, const QString &shortcut,
                 std::function<void(const BarContext &)> work, bool common = false)
{
    return BarCommand{QString::fromUtf8(title),
                      QString::fromLatin1(symbol),
                      shortcut,
                      common,
                      BarCommand::Run{std::move(work)},
                      std::nullopt,
                      QString()};
}

// The selector serves twice: as the name its keys are looked up under, and as what the editor is
// told to perform.
BarCommand format(const char *title, const char *symbol, const char *selector)
{
    const QString name = QString::fromLatin1(selector);
    return BarCommand{QString::fromUtf8(title),
                      QString::fromLatin1(symbol),
                      BarCommand::keysOf(name),
                      false,
                      BarCommand::Format{name},
                      std::nullopt,
                      QString()};
}

// The name is copied into the closure, and the hook is taken from the context only when the row
// runs. A context without the hook makes the row do nothing.
std::function<void(const BarContext &)> fileAction(const char *name)
{
    const QString action = QString::fromLatin1(name);
    return [action](const BarContext &context) {
        if (context.fileAction)
            context.fileAction(action);
    };
}

} // namespace

// The keywords let a row be found by words its title lacks: the automatic theme is searched as
// "Theme: Automatic system light dark".
QString BarCommand::searchText() const
{
    return keywords.isEmpty() ? title : title + QLatin1Char(' ') + keywords;
}

QString BarCommand::keysOf(const QString &name)
{
    return ShortcutTable::keys(name);
}

// With nothing stored, the step starts from the default size. The clamp stops stepping at either
// limit, and also brings a stored size that lies outside the limits back within them.
double BarCommand::steppedTextSize(const std::optional<double> &stored, int step)
{
    const double base = stored.value_or(PrefDefault::size);
    return std::clamp(base + step, PrefDefault::minFontSize, PrefDefault::maxFontSize);
}

QList<BarCommand> BarCommand::all(NoteStore &store)
{
    const Defaults &defaults = store.defaults();
    // The kind of library decides three rows: a folder library gets New Folder and Show in Files,
    // any other gets Archive / Unarchive instead.
    const bool folderLibrary = store.library().isFolder();
    QList<BarCommand> list;
    list << bus("New Note", "square.and.pencil", "new", true);
    list << bus("New Shopping List", "cart", "newShoppingList");
    list << bus("New Recipe", "frying.pan", "newRecipe");
    list << bus("Save Article…", "doc.richtext", "saveArticle");
    list << bus("Save Recipe…", "fork.knife", "saveRecipe");
    list << doing("New Post-it", "note.text", keysOf(QStringLiteral("newPostIt")), [](const BarContext &c) {
        if (c.newPostIt)
            c.newPostIt();
    });
    list << bus("Show Note as Post-it", "note.text.badge.plus", "postItSelected");
    // Only the title depends on this value. The action reads the board again when it runs, so it
    // toggles whatever state the board is in by then.
    const bool hidden = PostItBoard::shared().hidden();
    list << doing(hidden ? "Show Post-its" : "Hide Post-its", "eye", QString(), [](const BarContext &) {
        PostItBoard &board = PostItBoard::shared();
        board.setHidden(!board.hidden());
    });
    // The key is given literally here, not looked up in the key table, and the action is a text to
    // prefill, which run() doesn't act on.
    list << BarCommand{QStringLiteral("New Reminder…"),
                       QStringLiteral("bell"),
                       QStringLiteral("R"),
                       true,
                       Prefill{QStringLiteral("remind me ")},
                       std::nullopt,
                       QString()};
    if (folderLibrary)
        list << bus("New Folder…", "folder.badge.plus", "newFolder", true);
    list << doing("Open Folder…", "folder", keysOf(QStringLiteral("openLibraryFolder")),
                  fileAction("openLibraryFolder"), true);
    list << bus("Lock / Unlock Note", "lock", "toggleLock");
    list << bus("Lock All Notes Now", "lock.rotation", "lockAll");
    list << bus("Focus Sidebar", "sidebar.left", "focusSidebar");
    list << bus("Focus Note List", "list.bullet", "focusList");
    list << bus("Focus Editor", "text.cursor", "focusEditor");
    list << bus("Next Pane", "arrow.right.to.line", "focusNext");
    list << bus("Move Note To…", "folder", "moveSelected");
    list << bus("Show Everything (Clear Folder Scope)", "scope", "clearScope");
    const QList<SidebarItem> items = store.libraryItems();
    // The row keeps the item itself, while its key is looked up by position, counted from 0: the
    // third item shows the keys of "section:2". Only the to-do section is marked as common.
    for (qsizetype i = 0; i < items.size(); ++i)
        list << BarCommand{QStringLiteral("Go to ") + items[i].title(),
                           items[i].icon(),
                           keysOf(QStringLiteral("section:%1").arg(i)),
                           items[i].kind() == SidebarItem::todo,
                           Section{items[i]},
                           std::nullopt,
                           QString()};
    list << bus("Back", "chevron.backward", "back");
    list << bus("Forward", "chevron.forward", "forward");
    list << bus("Next Note", "arrow.down", "next");
    list << bus("Previous Note", "arrow.up", "prev");
    list << bus("Pin / Unpin Note", "pin", "pin");
    list << bus("Duplicate Note", "plus.square.on.square", "duplicate");
    if (!folderLibrary)
        list << bus("Archive / Unarchive Note", "archivebox", "archive");
    list << bus("Move Note to Trash", "trash", "trash");
    list << bus("Note Info", "info.circle", "info");
    list << bus("Export as Markdown…", "square.and.arrow.up", "export");
    list << bus("Export as HTML…", "globe", "exportHTML");
    list << doing("Export All Notes…", "square.and.arrow.up.on.square", keysOf(QStringLiteral("exportAll")),
                  fileAction("exportAll"));
    list << bus("Print…", "printer", "print");
    list << doing("Import from Reminders…", "checklist", QString(), fileAction("importReminders"));
    list << doing("Clean Up Unused Images…", "photo.on.rectangle.angled", QString(), fileAction("cleanUpImages"));
    if (folderLibrary)
        list << bus("Show in Files", "finder", "reveal");
    list << bus("Show Sidebar, List and Editor", "sidebar.left", "layout1");
    list << bus("Show List and Editor", "rectangle.split.2x1", "layout2");
    list << bus("Show Editor Only", "rectangle", "layout3");

    // A stored truth value decides; absent or of another kind, markup is hidden.
    const bool markupHidden = defaults.boolean(Prefs::hideMarkup).value_or(PrefDefault::hideMarkup);
    // The closure writes the opposite of the value read while building, so the row does what its
    // title says even if the preference has changed since. Running the same row twice therefore
    // writes the same value twice; it doesn't toggle.
    list << doing(
        markupHidden ? "Show Markdown" : "Hide Markdown", markupHidden ? "eye" : "eye.slash",
        keysOf(QStringLiteral("hideMarkup")),
        [markupHidden](const BarContext &c) { c.store->defaults().setBool(Prefs::hideMarkup, !markupHidden); }, true);

    const QString stored = defaults.string(Prefs::theme).value_or(PrefDefault::theme);
    // doing() takes a C string, so the title starts out empty and is filled in afterwards. The
    // shortcut column is used to mark the stored theme as Current. The outer lambda borrows local
    // variables and must stay within this function, while the stored action has its own copy of
    // the id.
    const auto themeRow = [&](const QString &title, const QString &id, const QString &keywords) {
        BarCommand row = doing("", "paintpalette", stored == id ? QStringLiteral("Current") : QString(),
                               [id](const BarContext &c) { c.store->defaults().setString(Prefs::theme, id); });
        row.title = title;
        row.themeID = id;
        row.keywords = keywords;
        return row;
    };
    list << themeRow(QStringLiteral("Theme: Automatic"), QStringLiteral("system"), QStringLiteral("system light dark"));
    for (const Theme &theme : Theme::all())
        list << themeRow(QStringLiteral("Theme: ") + theme.fullName(), theme.id(), theme.colorWords().join(' '));

    // The step is fixed when the row is made, but the size is read when it runs, so running Bigger
    // Text repeatedly keeps growing the text up to the limit. A step of 0 stands for a reset and
    // writes the default size, whatever is stored.
    const auto textSize = [](int step) {
        return [step](const BarContext &c) {
            Defaults &d = c.store->defaults();
            d.setDouble(Prefs::size, step == 0 ? PrefDefault::size : steppedTextSize(d.number(Prefs::size), step));
        };
    };
    list << doing("Bigger Text", "textformat.size.larger", keysOf(QStringLiteral("textBigger")), textSize(1));
    list << doing("Smaller Text", "textformat.size.smaller", keysOf(QStringLiteral("textSmaller")), textSize(-1));
    list << doing("Actual Text Size", "textformat.size", keysOf(QStringLiteral("textNormal")), textSize(0));
    list << doing(
        "Settings…", "gearshape", keysOf(QStringLiteral("settings")),
        [](const BarContext &c) {
            if (c.openSettings)
                c.openSettings();
        },
        true);
    list << doing("Skills", "graduationcap", QString(), [](const BarContext &c) {
        if (c.openWindow)
            c.openWindow(QStringLiteral("skills"));
    });
    list << bus("Restart Onboarding", "arrow.counterclockwise", "restartOnboarding");
    list << doing("Keyboard Shortcuts", "keyboard", keysOf(QStringLiteral("showShortcuts")), [](const BarContext &c) {
        if (c.openWindow)
            c.openWindow(QStringLiteral("shortcuts"));
    });

    // These rows are Format actions: run() hands the selector to an editor and sends it to no
    // command, so they stay in the list whether or not an editor is focused.
    list << format("New Note from Selection…", "doc.badge.plus", "qNewNoteFromSelection:");
    list << format("Bold", "bold", "qBold:");
    list << format("Italic", "italic", "qItalic:");
    list << format("Strikethrough", "strikethrough", "qStrike:");
    list << format("Highlight", "highlighter", "qHighlight:");
    list << format("Inline Code", "chevron.left.forwardslash.chevron.right", "qCode:");
    list << format("Link", "link", "qLink:");
    list << format("Insert Table", "tablecells", "qInsertTable:");
    list << format("Tidy Table (align columns)", "tablecells.badge.ellipsis", "qTidyTable:");
    list << format("Link to Note…", "link.badge.plus", "qLinkToNote:");
    list << format("Heading 1", "textformat", "qHeading1:");
    list << format("Heading 2", "textformat", "qHeading2:");
    list << format("Heading 3", "textformat", "qHeading3:");
    list << format("Body Text", "text.alignleft", "qBody:");
    list << format("Bulleted List", "list.bullet", "qBullets:");
    list << format("Numbered List", "list.number", "qNumbered:");
    list << format("To-Do", "checklist", "qTodo:");
    list << format("Quote", "text.quote", "qQuote:");
    list << format("Code Block", "curlybraces", "qCodeBlock:");
    list << format("Divider", "minus", "qRule:");
    list << format("Insert Date", "calendar", "qDate:");
    // What the enabled plug-ins offer: their commands (for the open note), pages and views.
    PluginHost &plugins = PluginHost::shared();
    for (const PluginHost::Command &c : plugins.commands()) {
        // The lookup may find nothing; the plug-in's id then takes the place of its name in the
        // keywords.
        const auto p = plugins.plugin(c.plugin);
        // The command is copied into the closure, so the row doesn't depend on the host's list
        // staying as it is. The keywords make it turn up in a search for "plugin" or for the
        // plug-in's name.
        list << BarCommand{c.title,
                           QStringLiteral("puzzlepiece.extension"),
                           QString(),
                           false,
                           Run{[c](const BarContext &) {
                               PluginHost::shared().run(c, std::nullopt);
                           }},
                           std::nullopt,
                           QStringLiteral("plugin ") + (p ? p->manifest.name : c.plugin)};
    }
    for (const PluginHost::Plugin &p : plugins.plugins()) {
        // plugins() also lists those that are switched off, so their pages are left out here.
        if (!p.enabled)
            continue;
        for (const PluginUI::Page &page : p.pages) {
            // The reference is made of ids and captured by value, so the row holds no pointer into
            // the plug-in's own data.
            const PluginUI::PageRef ref{p.manifest.id, page.id, QString()};
            list << BarCommand{QStringLiteral("Show ") + page.title,
                               QStringLiteral("square.grid.2x2"),
                               QString(),
                               false,
                               Run{[ref](const BarContext &) {
                                   PluginUIState::shared().setPage(ref);
                               }},
                               std::nullopt,
                               QStringLiteral("plugin page ") + p.manifest.name};
        }
    }
    for (const PluginHost::ViewEntry &v : plugins.views()) {
        // As with pages, ids are kept and the view is opened through the shared state when the row
        // runs.
        const PluginViewRef ref{v.plugin.id, v.view.id, QString()};
        list << BarCommand{QStringLiteral("Open ") + v.view.name,
                           QStringLiteral("macwindow"),
                           QString(),
                           false,
                           Run{[ref](const BarContext &) {
                               PluginUIState::shared().openView(ref);
                           }},
                           std::nullopt,
                           QStringLiteral("plugin view ") + v.plugin.name};
    }
    // What can't be done yet isn't offered.
    list.removeIf([](const BarCommand &c) {
        // get_if yields null for every other kind of action, so only named commands can be
        // dropped. Filtering once at the end means that a row added above needs no check of its
        // own.
        const auto *command = std::get_if<Command>(&c.action);
        return command && !CommandBus::isBuilt(command->name);
    });
    return list;
}

// Exactly one branch can match, as the action holds one kind at a time. A kind without a branch,
// such as Prefill, falls through and nothing happens.
void BarCommand::run(const BarContext &context) const
{
    if (const auto *c = std::get_if<Command>(&action)) {
        sendCommand(c->name);
    } else if (const auto *f = std::get_if<Format>(&action)) {
        // With an editor focused, the format is applied at once and no timer is involved.
        if (NoteEditor *editor = NoteEditor::focused()) {
            editor->perform(f->selector);
            return;
        }
        // The focus may not have arrived by the time this call returns, so the format is handed to
        // the timer and not performed right here.
        sendCommand(QStringLiteral("focusEditor"));
        retryFormat(f->selector, formatAttempts);
    } else if (const auto *s = std::get_if<Section>(&action)) {
        if (!context.store)
            return;
        // The position is looked up again because the sections may have changed since the list was
        // built. An item listed at 4 that now stands at 3 sends "section:3"; one that has gone
        // sends nothing, where its old number could have opened another section.
        const QList<SidebarItem> items = context.store->libraryItems();
        const qsizetype at = items.indexOf(s->item);
        if (at >= 0)
            sendCommand(QStringLiteral("section:%1").arg(at));
    } else if (const auto *r = std::get_if<Run>(&action)) {
        // An empty std::function would throw when called, so a row without work is passed over.
        if (r->work)
            r->work(context);
    } else if (const auto *w = std::get_if<Write>(&action)) {
        // The cast states that the result of the work is dropped on purpose; nothing here reports
        // it.
        if (w->work)
            (void)w->work(context);
    }
}

// Looks for a focused editor after each delay and starts a new timer while tries are left. The
// count includes the look being scheduled: with 3, it looks after one, two and three delays, then
// gives up silently.
void BarCommand::retryFormat(const QString &selector, int attempts)
{
    // The closure holds copies and no pointer to the BarCommand, so the row that started it may be
    // gone when the timer fires.
    QTimer::singleShot(formatRetryMs, [selector, attempts] {
        if (NoteEditor *editor = NoteEditor::focused()) {
            // The format goes to whichever editor has the focus at this moment, and returning here
            // ends the chain so that it is applied only once.
            editor->perform(selector);
            return;
        }
        if (attempts > 1)
            retryFormat(selector, attempts - 1);
    });
}
