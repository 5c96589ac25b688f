#pragma once

#include <QList>
#include <QPair>
#include <QWidget>
#include <optional>

#include "base/LibraryFeed.h"
#include "notes/SidebarItem.h"
#include "ui/WindowTheme.h"

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;
class QStackedWidget;
class QMenu;
class QTimer;

// The strip above the note list's rows: back and forward, the list's title with its menu of
// enclosing folders and the in-place folder rename, the scope line, the sort menu, the new-note
// control (Empty Trash while the Trash is shown) and the search field. It keeps no domain state:
// it asks the window through commands and changes nothing but the sort preference and the Trash.
class NoteListHeader : public QWidget
{
    Q_OBJECT
public:
    // What the window hands the header on every refresh of the list.
    struct Inputs
    {
        SidebarItem sidebar;
        QString search;
        std::optional<QString> scope;
        QString sortRaw = QStringLiteral("modified");
        bool canGoBack = false;
        bool canGoForward = false;
        int noteCount = 0; // the notes the list shows
    };

    explicit NoteListHeader(LibraryFeed *feed, QWidget *parent = nullptr);

    void setInputs(const Inputs &inputs);
    void setTheme(const WindowTheme &theme);
    const Inputs &inputs() const { return m_in; }

    // ---- Derived values, computed from the inputs and the library ----
    std::optional<QString> listFolder() const;
    std::optional<QString> currentFolderPath() const;
    QString libraryName() const;
    QString listTitle() const;
    // Nearest enclosing folder first, the library root (empty path) last; empty for the root,
    // tags and the fixed entries.
    QList<QPair<QString, QString>> enclosingFolders() const;
    QString revealedCountText() const;
    QString scopeText() const; // "in Projects", empty when the scope part isn't shown
    // What the Empty Trash button deletes and counts: every note in the Trash, not the search's.
    int trashCount() const;

    // ---- Actions, also driven by tests ----
    void beginRename();
    void commitRename();
    void cancelRename();
    bool isRenaming() const;
    void emptyTrash();
    // The enclosing-folder menu, built afresh each time.
    QMenu *buildEnclosingMenu(QWidget *parent) const;

    QLineEdit *searchField() const { return m_search; }
    QLineEdit *renameField() const { return m_rename; }
    QToolButton *backButton() const { return m_back; }
    QWidget *titleRow() const { return m_titleRow; }
    QLabel *titleText() const { return m_titleText; }
    QToolButton *sortButton() const { return m_sort; }
    QToolButton *newButton() const { return m_new; }
    QToolButton *emptyTrashButton() const { return m_emptyTrash; }
    QLabel *scopeLine() const { return m_scopeLine; }

signals:
    void searchEdited(const QString &text);
    // Down or Return in the search field, or Escape with nothing typed: the keyboard goes to the rows.
    void leaveSearch();
    void searchFocused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void applyColours();
    void popEnclosingMenu();
    void elideTitle();

    LibraryFeed *m_feed;
    Inputs m_in;
    WindowTheme m_theme;
    std::optional<QString> m_renaming;

    QToolButton *m_back;
    QToolButton *m_forward;
    QStackedWidget *m_titleStack;
    QWidget *m_titleRow;
    QLabel *m_titleText;
    QLabel *m_chevron;
    QTimer *m_titleClick;
    bool m_afterDoubleClick = false;
    QLineEdit *m_rename;
    QLabel *m_scopeLine;
    QToolButton *m_clearScope;
    QToolButton *m_sort;
    QMenu *m_sortMenu;
    QToolButton *m_new;
    QMenu *m_newMenu;
    QToolButton *m_emptyTrash;
    QLineEdit *m_search;
    QAction *m_searchIcon;
};
