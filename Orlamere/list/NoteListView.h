#pragma once

#include <QElapsedTimer>
#include <QListView>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "base/LibraryFeed.h"
#include "base/NoteRowList.h"
#include "ui/WindowTheme.h"

class QLabel;
class QMenu;
struct NoteCard;
struct NoteMenuContext;
class NoteListHeader;
class NoteListModel;
class NoteListDelegate;
class NoteListWidget;
class RowAnimation;
class TextRanking;

// The middle column: the notes of the sidebar's choice as cards, or, for a folder of a folder
// library with no search typed, the folder's subfolders (expandable in place) above its notes.
// The selection and the marks belong to the window; the list shows them and asks for changes.
class NoteListView : public QWidget
{
    Q_OBJECT
public:
    // One line of the list: a folder (path) or a note, with its indentation depth.
    // A note's row is made from its listing when first read.
    struct Row
    {
        bool isFolder = false;
        QString folderPath;
        QUuid noteID;
        NoteRowList listing;
        qsizetype at = -1;
        int depth = 0;
        const NoteRow &note() const { return listing.at(at); }
        QString id() const
        {
            return isFolder ? QStringLiteral("folder:") + folderPath : noteID.toString(QUuid::WithoutBraces).toUpper();
        }
        bool sameRow(const Row &o) const
        {
            return isFolder == o.isFolder && (isFolder ? folderPath == o.folderPath : noteID == o.noteID);
        }
    };

    explicit NoteListView(LibraryFeed *feed, QWidget *parent = nullptr);
    ~NoteListView() override;

    // The notes of the current sidebar choice, already filtered and ordered by the window.
    void setNotes(const NoteRowList &notes, const SidebarItem &sidebar, const QString &search, const QString &sortRaw);
    void setNotes(const QList<NoteRow> &notes, const SidebarItem &sidebar, const QString &search,
                  const QString &sortRaw)
    {
        setNotes(NoteRowList(notes), sidebar, search, sortRaw);
    }
    void setSelection(const std::optional<QUuid> &id);
    void setMarked(const QSet<QUuid> &marked);
    void setTheme(const WindowTheme &theme);
    void setShowFileNames(bool show);
    void setLoading(bool loading);
    // What only the header reads: the folder scope and whether the place history can move.
    void setHeaderContext(const std::optional<QString> &scope, bool canGoBack, bool canGoForward);
    NoteListHeader *header() const { return m_header; }
    // The message shown in place of rows when there are none ("No results", "Trash is empty"…).
    QString emptyListMessage() const;
    QString emptyListSymbol() const;

    // Whether the rows shown are the search's name matches while the index ranks the text; the
    // list asks for the full answer (`textRanked`) once it has.
    bool textPending() const { return m_notes.textPending(); }
    // Whether the excerpts of the leading rows of the search shown are still being made (the store
    // keeps them for the command bar; the rows don't show them).
    bool excerptsPending() const;
    // The search text whose answer the rows are.
    const QString &shownSearch() const { return m_search; }
    // Whether the window should list this search at once (name matches first) rather than wait for
    // the full answer: for a text just typed, or one the list still waits for, unless the index has
    // failed to keep the text's ranking a few times. Other changes (a note edited meanwhile, an
    // update of the index) list the full answer, so the rows don't come and go while typing elsewhere.
    bool listsAtOnce(const QString &search) const;
    // For a text the index has yet to rank: starts ranking it and holds its listing back a moment,
    // so that a quick ranking lists the full answer only (true: wait for `textRanked`).
    bool ranksAhead(const QString &search);
    // How long that is, in ms; below 0, the usual wait (tests ask for none, or for a long one).
    static void setRankingWait(int ms);

    std::optional<QUuid> selection() const { return m_selection; }
    std::optional<QUuid> keySelection() const { return m_keySelection; }
    const QSet<QUuid> &marked() const { return m_marked; }
    std::optional<QString> highlightedFolder() const { return m_highlightedFolder; }
    const QList<Row> &rows() const;
    // The card a note's row draws, as it would draw it now.
    NoteCard cardOf(int row) const;
    std::optional<QString> listFolder() const;
    bool isSelected(const QUuid &id) const;
    bool isHighlighted(int row) const;
    bool showsDivider(int row) const;
    bool isExpanded(const QString &path) const { return m_expanded.contains(path); }
    void toggleExpanded(const QString &path);
    QListView *listView() const;
    // The spring the rows move with when the list changes by a few rows.
    RowAnimation &rowAnimation() const { return *m_rowAnimation; }
    // The index of a row id ("folder:a/b" or a note's upper-case UUID), or -1.
    int indexOf(const QString &rowID) const;

    // Opens the given folder rows and centres the note's row ("vellRevealInTree").
    void revealInTree(const QStringList &folders, const QUuid &id);

    // What the rows' menus act through; without a store the rows have no menus.
    void setMenuContext(const NoteMenuContext &context);
    // The context menu of a row, built afresh (the caller owns it); none for a row without one.
    QMenu *contextMenu(int row, QWidget *parent);

    // Drops on folder rows: the dropped texts in order ("folder:" + path, or a note id) moved into
    // the target folder; true when something was accepted.
    bool dropOnFolder(const QStringList &strings, const QString &target);
    void setDropTarget(bool over, const QString &path);
    std::optional<QString> dropTarget() const { return m_dropTarget; }

    // The click handling of the rows, also driven by tests.
    void noteClicked(const QUuid &id, Qt::KeyboardModifiers modifiers, bool doubleClick);
    void folderClicked(const QString &path, bool doubleClick);
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    // Commits a pending key selection at once.
    void commitKeySelection();
    // Trashes the selected or marked notes, or deletes for good those already in the Trash after
    // asking; false when a folder row is highlighted (the key is not the list's then).
    bool deleteSelection();

signals:
    void selectionRequested(const std::optional<QUuid> &id);
    void markedRequested(const QSet<QUuid> &marked);
    void openRequested();
    void keyStep();
    void focusSidebarRequested();
    void listFocused();
    void openFolderRequested(const QString &path);
    void searchEdited(const QString &text);
    // The text of the search shown is ranked: listing it again gives the full answer.
    void textRanked();
    void searchFocused();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class NoteListWidget;
    void rebuildRows();
    // Ranks a pending search's text on another thread; `textRanked` follows.
    void rankLater();
    void appendTree(QList<Row> &rows, const QString &folder, int depth, const NoteRowList &notes);
    void arrowSelect(const QUuid &id);
    void goToEnclosingFolder();
    void scrollToCurrent();
    void followScrollTarget();
    void applyRows(QList<Row> rows);
    // Records the rows as drawn and starts the spring, when the change to `next` is one it animates.
    void startRowAnimation(const QList<Row> &next);
    // Rows in one list and not the other, counted both ways.
    static qsizetype changedRows(const QList<Row> &shown, const QList<Row> &next);
    void updateHeader();
    void placeEmptyState();

    LibraryFeed *m_feed;
    NoteListModel *m_model;
    NoteListDelegate *m_delegate;
    NoteListWidget *m_list;
    RowAnimation *m_rowAnimation;
    TextRanking *m_ranking;
    // The text last announced as ranked, and how often in a row it came back unranked (the index
    // changed meanwhile, or failed): bounded, so that a failing index doesn't rank on forever.
    QString m_rankedText;
    int m_rankedAgain = 0;
    // The text ranked ahead of its listing, and the wait for it.
    QString m_aheadText;
    QTimer m_aheadWait;
    // The sidebar choice the shown rows were recorded for; a folder opening or closing just now.
    std::optional<SidebarItem> m_shownSidebar;
    bool m_expanding = false;
    // The rows being applied answer another search text than those shown.
    bool m_searchTyped = false;
    NoteListHeader *m_header;
    QLabel *m_emptyIcon;
    QLabel *m_empty;
    QWidget *m_loading;
    WindowTheme m_theme;

    NoteRowList m_notes;
    SidebarItem m_sidebar;
    QString m_search;
    QString m_sortRaw = QStringLiteral("modified");
    std::optional<QString> m_scope;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    std::optional<QUuid> m_selection;
    QSet<QUuid> m_marked;
    QSet<QString> m_expanded;
    std::optional<QString> m_highlightedFolder;
    std::optional<QString> m_dropTarget;
    std::unique_ptr<NoteMenuContext> m_menuContext;
    std::optional<QUuid> m_keySelection;
    QTimer m_commit;
    QElapsedTimer m_lastStep;
    bool m_showFileNames = true;
    QString m_scrollTarget;
    QElapsedTimer m_scrollDeadline;
    // A new search shows its first rows, not the open note's, until the current note changes.
    bool m_resultsFromTop = false;
};
