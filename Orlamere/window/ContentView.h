#pragma once

#include <QSet>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "keys/KeyRouter.h"
#include "ui/WindowTheme.h"
#include "window/CommandBus.h"
#include "window/LibraryFeed.h"
#include "window/PlaceHistory.h"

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

// The main window's root view: owns the window-level state (the sidebar's choice, the selected
// and marked notes, the search text, the folder scope, which column has the keyboard, the place
// history, the open prompt) and lays the window out as three columns: sidebar, note list and
// editor. It keeps no note data of its own: every list is read from the library feed when it is
// drawn, and notes change only through the note store. Commands reach it on the command bus.
class ContentView : public QWidget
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
    };

    // Work the window hands to other parts of the application (windows, files, the coach).
    enum class HandOff {
        noteWindow,
        postIt,
        reader,
        exportNote,
        exportHTML,
        print,
        reveal,
        shortcuts,
        restartOnboarding,
        saveArticle,
        saveRecipe,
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

    SidebarItem sidebar() const { return m_sidebar; }
    void setSidebar(const SidebarItem &item);
    std::optional<QUuid> selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid> &id);
    std::optional<QUuid> editorNote() const { return m_editorNote ? m_editorNote : m_selection; }
    const QSet<QUuid> &marked() const { return m_marked; }
    void setMarked(const QSet<QUuid> &marked);
    std::optional<QString> scope() const { return m_scope; }
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    // Shows the note in the editor with its 0-based line revealed ("vellRevealTask").
    void revealTask(const QUuid &id, int line);
    SortOrder sortOrder() const;
    WindowTheme theme() const { return m_theme; }
    Columns columns() const { return m_columns; }
    void setColumns(Columns columns);
    ListFocus listFocus() const { return m_listFocus; }
    std::optional<QString> todoTag() const { return m_todoTag; }
    bool showInfo() const { return m_showInfo; }
    bool showChanges() const { return m_showChanges; }
    bool showQuickOpen() const { return m_showQuickOpen; }
    void setShowQuickOpen(bool shown);
    QString quickOpenQuery() const { return m_quickOpenQuery; }
    std::optional<QString> keyHint() const { return m_keyHint; }
    const PlaceHistory &nav() const { return m_nav; }
    bool navigatingHistory() const { return m_navigatingHistory; }
    std::optional<QString> pendingFilePath() const { return m_pendingFilePath; }
    const std::optional<Prompt> &prompt() const { return m_prompt; }
    QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);
    const std::optional<QList<QUuid>> &moving() const { return m_moving; }
    std::optional<QString> savingArticle() const { return m_savingArticle; }
    qint64 focusToken() const { return m_focusToken; }
    QUndoStack *undoStack() { return &m_undo; }
    NoteStore *store() const { return m_store; }

    // The notes the middle column lists now.
    QList<NoteRow> notes() const;
    std::optional<QUuid> restoreLastOpenNote() const;

    // ---- The command bus ----
    void handleCommand(const QString &name, CommandOrigin origin = CommandOrigin::app);
    bool handleAppCommand(const QString &name);
    bool handleArgumentCommand(const QString &name, CommandOrigin origin = CommandOrigin::app);
    void newNote();
    void newNoteFromTemplate(const QString &text);
    // Shows a note wherever it lives, and selects it.
    void openNote(const QUuid &id);
    // A new note headed by the title where the user works, the caret on its title.
    void newNoteTitled(const QString &title);
    // One action the command bar offers for a note: the note's own actions act on it directly;
    // any other selects it and reaches the dispatcher one turn later.
    void handleNoteAction(const QUuid &id, const QString &name);
    void revealInTree();
    void openFavorite(const QString &key);
    // Editing commands for the Markdown editor; false when it doesn't have the keyboard.
    bool performFormat(const QString &selector);
    // The find interface of the note shown: 1 shows it, 2 finds the next match, 3 the previous.
    void findInNote(int action);
    void markAll();

    // ---- Focus and selection moves ----
    int currentColumn() const;
    void cycleFocus(int direction);
    void focusColumn(int column);
    void focusList();
    void focusEditor();
    void stepSelection(int direction);

    // ---- Place history ----
    void navigateHistory(bool back);
    void recordPlace();
    bool isPlaceUsable(const Place &place) const;

    // ---- Prompts ----
    void openPrompt(const Prompt &prompt, const QString &text);
    void confirmPrompt();
    void cancelPrompt();
    PromptSheet *promptSheet() const { return m_promptSheet; }
    void pickFolder(const QString &path);
    void closeFolderPicker();
    FolderPicker *folderPicker() const { return m_picker; }
    FindBar *findBar() const { return m_findBar; }
    // Saving a web page as a note, from the address the user typed; the clipper answers with
    // `finishSaving`: the new note, or the reason it failed.
    void saveFromAddress(const QString &text, bool recipe);
    void finishSaving(const std::optional<QUuid> &note, bool recipe, const QString &error);
    void openFolderPicker(const QList<QUuid> &ids);
    void renameFolder(const QString &path, const QString &name);

    SidebarView *sidebarView() const { return m_sidebarView; }
    NoteListView *noteList() const { return m_list; }
    // The to-do pane, shown in the list's place while To-Dos is chosen; none without a note store.
    TodoListView *todoList() const { return m_todos; }
    EditorColumn *editorColumn() const { return m_editor; }
    EditorToolbar *editorToolbar() const { return m_toolbar; }
    QSplitter *splitter() const { return m_splitter; }
    QLabel *keyHintToast() const { return m_hintToast; }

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
    std::optional<QUuid> firstListed() const;
    void applyTheme();
    bool showsTodos() const;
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
    NoteStore *m_store = nullptr;
    WindowTheme m_theme;
    SidebarItem m_sidebar;
    std::optional<QUuid> m_selection;
    std::optional<QUuid> m_editorNote;
    QSet<QUuid> m_marked;
    QString m_search;
    std::optional<QString> m_scope;
    std::optional<QString> m_todoTag; // the tag the to-do pane is narrowed to
    struct PendingReveal
    {
        QUuid id;
        int line = 0;
    };
    std::optional<PendingReveal> m_pendingReveal;
    ListFocus m_listFocus = ListFocus::none;
    Columns m_columns = Columns::all;
    bool m_showInfo = false;
    bool m_showChanges = false;
    bool m_showQuickOpen = false;
    QString m_quickOpenQuery;
    std::optional<QString> m_keyHint;
    PlaceHistory m_nav;
    bool m_navigatingHistory = false;
    int m_historyHolds = 0;
    std::optional<QString> m_pendingFilePath;
    std::optional<Prompt> m_prompt;
    QString m_promptText;
    std::optional<QList<QUuid>> m_moving;
    std::optional<QString> m_savingArticle;
    qint64 m_focusToken = 0;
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
