// The main window's command dispatcher: app-level commands, commands with an argument, the
// history moves, sections, the fixed names and the commands on the selected or marked notes.
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include "coach/Coach.h"
#include "cooking/CookingView.h"
#include "editor/EditorColumn.h"
#include "editor/EditorPane.h"
#include "editor/EditorView.h"
#include "editor/FindBar.h"
#include "editor/MarkdownTextView.h"
#include "keyboard/KeyLayer.h"
#include "kitchen/Recipe.h"
#include "kitchen/ShoppingList.h"
#include "list/NoteListHeader.h"
#include "list/NoteListView.h"
#include "notes/Article.h"
#include "notes/LockManager.h"
#include "notes/TagParser.h"
#include "platform/Platform.h"
#include "platform/TimingFile.h"
#include "plugins/PluginUIState.h"
#include "sidebar/SidebarView.h"
#include "store/Favorites.h"
#include "store/LibraryPaths.h"
#include "store/NoteStore.h"
#include "ui/SwipeMonitor.h"
#include "viewpages/ShownPage.h"
#include "window/ContentView.h"

namespace {

// The rest of a command after its prefix, when it has that prefix.
std::optional<QString> argument(const QString &name, QLatin1StringView prefix)
{
    // The prefix alone still counts as a match: "tag:" gives an empty string, not nullopt, so a
    // caller that needs a value has to check for one. "section:3" gives "3".
    if (!name.startsWith(prefix))
        return std::nullopt;
    return name.mid(prefix.size());
}

// Reads a whole number with an optional sign. Negative values come through, so callers check the
// range themselves.
std::optional<int> integer(const QString &text)
{
    // The pattern refuses stray text and spaces before toInt sees them. Digits alone are not
    // enough: "99999999999" matches but does not fit an int, so ok turns false and the result is
    // nullopt.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// QUuid::fromString gives the null id for text it cannot read, so unreadable text and the null id
// itself both end as nullopt.
std::optional<QUuid> noteID(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

// Writes an id in the form used inside commands such as "addTag:" and "renameFile:"; noteID reads
// it back whatever its letter case.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Tries the handlers in a fixed order: app commands, commands with an argument, sections, fixed
// names, and last the commands on notes. The first to claim a name ends the search, and a name
// that none of them knows passes without any effect.
void ContentView::handleCommand(const QString &name, CommandOrigin origin)
{
    // A plug-in page is taken down before the command runs, so that a command that navigates does
    // not do its work underneath it.
    if (PluginUIState::navigates(name) && PluginUIState::shared().page())
        PluginUIState::shared().setPage(std::nullopt);
    // Both return true for a name they recognise, even when they could not act on it, so such a
    // name is never tried again further down.
    if (handleAppCommand(name) || handleArgumentCommand(name, origin))
        return;
    // A rest that is no number, as in "section:abc", does not enter this branch and goes on to the
    // names below.
    if (const auto rest = argument(name, QLatin1StringView("section:")); rest && integer(*rest)) {
        const int n = *integer(*rest);
        const QList<SidebarItem> items = m_feed->libraryItems();
        // The index counts from zero in the library's current items. With five items "section:5"
        // selects nothing, though the columns are still brought back below.
        if (n >= 0 && n < items.size())
            setSidebar(items.at(n));
        if (m_state.columns == Columns::detailOnly)
            setColumns(Columns::all);
        return;
    }
    if (name == QLatin1String("new")) {
        newNote();
    } else if (name == QLatin1String("newShoppingList")) {
        newNoteFromTemplate(ShoppingList::newNoteText());
    } else if (name == QLatin1String("newRecipe")) {
        newNoteFromTemplate(Recipe::templateText());
    } else if (name == QLatin1String("next")) {
        stepSelection(1);
    } else if (name == QLatin1String("prev")) {
        stepSelection(-1);
    } else if (name == QLatin1String("swipeHide")) {
        swipe(false);
    } else if (name == QLatin1String("swipeReveal")) {
        swipe(true);
    } else if (name == QLatin1String("layout1")) {
        setColumns(Columns::all);
    } else if (name == QLatin1String("layout2")) {
        setColumns(Columns::doubleColumn);
    } else if (name == QLatin1String("layout3")) {
        setColumns(Columns::detailOnly);
    } else if (name == QLatin1String("focusList")) {
        focusList();
    } else if (name == QLatin1String("focusSearch")) {
        // The list's own search field; "search" opens the command bar.
        if (m_state.columns == Columns::detailOnly)
            setColumns(Columns::doubleColumn);
        // The target is set before applyListFocus, which is given none of its own.
        setListFocus(ListFocus::search);
        applyListFocus();
        m_list->header()->searchField()->selectAll();
    } else if (name == QLatin1String("lockAll")) {
        LockManager::shared().lockAll();
    } else if (name == QLatin1String("focusSidebar")) {
        focusColumn(0);
    } else if (name == QLatin1String("focusNext")) {
        TimingFile::markInteraction(QStringLiteral("focusNext"));
        cycleFocus(1);
    } else if (name == QLatin1String("focusPrev")) {
        cycleFocus(-1);
    } else if (name == QLatin1String("focusEditor")) {
        focusEditor();
    } else if (m_state.selection) {
        // From here on a selected note is required; without a selection the command is dropped.
        static const QStringList bulk = {QStringLiteral("trash"), QStringLiteral("pin"), QStringLiteral("archive")};
        // Two or more marks turn these three names into bulk commands, and the marks are cleared
        // afterwards. With a single mark, or any other name, the command goes to the selected note
        // alone.
        if (m_state.marked.size() >= 2 && bulk.contains(name)) {
            bulkAction(name);
            setMarked({});
            return;
        }
        selectedNoteCommand(name, *m_state.selection);
    }
}

// Carries out a command on the given note, which need not be the selected one: handleNoteAction
// passes the id of the note it was called for. True means the name is known, not that something
// changed; false means an unknown name or no store.
bool ContentView::selectedNoteCommand(const QString &name, const QUuid &id)
{
    if (!m_store)
        return false;
    // The lookup can come back empty, so the branches that read the note's own fields test record
    // first, while the others pass on just the id.
    const auto record = m_store->note(id);
    if (name == QLatin1String("pin")) {
        m_store->togglePin(id);
    } else if (name == QLatin1String("archive")) {
        m_store->toggleArchive(id);
    } else if (name == QLatin1String("trash")) {
        m_store->trash(id);
    } else if (name == QLatin1String("restore")) {
        m_store->restore(id);
    } else if (name == QLatin1String("openWindow")) {
        emit handOff(HandOff::noteWindow, id);
    } else if (name == QLatin1String("postItSelected")) {
        emit handOff(HandOff::postIt, id);
    } else if (name == QLatin1String("addTagSelected")) {
        // Goes back through handleCommand with the id written out, so the prompt is opened for
        // this one note even while others are marked.
        handleCommand(QStringLiteral("addTag:") + idText(id));
    } else if (name == QLatin1String("renameFileSelected")) {
        handleCommand(QStringLiteral("renameFile:") + idText(id));
    } else if (name == QLatin1String("favoriteSelected")) {
        if (record) {
            // Favourites are held by key, not by id. The new state is the opposite of whether the
            // key is present now, which makes this a toggle.
            const QString key = m_store->favoriteKeys().key(*record);
            m_store->favoriteKeys().set(key, !m_store->favoriteKeys().contains(key));
        }
    } else if (name == QLatin1String("copyLink")) {
        if (record) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QStringLiteral("[[") + record->title() + QStringLiteral("]]"));
        }
    } else if (name == QLatin1String("duplicate")) {
        // The selection moves to the copy only when one was made; otherwise it stays on the
        // original.
        if (const auto copy = m_store->duplicate(id))
            setSelection(copy->id());
    } else if (name == QLatin1String("export")) {
        emit handOff(HandOff::exportNote, id);
    } else if (name == QLatin1String("exportHTML")) {
        emit handOff(HandOff::exportHTML, id);
    } else if (name == QLatin1String("print")) {
        emit handOff(HandOff::print, id);
    } else if (name == QLatin1String("reveal")) {
        emit handOff(HandOff::reveal, id);
    } else if (name == QLatin1String("info")) {
        m_state.showInfo = !m_state.showInfo;
        emit panelsChanged();
    } else if (name == QLatin1String("cook")) {
        // A locked note is turned down here even when it is a recipe.
        if (record && Recipe::isRecipe(*record) && !record->isLocked()) {
            auto *cooking = new CookingView(*m_store, id, window());
            // Nothing here keeps the pointer, so the view deletes itself on closing; without this
            // it would stay in memory as a child of the window until the window goes.
            cooking->setAttribute(Qt::WA_DeleteOnClose);
            cooking->open();
        }
    } else if (name == QLatin1String("changes")) {
        m_state.showChanges = !m_state.showChanges;
        emit panelsChanged();
    } else if (name == QLatin1String("toggleLock")) {
        if (record) {
            // A note can be locked and unlocked at once: isLocked says that it carries a lock,
            // isUnlocked that the lock is open at present. An open lock is closed with lockAll,
            // which takes no note and so is not limited to this one; a closed lock is opened; a
            // note with no lock gets one.
            LockManager &locks = LockManager::shared();
            if (record->isLocked() && locks.isUnlocked(id))
                locks.lockAll();
            else if (record->isLocked())
                locks.unlock(*record);
            else
                locks.lock(*record);
        }
    } else {
        return false;
    }
    return true;
}

// Applies trash, pin or archive to the marked notes. The caller clears the marks afterwards, so
// this method leaves them alone.
void ContentView::bulkAction(const QString &name)
{
    if (!m_store)
        return;
    // The notes are gathered as copies first, so the toggles below do not change the store's list
    // while it is being walked. A marked id that is not among the store's notes drops out here.
    QList<Note> collected;
    for (const Note &n : m_store->notes())
        if (m_state.marked.contains(n.id()))
            collected << n;
    if (name == QLatin1String("trash")) {
        // Walks a copy of the set, so the loop stays valid should trashing a note change the
        // marks.
        for (const QUuid &id : QSet<QUuid>(m_state.marked))
            m_store->trash(id);
    } else if (name == QLatin1String("pin")) {
        // A mixed group is pinned as a whole, and only a group already pinned throughout is
        // unpinned. With two of three notes pinned, the first run toggles just the third; a second
        // run finds all three pinned and toggles each of them.
        const bool allPinned
            = std::all_of(collected.cbegin(), collected.cend(), [](const Note &n) { return n.pinned(); });
        for (const Note &n : std::as_const(collected))
            if (allPinned || !n.pinned())
                m_store->togglePin(n.id());
    } else if (name == QLatin1String("archive")) {
        // Archiving several notes never takes one out of the archive.
        for (const Note &n : std::as_const(collected))
            if (!n.archived())
                m_store->toggleArchive(n.id());
    }
}

// Both directions step through the three layouts and wrap round. Hiding goes all, doubleColumn,
// detailOnly and back to all; revealing goes the opposite way, so from all it lands on detailOnly.
void ContentView::swipe(bool reveal)
{
    if (!reveal) {
        SwipeMonitor &monitor = SwipeMonitor::shared();
        // A note hovered in the list is preferred to one hovered in the editor. If it is an
        // article, hiding opens the reader and leaves the columns as they are.
        const auto hovered = monitor.hoveredListNoteID ? monitor.hoveredListNoteID : monitor.hoveredEditorNoteID;
        if (hovered && m_store)
            if (const auto note = m_store->note(*hovered); note && Article::isArticle(*note)) {
                emit handOff(HandOff::reader, *hovered);
                return;
            }
        switch (m_state.columns) {
        case Columns::doubleColumn: setColumns(Columns::detailOnly); break;
        case Columns::detailOnly: setColumns(Columns::all); break;
        default: setColumns(Columns::doubleColumn); break;
        }
        return;
    }
    switch (m_state.columns) {
    case Columns::detailOnly: setColumns(Columns::doubleColumn); break;
    case Columns::doubleColumn: setColumns(Columns::all); break;
    default: setColumns(Columns::detailOnly); break;
    }
}

// Starts a note suited to the current section, so that it has a place in the list on show: the
// section decides its first text, its folder, or a move to another section.
void ContentView::newNote()
{
    if (!m_store)
        return;
    // The scope is only the starting value here: an open folder section replaces it below.
    // newNoteFromTemplate ranks them the other way, with the scope ahead of the folder.
    const QString scoped = m_state.scope.value_or(QString());
    QString text = QStringLiteral("# ");
    QString folder = scoped;
    switch (m_state.sidebar.kind()) {
    case SidebarItem::tag: text = QStringLiteral("# \n\n") + TagParser::literal(m_state.sidebar.text()); break;
    case SidebarItem::folder: folder = m_state.sidebar.text(); break;
    case SidebarItem::todo: text = QStringLiteral("# \n\n- [ ] "); break;
    // A new note is neither archived nor in the trash, so these two sections would not show it;
    // the window moves to the plain notes first.
    case SidebarItem::archive:
    case SidebarItem::trash: setSidebar(SidebarItem(SidebarItem::notes)); break;
    default: break;
    }
    // A search left in place could filter out the new note.
    setSearch(QString());
    const Note note = m_store->create(text, folder);
    setSelection(note.id());
    raiseFocus(true);
}

// Unlike newNote, this keeps the section and the text it was given, and it ends with the
// selection, without raising the focus.
void ContentView::newNoteFromTemplate(const QString &text)
{
    if (!m_store)
        return;
    setSearch(QString());
    const QString folder = m_state.scope ? *m_state.scope
        : m_state.sidebar.isFolder()     ? m_state.sidebar.text()
                                         : QString();
    const Note note = m_store->create(text, folder);
    setSelection(note.id());
}

// True means that the name belongs here, even when there was no store, selection or matching
// section to act on; false lets handleCommand try the next handler.
bool ContentView::handleAppCommand(const QString &name)
{
    if (name == QLatin1String("quickOpen")) {
        // The query is set before the panel is shown, because setShowQuickOpen sends both out
        // together. "quickOpen" toggles the panel, while "search" and "quickReminder" leave it
        // open.
        m_state.quickOpenQuery.clear();
        setShowQuickOpen(!m_state.showQuickOpen);
    } else if (name == QLatin1String("search")) {
        m_state.quickOpenQuery.clear();
        setShowQuickOpen(true);
    } else if (name == QLatin1String("quickReminder")) {
        m_state.quickOpenQuery = QStringLiteral("remind me ");
        setShowQuickOpen(true);
    } else if (name == QLatin1String("showShortcuts")) {
        emit handOff(HandOff::shortcuts, std::nullopt);
    } else if (name == QLatin1String("restartOnboarding")) {
        // The welcome note to practise on, found or written, with every lesson to come again.
        if (m_store) {
            const QUuid welcome = Coach::shared().meetVell(*m_store);
            setSearch(QString());
            openNote(welcome);
        }
    } else if (name == QLatin1String("read")) {
        if (m_state.selection && m_store)
            if (const auto note = m_store->note(*m_state.selection); note && !note->isLocked())
                emit handOff(HandOff::reader, *m_state.selection);
    } else if (name == QLatin1String("goInbox")) {
        if (m_store) {
            openNote(m_store->inboxNote(std::nullopt));
            focusList();
        }
    } else if (name == QLatin1String("goHome")) {
        setSearch(QString());
        // In a folder library home is the root, written as a folder with an empty path.
        setSidebar(m_feed->isFolderLibrary() ? SidebarItem::makeFolder(QString()) : SidebarItem(SidebarItem::notes));
        focusList();
    } else if (name == QLatin1String("revealInTree")) {
        revealInTree();
    } else if (const auto tag = argument(name, QLatin1StringView("tag:"))) {
        setSearch(QString());
        setSidebar(SidebarItem::makeTag(*tag));
        focusList();
    } else if (const auto place = argument(name, QLatin1StringView("go:"))) {
        static const QList<std::pair<QString, SidebarItem::Kind>> table
            = {{QStringLiteral("todo"), SidebarItem::todo},       {QStringLiteral("notes"), SidebarItem::notes},
               {QStringLiteral("recent"), SidebarItem::recent},   {QStringLiteral("reading"), SidebarItem::reading},
               {QStringLiteral("archive"), SidebarItem::archive}, {QStringLiteral("trash"), SidebarItem::trash}};
        const auto row = std::find_if(table.cbegin(), table.cend(), [&](const auto &r) { return r.first == *place; });
        // An unknown word and a section that this library does not offer end alike, with a beep.
        // Returning true keeps the name from the later handlers.
        if (row == table.cend() || !m_feed->libraryItems().contains(SidebarItem(row->second))) {
            Platform::beep();
            return true;
        }
        setSearch(QString());
        // Asking for the to-dos while already there, with a to-do tag set, goes on to that tag's
        // own section instead of showing the same one again.
        if (row->second == SidebarItem::todo && m_state.sidebar.kind() == SidebarItem::todo && m_state.todoTag)
            setSidebar(SidebarItem::makeTag(*m_state.todoTag));
        else
            setSidebar(SidebarItem(row->second));
        focusList();
    } else {
        return false;
    }
    return true;
}

std::optional<QString> ContentView::folderArgument(const QString &path) const
{
    // Folder paths come from rows and menus, and from plug-ins: only the library's own are taken.
    if (!m_feed->isFolderLibrary())
        return std::nullopt;
    // The empty path is the root and needs no lookup. Any other path must be listed among the
    // subfolders of its parent: "a/b" passes only if the subfolders of "a" include "a/b".
    if (path.isEmpty() || m_feed->subfolders(LibraryPaths::parentPart(path)).contains(path))
        return path;
    qWarning().noquote() << QStringLiteral("[Vell] command refused: no folder ") + path;
    return std::nullopt;
}

// Uses the same threshold of two as the bulk commands, so a single mark gives way to the
// selection. The marked ids come in no fixed order, and the list can be empty, which callers have
// to check.
QList<QUuid> ContentView::markedOrSelected() const
{
    if (m_state.marked.size() >= 2)
        return QList<QUuid>(m_state.marked.cbegin(), m_state.marked.cend());
    if (m_state.selection)
        return {*m_state.selection};
    return {};
}

bool ContentView::handleArgumentCommand(const QString &name, CommandOrigin origin)
{
    const bool folderLibrary = m_feed->isFolderLibrary();
    if (const auto path = argument(name, QLatin1StringView("openFolder:"))) {
        if (const auto folder = folderArgument(*path)) {
            setSearch(QString());
            setSidebar(SidebarItem::makeFolder(*folder));
        }
        return true;
    }
    if (name == QLatin1String("locBack") || name == QLatin1String("back")) {
        navigateHistory(true);
        return true;
    }
    if (name == QLatin1String("locForward") || name == QLatin1String("forward")) {
        navigateHistory(false);
        return true;
    }
    // An unreadable id leaves the name unclaimed. With a good id the command is claimed in every
    // library, but the picker opens only in a folder library.
    if (const auto rest = argument(name, QLatin1StringView("moveNote:")); rest && noteID(*rest)) {
        if (folderLibrary)
            openFolderPicker({*noteID(*rest)});
        return true;
    }
    if (name == QLatin1String("moveMarked") || name == QLatin1String("moveSelected")) {
        const QList<QUuid> ids = markedOrSelected();
        if (folderLibrary && !ids.isEmpty())
            openFolderPicker(ids);
        return true;
    }
    if (name == QLatin1String("clearScope")) {
        // The state is cleared first, since the sidebar is handed that same value on the next
        // line.
        m_state.scope.reset();
        m_sidebarView->setScope(m_state.scope);
        refreshList();
        return true;
    }
    if (name == QLatin1String("upFolder")) {
        // From "a/b" this moves to "a". At the root there is nowhere further up, so the command is
        // claimed and nothing moves.
        if (m_state.sidebar.isFolder() && !m_state.sidebar.text().isEmpty())
            setSidebar(SidebarItem::makeFolder(LibraryPaths::parentPart(m_state.sidebar.text())));
        return true;
    }
    if (name == QLatin1String("newFolder") || name.startsWith(QLatin1String("newFolderIn:"))) {
        if (!folderLibrary)
            return true;
        // Without a given parent the new folder goes into the open folder, or into the root when
        // another section is open. A parent named in the command must pass folderArgument, and a
        // refused one opens no prompt.
        QString parent = m_state.sidebar.isFolder() ? m_state.sidebar.text() : QString();
        if (const auto given = argument(name, QLatin1StringView("newFolderIn:"))) {
            const auto checked = folderArgument(*given);
            if (!checked)
                return true;
            parent = *checked;
        }
        openPrompt({Prompt::newFolder, parent, {}}, QStringLiteral("New Folder"));
        return true;
    }
    if (const auto path = argument(name, QLatin1StringView("renameFolder:"))) {
        // The root passes folderArgument as an empty path, so it is excluded here: it has no name
        // within the library to change.
        if (const auto folder = folderArgument(*path); folder && !folder->isEmpty())
            openPrompt({Prompt::renameFolder, *folder, {}}, LibraryPaths::lastComponent(*folder));
        return true;
    }
    if (const auto rest = argument(name, QLatin1StringView("renameFolderTo:"))) {
        // The first line break parts the folder's path from its new name: "Work/Old", a line break
        // and "New" rename "Work/Old" to "New". Without a line break the command is not claimed.
        const qsizetype lf = rest->indexOf(u'\n');
        if (lf < 0)
            return false;
        if (const auto folder = folderArgument(rest->left(lf)); folder && !folder->isEmpty())
            renameFolder(*folder, rest->mid(lf + 1));
        return true;
    }
    if (name == QLatin1String("saveArticle") || name == QLatin1String("saveRecipe")) {
        const QString pasted = QGuiApplication::clipboard()->text().trimmed();
        // The prompt is filled in only when the clipboard text starts like a web address; anything
        // else leaves it empty for the user to type in.
        const bool link = pasted.startsWith(QLatin1String("http://")) || pasted.startsWith(QLatin1String("https://"));
        openPrompt({name == QLatin1String("saveRecipe") ? Prompt::saveRecipe : Prompt::saveArticle, {}, {}},
                   link ? pasted : QString());
        return true;
    }
    if (name == QLatin1String("addTagMarked") || name.startsWith(QLatin1String("addTag:"))) {
        const auto given = argument(name, QLatin1StringView("addTag:"));
        // A readable id names the single note to tag. Otherwise the command falls back to the
        // marked notes or the selected one.
        const auto id = given ? noteID(*given) : std::nullopt;
        const QList<QUuid> ids = id ? QList<QUuid>{*id} : markedOrSelected();
        if (!ids.isEmpty())
            openPrompt({Prompt::addTag, {}, ids}, QString());
        return true;
    }
    if (const auto rest = argument(name, QLatin1StringView("renameFile:")); rest && noteID(*rest)) {
        const QUuid id = *noteID(*rest);
        QString text;
        // The prompt offers the file name without its last suffix, so "plan.v2.md" becomes
        // "plan.v2". A note without a file gets an empty field.
        if (m_store)
            if (const auto note = m_store->note(id); note && note->fileURL())
                text = QFileInfo(*note->fileURL()).completeBaseName();
        openPrompt({Prompt::renameFile, {}, {id}}, text);
        return true;
    }
    if (const auto rest = argument(name, QLatin1StringView("favoriteIndex:")); rest && integer(*rest)) {
        if (!m_store)
            return true;
        // Positions count only the favourites that are not gone. With keys A, B and C where B is
        // gone, index 1 opens C.
        QStringList live;
        for (const QString &key : m_store->favorites())
            if (!m_store->favoriteKeys().isGone(key))
                live << key;
        const int n = *integer(*rest);
        if (n >= 0 && n < live.size())
            openFavorite(live.at(n));
        return true;
    }
    if (const auto key = argument(name, QLatin1StringView("favorite:"))) {
        // A favourite named by a plug-in or another outside caller must be one the user made.
        if (origin != CommandOrigin::app && (!m_store || !m_store->favoriteKeys().contains(*key))) {
            qWarning().noquote() << QStringLiteral("[Vell] command refused: not a favourite");
            return true;
        }
        openFavorite(*key);
        return true;
    }
    return false;
}

void ContentView::revealInTree()
{
    const auto note = m_state.selection && m_store ? m_store->note(*m_state.selection) : std::nullopt;
    if (!note || !m_feed->isFolderLibrary()) {
        Platform::beep();
        return;
    }
    // Skipping empty parts makes a note in the root give no parts at all, where a plain split
    // would give one empty part.
    const QStringList parts = note->folderPath().split(u'/', Qt::SkipEmptyParts);
    const qsizetype n = parts.size();
    setSearch(QString());
    // The list is opened two levels above the note's folder, so that both the parent and the
    // folder can be pointed out in the tree. For "a/b/c" it opens "a", and the paths are "a/b" and
    // then "a/b/c"; for "a/b" it opens the root.
    setSidebar(SidebarItem::makeFolder(n <= 2 ? QString() : parts.mid(0, n - 2).join(u'/')));
    focusList();
    QStringList paths;
    if (n >= 2)
        paths << parts.mid(0, n - 1).join(u'/');
    if (n >= 1)
        paths << parts.join(u'/');
    const QUuid id = note->id();
    // Sent later, after the section change made above. The paths and the id are captured by value
    // because these locals are gone by then.
    later([paths, id] { emit CommandBus::shared().vellRevealInTree(paths, id); });
}

void ContentView::openFavorite(const QString &key)
{
    if (!m_store)
        return;
    if (m_state.columns == Columns::detailOnly)
        setColumns(Columns::doubleColumn);
    if (const auto rest = argument(key, QLatin1StringView("note:"))) {
        const auto id = noteID(*rest);
        if (!id)
            return;
        // Opened where it is: in the open library when it has the note, else in the built-in
        // library when that holds it; a key that names neither changes nothing.
        if (!m_store->note(*id)) {
            if (m_store->library().kind() == NoteStore::Library::builtIn || !m_store->builtInHolds(*id))
                return;
            m_store->switchToBuiltIn();
        }
        // openNote looks the id up again, so any switch of library has to come before it.
        openNote(*id);
        return;
    }
    const bool folderKey = key.startsWith(QLatin1String("folder:"));
    // Seven is the length of "folder:". Any other key that gets this far loses its first five
    // characters, and the rest is taken as the path of a file.
    const QString path = key.mid(folderKey ? 7 : 5);
    const auto root = m_store->library().folderURL();
    // The added slash keeps a sibling with a longer name from matching: with the root "/notes",
    // the path "/notes-old/a" is outside. A library without a folder counts everything as outside.
    const bool outside = !root || (path != *root && !path.startsWith(*root + u'/'));
    if (outside) {
        if (folderKey) {
            m_store->openFolder(path);
        } else {
            // Noted before openFolder, so the path is already in place while that call runs. The
            // folder opened is the one that holds the file.
            m_state.pendingFilePath = path;
            m_store->openFolder(QFileInfo(path).absolutePath());
        }
        return;
    }
    setSearch(QString());
    if (folderKey) {
        setSidebar(SidebarItem::makeFolder(LibraryPaths::relPath(path, *root)));
        return;
    }
    // Only an exact match of the path finds the note. The section is changed before the selection,
    // so the note's own folder is on show when it is selected.
    for (const Note &n : m_store->notes())
        if (n.fileURL() && *n.fileURL() == path) {
            setSidebar(SidebarItem::makeFolder(n.folderPath()));
            setSelection(n.id());
            return;
        }
}

bool ContentView::performFormat(const QString &selector)
{
    // Formatting applies only to the editor that has the keyboard; with none focused the result is
    // false.
    MarkdownTextView *editor = KeyLayer::focusedEditor();
    return editor && editor->perform(selector);
}

void ContentView::findInNote(int action)
{
    EditorView *editor = m_editor->pane()->editor();
    // Searching needs the text editor as the pane's current view and a note in it.
    if (!editor || m_editor->pane()->currentView() != editor || !m_editor->noteID())
        return;
    // Action 1 only shows the bar. Other values search, opening the bar first if it is closed, and
    // stop there when its field is empty.
    if (action == 1 || !m_findBar->isVisible()) {
        placeOverlays();
        m_findBar->showFor(editor);
        // Find Next with the bar closed steps on from the last search at once.
        if (action == 1 || m_findBar->field()->text().isEmpty())
            return;
    }
    m_findBar->find(action == 3);
}

void ContentView::markAll()
{
    // Uses the list's own handling of Ctrl+A, so the command and the key press mark the same
    // notes.
    m_list->handleKey(Qt::Key_A, Qt::ControlModifier);
}

void ContentView::setShowQuickOpen(bool shown)
{
    m_state.showQuickOpen = shown;
    // Sent even when the flag has not changed, so a new query also reaches a panel that is already
    // open.
    emit quickOpenChanged(m_state.showQuickOpen, m_state.quickOpenQuery);
}
