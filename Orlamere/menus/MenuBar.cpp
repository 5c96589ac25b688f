/*
 * Fills the main window's eight menus and turns a chosen item into a bus command, an editing step
 * for the content view, or a call to a registered handler. The QMenu objects are made once in the
 * constructor and kept by title; their items are thrown away and built again whenever something
 * they show changes. Change signals and setters go through scheduleRebuild(), which gathers menu
 * bits and calls rebuild(int) on the next turn of the event loop, and that runs the matching build
 * functions. Undo and Redo are the exception: refreshUndo() also renames them in place as focus
 * and steps change.
 */
#include "menus/MenuBar.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include "base/CommandBus.h"
#include "base/MenuTarget.h"
#include "desktop/Updates.h"
#include "editor/NoteEditor.h"
#include "keyboard/KeyLayer.h"
#include "keys/ShortcutTable.h"
#include "platform/Defaults.h"
#include "platform/Mnemonics.h"
#include "plugins/PluginHost.h"
#include "pluginwindows/PluginMenus.h"
#include "store/Favorites.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"
#include "theme/views/ThemeMenu.h"
#include "ui/HomePath.h"
#include "ui/StepsLineEdit.h"

namespace {

// These titles are also the keys of m_menus and the end of each menu's object name, so menu(),
// item() and the build functions must use exactly the same words, without the mnemonic's
// ampersand.
const QString kFile = QStringLiteral("File");
const QString kEdit = QStringLiteral("Edit");
const QString kFormat = QStringLiteral("Format");
const QString kView = QStringLiteral("View");
const QString kNote = QStringLiteral("Note");
const QString kPlugins = QStringLiteral("Plugins");
const QString kGo = QStringLiteral("Go");
const QString kHelp = QStringLiteral("Help");

// Looks up the keys for a command, selector or operation by its name in the shortcut table. A name
// without a row gives an empty list, which leaves the menu item with no keys. Portable text is
// parsed the same way in every language of the desktop.
QList<QKeySequence> sequences(const QString &name)
{
    QList<QKeySequence> list;
    if (const ShortcutTable::Row *row = ShortcutTable::row(name))
        for (const QString &keys : row->keys)
            list << QKeySequence(keys, QKeySequence::PortableText);
    return list;
}

// Cuts at the last dot only, and not when that dot comes first: "note.md" becomes "note", "a.b.md"
// becomes "a.b", while ".hidden" and a name without a dot stay whole.
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A folder written with a trailing slash is still named by its last part.
QString menuLastComponent(const QString &path)
{
    return LibraryPaths::lastComponent(QDir::cleanPath(path));
}

// Asks the object's meta-object, which also covers inherited methods, whether it can be invoked by
// this signature. The signature needs its parentheses, as in "copy()"; a null object answers
// false, so callers may pass the focus widget untested.
bool hasSlot(QObject *object, const char *slot)
{
    return object && object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(slot)) >= 0;
}

} // namespace

// The menus are created before the handler and the signals are set up, and filled last by
// rebuild(). The store is kept as a reference and must outlive this object; the content view may
// be null or go earlier, which content() checks for.
MenuBar::MenuBar(QMenuBar *bar, MenuTarget *content, NoteStore &store, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_content(content)
    , m_contentAlive(content ? content->alive() : nullptr)
    , m_store(store)
{
    for (const QString &title : {kFile, kEdit, kFormat, kView, kNote, kPlugins, kGo, kHelp}) {
        // Alt and the underlined letter open a menu, as on every Linux desktop.
        QString shown = title;
        // File already takes F, so Format is underlined on its second letter: "F&ormat" beside
        // "&File".
        shown.insert(title == kFormat ? 1 : 0, u'&');
        QMenu *menu = bar->addMenu(shown);
        menu->setObjectName(QStringLiteral("menu") + title);
        // The bar owns the menu. This pointer stays the same through rebuilds, since only the
        // items inside are replaced, so a connection to the menu itself, such as aboutToShow
        // below, has to be made just once.
        m_menus.insert(title, menu);
    }
    // The operation the Go and File menus share; the sidebar opens folders the same way.
    setHandler(Operation::openLibraryFolder, [this] {
        // The dialog returns an empty string when it is cancelled, and the library then stays as
        // it is.
        const QString folder
            = QFileDialog::getExistingDirectory(m_bar->window(), QStringLiteral("Open Folder"), QDir::homePath());
        if (!folder.isEmpty())
            m_store.openFolder(folder);
    });
    MenuModel &model = store.menu();
    // The menus named here are those whose builders read the value: New Folder in File, Move To,
    // Archive and Show in Files in Note, Enclosing Folder in Go. A builder that starts to read
    // another value needs its bit added to the matching connection.
    connect(&model, &MenuModel::isFolderChanged, this, [this] { scheduleRebuild(File | Note | Go); });
    // Recent folders appear twice, under Open Recent in File and under Locations in Go.
    connect(&model, &MenuModel::recentFoldersChanged, this, [this] { scheduleRebuild(File | Go); });
    connect(&model, &MenuModel::favoritesChanged, this, [this] { scheduleRebuild(Go); });
    connect(&model, &MenuModel::libraryItemsChanged, this, [this] { scheduleRebuild(View); });
    connect(&model, &MenuModel::noteChanged, this, [this] { scheduleRebuild(Note); });
    // Plug-ins load after the window is drawn, and reload at any time: their commands follow.
    connect(&PluginHost::shared(), &PluginHost::pluginsChanged, this, [this] { scheduleRebuild(Plugins | Note); });
    // A favourite's title follows its note's title, and whether it still resolves: read once typing
    // pauses, since checking every favourite per keystroke can walk the whole library.
    connect(&store, &NoteStore::changedForViews, this, [this] {
        if (!m_store.menu().favorites().isEmpty())
            scheduleRebuild(Go);
    });
    connect(&store, &NoteStore::foldersChanged, this, [this] {
        if (!m_store.menu().favorites().isEmpty())
            scheduleRebuild(Go);
    });
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::hideMarkup)
            scheduleRebuild(View);
    });
    connect(qApp, &QApplication::focusChanged, this, &MenuBar::refreshUndo);
    // The editor's steps change with each edit; its Undo is read when the menu opens.
    connect(menu(kEdit), &QMenu::aboutToShow, this, &MenuBar::refreshUndo);
    // These are the window's own steps. Their index moves without the focus changing, so the
    // titles of Undo and Redo have to follow this signal as well.
    if (content)
        connect(content->undoStack(), &QUndoStack::indexChanged, this, &MenuBar::refreshUndo);
    rebuild();
}

// Every use of the view after construction goes through here. The shared flag can still be read
// after the view is gone, whereas m_content would then point at nothing; callers get null and skip
// their work.
MenuTarget *MenuBar::content() const
{
    return m_contentAlive && *m_contentAlive ? m_content : nullptr;
}

QMenu *MenuBar::menu(const QString &title) const
{
    return m_menus.value(title);
}

// Searches breadth first, so an item of the menu itself is found before one of the same title in a
// submenu. A submenu's own entry, such as "Heading" in Format, can match too. The returned item
// belongs to the current build of the menu: don't keep the pointer across a rebuild.
QAction *MenuBar::item(const QString &menuTitle, const QString &itemTitle) const
{
    QMenu *top = menu(menuTitle);
    if (!top)
        return nullptr;
    QList<QMenu *> queue{top};
    while (!queue.isEmpty()) {
        QMenu *m = queue.takeFirst();
        for (QAction *a : m->actions()) {
            // The text holds mnemonic marks, so it is compared in the form the user sees.
            if (Mnemonics::shown(a->text()) == itemTitle)
                return a;
            if (a->menu())
                queue.append(a->menu());
        }
    }
    return nullptr;
}

// An empty function takes the handler away. Whether an item is enabled, and in File whether a sync
// item is there at all, is decided while building, so a change of handlers must rebuild the menus
// to be seen.
void MenuBar::setHandler(Operation operation, std::function<void()> handler)
{
    if (handler)
        m_handlers.insert(int(operation), std::move(handler));
    else
        m_handlers.remove(int(operation));
    scheduleRebuild(All);
}

// Does nothing when no handler is registered, so callers such as the plug-in menu's callback need
// not ask first.
void MenuBar::perform(Operation operation)
{
    if (const auto it = m_handlers.constFind(int(operation)); it != m_handlers.cend())
        (*it)();
}

void MenuBar::setSyncEnabled(bool enabled)
{
    // An unchanged value returns early, so repeated reports of the same state don't replace the
    // items of the File menu for nothing.
    if (m_syncEnabled == enabled)
        return;
    m_syncEnabled = enabled;
    scheduleRebuild(File);
}

void MenuBar::setPostIts(bool hidden, bool any)
{
    if (m_postItsHidden == hidden && m_anyPostIts == any)
        return;
    m_postItsHidden = hidden;
    m_anyPostIts = any;
    scheduleRebuild(View);
}

void MenuBar::setTipsShown(bool shown)
{
    if (m_tipsShown == shown)
        return;
    m_tipsShown = shown;
    scheduleRebuild(Help);
}

// Adds the menus to m_dirty and starts one timer for the whole batch. For example File|Note|Go is
// 81; a following View makes it 89, and the timer started by the first call rebuilds all four.
void MenuBar::scheduleRebuild(int menus)
{
    // Several changes of one turn (a library switch sets four fields) rebuild each menu once.
    const bool scheduled = m_dirty != 0;
    // The old value must be tested before this line, since afterwards m_dirty is set even for the
    // first call and no timer would start.
    m_dirty |= menus;
    if (scheduled)
        return;
    // The mask is emptied before the rebuild runs, so a change arriving while the menus are being
    // built starts a new timer instead of being lost. With this object as the timer's context the
    // call is dropped if the menu bar is destroyed first.
    QTimer::singleShot(0, this, [this] { rebuild(std::exchange(m_dirty, 0)); });
}

// Builds everything at once and forgets what was waiting. A timer already running then finds an
// empty mask, and its turn comes down to refreshUndo().
void MenuBar::rebuild()
{
    m_dirty = 0;
    rebuild(All);
}

// For each bit set in the mask, empties that menu and calls its builder. The table ties a bit to
// its title and builder, so a new menu needs a row here, a bit in All and a title in the
// constructor's list.
void MenuBar::rebuild(int menus)
{
    const struct
    {
        int bit;
        const QString &title;
        void (MenuBar::*build)();
    } parts[] = {{File, kFile, &MenuBar::buildFile},
                 {Edit, kEdit, &MenuBar::buildEdit},
                 {Format, kFormat, &MenuBar::buildFormat},
                 {View, kView, &MenuBar::buildView},
                 {Note, kNote, &MenuBar::buildNote},
                 {Plugins, kPlugins, &MenuBar::buildPlugins},
                 {Go, kGo, &MenuBar::buildGo},
                 {Help, kHelp, &MenuBar::buildHelp}};
    for (const auto &part : parts) {
        if (!(menus & part.bit))
            continue;
        QMenu *m = menu(part.title);
        // The old items go on the next turn: one of them may be the item being chosen right now.
        for (QAction *a : m->actions()) {
            // The item is taken out at once, so the builder starts with an empty menu even though
            // the deletion waits. What gets deleted depends on the parent: a submenu made by
            // addMenu() belongs to this menu and takes its own entry along, a plain item is
            // deleted itself, and anything with another parent is just removed.
            m->removeAction(a);
            if (a->menu() && a->menu()->parent() == m)
                a->menu()->deleteLater();
            else if (a->parent() == m)
                a->deleteLater();
        }
        // Both pointers lead to items that are about to be deleted. Cleared, they make
        // refreshUndo() return early until buildEdit() has set the new ones.
        if (part.bit == Edit)
            m_undo = m_redo = nullptr;
        (this->*part.build)();
    }
    // Freshly built Undo and Redo items carry bare titles and are enabled; this gives them the
    // name and state of the current step.
    refreshUndo();
}

// Adds an item that sends a command by name. The one name serves three ends: it finds the keys, is
// kept as the item's data and goes out on the bus. An item is enabled here by
// CommandBus::isBuilt(); a caller that sets the state again replaces that answer instead of adding
// to it.
QAction *MenuBar::command(QMenu *menu, const QString &title, const QString &name)
{
    // Titles here may be a note's or a folder's (favourites, sections): shown as written.
    QAction *a = menu->addAction(Mnemonics::literal(title));
    a->setShortcuts(sequences(name));
    a->setData(name);
    a->setEnabled(CommandBus::isBuilt(name));
    connect(a, &QAction::triggered, this, [name] { sendCommand(name); });
    return a;
}

// Like command(), but the selector goes to the content view instead of the bus. The view is asked
// for when the item is chosen, not when it is built, since it may have gone in between.
QAction *MenuBar::format(QMenu *menu, const QString &title, const QString &selector)
{
    QAction *a = menu->addAction(Mnemonics::literal(title));
    a->setShortcuts(sequences(selector));
    a->setData(selector);
    // Answered by the Markdown editor when it has the keyboard, by nobody otherwise.
    connect(a, &QAction::triggered, this, [this, selector] {
        if (content())
            content()->performFormat(selector);
    });
    return a;
}

QAction *MenuBar::format(QMenu *menu, const QString &selector)
{
    // Titled as the editor names the step in Undo.
    return format(menu, NoteEditor::commandTitle(selector), selector);
}

// Adds an item that runs a registered handler. The handler is looked up again by perform() on each
// choice, so replacing it takes effect at once, while the enabled state holds until the next
// rebuild. Without a keysName the item gets no keys.
QAction *MenuBar::operation(QMenu *menu, const QString &title, Operation op, const QString &keysName)
{
    QAction *a = menu->addAction(Mnemonics::literal(title));
    if (!keysName.isEmpty())
        a->setShortcuts(sequences(keysName));
    a->setEnabled(hasHandler(op));
    connect(a, &QAction::triggered, this, [this, op] { perform(op); });
    return a;
}

void MenuBar::section(QMenu *menu, const QString &title)
{
    // A section's heading is a disabled title item: it reads the same under every style.
    QAction *a = menu->addSection(title);
    a->setEnabled(false);
}

void MenuBar::buildFile()
{
    QMenu *m = menu(kFile);
    command(m, QStringLiteral("New Note"), QStringLiteral("new"));
    command(m, QStringLiteral("New Shopping List"), QStringLiteral("newShoppingList"));
    command(m, QStringLiteral("New Recipe"), QStringLiteral("newRecipe"));
    command(m, QStringLiteral("Save Article…"), QStringLiteral("saveArticle"));
    command(m, QStringLiteral("Save Recipe…"), QStringLiteral("saveRecipe"));
    // The post-it key is the desktop's, held for the whole session: it is written, not bound here.
    operation(m, QStringLiteral("New Post-it   ") + ShortcutTable::keys(QStringLiteral("newPostIt")),
              Operation::newPostIt);
    command(m, QStringLiteral("Command Bar…"), QStringLiteral("quickOpen"));
    m->addSeparator();
    // The folder test has the last word on the enabled state. isFolderChanged rebuilds this menu,
    // so the answer keeps up with the library.
    command(m, QStringLiteral("New Folder…"), QStringLiteral("newFolder"))->setEnabled(m_store.menu().isFolder());
    operation(m, QStringLiteral("Open Folder…"), Operation::openLibraryFolder, QStringLiteral("openLibraryFolder"));
    // Offered while sync is off, where this desktop has a way to sync at all; while it is on, the
    // folders others offered this account, which someone with no folder yet can reach only here.
    if (!m_syncEnabled && hasHandler(Operation::enableSync))
        operation(m, QStringLiteral("Sync with the Sync Server"), Operation::enableSync);
    else if (m_syncEnabled && hasHandler(Operation::foldersSharedWithYou))
        operation(m, QStringLiteral("Folders Shared with You…"), Operation::foldersSharedWithYou);
    QMenu *recent = m->addMenu(QStringLiteral("Open Recent"));
    for (const QString &folder : m_store.menu().recentFolders()) {
        // The shortened path is for display only; the connection keeps its own copy of the full
        // path, which stays valid after the list it came from changes.
        QAction *a = recent->addAction(Mnemonics::literal(homeAbbreviated(folder)));
        connect(a, &QAction::triggered, this, [this, folder] { m_store.openFolder(folder); });
    }
    m->addSeparator();
    operation(m, QStringLiteral("Import Files…"), Operation::importFiles);
    command(m, QStringLiteral("Export Note…"), QStringLiteral("export"));
    command(m, QStringLiteral("Export Note as HTML…"), QStringLiteral("exportHTML"));
    operation(m, QStringLiteral("Export All Notes…"), Operation::exportAll, QStringLiteral("exportAll"));
    m->addSeparator();
    operation(m, QStringLiteral("Import from Reminders…"), Operation::importReminders);
    operation(m, QStringLiteral("Clean Up Unused Images…"), Operation::cleanUpImages);
    m->addSeparator();
    command(m, QStringLiteral("Print…"), QStringLiteral("print"));
    m->addSeparator();
    // Only the main window carries the menu bar, so the keys that belong to every window (close,
    // quit, settings) must reach the note, reader and settings windows too.
    QAction *close = m->addAction(QStringLiteral("Close Window"));
    close->setShortcuts(sequences(QStringLiteral("closeWindow")));
    close->setShortcutContext(Qt::ApplicationShortcut);
    connect(close, &QAction::triggered, this, [this] {
        // The shortcut can fire while another of the application's windows is in front, and that
        // is the one to close. With no active window the one holding the menu bar is closed.
        QWidget *w = QApplication::activeWindow();
        if (!w)
            w = m_bar->window();
        if (w)
            w->close();
    });
    QAction *quit = m->addAction(QStringLiteral("Quit"));
    quit->setShortcuts(sequences(QStringLiteral("quit")));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // With the role given, Qt need not guess from the title which item is Quit on platforms that
    // move it to an application menu. Settings and About are marked for the same reason.
    quit->setMenuRole(QAction::QuitRole);
    // The queued connection lets the menu finish handling the choice first; quitting, with any
    // questions it asks, then starts from the event loop and not from inside the item's signal.
    connect(
        quit, &QAction::triggered, this,
        [this] {
            // The application's own quitting (which asks before edits are lost), when it has one.
            if (hasHandler(Operation::quit))
                perform(Operation::quit);
            else
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

// Tries three places in order: the focused note editor, a focused text field with an undo or redo
// method, then the window's own stack. refreshUndo() picks the stack it names in a similar order,
// and the two must stay in step or the menu would name one step and take back another.
void MenuBar::undo(bool redo)
{
    // The editor keeps its own steps; everything else (pins, moves, the Trash) is the window's.
    if (NoteEditor *editor = NoteEditor::focused()) {
        // Returns even when the editor has no step left, so undoing past the start of a note's
        // typing doesn't go on to take back a move or a pin in the window.
        redo ? editor->undoStack()->redo() : editor->undoStack()->undo();
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    // The check wants the signature with parentheses, the call below the bare name. A text field
    // without such a method falls through to the window's steps.
    if (KeyLayer::isTextInput(focus) && hasSlot(focus, redo ? "redo()" : "undo()")) {
        QMetaObject::invokeMethod(focus, redo ? "redo" : "undo");
        return;
    }
    if (content())
        redo ? content()->undoStack()->redo() : content()->undoStack()->undo();
}

// Sets the titles and states of Undo and Redo from the stack the next undo would use. It changes
// the existing items, so it can run on each focus change and while the menu is opening without a
// rebuild.
void MenuBar::refreshUndo()
{
    if (!m_undo || !m_redo)
        return;
    QWidget *focus = QApplication::focusWidget();
    QUndoStack *undoStack = nullptr;
    QUndoStack *redoStack = nullptr;
    if (NoteEditor *editor = NoteEditor::focused()) {
        // One stack normally serves both directions; a StepsLineEdit may give a different one for
        // each, which is why two pointers are kept.
        undoStack = redoStack = editor->undoStack();
    } else if (const auto *field = qobject_cast<const StepsLineEdit *>(focus)) {
        // A field with nothing typed of its own to take back undoes the window's step: named so.
        undoStack = field->undoSteps();
        redoStack = field->redoSteps();
    } else if (!KeyLayer::isTextInput(focus) && content()) {
        undoStack = redoStack = content()->undoStack();
    }
    // Without steps the focused field takes its own typing back.
    auto name = [](QAction *action, const QString &verb, QUndoStack *stack, bool redo) {
        const QString step = !stack ? QString() : redo ? stack->redoText() : stack->undoText();
        action->setText(Mnemonics::literal(step.isEmpty() ? verb : verb + u' ' + step));
        action->setEnabled(!stack || (redo ? stack->canRedo() : stack->canUndo()));
    };
    name(m_undo, QStringLiteral("Undo"), undoStack, false);
    name(m_redo, QStringLiteral("Redo"), redoStack, true);
}

// Calls the slot on whatever has the focus, so any widget with a matching method takes part in
// Cut, Copy, Paste and Select All without being known here. When the focus has no such method,
// Select All alone has a fallback; the others do nothing.
void MenuBar::editAction(const char *slot)
{
    QWidget *focus = QApplication::focusWidget();
    // The lookup needs "copy()", while invokeMethod() below takes the bare "copy".
    const QByteArray signature = QByteArray(slot) + "()";
    if (hasSlot(focus, signature.constData())) {
        QMetaObject::invokeMethod(focus, slot);
        return;
    }
    // Select All in the note list marks every note.
    if (qstrcmp(slot, "selectAll") == 0 && content())
        content()->markAll();
}

// The editing items don't use command() because they act on the focus widget and not through the
// bus. m_undo and m_redo must be set here, as the rebuild that led here has cleared them.
void MenuBar::buildEdit()
{
    QMenu *m = menu(kEdit);
    m_undo = m->addAction(QStringLiteral("Undo"));
    m_undo->setShortcuts(sequences(QStringLiteral("undo")));
    connect(m_undo, &QAction::triggered, this, [this] { undo(false); });
    m_redo = m->addAction(QStringLiteral("Redo"));
    m_redo->setShortcuts(sequences(QStringLiteral("redo")));
    connect(m_redo, &QAction::triggered, this, [this] { undo(true); });
    m->addSeparator();
    const struct
    {
        const char *title;
        const char *name;
        const char *slot;
    } editing[] = {{"Cut", "cut", "cut"},
                   {"Copy", "copy", "copy"},
                   {"Paste", "paste", "paste"},
                   {"Select All", "selectAll", "selectAll"}};
    for (const auto &e : editing) {
        QAction *a = m->addAction(QString::fromUtf8(e.title));
        a->setShortcuts(sequences(QString::fromUtf8(e.name)));
        // The pointer is copied out because the table ends with this function while the connection
        // lives on. The text it points to is a string literal and stays valid for the whole run.
        const char *slot = e.slot;
        connect(a, &QAction::triggered, this, [this, slot] { editAction(slot); });
    }
    m->addSeparator();
    const struct
    {
        const char *title;
        const char *name;
        int tag; // what the find interface is asked to do
    } find[] = {{"Find in Note…", "find", 1}, {"Find Next", "findNext", 2}, {"Find Previous", "findPrevious", 3}};
    for (const auto &f : find) {
        QAction *a = m->addAction(QString::fromUtf8(f.title));
        a->setShortcuts(sequences(QString::fromUtf8(f.name)));
        const int tag = f.tag;
        connect(a, &QAction::triggered, this, [this, tag] {
            if (content())
                content()->findInNote(tag);
        });
    }
    m->addSeparator();
    QAction *settings = operation(m, QStringLiteral("Settings…"), Operation::settings, QStringLiteral("settings"));
    settings->setMenuRole(QAction::PreferencesRole);
    settings->setShortcutContext(Qt::ApplicationShortcut);
}

// The selectors, colon included, are the names the shortcut table and performFormat() are given,
// so they must match on every side. Items passed with a selector alone are titled by NoteEditor;
// the others give their own title here.
void MenuBar::buildFormat()
{
    QMenu *m = menu(kFormat);
    for (const char *name : {"qBold:", "qItalic:", "qStrike:", "qHighlight:", "qCode:", "qLink:"})
        format(m, QString::fromLatin1(name));
    format(m, QStringLiteral("Link to Note…"), QStringLiteral("qLinkToNote:"));
    format(m, QStringLiteral("New Note from Selection…"), QStringLiteral("qNewNoteFromSelection:"));
    m->addSeparator();
    QMenu *heading = m->addMenu(QStringLiteral("Heading"));
    // Makes qHeading1: to qHeading6:.
    for (int level = 1; level <= 6; ++level)
        format(heading, QStringLiteral("qHeading%1:").arg(level));
    heading->addSeparator();
    format(heading, QStringLiteral("qBody:"));
    m->addSeparator();
    for (const char *name : {"qBullets:", "qNumbered:", "qTodo:", "qToggleDone:", "qQuote:", "qCodeBlock:"})
        format(m, QString::fromLatin1(name));
    format(m, QStringLiteral("Insert Table"), QStringLiteral("qInsertTable:"));
    format(m, QStringLiteral("Tidy Table"), QStringLiteral("qTidyTable:"));
    format(m, QStringLiteral("qRule:"));
    format(m, QStringLiteral("qDate:"));
    m->addSeparator();
    for (const char *name : {"qIndent:", "qOutdent:", "qMoveUp:", "qMoveDown:"})
        format(m, QString::fromLatin1(name));
}

void MenuBar::buildView()
{
    QMenu *m = menu(kView);
    command(m, QStringLiteral("Sidebar, List and Editor"), QStringLiteral("layout1"));
    command(m, QStringLiteral("List and Editor"), QStringLiteral("layout2"));
    command(m, QStringLiteral("Editor Only"), QStringLiteral("layout3"));
    m->addSeparator();
    const QList<SidebarItem> items = m_store.menu().libraryItems();
    // The command carries the item's position, so the first is section:0. The numbers hold for
    // this list alone, which is why libraryItemsChanged rebuilds the menu.
    for (int i = 0; i < items.size(); ++i)
        command(m, items.at(i).title(), QStringLiteral("section:%1").arg(i));
    m->addSeparator();
    ThemeMenu::populate(m->addMenu(QStringLiteral("Theme")), Defaults::standard());
    // The title says what choosing the item will do, so it is the opposite of the present state.
    // It needs both a post-it to act on and a handler; m_anyPostIts starts false, so the item is
    // disabled until setPostIts() reports one.
    QAction *postIts = operation(m, m_postItsHidden ? QStringLiteral("Show Post-its") : QStringLiteral("Hide Post-its"),
                                 Operation::togglePostIts);
    postIts->setEnabled(m_anyPostIts && hasHandler(Operation::togglePostIts));
    QAction *markup = m->addAction(QStringLiteral("Hide Markdown"));
    markup->setCheckable(true);
    markup->setChecked(Defaults::standard().boolValue(Prefs::hideMarkup, PrefDefault::hideMarkup));
    markup->setShortcuts(sequences(QStringLiteral("hideMarkup")));
    // triggered comes from a choice by the user and not from setChecked() above, so building the
    // menu doesn't write the setting. The write itself comes back through Defaults::changed and
    // rebuilds View with the stored value.
    connect(markup, &QAction::triggered, this,
            [](bool checked) { Defaults::standard().setBool(Prefs::hideMarkup, checked); });
    // The text size: `next` gives the new size from the one set now.
    const auto sizeItem = [&](const QString &title, const QString &keysName, double (*next)(double)) {
        QAction *a = m->addAction(title);
        a->setShortcuts(sequences(keysName));
        connect(a, &QAction::triggered, this, [next] {
            Defaults &defaults = Defaults::standard();
            defaults.setDouble(Prefs::size, next(defaults.doubleValue(Prefs::size, PrefDefault::size)));
        });
    };
    // qMin here and qMax below keep the stored size within the limits; at the largest size another
    // step writes the same value again.
    sizeItem(QStringLiteral("Make Text Bigger"), QStringLiteral("textBigger"),
             [](double size) { return qMin(PrefDefault::maxFontSize, size + 1); });
    sizeItem(QStringLiteral("Make Text Smaller"), QStringLiteral("textSmaller"),
             [](double size) { return qMax(PrefDefault::minFontSize, size - 1); });
    sizeItem(QStringLiteral("Make Text Normal Size"), QStringLiteral("textNormal"),
             [](double) { return double(PrefDefault::size); });
    m->addSeparator();
}

void MenuBar::buildNote()
{
    QMenu *m = menu(kNote);
    // One copy of the selected note's state decides every title and enabled state below, so they
    // agree with each other. noteChanged rebuilds the menu when it is out of date.
    const MenuModel::SelectedNote note = m_store.menu().note();
    const bool folderLibrary = m_store.menu().isFolder();
    command(m, QStringLiteral("Next Note"), QStringLiteral("next"));
    command(m, QStringLiteral("Previous Note"), QStringLiteral("prev"));
    m->addSeparator();
    command(m, QStringLiteral("Open in New Window"), QStringLiteral("openWindow"))
        ->setEnabled(note.exists && !note.locked);
    command(m, QStringLiteral("Show as Post-it"), QStringLiteral("postItSelected"))
        ->setEnabled(note.exists && !note.locked);
    command(m, QStringLiteral("Read"), QStringLiteral("read"))->setEnabled(note.article);
    m->addSeparator();
    // Pin and Unpin send the same command, as do the favourite, archive and lock pairs below: only
    // the title follows the note's state.
    command(m, note.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"), QStringLiteral("pin"));
    command(m, note.favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
            QStringLiteral("favoriteSelected"))
        ->setEnabled(note.exists);
    command(m, QStringLiteral("Add Tag…"), QStringLiteral("addTagSelected"))->setEnabled(note.exists);
    // Moving needs both a folder library and a selected note. Archive below is the reverse case,
    // enabled only outside a folder library.
    command(m, QStringLiteral("Move To…"), QStringLiteral("moveSelected"))->setEnabled(folderLibrary && note.exists);
    command(m, QStringLiteral("Rename File…"), QStringLiteral("renameFileSelected"))->setEnabled(note.hasFile);
    command(m, QStringLiteral("Duplicate"), QStringLiteral("duplicate"));
    command(m, QStringLiteral("Copy Link to Note"), QStringLiteral("copyLink"))->setEnabled(note.exists);
    m->addSeparator();
    command(m, note.archived ? QStringLiteral("Unarchive") : QStringLiteral("Archive"), QStringLiteral("archive"))
        ->setEnabled(!folderLibrary);
    if (note.trashed) {
        // Made without command(), so Restore has no keys, carries no data and isn't tested with
        // isBuilt(). It takes the place of Move to Trash for a note already there.
        QAction *restore = m->addAction(QStringLiteral("Restore"));
        connect(restore, &QAction::triggered, this, [] { sendCommand(QStringLiteral("restore")); });
    } else {
        command(m, QStringLiteral("Move to Trash"), QStringLiteral("trash"));
    }
    m->addSeparator();
    command(m, note.locked ? QStringLiteral("Lock or Unlock") : QStringLiteral("Lock Note…"),
            QStringLiteral("toggleLock"));
    command(m, QStringLiteral("Lock All Notes Now"), QStringLiteral("lockAll"));
    m->addSeparator();
    command(m, QStringLiteral("Note Info"), QStringLiteral("info"));
    if (note.shared)
        command(m, QStringLiteral("Show Changes"), QStringLiteral("changes"));
    command(m, QStringLiteral("Show in Files"), QStringLiteral("reveal"))->setEnabled(folderLibrary);
}

void MenuBar::buildPlugins()
{
    QMenu *m = menu(kPlugins);
    // The items come from the plug-in host. The callback opens the plug-in settings through
    // perform(), so the handler may be registered or replaced after this menu was built.
    PluginMenus::fillPluginsMenu(m, PluginHost::shared(), [this] { perform(Operation::pluginSettings); });
}

// The part before the colon tells the kinds apart and is cut off: five characters for "note:",
// seven for "folder:", and five for any other key, which is treated as a file path. So
// "folder:/a/Work.old/" gives "Work.old", where a file path ending in "Plan.md" gives "Plan".
QString MenuBar::favoriteTitle(const QString &key, const NoteStore &store)
{
    if (key.startsWith(QLatin1String("note:"))) {
        // A malformed id parses to a null QUuid. That and a note the store can't find both end in
        // the plain title "Note", so the item still has something to show.
        const QUuid id(QStringView(key).mid(5));
        if (!id.isNull())
            if (const auto n = store.note(id))
                return n->title();
        return QStringLiteral("Note");
    }
    if (key.startsWith(QLatin1String("folder:")))
        return menuLastComponent(key.mid(7)); // a folder's name is all of it, dots included
    return withoutExtension(menuLastComponent(key.mid(5)));
}

void MenuBar::buildGo()
{
    QMenu *m = menu(kGo);
    command(m, QStringLiteral("Next Pane"), QStringLiteral("focusNext"));
    command(m, QStringLiteral("Previous Pane"), QStringLiteral("focusPrev"));
    command(m, QStringLiteral("Sidebar"), QStringLiteral("focusSidebar"));
    command(m, QStringLiteral("Note List"), QStringLiteral("focusList"));
    command(m, QStringLiteral("Editor"), QStringLiteral("focusEditor"));
    command(m, QStringLiteral("Search in List"), QStringLiteral("focusSearch"));
    m->addSeparator();
    command(m, QStringLiteral("Back"), QStringLiteral("back"));
    command(m, QStringLiteral("Forward"), QStringLiteral("forward"));
    command(m, QStringLiteral("Enclosing Folder"), QStringLiteral("upFolder"))->setEnabled(m_store.menu().isFolder());
    section(m, QStringLiteral("Locations"));
    for (const QString &folder : m_store.menu().recentFolders()) {
        QAction *a = m->addAction(Mnemonics::literal(menuLastComponent(folder)));
        connect(a, &QAction::triggered, this, [this, folder] { m_store.openFolder(folder); });
    }
    operation(m, QStringLiteral("Add Location…"), Operation::openLibraryFolder);
    // Favourites that are gone are left out before the limit of nine is applied, so they don't use
    // up places.
    QStringList shown;
    for (const QString &key : m_store.menu().favorites())
        if (!m_store.favoriteKeys().isGone(key) && shown.size() < 9)
            shown << key;
    // Leaves before the separator and heading are added, so no empty Favorites section appears.
    if (shown.isEmpty())
        return;
    m->addSeparator();
    section(m, QStringLiteral("Favorites"));
    // The number is the place among the favourites shown, not in the stored list: if the second of
    // three is gone, the third becomes favoriteIndex:1.
    for (int i = 0; i < shown.size(); ++i)
        command(m, favoriteTitle(shown.at(i), m_store), QStringLiteral("favoriteIndex:%1").arg(i));
}

QString MenuBar::website()
{
    return QStringLiteral("https://tobu.app");
}

void MenuBar::buildHelp()
{
    QMenu *m = menu(kHelp);
    const struct
    {
        const char *title;
        const char *path;
    } links[] = {{"Tobu Website", ""}, {"Support", "/support"}, {"Privacy Policy", "/privacy"}};
    for (const auto &link : links) {
        // The address is put together while building and copied into the connection, since the
        // table of links ends with this function.
        const QUrl url(website() + QString::fromUtf8(link.path));
        connect(m->addAction(QString::fromUtf8(link.title)), &QAction::triggered, this,
                [url] { QDesktopServices::openUrl(url); });
    }
    m->addSeparator();
    operation(m, QStringLiteral("Acknowledgements"), Operation::acknowledgements);
    operation(m, QStringLiteral("Keyboard Shortcuts"), Operation::shortcutsWindow, QStringLiteral("showShortcuts"));
    m->addSeparator();
    operation(m, QStringLiteral("Skills…"), Operation::skills);
    command(m, QStringLiteral("Restart Onboarding"), QStringLiteral("restartOnboarding"));
    // Qt flips the tick itself when the item is chosen. The lasting state is m_tipsShown, reported
    // through setTipsShown(), and each rebuild sets the tick from it again; without a handler the
    // item is shown unticked.
    QAction *tips = operation(m, QStringLiteral("Show Tips"), Operation::toggleTips);
    tips->setCheckable(true);
    tips->setChecked(m_tipsShown && hasHandler(Operation::toggleTips));
    m->addSeparator();
    operation(m, QStringLiteral("Install Command Line Tool…"), Operation::installCommandLineTool);
    operation(m, QStringLiteral("About Tobu"), Operation::about)->setMenuRole(QAction::AboutRole);
    // Nothing at all when this build has no update feed.
    UpdateCommands::addTo(m, m_updates ? *m_updates : Updates::shared());
}

// Only the address is kept and it is used at every rebuild of Help, so the object must outlive
// this menu bar or be replaced through another call first.
void MenuBar::setUpdates(Updates &updates)
{
    m_updates = &updates;
    scheduleRebuild(Help);
}
