// Moving around the main window: the keyboard between its columns, the selection through the
// list, back and forward through the places visited, and to a note wherever it lives.
#include <QApplication>
#include <QListView>

#include "editor/EditorColumn.h"
#include "keyboard/KeyLayer.h"
#include "list/NoteListView.h"
#include "platform/Platform.h"
#include "sidebar/SidebarView.h"
#include "store/NoteStore.h"
#include "window/ContentView.h"

// Columns are numbered 0 for the sidebar, 1 for the list and 2 for the editor. An editor with the
// keyboard outranks the recorded list focus, and the search field counts as the list.
int ContentView::currentColumn() const
{
    if (KeyLayer::focusedEditor())
        return 2;
    return m_state.listFocus == ListFocus::sidebar ? 0 : 1;
}

void ContentView::cycleFocus(int direction)
{
    // Adding 3 keeps the remainder from going negative: one step back from column 0 gives 2.
    const int c = (currentColumn() + direction + 3) % 3;
    if (c != 2) {
        focusColumn(c);
        return;
    }
    // The editor is a stop only if it shows a known note or the list has one to select. Otherwise
    // the step goes on to 0 when moving forward and 1 when moving back.
    const auto shown = editorNote();
    if ((shown && m_feed->note(*shown)) || firstListed())
        focusColumn(2);
    else
        focusColumn((direction + 5) % 3); // nothing to edit: past the editor
}

void ContentView::focusColumn(int column)
{
    if (column == 1) {
        if (m_state.columns == Columns::detailOnly)
            setColumns(Columns::doubleColumn);
        // The focus is set later, after any column change above.
        later([this] {
            setListFocus(ListFocus::list);
            applyListFocus();
        });
    } else if (column == 0) {
        if (m_state.columns != Columns::all)
            setColumns(Columns::all);
        later([this] {
            setListFocus(ListFocus::sidebar);
            applyListFocus();
        });
    } else {
        // Falls back to the first listed note, since focusEditor does nothing without a selection.
        if (!m_state.selection)
            setSelection(firstListed());
        focusEditor();
    }
}

void ContentView::focusList()
{
    if (m_state.columns == Columns::detailOnly)
        setColumns(Columns::doubleColumn);
    // The list takes the keyboard once what it shows has settled; should the focus not take,
    // the key routers still treat the list as focused.
    later(
        [this] {
            setListFocus(ListFocus::list);
            applyListFocus();
            // Checks once the focus change has had its turn. A text input that holds the keyboard
            // is left alone.
            later([this] {
                if (m_state.listFocus != ListFocus::list && !KeyLayer::isTextInput(QApplication::focusWidget()))
                    KeyRouter::setCurrent(ListFocus::list);
            });
        },
        2);
}

void ContentView::focusEditor()
{
    if (!m_state.selection)
        return;
    raiseFocus(false);
}

void ContentView::stepSelection(int direction)
{
    const QList<QUuid> list = listedIds();
    if (list.isEmpty())
        return;
    // The last position counts when a note is listed twice: in A, B, A, C a step forward from A
    // reaches C, where the first position would circle between A and B.
    int i = m_state.selection ? int(list.lastIndexOf(*m_state.selection)) : -1;
    // With no listed selection, stepping forward starts at the first note and stepping back at the
    // last. The bounds below stop at the ends without wrapping.
    if (i < 0)
        i = direction > 0 ? -1 : int(list.size());
    setSelection(list.at(qBound(0, i + direction, int(list.size()) - 1)));
}

// ---- Place history ----

void ContentView::schedulePlaceVisit()
{
    if (m_state.navigatingHistory)
        return;
    // recordPlace reads the state when it runs, so a section change and the selection that follows
    // it are seen together. It tests navigatingHistory again, as a history move may have begun
    // meanwhile.
    later([this] { recordPlace(); });
}

void ContentView::recordPlace()
{
    if (m_state.navigatingHistory)
        return;
    m_state.nav.visit(Place{m_state.sidebar, m_state.selection});
    m_list->setHeaderContext(m_state.scope, !m_state.nav.back().isEmpty(), !m_state.nav.forward().isEmpty());
}

bool ContentView::isPlaceUsable(const Place &place) const
{
    if (place.note && !m_feed->note(*place.note))
        return false;
    // The root needs no lookup; any other folder must still exist in the store.
    if (place.list.isFolder() && !place.list.text().isEmpty())
        return m_store && m_store->folders().contains(place.list.text());
    return true;
}

void ContentView::navigateHistory(bool back)
{
    const auto usable = [this](const Place &p) {
        return isPlaceUsable(p);
    };
    const auto place = back ? m_state.nav.goBack(usable) : m_state.nav.goForward(usable);
    m_list->setHeaderContext(m_state.scope, !m_state.nav.back().isEmpty(), !m_state.nav.forward().isEmpty());
    if (!place) {
        Platform::beep();
        return;
    }
    // Comes before the changes below, so that retracing a place is not recorded as a new visit.
    holdHistory();
    setSearch(QString());
    if (m_state.sidebar != place->list)
        setSidebar(place->list);
    if (place->note && place->note != m_state.selection)
        setSelection(place->note);
}

// ---- Showing and creating notes ----

void ContentView::handleNoteAction(const QUuid &id, const QString &name)
{
    static const QStringList own = {QStringLiteral("pin"),
                                    QStringLiteral("archive"),
                                    QStringLiteral("trash"),
                                    QStringLiteral("openWindow"),
                                    QStringLiteral("postItSelected"),
                                    QStringLiteral("copyLink"),
                                    QStringLiteral("favoriteSelected"),
                                    QStringLiteral("export"),
                                    QStringLiteral("reveal")};
    // These commands act on the given note without moving the selection. Any other name works
    // through the selection, so the note is opened first and the command follows later.
    if (own.contains(name)) {
        selectedNoteCommand(name, id);
        return;
    }
    openNote(id);
    later([this, name] { handleCommand(name); });
}

void ContentView::openNote(const QUuid &id)
{
    const auto note = m_feed->note(id);
    if (!note)
        return;
    // A note already listed keeps the current section and search. Otherwise its folder comes
    // first, then the trash, then the archive, so a note both trashed and archived opens in the
    // trash.
    if (!lists(id)) {
        setSearch(QString());
        if (!note->filePath.isEmpty() && m_feed->isFolderLibrary())
            setSidebar(SidebarItem::makeFolder(note->folderPath));
        else if (note->trashed)
            setSidebar(SidebarItem(SidebarItem::trash));
        else if (note->archived)
            setSidebar(SidebarItem(SidebarItem::archive));
        else
            setSidebar(SidebarItem(SidebarItem::notes));
    }
    setSelection(id);
}

void ContentView::newNoteTitled(const QString &title)
{
    if (!m_store)
        return;
    QString folder;
    // The open folder wins; failing that, a folder library uses the selected note's folder.
    if (m_state.sidebar.isFolder())
        folder = m_state.sidebar.text();
    else if (m_feed->isFolderLibrary() && m_state.selection)
        if (const auto note = m_store->note(*m_state.selection))
            folder = note->folderPath();
    const QString text = title.isEmpty() ? QStringLiteral("# ") : QStringLiteral("# ") + title + QStringLiteral("\n\n");
    const Note note = m_store->create(text, folder);
    openNote(note.id());
    raiseFocus(true);
}
