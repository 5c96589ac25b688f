#pragma once

#include <QSet>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "base/CommandBus.h"
#include "base/HandOff.h"
#include "base/LibraryFeed.h"
#include "base/MenuTarget.h"
#include "base/PlaceHistory.h"
#include "keyboard/KeyRouter.h"
#include "ui/WindowTheme.h"

class QSplitter;
class QStackedWidget;
class TodoListView;
class SidebarView;
class NoteListView;
class EditorColumn;
class NoteStore;
class PromptSheet;
class FolderPicker;
class FindBar;
class EditorToolbar;
class PinnedViewsStrip;
class PinnedViews;
class PluginPageView;
class QLabel;
class AfterPaint;
struct NoteMenuContext;

// The main window's root view: owns the window-level state (the sidebar's choice, the selected
// and marked notes, the search text, the folder scope, which column has the keyboard, the place
// history, the open prompt) and lays the window out as three columns: sidebar, note list and
// editor. It keeps no note data of its own: every list is read from the library feed when it is
// drawn, and notes change only through the note store. Commands reach it on the command bus.
class ContentView : public QWidget, public MenuTarget
{
    Q_OBJECT
public:
    using ListFocus = ::ListFocus;
    enum class Columns { all, doubleColumn, detailOnly, automatic };

    // The window's one kind of text prompt, and what confirming it does.
    struct Prompt
    {
        enum Kind { newFolder, renameFolder, renameFile, addTag, saveArticle, saveRecipe } kind = newFolder;
        QString path; // newFolder: the parent; renameFolder: the folder
        QList<QUuid> notes; // renameFile: one note; addTag: the notes
        QString title() const;
        QString confirmTitle() const;
        // What the field asks for, shown in it while it is empty.
        QString fieldPrompt() const;
    };

    using HandOff = ::HandOff;

    // The window-level state: what the sidebar chose, the selected and marked notes, the search,
    // the folder scope, which column has the keyboard, the place history and the open prompt.
    struct State
    {
        SidebarItem sidebar;
        std::optional<QUuid> selection;
        std::optional<QUuid> editorNote; // the note the editor shows while it catches up
        QSet<QUuid> marked;
        QString search;
        std::optional<QString> scope;
        std::optional<QString> todoTag; // the tag the to-do pane is narrowed to
        ListFocus listFocus = ListFocus::none;
        Columns columns = Columns::all;
        bool showInfo = false;
        bool showChanges = false;
        bool showQuickOpen = false;
        QString quickOpenQuery;
        std::optional<QString> keyHint;
        PlaceHistory nav;
        bool navigatingHistory = false;
        std::optional<QString> pendingFilePath;
        std::optional<Prompt> prompt;
        QString promptText;
        std::optional<QList<QUuid>> moving;
        std::optional<QString> savingArticle;
        qint64 focusToken = 0;
        WindowTheme theme;
    };

    // The panes and overlays the window made, each of which keeps its own work.
    struct Panes
    {
        SidebarView *sidebarView = nullptr;
        NoteListView *noteList = nullptr;
        // The to-do pane, shown in the list's place while To-Dos is chosen; none without a note store.
        TodoListView *todoList = nullptr;
        EditorColumn *editorColumn = nullptr;
        EditorToolbar *editorToolbar = nullptr;
        QSplitter *splitter = nullptr;
        PromptSheet *promptSheet = nullptr;
        FolderPicker *folderPicker = nullptr;
        FindBar *findBar = nullptr;
        QLabel *keyHintToast = nullptr;
    };

    explicit ContentView(LibraryFeed *feed, QWidget *parent = nullptr);
    ~ContentView() override;

    // First appearance: opens the folder root of a folder library, restores the last open note
    // and puts the keyboard in the list.
    void appear();
    // Runs `work` once, on the turn after the note list is first drawn with its notes (or drawn
    // empty once the library is in), so that what the first screen doesn't need waits for it; at
    // the latest after `fallbackMs` (a hidden window draws nothing).
    void whenListShown(std::function<void()> work, int fallbackMs);

    const State &state() const { return m_state; }
    const Panes &panes() const { return m_panes; }

    // ---- Changes of the window's state ----
    void setSidebar(const SidebarItem &item);
    void setSelection(const std::optional<QUuid> &id);
    void setMarked(const QSet<QUuid> &marked);
    void setSearch(const QString &text);
    void setShowQuickOpen(bool shown);
    QUndoStack *undoStack() override { return &m_undo; }
    NoteStore *store() const { return m_store; }

    // The notes the middle column lists now.
    QList<NoteRow> notes() const;

    // ---- Commands ----
    bool handleArgumentCommand(const QString &name, CommandOrigin origin = CommandOrigin::app);
    // Shows a note wherever it lives, and selects it.
    void openNote(const QUuid &id);
    // A new note headed by the title where the user works, the caret on its title.
    void newNoteTitled(const QString &title);
    // One action the command bar offers for a note: the note's own actions act on it directly;
    // any other selects it and reaches the dispatcher one turn later.
    void handleNoteAction(const QUuid &id, const QString &name);
    // Editing commands for the Markdown editor; false when it doesn't have the keyboard.
    bool performFormat(const QString &selector) override;
    // The find interface of the note shown: 1 shows it, 2 finds the next match, 3 the previous.
    void findInNote(int action) override;
    void markAll() override;

    // ---- Focus and selection moves ----
    int currentColumn() const;
    void focusColumn(int column);
    void focusList();
    void focusEditor();

    // ---- Prompts ----
    void cancelPrompt();
    void pickFolder(const QString &path);
    void closeFolderPicker();
    // Saving a web page as a note, from the address the user typed; the clipper answers with
    // `finishSaving`: the new note, or the reason it failed.
    void saveFromAddress(const QString &text, bool recipe);
    void finishSaving(const std::optional<QUuid> &note, bool recipe, const QString &error);
    void renameFolder(const QString &path, const QString &name);

    // The key under which the column widths are kept between launches.
    static QString columnWidthsKey() { return QStringLiteral("mainWindow.columnWidths"); }
    // Names of tags whose choice opens the to-do pane narrowed to them.
    static void setTagShowsTodos(const QString &tag, bool on);

signals:
    void handOff(ContentView::HandOff what, const std::optional<QUuid> &note);
    // The command bar's state: shown or not, and the text it opens with.
    void quickOpenChanged(bool shown, const QString &query);
    // The note info or changes panel of the editor opened or closed.
    void panelsChanged();
    // A web page to save as an article or a recipe.
    void saveRequested(const QUrl &address, bool recipe);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Commands, moves, history and prompts the window runs itself, from the command bus and its
    // own columns.
    std::optional<QUuid> editorNote() const { return m_state.editorNote ? m_state.editorNote : m_state.selection; }
    // Shows the note in the editor with its 0-based line revealed ("vellRevealTask").
    void revealTask(const QUuid &id, int line);
    SortOrder sortOrder() const;
    void setColumns(Columns columns);
    std::optional<QUuid> restoreLastOpenNote() const;

    // ---- The command bus ----
    void handleCommand(const QString &name, CommandOrigin origin = CommandOrigin::app);
    bool handleAppCommand(const QString &name);
    void newNote();
    void newNoteFromTemplate(const QString &text);
    void revealInTree();
    void openFavorite(const QString &key);
    void cycleFocus(int direction);
    void stepSelection(int direction);

    // ---- Place history ----
    void navigateHistory(bool back);
    void recordPlace();
    bool isPlaceUsable(const Place &place) const;

    // ---- Prompts ----
    void openPrompt(const Prompt &prompt, const QString &text);
    void confirmPrompt();
    void openFolderPicker(const QList<QUuid> &ids);

    // The parts the constructor makes and wires, in its order.
    void makeColumns();
    void makeOverlays();
    void makeTimers();
    void connectColumns();
    void makeColumnKeys();
    void connectCommands();
    void connectSettings();
    void connectStore();
    NoteMenuContext menuContext();

    void refreshList();
    void refreshEditor();
    void sidebarChanged(const SidebarItem &old, const SidebarItem &now);
    void leavingNote(const std::optional<QUuid> &old);
    void selectionChanged(const std::optional<QUuid> &now);
    void notesChanged();
    void followNotes();
    void libraryChanged();
    // Selects the note of the file a favourite asked for, in its folder, once the store has it.
    bool openPendingFile();
    void loadingChanged(bool loading);
    void warmUpWhenListed();
    void openDictionaryAside();
    void keyStep();
    void setListFocus(ListFocus focus);
    void focusChanged(QWidget *now);
    void applyListFocus();
    void restoreColumnWidths();
    void saveColumnWidths();
    // The ids of the notes the middle column lists now, in its order.
    QList<QUuid> listedIds() const;
    std::optional<QUuid> firstListed() const;
    // Whether the middle column lists the note now.
    bool lists(const QUuid &id) const;
    void applyTheme();
    bool showsTodos() const;
    // Whose to-dos the to-do pane lists: the tag it was narrowed to, or every note.
    SidebarItem todoSource() const;
    // Selects a to-do's note and scrolls the editor to its 0-based line, the keyboard going with it
    // or not; the editor follows the selection as usual, and the line shows once it has loaded.
    void showTodo(const QUuid &id, int line, bool focusEditor);
    void applyColumns();
    void schedulePlaceVisit();
    void holdHistory();
    void updateMenuState();
    void raiseFocus(bool caretAtTitle);
    void showKeyHint(const QVariant &text);
    void placeOverlays();
    void bulkAction(const QString &name);
    bool selectedNoteCommand(const QString &name, const QUuid &id);
    void swipe(bool reveal);
    std::optional<QString> folderArgument(const QString &path) const;
    QList<QUuid> markedOrSelected() const;
    void later(std::function<void()> work, int turns = 1);

    LibraryFeed *m_feed;
    State m_state;
    Panes m_panes;
    NoteStore *m_store = nullptr;
    struct PendingReveal
    {
        QUuid id;
        int line = 0;
    };
    std::optional<PendingReveal> m_pendingReveal;
    int m_historyHolds = 0;
    qint64 m_lastKeyStep = 0; // ms since the epoch; 0 is the distant past
    qint64 m_previousKeyStep = 0;
    QTimer m_editorWork;
    QTimer m_saveWidths;
    // "lastOpenNote" is written after a pause in selecting: the settings file is written through
    // to the disk, which a click on a note does not wait for.
    QTimer m_rememberNote;
    std::optional<QString> m_noteToRemember;
    void rememberOpenNote();
    bool m_appeared = false;
    bool m_applyingFocus = false;
    QUndoStack m_undo; // the window's undo steps: the store's edits register here

    QSplitter *m_splitter;
    SidebarView *m_sidebarView;
    QStackedWidget *m_middle;
    NoteListView *m_list;
    AfterPaint *m_sidebarAfterList = nullptr; // the sidebar's reload, once the list is drawn
    AfterPaint *m_sidebarScopeAfterTodos = nullptr; // the sidebar's new scope, once the to-dos are drawn
    QTimer m_loadingNotice; // shows "Opening folder…" once a read has taken a while
    // The announcement typing held back, followed on the loop's next turn: the key that ended the
    // hold is drawn first, and the list, sidebar and menus follow before the next key comes.
    QTimer m_typedNotes;
    TodoListView *m_todos = nullptr;
    EditorColumn *m_editor;
    EditorToolbar *m_toolbar;
    PinnedViewsStrip *m_pinnedViews;
    // The page shown in place of the editor, and the views pinned to Today in the to-do pane.
    QWidget *m_editorSide = nullptr;
    PluginPageView *m_pageView = nullptr;
    PinnedViews *m_todayViews = nullptr;
    void followShownPage();
    PromptSheet *m_promptSheet;
    FolderPicker *m_picker;
    FindBar *m_findBar;
    QLabel *m_hintToast;
    QLabel *m_savingToast;
    KeyRouter *m_sidebarKeys;
    KeyRouter *m_listKeys;
};
