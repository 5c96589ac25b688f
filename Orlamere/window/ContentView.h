#pragma once

#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "ui/WindowTheme.h"
#include "window/LibraryFeed.h"

class QSplitter;
class SidebarView;
class NoteListView;
class EditorColumn;

// The main window's root view: owns the window-level state (the sidebar's choice, the selected
// and marked notes, the search text, the folder scope, which column has the keyboard) and lays
// the window out as three columns: sidebar, note list and editor. It keeps no note data of its
// own: every list is read from the library feed when it is drawn.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    enum class ListFocus { none, search, list, sidebar };

    explicit ContentView(LibraryFeed *feed, QWidget *parent = nullptr);
    ~ContentView() override;

    // First appearance: opens the folder root of a folder library, restores the last open note
    // and puts the keyboard in the list.
    void appear();

    SidebarItem sidebar() const { return m_sidebar; }
    void setSidebar(const SidebarItem &item);
    std::optional<QUuid> selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid> &id);
    std::optional<QUuid> editorNote() const { return m_editorNote ? m_editorNote : m_selection; }
    const QSet<QUuid> &marked() const { return m_marked; }
    std::optional<QString> scope() const { return m_scope; }
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    // Shows the note in the editor with its 0-based line revealed ("vellRevealTask").
    void revealTask(const QUuid &id, int line);
    SortOrder sortOrder() const;
    WindowTheme theme() const { return m_theme; }

    // The notes the middle column lists now.
    QList<NoteRow> notes() const;
    std::optional<QUuid> restoreLastOpenNote() const;

    SidebarView *sidebarView() const { return m_sidebarView; }
    NoteListView *noteList() const { return m_list; }
    EditorColumn *editorColumn() const { return m_editor; }
    QSplitter *splitter() const { return m_splitter; }

    // The key under which the column widths are kept between launches.
    static QString columnWidthsKey() { return QStringLiteral("mainWindow.columnWidths"); }

private:
    void refreshList();
    void refreshEditor();
    void sidebarChanged(const SidebarItem &old, const SidebarItem &now);
    void selectionChanged(const std::optional<QUuid> &now);
    void notesChanged();
    void libraryChanged();
    void loadingChanged(bool loading);
    void keyStep();
    void focusList();
    void restoreColumnWidths();
    void saveColumnWidths();
    std::optional<QUuid> firstListed() const;
    void applyTheme();

    LibraryFeed *m_feed;
    WindowTheme m_theme;
    SidebarItem m_sidebar;
    std::optional<QUuid> m_selection;
    std::optional<QUuid> m_editorNote;
    QSet<QUuid> m_marked;
    QString m_search;
    std::optional<QString> m_scope;
    ListFocus m_listFocus = ListFocus::none;
    qint64 m_lastKeyStep = 0; // ms since the epoch; 0 is the distant past
    qint64 m_previousKeyStep = 0;
    QTimer m_editorWork;
    QTimer m_saveWidths;
    bool m_appeared = false;
    qint64 m_revealToken = 0;

    QSplitter *m_splitter;
    SidebarView *m_sidebarView;
    NoteListView *m_list;
    EditorColumn *m_editor;
};
